// The tagged-document service below its slots: trees of items written as
// XML and parsed back member for member (every kind, names and texts XML
// cannot carry, every bit of a missing value), a document kept in a catalog
// entry, items released with their children, and damaged texts refused
// with a status and a reason.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kernel/proc/catalog.h"
#include "kernel/proc/xmldoc.h"

namespace {

namespace fs = std::filesystem;
using namespace qkk;

// Length without the terminator, in the 64-bit type passed to the document calls.
int64_t L(const char *s) { return static_cast<int64_t>(std::strlen(s)); }

// The members of an item as text, recursively: name=kind:value, lists in braces.
std::string dump(QKXmlItem *item, QKXmlContext *ctx) {
    std::string out;
    int64_t n = 0;
    EXPECT_EQ(docCount(item, &n), 0u);
    // Positions of members count from 1, so the loop runs up to and including n.
    for (int64_t i = 1; i <= n; ++i) {
        QKXmlMember m;
        EXPECT_EQ(docMemberAt(item, i, &m), 0u);
        if (!out.empty()) out += " ";
        out += std::string(m.name, static_cast<size_t>(m.nameLen)) + "=" + static_cast<char>(m.kind) + ":";
        switch (m.kind) {
        case 'T': out += std::string(m.text, static_cast<size_t>(m.textLen)); break;
        case 'I':
        case 'S': out += std::to_string(m.intValue); break;
        // A finite number is written with 17 significant digits, enough to tell any two doubles
        // apart: 0.1 shows as 0.10000000000000001.
        case 'N': {
            uint64_t bits;
            std::memcpy(&bits, &m.number, 8);
            char b[32];
            std::snprintf(b, sizeof b, std::isfinite(m.number) ? "%.17g" : "%llx",
                          std::isfinite(m.number) ? m.number : 0.0);
            // A missing value is a NaN, and its bits say which one it is. They are written in hex
            // so that a changed bit shows up in the comparison of two dumps.
            if (!std::isfinite(m.number)) std::snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(bits));
            out += b;
            break;
        }
        // What is left is a list: the member carries the id of its child item, which docRoot turns
        // into the pointer that the recursion needs.
        default: out += "{" + dump(docRoot(m.id, ctx), ctx) + "}";
        }
    }
    return out;
}

// Gives each test a context of its own. The items a test opens belong to that context, so the
// tests leave them to its destruction in TearDown instead of releasing them one by one.
class XmlDoc : public ::testing::Test {
protected:
    void SetUp() override { ctx = docContextCreate(); }
    void TearDown() override { docContextDestroy(ctx); }
    // Opens an empty item. docOpen returns its id, 0 meaning failure, and hands back the pointer.
    // Tests that parse a text ask for the id too, because docFromText and docParse name their
    // target by id.
    QKXmlItem *item(int64_t *id = nullptr) {
        QKXmlItem *it = nullptr;
        const int64_t i = docOpen(&it, ctx, QKXML_MODE_DOCUMENT);
        EXPECT_NE(i, 0);
        if (id) *id = i;
        return it;
    }
    // A tree with every kind of member.
    QKXmlItem *sample() {
        // Four items are opened apart, filled, and then attached from the innermost outwards: nums
        // under f, f under funcs, funcs under root. The caller gets the root and reaches the
        // others through it.
        QKXmlItem *root = item(), *funcs = item(), *f = item(), *nums = item();
        // The missing value is built from its bits with memcpy: the exponent bits are all ones and
        // the fraction is not zero, which makes it a NaN. Arithmetic could not be relied on to
        // give exactly this pattern.
        const double missing = [] {
            uint64_t b = 0xFFFFD10000000000ull;
            double d;
            std::memcpy(&d, &b, 8);
            return d;
        }();
        EXPECT_EQ(docPutText(root, "a <label> & more", L("a <label> & more"), -1, "Label", 5), 0u);
        EXPECT_EQ(docPutText(f, "grp", 3, -1, "fncgroup", 8), 0u);
        EXPECT_EQ(docPutChar(f, 'n', -1, "TYPE", 4), 0u);
        // The smallest 32-bit integer, written as a subtraction because 2147483648 by itself does
        // not fit an int.
        EXPECT_EQ(docPutInt(f, -2147483647 - 1, -1, "argtype", 7), 0u);
        EXPECT_EQ(docPutNumber(f, 0.1, -1, "value", 5), 0u);
        EXPECT_EQ(docPutNumber(f, missing, -1, "val", 3), 0u);
        // The length counts bytes: four for "line", the newline, three for "one", then 0x01 and
        // 0xff make 10. XML 1.0 has no way to write the character 0x01, and a lone 0xff is not
        // valid UTF-8, so this text needs another encoding. The tab in the name must survive as
        // well.
        EXPECT_EQ(docPutText(f, "line\none\x01\xff", 10, -1, "ctl\tname", 8), 0u);
        EXPECT_EQ(docPutText(f, "", 0, -1, "empty", 5), 0u);
        // Fills list positions 1 to 3 with 1.5, 3 and 4.5. These members have no name, so the dump
        // shows them with nothing before the equals sign.
        for (int i = 1; i <= 3; ++i) EXPECT_EQ(docSetListNumber(nums, i, i * 1.5), 0u);
        EXPECT_EQ(docPutChild(f, nums, -1, "initialvalue", 12), 0u);
        EXPECT_EQ(docPutChild(funcs, f, -1, "F1", 2), 0u);
        EXPECT_EQ(docPutChild(root, funcs, -1, "funcs", 5), 0u);
        return root;
    }
    QKXmlContext *ctx = nullptr;
};

// The expected dump of sample(), with members in the order they were put. TYPE shows 110 because
// the character 'n' is kept as its ASCII code under kind S.
const char kSampleDump[] =
    "Label=T:a <label> & more funcs=L:{F1=L:{fncgroup=T:grp TYPE=S:110 argtype=I:-2147483648 "
    "value=N:0.10000000000000001 val=N:ffffd10000000000 ctl\tname=T:line\none\x01\xff empty=T: "
    "initialvalue=L:{=N:1.5 =N:3 =N:4.5}}}";

TEST_F(XmlDoc, EveryKindOfMemberComesBackFromItsText) {
    QKXmlItem *root = sample();
    EXPECT_EQ(dump(root, ctx), kSampleDump);
    std::string text;
    ASSERT_EQ(docToText(root, "Function Map", text), 0u);
    EXPECT_NE(text.find("<qkdoc version=\"1\" root=\"Function Map\">"), std::string::npos) << text;
    EXPECT_NE(text.find("enc=\"hex\""), std::string::npos) << text;
    int64_t id = 0;
    // The text is read into a second, empty item of the same context, so an equal dump can come
    // from the text alone and not from the tree it was written from.
    QKXmlItem *back = item(&id);
    ASSERT_EQ(docFromText(ctx, id, text), 0u) << docLastError(ctx);
    EXPECT_EQ(dump(back, ctx), kSampleDump);
    EXPECT_EQ(docRootName(back), "Function Map");
}

TEST_F(XmlDoc, ReadsByNameWithDefaultsAndWidening) {
    QKXmlItem *root = sample();
    int64_t funcsId = 0, fId = 0;
    ASSERT_EQ(docGetChild(root, "funcs", 5, 1, 1, &funcsId, nullptr), 0u);
    ASSERT_EQ(docChildAt(docRoot(funcsId, ctx), 1, &fId), 0u);
    QKXmlItem *f = docRoot(fId, ctx);
    int16_t flag = -1, dflag = 7;
    // The value 'n' fits 16 bits and is returned as it is; the default 7 must not replace it.
    EXPECT_EQ(docGetFlag(f, "TYPE", 4, 1, 1, &flag, &dflag), 0u);
    EXPECT_EQ(flag, 'n');
    // An absent name is no error: the call reports QKXML_S_ABSENT and copies the default into the
    // result, which turns 'n' into 7.
    EXPECT_EQ(docGetFlag(f, "flag0", 5, 1, 1, &flag, &dflag), QKXML_S_ABSENT);
    EXPECT_EQ(flag, 7);
    EXPECT_EQ(docGetFlag(f, "argtype", 7, 1, 1, &flag, &dflag), QKXML_E_KIND); // beyond 16 bits
    double d = 0, dd = -1;
    // A 16-bit member can be read as a number, and 110 becomes 110.0. Text is not converted, and
    // the refused call below still leaves the default -1 in the result.
    EXPECT_EQ(docGetNumber(f, "TYPE", 4, 1, 1, &d, &dd), 0u);
    EXPECT_EQ(d, 110.0);
    EXPECT_EQ(docGetNumber(f, "fncgroup", 8, 1, 1, &d, &dd), QKXML_E_KIND);
    EXPECT_EQ(d, -1.0);
    const char *t = nullptr;
    int64_t tl = 0;
    EXPECT_EQ(docGetText(f, "nope", 4, 1, 1, &t, &tl, "dflt", 4), QKXML_S_ABSENT);
    EXPECT_EQ(std::string(t, static_cast<size_t>(tl)), "dflt");
    // Starts at 5 to show that the call for an absent child really writes 0, the id that stands
    // for no item.
    int64_t none = 5;
    EXPECT_EQ(docGetChild(f, "nope", 4, 1, 1, &none, nullptr), QKXML_S_ABSENT);
    EXPECT_EQ(none, 0);
    // Position 1 of f exists but holds the text "fncgroup", so the kind is refused; position 99
    // lies past the last member, so the argument is refused.
    EXPECT_EQ(docChildAt(f, 1, &none), QKXML_E_KIND);
    EXPECT_EQ(docChildAt(f, 99, &none), QKXML_E_ARG);
}

TEST_F(XmlDoc, ReleasingAnItemReleasesItsChildrenAndTakesItOffItsParent) {
    QKXmlItem *root = sample();
    int64_t funcsId = 0, fId = 0, numsId = 0;
    ASSERT_EQ(docGetChild(root, "funcs", 5, 1, 1, &funcsId, nullptr), 0u);
    ASSERT_EQ(docChildAt(docRoot(funcsId, ctx), 1, &fId), 0u);
    ASSERT_EQ(docGetChild(docRoot(fId, ctx), "initialvalue", 12, 1, 1, &numsId, nullptr), 0u);
    // Releasing funcs must take F1 and its list of numbers with it. The ids were fetched
    // beforehand because they could not be found through the tree afterwards; looked up now, they
    // give null instead of a stale pointer.
    ASSERT_EQ(docRelease(docRoot(funcsId, ctx), 1, nullptr), 0u);
    EXPECT_EQ(docRoot(funcsId, ctx), nullptr);
    EXPECT_EQ(docRoot(fId, ctx), nullptr);
    EXPECT_EQ(docRoot(numsId, ctx), nullptr);
    // The parent must lose its member too, otherwise root would still carry the id of a released
    // item.
    EXPECT_EQ(dump(root, ctx), "Label=T:a <label> & more");
    // Attaching twice, or into its own subtree, is refused.
    QKXmlItem *a = item(), *b = item();
    ASSERT_EQ(docPutChild(a, b, -1, "b", 1), 0u);
    EXPECT_EQ(docPutChild(root, b, -1, "b", 1), QKXML_E_ATTACHED);
    // Here a has no parent yet, but b already hangs below it. Attaching a to b would close a ring,
    // and recursive walks such as dump() would not end.
    EXPECT_EQ(docPutChild(b, a, -1, "a", 1), QKXML_E_ATTACHED);
    EXPECT_EQ(docPutChild(a, a, -1, "a", 1), QKXML_E_ATTACHED);
    // An unknown mode is answered with id 0 although no place for the pointer is given.
    EXPECT_EQ(docOpen(nullptr, ctx, 85), 0);
    EXPECT_EQ(docEmpty(ctx), 0u);
    EXPECT_EQ(docRoot(1, ctx), nullptr);
}

TEST_F(XmlDoc, DamagedTextsAreRefusedWithAReason) {
    // The reason is a part of the message from docLastError and not the whole of it, so wording
    // around it may change.
    struct Case {
        const char *text;
        QKStatus status;
        const char *reason;
    };
    // QKXML_E_SYNTAX stands for texts that cannot be read as XML, QKXML_E_FORM for readable XML
    // that is no valid document. Some values sit just outside a rule: 4294967296 is 2 to the 32nd
    // and would wrap to 0, 40000 exceeds 32767, and 0x3FF0000000000000 has the full 16 digits but
    // is the pattern of 1.0, a finite number.
    const std::vector<Case> cases{
        {"", QKXML_E_SYNTAX, "not well-formed"},
        {"<qkdoc version=\"1\"><t name=\"a\">x</t>", QKXML_E_SYNTAX, "not well-formed"},
        {"<other/>", QKXML_E_FORM, "root element is not <qkdoc>"},
        {"<qkdoc version=\"2\"/>", QKXML_E_FORM, "not of version 1"},
        {"<qkdoc version=\"1\"><x name=\"a\"/></qkdoc>", QKXML_E_FORM, "<x> is not a member"},
        {"<qkdoc version=\"1\"><i name=\"a\">12x</i></qkdoc>", QKXML_E_FORM, "no 32-bit integer"},
        {"<qkdoc version=\"1\"><i name=\"a\">4294967296</i></qkdoc>", QKXML_E_FORM, "no 32-bit integer"},
        {"<qkdoc version=\"1\"><s name=\"a\">40000</s></qkdoc>", QKXML_E_FORM, "no 16-bit integer"},
        {"<qkdoc version=\"1\"><n name=\"a\">1e999</n></qkdoc>", QKXML_E_FORM, "no number"},
        {"<qkdoc version=\"1\"><n name=\"a\">0x7FF</n></qkdoc>", QKXML_E_FORM, "no number"},
        {"<qkdoc version=\"1\"><n name=\"a\">0x3FF0000000000000</n></qkdoc>", QKXML_E_FORM, "no number"},
        {"<qkdoc version=\"1\"><t name=\"a\" enc=\"hex\">4G</t></qkdoc>", QKXML_E_FORM, "no hexadecimal"},
        {"<qkdoc version=\"1\"><t xname=\"4\"/></qkdoc>", QKXML_E_FORM, "not hexadecimal"},
        {"<qkdoc version=\"1\"><t name=\"a\" xname=\"41\"/></qkdoc>", QKXML_E_FORM, "both name and xname"},
        {"<qkdoc version=\"1\"><t name=\"a\" size=\"3\"/></qkdoc>", QKXML_E_FORM, "attribute \"size\""},
        {"<qkdoc version=\"1\"><n name=\"a\"><t/></n></qkdoc>", QKXML_E_FORM, "holds another element"},
        {"<qkdoc version=\"1\">stray<t/></qkdoc>", QKXML_E_FORM, "text outside its members"},
        {"<!DOCTYPE qkdoc [<!ENTITY e \"x\">]><qkdoc version=\"1\"><t>&e;</t></qkdoc>", QKXML_E_FORM, "DTD"},
        {"<qkdoc version=\"1\"><t>&e;</t></qkdoc>", QKXML_E_SYNTAX, "not well-formed"},
        {"<qkdoc version=\"1\"><l><t name=\"ok\">1</t><i>z</i></l></qkdoc>", QKXML_E_FORM, "line 1"},
        // Bytes the declared encoding cannot convert: what the converter
        // reports goes into the reason, not to standard error.
        {"<?xml version=\"1.0\" encoding=\"ISO-2022-JP\"?><qkdoc version=\"1\">\x1b$B\xff\xff</qkdoc>",
         QKXML_E_SYNTAX, "(input conversion failed due to input error, bytes 0xFF 0xFF"},
    };
    for (const Case &c : cases) {
        int64_t id = 0;
        // Each text gets a fresh item, so the count taken after the refusal speaks for that text
        // alone.
        QKXmlItem *it = item(&id);
        EXPECT_EQ(docFromText(ctx, id, c.text), c.status) << c.text;
        EXPECT_NE(docLastError(ctx).find(c.reason), std::string::npos) << c.text << " -> " << docLastError(ctx);
        int64_t n = -1;
        // Matters most for the text whose inner list holds a good member before the bad integer:
        // what was built up to the failure has to be undone.
        EXPECT_EQ(docCount(it, &n), 0u);
        EXPECT_EQ(n, 0) << c.text; // nothing of a refused text stays
    }
    // Nesting deeper than the limit.
    std::string deep = "<qkdoc version=\"1\">";
    // Opening and closing tags match, so depth is what should get this text refused. The test asks
    // for a nonzero status without fixing which one.
    for (int i = 0; i < 300; ++i) deep += "<l>";
    for (int i = 0; i < 300; ++i) deep += "</l>";
    deep += "</qkdoc>";
    int64_t id = 0;
    item(&id);
    EXPECT_NE(docFromText(ctx, id, deep), 0u);
}

TEST_F(XmlDoc, ThreadsShareAContextOneCallAtATime) {
    QKXmlItem *root = item(), *shared = item();
    std::atomic<int> attached{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Four threads compete to attach the same item. An item can have one parent, so a
            // single call succeeds and the others are refused.
            if (docPutChild(root, shared, -1, "shared", 6) == 0) ++attached;
            for (int i = 0; i < 500; ++i) {
                // Every thread works on items it opened itself, while the context and the root are
                // shared; opening, filling and attaching from four threads must lose nothing.
                QKXmlItem *it = nullptr;
                docOpen(&it, ctx, QKXML_MODE_DOCUMENT);
                docPutInt(it, t * 1000 + i, -1, "v", 1);
                docPutChild(root, it, -1, "t", 1);
            }
        });
    // The threads use locals of this test by reference, so they must end before the results are
    // read and before the locals go.
    for (auto &th : threads) th.join();
    EXPECT_EQ(attached.load(), 1);
    int64_t n = 0;
    EXPECT_EQ(docCount(root, &n), 0u);
    // 2000 items from the loops plus the one shared item make 2001 members.
    EXPECT_EQ(n, 4 * 500 + 1);
}

TEST_F(XmlDoc, ADocumentKeptInACatalogEntryComesBack) {
    const fs::path dir = fs::temp_directory_path() / ("qkxml_" + std::to_string(getpid()));
    // A test that stops at a failed ASSERT does not reach the removal at its end, so a folder left
    // under the same process id is cleared first.
    fs::remove_all(dir);
    fs::create_directories(dir);
    QKCatalog *cat = nullptr;
    ASSERT_EQ(catalogOpenFolder(dir.string(), "funcs", 5, QKCAT_OPEN_UPDATE, &cat), 0u);
    QKCatEntryReq r{};
    r.catalog = cat;
    r.name = "pkg";
    r.nameLen = 3;
    // The type is eight bytes padded with blanks and copied without a terminator.
    std::memcpy(r.type, "FUNDCL  ", 8);
    r.mode = QKCAT_ENTRY_WRITE;
    r.reserved = -1;
    QKCatEntry *e = nullptr;
    ASSERT_EQ(catalogEntryOpen(&r, &e), 0u);
    // A text longer than one record.
    QKXmlItem *root = sample();
    const std::string big(100000, 'x');
    // The long text is added after sample() has filled the root, so it comes last in the dump
    // compared below.
    ASSERT_EQ(docPutText(root, big.data(), static_cast<int64_t>(big.size()), -1, "big", 3), 0u);
    ASSERT_EQ(docNewDoc(e, root, "Function Map", 12), 0u);
    // The entry is closed after writing and opened again for reading, so the parse works on what
    // the catalog kept.
    ASSERT_EQ(catalogEntryClose(e, 0), 0u);

    r.mode = QKCAT_ENTRY_READ;
    ASSERT_EQ(catalogEntryOpen(&r, &e), 0u);
    int64_t size = 0;
    ASSERT_EQ(catalogEntryAttr(e, QKCAT_ATTR_SIZE, &size), 0u);
    // The buffer is sized from the entry's own size attribute, and the length that docParse
    // reports must agree with it.
    std::vector<char> buffer(static_cast<size_t>(size));
    QKXmlParseWork work{};
    int64_t id = 0;
    QKXmlItem *back = item(&id);
    ASSERT_EQ(docParse(&work, sizeof work, id, e, buffer.data(), 0, ctx), 0u) << docLastError(ctx);
    EXPECT_EQ(work.length, size);
    catalogEntryClose(e, 0);
    EXPECT_EQ(dump(back, ctx), std::string(kSampleDump) + " big=T:" + big);
    EXPECT_EQ(docRootName(back), "Function Map");
    catalogClose(cat, 0);
    fs::remove_all(dir);
}

}  // namespace
