// Formats of a compiler: reading specifications with their widths and
// decimals clamped, loading by name, and formatting from several threads at
// once with one shared format record.
#include <atomic>
#include <cstring>
#include <thread>

#include "front/cmpexpr.h"
#include "rt_text_fixture.h"
#include "runtime/cmpfmt.h"

namespace {

// Drives the format routines of a compiler that the fixture builds anew for each test. A
// specification such as "8.2" is first turned into an attribute record holding the format, width
// and decimals, and values are then formatted from that record or through the best-fit routine.
// The tests pin what callers rely on: return codes, clamped numbers, output that stays inside its
// width, and a format record that formatting leaves unchanged.
class Formats : public rtt::Fixture {};

TEST_F(Formats, SetUpLoadsBest) {
    CMPFMTCTX *f = cmpfmt_ctx(ctx());
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->best, nullptr);
    EXPECT_STREQ(f->best->name, "BEST");
    EXPECT_STREQ(f->locale.name, "en_US");
}

TEST_F(Formats, SpecificationsAreReadAndClamped) {
    struct Case {
        const char *spec;
        int rc;
        const char *name;
        int width, decimals;
    } cases[] = {
        {"BEST12.", 0, "BEST", 12, 0},   {"8.2", 0, "F", 8, 2},         {"$CHAR8.", 0, "$CHAR", 8, 0},
        {"$10.", 0, "$F", 10, 0},        {"DATE.", 0, "DATE", 7, 0},    {"BEST40000.", 1, nullptr, 0, 0},
        {"BEST99.", 0, "BEST", 32, 0},   {"BEST0.", 0, "BEST", 12, 0},  {"F", 0, "F", 12, 0},
        {"best5.", 0, "BEST", 5, 0},     {"$CHAR.", 0, "$CHAR", -1, 0}, {"F8.40", 0, "F", 8, 31},
        {"NOSUCH8.", 1, nullptr, 0, 0},  {"$.", 0, "$F", -1, 0},         {"COMMA10.2", 0, "COMMA", 10, 2},
    };
    // Width 0 or no width falls back to the format's default (BEST0. gives 12, DATE. gives 7), and
    // -1 marks a character format with no width. Too large a width is cut to the format's maximum,
    // so BEST99. gives 32, but 40000 is refused outright. Decimals stop at 31.
    for (const Case &c : cases) {
        CMPFMTATTR a{};
        EXPECT_EQ(qkcmpfmt(ctx(), &a, c.spec, 'f'), c.rc) << c.spec;
        if (c.rc != 0) continue;
        ASSERT_NE(a.format, nullptr) << c.spec;
        EXPECT_STREQ(a.format->name, c.name) << c.spec;
        EXPECT_EQ(a.width, c.width) << c.spec;
        EXPECT_EQ(a.decimals, c.decimals) << c.spec;
        // Compares pointers, not text: the attribute refers to the caller's own string, which must
        // therefore outlive it.
        EXPECT_EQ(a.spec, c.spec);
    }
    // Informats and no specification: marked as having no format.
    CMPFMTATTR a{};
    // A stale width, so that the 0 expected below proves the call cleared it.
    a.width = 9;
    EXPECT_EQ(qkcmpfmt(ctx(), &a, "BEST12.", 'i'), 0);
    EXPECT_EQ(a.noformat, 1);
    EXPECT_EQ(a.width, 0);
    EXPECT_EQ(a.spec, nullptr);
    EXPECT_EQ(qkcmpfmt(ctx(), nullptr, nullptr, 'f'), 0);
}

TEST_F(Formats, ParserCheckFillsTheFormatDetails) {
    CMPSYMI info{};
    ASSERT_EQ(cmpfmt(ctx(), 'f', &info, "$CHAR8.", nullptr), 0);
    EXPECT_EQ(CMP_FMTINFO(&info)->width, 8);
    EXPECT_EQ(CMP_FMTINFO(&info)->character, 1);
    EXPECT_EQ(cmpfmt(ctx(), 'f', &info, "NOPE9.", nullptr), 1);
}

TEST_F(Formats, LoadByNameUpperCasesInPlace) {
    // A writable array, since the name is upper-cased where it stands; the length 4 leaves out the
    // terminator.
    QKChar name[] = U"date";
    const QKFormat *f = cmpfmt_loadTheFormat(ctx(), name, 4, 'f');
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(name[0], U'D');
    EXPECT_EQ(f->mode, QKFMT_MODE_FORMAT);
    QKChar inf[] = U"best";
    const QKFormat *i = cmpfmt_loadTheFormat(ctx(), inf, 4, 'i');
    if (i) EXPECT_EQ(i->mode, QKFMT_MODE_INFORMAT);
}

TEST_F(Formats, BestNeverOverrunsAndShowsWhatFits) {
    struct Case {
        double v;
        int width;
        const char *want;
    } cases[] = {
        {1.0 / 3, 12, "0.3333333333"}, {123456, 3, "1E5"}, {12.5, 6, "  12.5"}, {-1e300, 12, "-1E300"},
        {1e15, 12, "1E15"},
    };
    for (const Case &c : cases) {
        char buf[40];
        // The filler makes a stray write visible: buf[c.width] is the first byte the routine must
        // not touch.
        std::memset(buf, '#', sizeof buf);
        int n = 0;
        ASSERT_EQ(cmpfmt_best(ctx(), c.v, c.width, buf, c.width, &n), QK_OK) << c.v;
        EXPECT_EQ(n, c.width);
        std::string s(buf, static_cast<size_t>(n));
        EXPECT_EQ(s.substr(s.find_first_not_of(' ')), std::string(c.want).substr(std::string(c.want).find_first_not_of(' ')));
        EXPECT_EQ(buf[c.width], '#') << "written past the width";
    }
    // A room smaller than the width is refused, never overrun.
    char small[4];
    // Starts nonzero so that the 0 below shows the length is reset on failure too.
    int n = 7;
    EXPECT_NE(cmpfmt_best(ctx(), 1.5, 12, small, 4, &n), QK_OK);
    EXPECT_EQ(n, 0);
}

TEST_F(Formats, ThreadsShareOneFormatRecord) {
    CMPFMTATTR a{};
    ASSERT_EQ(qkcmpfmt(ctx(), &a, "F10.3", 'f'), 0);
    const QKFormat *fmt = a.format;
    CMPFMTCTX *fc = cmpfmt_ctx(ctx());
    QKFormat before = *fmt;
    std::atomic<int> bad{0};
    // Work area, output buffer, length and value belong to the thread; the format record and the
    // locale are shared. Mismatches go into an atomic counter that is checked once both threads
    // have ended.
    auto worker = [&](int width, int decimals, double v, const char *want) {
        for (int i = 0; i < 2000; ++i) {
            QKFmtWork w{};
            char out[40];
            int n = 0;
            QKStatus st = cmpfmt_FormatThreadSafe(fmt, &w, &v, width, decimals, 8, out, sizeof out, 0, &fc->locale, &n,
                                                  nullptr);
            if (st != QK_OK || std::string(out, static_cast<size_t>(n)) != want) ++bad;
        }
    };
    // Neither thread uses the 10.3 the record was loaded with, so width and decimals must come
    // from the arguments: 3.14159 at 8.2 is four blanks and "3.14".
    std::thread t1(worker, 8, 2, 3.14159, "    3.14");
    std::thread t2(worker, 12, 4, -2.5, "     -2.5000");
    t1.join();
    t2.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(std::memcmp(&before, fmt, sizeof before), 0);
}

}  // namespace
