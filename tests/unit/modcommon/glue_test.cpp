// The module glue routines: their edge cases, table by table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "modules/common/mcn.h"

namespace {

// Drives the glue routines directly, without starting a kernel. The fixture builds a small host
// vector from its own arrays, hands it to mcn_main before each test and takes it back afterwards.
// Most tests walk a table of inputs and compare the result together with the status or output
// cells. The helper here reads back exactly width bytes, so the number's field is checked without
// relying on a NUL.
std::string itoa(int64_t v, int width, QKStatus *st) {
    char buf[32];
    *st = mcn_itoa(v, buf, width);
    return std::string(buf, width);
}

// A host vector with the tables the glue reads: identity weights and
// translation tables (table 2 upper-cases).
class ModGlue : public ::testing::Test {
protected:
    // The arrays are filled before mcn_main gets the vector. Words 2 to 6 hold the translation
    // tables and the rest stay null; index 2 is word 4, the upper-casing one, where 'a' (97)
    // becomes 'A' (65).
    void SetUp() override {
        for (int i = 0; i < 256; ++i) {
            identity[i] = static_cast<unsigned char>(i);
            upper[i] = static_cast<unsigned char>(i >= 'a' && i <= 'z' ? i - 32 : i);
        }
        xlate[2] = identity;
        xlate[3] = identity;
        xlate[4] = upper;
        xlate[5] = identity;
        xlate[6] = identity;
        hv[QKHV_WEIGHTS] = identity;
        hv[QKHV_XLATE] = xlate;
        mcn_main(hv, 0);
    }
    // The vector points into the fixture, which is destroyed after each test, so it must be
    // detached here.
    void TearDown() override { mcn_main(nullptr, 0); }
    unsigned char identity[256], upper[256];
    void *xlate[8] = {};
    void *hv[QKHV_WORDS] = {};
};

} // namespace

TEST_F(ModGlue, Itoa) {
    // Numbers are right-aligned with blanks. One that does not fit fills the field with stars: -5
    // needs two places, so width 1 gives "*", while -2147483648 just fits in 11.
    struct Case {
        int64_t v;
        int width;
        const char *text;
        QKStatus st;
    } cases[] = {
        {-5, 2, "-5", 0},         {-5, 1, "*", MCN_E_FIELD}, {10, 1, "*", MCN_E_FIELD},
        {0, 3, "  0", 0},         {123, 5, "  123", 0},      {-2147483648LL, 11, "-2147483648", 0},
        {99999, 4, "****", MCN_E_FIELD},
    };
    for (const Case &c : cases) {
        QKStatus st;
        EXPECT_EQ(itoa(c.v, c.width, &st), c.text) << c.v;
        EXPECT_EQ(st, c.st) << c.v;
    }
}

TEST_F(ModGlue, ScanNum) {
    // State 0 is a number, 1 only blanks or nothing, 2 no digits where they were expected, 3
    // beyond int. The count is how far the scan got: " +7" with signs refused stops after the
    // blank (1), "+7 " leaves the trailing blank (2). The value is 0 unless the state is 0.
    struct Case {
        const char *text;
        int sign;
        int state, count, value;
    } cases[] = {
        {"  -12", 1, 0, 5, -12},  {"2147483648", 1, 3, 10, 0}, {"   ", 1, 1, 3, 0},
        {"2147483647x", 1, 0, 10, 2147483647}, {"-", 1, 2, 1, 0}, {"-5", 0, 2, 0, 0},
        {" +7", 0, 2, 1, 0},      {"+7 ", 1, 0, 2, 7},          {"", 1, 1, 0, 0},
    };
    for (const Case &c : cases) {
        // Starting from -1 shows that both cells are written for the failing states too.
        int count = -1, value = -1;
        EXPECT_EQ(mcn_scannum(c.text, -1, c.sign, &count, &value), c.state) << c.text;
        EXPECT_EQ(count, c.count) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    int count = -1, value = -1;
    EXPECT_EQ(mcn_scannum(nullptr, -1, 1, &count, &value), 1); // a null text counts as empty
    EXPECT_EQ(count, 0);
}

TEST_F(ModGlue, ComparePositions) {
    // The result is the 1-based place of the first difference, negative when a is lower, with the
    // shorter text padded by blanks. "AB" against "ABC" compares blank with 'C' at place 3, giving
    // -3; a tab sorts below a blank, so "AB\t" is lower than "AB".
    struct Case {
        const char *a, *b;
        int64_t r;
    } cases[] = {
        {"AB", "AB  ", 0}, {"AB", "ABC", -3}, {"ABC", "AB", 3}, {"AB\t", "AB", -3}, {"AB", "AB\t", 3},
        {"AA", "AB", -2},  {"", "", 0},       {"", " ", 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(mcn_comparepos(c.a, std::strlen(c.a), c.b, std::strlen(c.b)), c.r) << c.a << "|" << c.b;
        // Under weights that map every byte to itself the collating compare agrees.
        EXPECT_EQ(mcn_collcompare(c.a, std::strlen(c.a), c.b, std::strlen(c.b), 0), c.r) << c.a << "|" << c.b;
    }
    // A null text counts as blanks despite its length of 5.
    EXPECT_EQ(mcn_comparepos(nullptr, 5, "  ", 2), 0);
}

TEST_F(ModGlue, Dequote) {
    // The outer quotes go and the doubled one becomes single, in place: 6 bytes shrink to the 3 of
    // a'b.
    char six[] = "'a''b'";
    EXPECT_EQ(mcn_dequote(six, 6), 3);
    EXPECT_STREQ(six, "a'b");
    // One byte is a lone quote: an empty text, length 0 (never -1).
    char one[] = "'";
    EXPECT_EQ(mcn_dequote(one, 1), 0);
    EXPECT_STREQ(one, "");
    char two[] = "\"\"";
    EXPECT_EQ(mcn_dequote(two, 2), 0);
    EXPECT_STREQ(two, "");
    char keep[] = "x";
    EXPECT_EQ(mcn_dequote(keep, 0), 0);
    EXPECT_STREQ(keep, "x"); // length 0 writes nothing
}

TEST_F(ModGlue, SegCopy) {
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    // A negative size asks for a NUL within that many bytes: of "ab.cd" only 4 fit in 5.
    EXPECT_EQ(mcn_segcopy(buf, -5, '.', 2, "ab", 2, "cd", 2), 4);
    EXPECT_STREQ(buf, "ab.c");
    std::memset(buf, '#', sizeof buf);
    // A positive size pads with blanks and writes no NUL, so byte 9 keeps its '#'. Separator -1
    // puts nothing between the parts, and the result is the length before padding.
    EXPECT_EQ(mcn_segcopy(buf, 8, -1, 2, "ab", 2, "cd", 2), 4);
    EXPECT_EQ(std::string(buf, 9), "abcd    #");
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(mcn_segcopy(buf, -1, '.', 1, "ab", 2), 0); // no room: only the NUL
    EXPECT_EQ(buf[0], 0);
}

TEST_F(ModGlue, Searches) {
    EXPECT_EQ(mcn_strindex("abc", 3, "c", 1), 2);
    EXPECT_EQ(mcn_strindex("abc", 3, "abcd", 4), -1);
    EXPECT_EQ(mcn_strindex("abc", 3, "", 0), 0);
    EXPECT_EQ(mcn_strindex("abc", 3, nullptr, 0), 0);
    // Length -1 has the searched text measured up to its NUL.
    EXPECT_EQ(mcn_strindex("abc", 3, "bc", -1), 1);
    EXPECT_EQ(mcn_strindex("", 0, "a", 1), -1);
    EXPECT_EQ(mcn_memchrpos("abc", 3, 'c'), 2);
    EXPECT_EQ(mcn_memchrpos(nullptr, 3, 'c'), -1);
    EXPECT_EQ(mcn_indexc("abc", 3, "xc", 2), 2);
    EXPECT_EQ(mcn_indexc("abc", 3, nullptr, 2), -1);
    // Gives the first place whose byte is not in the set, or -1 if there is none; with an empty
    // set that is place 0, unless the text is empty too.
    EXPECT_EQ(mcn_verify("aab", 3, "a", 1), 2);
    EXPECT_EQ(mcn_verify("aa", 2, "a", 1), -1);
    EXPECT_EQ(mcn_verify("aa", 2, "", 0), 0);
    EXPECT_EQ(mcn_verify("", 0, "a", 1), -1);
    // Answers the character found, not its place, and the last argument when none is found.
    EXPECT_EQ(mcn_firstinset("hello", 5, "lo", 2, '?'), 'l');
    EXPECT_EQ(mcn_firstinset("hello", 5, "z", 1, '?'), '?');
    EXPECT_EQ(mcn_trimlen("ab  ", 4), 2);
    EXPECT_EQ(mcn_trimlen("    ", 4), 0);
    EXPECT_EQ(mcn_trimlen(nullptr, 4), 0);
    char r[] = "a-b-c";
    mcn_replacechar(r, 5, '+', '-');
    EXPECT_STREQ(r, "a+b+c");
}

TEST_F(ModGlue, LimitCheckAndLdexp) {
    int counter = 0;
    EXPECT_EQ(mcn_limitcheck(NAN, 1.0, &counter), 1);
    EXPECT_EQ(mcn_limitcheck(INFINITY, 1.0, &counter), 1);
    EXPECT_EQ(mcn_limitcheck(-1.0, 1.0, &counter), 0);
    EXPECT_EQ(mcn_limitcheck(2.0, 1.0, &counter), -1);
    EXPECT_EQ(mcn_limitcheck(2.0, 1.0, nullptr), -1);
    // Only the 2.0 call with a counter raised it; NaN and infinity answer 1 without counting.
    EXPECT_EQ(counter, 1);
    const double a[] = {0.5, 3.0, NAN};
    // The excess of 3.0 decides the answer although a NaN follows it, and it counts once.
    EXPECT_EQ(mcn_limitcheckn(a, 3, 1.0, &counter), -1);
    EXPECT_EQ(counter, 2);
    EXPECT_EQ(mcn_ldexp(1.5, 3), 12.0);
    EXPECT_EQ(mcn_ldexp(0.0, 5), 0.0);
    EXPECT_TRUE(std::isinf(mcn_ldexp(1.0, 2000)));
    EXPECT_EQ(mcn_ldexp(1.0, -2000), 0.0);
    EXPECT_EQ(mcn_ldexp(-3.0, 1), -6.0);
}

TEST_F(ModGlue, TranslateIndexOutOfRange) {
    char out[4];
    // 5 and -1 lie just outside the five tables, 0 to 4.
    EXPECT_EQ(mcn_translate(5, "ab", out, 2), MCN_E_XLATE);
    EXPECT_EQ(mcn_translate(-1, "ab", out, 2), MCN_E_XLATE);
    EXPECT_EQ(mcn_translate(2, "ab", out, 2), 0);
    EXPECT_EQ(std::string(out, 2), "AB");
}
