// An entry function that reads no floating-point status is marked in the
// second tier's text to be compiled as plain C; one that reads the status
// anywhere (a guard of checked code, a fast block's end test of the flags)
// is not, so the second tier keeps its operations in the order of the
// text.  The generator marks every entry; the second tier takes the marks
// off the readers (kernel/ext/qkcg/qkcgfenv.cpp).
#include <gtest/gtest.h>

#include <string>

#include "cgs_fixture.h"
#include "kernel/ext/qkcg/qkcgfenv.h"

namespace {

struct FenvCase {
    const char *what;
    const char *options;
    const char *program;
    bool plain;
};

class EntryFenv : public cgs::Gen, public ::testing::WithParamInterface<FenvCase> {};

const std::string kOpen = qkcgfenv::kOpen;
const std::string kClose = std::string(qkcgfenv::kClose).substr(1);  // after the body's last line end

// The unit's text from just ahead of the first entry function's header to
// the end of the mark after it: open, whether the header has the opening
// mark just ahead of it; close, whether the closing mark follows its body
// with nothing but blanks and line ends between.
struct Marks {
    bool open = false, close = false;
    std::string entry;
};

Marks marks(const std::string &unit) {
    Marks k;
    const size_t m = unit.find("QKStatus main_0(");
    if (m == std::string::npos) return k;
    const std::string head = kOpen + "\n\n";
    k.open = m >= head.size() && unit.compare(m - head.size(), head.size(), head) == 0;
    const size_t end = testkit::functionend(unit, m);
    if (end == std::string::npos) return k;
    size_t after = end + 1;
    while (after < unit.size() && (unit[after] == ' ' || unit[after] == '\n')) after++;
    k.close = unit.compare(after, kClose.size(), kClose) == 0;
    k.entry = unit.substr(m, end + 1 - m);
    return k;
}

TEST_P(EntryFenv, PlainOnlyWithoutAStatusRead) {
    const FenvCase &c = GetParam();
    start(c.options);
    ASSERT_TRUE(parse(c.program)) << logText();
    ASSERT_FALSE(mainentry().empty());
    CMPQKGPGM *p = cmpqkg_pgm(ctx());
    size_t len = 0;
    const char *t = p->imc.cg->text(p->imc.unit, &len);
    std::string unit(t, len);
    const Marks generated = marks(unit);
    EXPECT_TRUE(generated.open && generated.close) << c.what << "\n" << generated.entry;
    qkcgfenv::unmark_status_readers(unit, 0);
    const Marks k = marks(unit);
    ASSERT_FALSE(k.entry.empty());
    EXPECT_EQ(k.entry, generated.entry);
    EXPECT_EQ(k.open, c.plain) << c.what << "\n" << k.entry;
    EXPECT_EQ(k.close, c.plain) << c.what << "\n" << k.entry;
    // The marks never stand around an entry that reads the status.
    const bool reads = k.entry.find("QK_FP_") != std::string::npos || k.entry.find("FP_RAISED") != std::string::npos ||
                       k.entry.find("qk_fp_open__") != std::string::npos;
    if (k.open || k.close) EXPECT_FALSE(reads) << c.what << "\n" << k.entry;
}

INSTANTIATE_TEST_SUITE_P(
    Programs, EntryFenv,
    ::testing::Values(
        FenvCase{"finite block", nullptr, "a = 2;\nb = a * 2;\nc = a + b;\n", true},
        FenvCase{"loop over elements", nullptr, "array a[100];\ndo i = 1 to 100; a[i] = i * 0.5; end;\n", true},
        FenvCase{"values tested for finiteness", nullptr, "x = y / z;\nw = x * u;\n", true},
        FenvCase{"a condition a later value hides", nullptr, "x = 1 / y;\nw = 1 / x;\n", false},
        FenvCase{"traced: checked code inline", "FLOW", "a = 2;\nb = a * 2;\n", false}),
    [](const ::testing::TestParamInfo<FenvCase> &i) {
        std::string n = i.param.what;
        for (char &ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

}  // namespace

namespace {

// A unit of three entries, the middle one reading the flags (the opening
// of a guarded statement as the generator writes it out): its marks alone
// are taken off, and the text between the marks is kept as it was.
TEST(EntryFenvMarks, OnlyTheReadersLoseTheirMarks) {
    const std::string open = qkcgfenv::kOpen, close = qkcgfenv::kClose;
    const std::string a = "\n\nQKStatus a(void) {\n   x = 1;\n}",
                      b = "\n\nQKStatus b(void) {\n   " + std::string(cmpg::kFpOpen) + "\n}",
                      c = "\n\nQKStatus c(void) {\n   y = 2;\n}";
    std::string unit = "/* prelude */" + open + a + close + open + b + close + open + c + close + "/* end */";
    qkcgfenv::unmark_status_readers(unit, 0);
    EXPECT_EQ(unit, "/* prelude */" + open + a + close + b + open + c + close + "/* end */");
    std::string readers = open + b + close + open + b + close;
    qkcgfenv::unmark_status_readers(readers, 0);
    EXPECT_EQ(readers, b + b);
}

}  // namespace
