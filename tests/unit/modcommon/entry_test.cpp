// The module entry every procedure module shares: the image-information
// record, its module table, the version record and the module globals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "modules/common/mcn.h"

namespace {
// Serves only for its address, which the module table has to carry; no test here calls it.
extern "C" intptr_t test_handler(void *, void *, void *, void *) { return 0; }
} // namespace

// Defines at namespace scope the module table that the tests below read. The name is given with
// its padding blank, to fill exactly eight characters.
MCN_MODULE("testmod ", test_handler, QK_MODULE_KIND_PROCEDURE, 0x0042);

TEST(ModEntry, ImageInformationRecord) {
    void *hv[QKHV_WORDS] = {};
    hv[QKHV_KHANDLE] = reinterpret_cast<void *>(0x1234);
    const QKImageInfo *info = mcn_main(hv, 77);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->marker, "QOR_Image_Information=");
    EXPECT_EQ(std::strlen(info->marker), 22u);
    EXPECT_EQ(info->magic, 0xB0BDEBEDu);
    EXPECT_EQ(info->eight, 8u);
    EXPECT_EQ(std::strlen(info->release), 4u);
    EXPECT_EQ(std::strlen(info->build), 16u);
    EXPECT_EQ(std::strlen(info->date), 11u); // "Mmm dd yyyy"
    EXPECT_EQ(info->date[3], ' ');
    for (char c : info->zero) EXPECT_EQ(c, 0);
    EXPECT_STREQ(info->revision, "001");
    // The record points at the list inside itself, and that list ends with a null entry after the
    // one module table.
    ASSERT_EQ(info->tables, info->list);
    EXPECT_EQ(info->list[0], &mcn_module_table);
    EXPECT_EQ(info->list[1], nullptr);
    EXPECT_NE(info->notice, nullptr);
    // The globals hold what the kernel passed.
    EXPECT_EQ(mcn_hostvec, hv);
    EXPECT_EQ(mcn_moddata, 77u);
    EXPECT_EQ(mcn_khandle, reinterpret_cast<QKHandle *>(0x1234));
    // hv is a local array and the globals still hold its address, so the entry is called again
    // with a null vector before hv goes away.
    mcn_main(nullptr, 0);
}

TEST(ModEntry, ModuleTable) {
    const QKModuleTable &t = mcn_module_table;
    EXPECT_EQ(t.zero, 0);
    EXPECT_EQ(t.ffff, 0xFFFF);
    EXPECT_EQ(t.k1024a, 1024u);
    EXPECT_EQ(t.k1024b, 1024u);
    // Exactly eight bytes, no NUL: the name ends in its blank.
    EXPECT_EQ(std::string(t.name, 8), "testmod ");
    EXPECT_EQ(t.handler, reinterpret_cast<void *>(test_handler));
    EXPECT_EQ(t.kind, 3u);
    EXPECT_EQ(t.k9683, 9683u);
    EXPECT_EQ(t.own, 0x42u);
    EXPECT_EQ(t.k15, 15u);
}

TEST(ModEntry, VersionRecord) {
    unsigned char buf[240];
    // The fill byte shows how far the record reaches: bytes 208 to 239 must keep it, so a write
    // past the record's 208 bytes is noticed.
    std::memset(buf, 0xEE, sizeof buf);
    EXPECT_EQ(qkvercn1(buf), 0);
    for (size_t i = 208; i < sizeof buf; ++i) ASSERT_EQ(buf[i], 0xEE) << "byte " << i << " written";
    // The last 72 bytes are nine words of eight bytes, words 17 to 25, so word 16 is the last one
    // with content.
    for (size_t i = 208 - 72; i < 208; ++i) ASSERT_EQ(buf[i], 0) << "byte " << i;
    const char *const *w = reinterpret_cast<const char *const *>(buf);
    const std::string hotfix = w[12], desc = w[14];
    EXPECT_EQ(hotfix.size(), 65u);
    EXPECT_EQ(hotfix.rfind("QOR_VERSION_HOTFIX_NUMBER=", 0), 0u);
    // The prefix is 26 characters long, so the other 39 of the 65 must all be blanks.
    EXPECT_EQ(hotfix.find_first_not_of(' ', 26), std::string::npos);
    EXPECT_EQ(desc.size(), 65u);
    EXPECT_EQ(desc.rfind("VERCON_IMAGE_DESCRIPTION=", 0), 0u);
    EXPECT_STREQ(w[4], "cmp");
    EXPECT_STREQ(w[6], "cmp");
    EXPECT_STREQ(w[9], "version");
    EXPECT_STREQ(w[10], "::");
    EXPECT_STREQ(w[2], "");
    EXPECT_EQ(std::strlen(w[7]), 19u);
    EXPECT_EQ(std::strlen(w[15]), 5u);
    // Build time: after 2020, and word 16 names the same year as the date.
    int64_t epoch;
    // Byte 24 is word 3, which holds a number among the pointers, so it is copied out instead of
    // being read through w.
    std::memcpy(&epoch, buf + 24, 8);
    EXPECT_GT(epoch, 1577836800);
    const std::string when = w[16];
    EXPECT_EQ(when.size(), 28u) << when;
    // The year starts at offset 7 of "Mmm dd yyyy" and takes the last four of the 28 characters of
    // word 16.
    EXPECT_EQ(when.substr(24), std::string(mcn_main(nullptr, 0)->date + 7, 4));
}
