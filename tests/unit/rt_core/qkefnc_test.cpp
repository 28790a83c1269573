// The function library "qkefnc": lookup by name form, descriptors, and the
// host functions' results with their missing and domain rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/ext/qkefnc/qkefnc_impl.h"
#include "qkefnc.h"
#include "qkefnc_call.h"
#include "rt_fixture.h"
#include "runtime/cmprt.h"

namespace {

using rt::missing;

// The library's mirrors of the value records are the run-time records.
static_assert(sizeof(qkefnc::XStr) == sizeof(X_STRING) && offsetof(qkefnc::XStr, data) == offsetof(X_STRING, data) &&
              offsetof(qkefnc::XStr, curlen) == offsetof(X_STRING, curlen) &&
              offsetof(qkefnc::XStr, alloclen) == offsetof(X_STRING, alloclen));
// Arguments sit in an array behind par, so the element size matters as much as the offsets: with a
// different size par[1] would still be near the right place, but each later argument would be read
// from the wrong address.
static_assert(sizeof(qkefnc::Arg) == sizeof(FNCARG) && offsetof(qkefnc::Par, par) == offsetof(FNCPAR, par) &&
              offsetof(qkefnc::Arg, loc) == offsetof(FNCARG, loc));

using namespace qkefnc_call;

// Lookup gives a descriptor or null. Each descriptor found goes back through qkefncRelease before
// d is reused, and a null result needs no release.
TEST(Qkefnc, NameForms) {
    Lib l;
    // Case is ignored and the stored name drops the "#": "abs#" here and "Abs" below both lead to
    // a descriptor named ABS.
    QKEfncDescriptor *d = l.find(U"abs#");
    // An ASSERT leaves the test at once, which keeps the lines below from reading through a null
    // descriptor.
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->name, "ABS");
    // Comparing with the whole mask demands all of its bits, the same test call() uses to pick the
    // direct calling form. A mere nonzero check would accept a part of a mask of several bits.
    EXPECT_EQ(d->flags & QKEFNC_F_PLAIN, QKEFNC_F_PLAIN);
    EXPECT_EQ(d->minargs, 1);
    EXPECT_EQ(d->maxargs, 1);
    qkefncRelease(d);
    // The "#" form and the plain name of a function; no CALL routines.
    d = l.find(U"Abs");
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->name, "ABS");
    qkefncRelease(d);
    EXPECT_EQ(l.find(U"ABS$#"), nullptr);
    // With the "#" taken off, no name is left, and that must count as not found.
    EXPECT_EQ(l.find(U"#"), nullptr);
    EXPECT_EQ(l.find(U"NOSUCH#"), nullptr);
    // This goes to lookup directly because find() takes a string object, whose data pointer is not
    // null. A null name must give null even though the length claims four characters.
    EXPECT_EQ(l.lib->lookup(l.lib, nullptr, 4), nullptr);
    // Variadic statistics have no upper bound; character results say so.
    d = l.find(U"Sum#");
    ASSERT_NE(d, nullptr);
    // A maxargs of 0 stands for "no limit", so code that checks an argument count has to test for
    // 0 before comparing.
    EXPECT_EQ(d->maxargs, 0);
    EXPECT_GT(d->minargs, 0);
    qkefncRelease(d);
    d = l.find(U"BYTE#");
    ASSERT_NE(d, nullptr);
    // call() relies on this flag to pass an X_STRING as the result instead of a double; a wrong
    // flag would make the function write one kind of result into the other.
    EXPECT_TRUE(d->flags & QKEFNC_F_CHAR);
    EXPECT_TRUE(d->flags & QKEFNC_F_LEN1);
    qkefncRelease(d);
}

// One row of a numeric table. Write the arguments as doubles: a literal 0 converts equally well to
// V's double and pointer constructors and would not compile.
struct NumCase {
    const char32_t *name;
    std::vector<V> args;
    double want;      // NaN: the missing value
    QKStatus rc;
};

// Result.num starts at 0, so a row that expects the missing value passes only if the function
// stores that value as well as returning its code.
TEST(Qkefnc, NumericRows) {
    const double M = missing();
    // Missing arguments drop out of the statistics: SUM of 1, M, 3 is 4. Too few remaining values
    // give the MISSING code (VAR of 1, M; KURTOSIS of three values), while enough values with an
    // undefined result give INVARG (CV with mean 0, SKEWNESS without spread). Variances divide by
    // n - 1: 2, 4, 4, 4, 5, 5, 7, 9 have mean 5 and squared deviations of 32, hence sqrt(32 / 7).
    // CEIL and FLOOR treat a value within a tiny distance of a whole number as that number, so
    // CEIL of 2.0000000000001 is 2 but of 2.1 is 3.
    const NumCase cases[] = {
        {U"ABS#", {-2.5}, 2.5, 0},
        {U"ABS#", {M}, M, QKEFNC_RC_MISSING},
        {U"SQRT#", {16.0}, 4, 0},
        {U"SQRT#", {-1e-300}, M, QKEFNC_RC_INVARG},
        {U"SQRT#", {-0.0}, -0.0, 0},
        {U"LOG#", {0.0}, M, QKEFNC_RC_INVARG},
        {U"LOG#", {-1.0}, M, QKEFNC_RC_INVARG},
        {U"LOG10#", {1000.0}, 3, 0},
        {U"LOG2#", {8.0}, 3, 0},
        {U"EXP#", {709.78}, std::exp(709.78), 0},
        {U"EXP#", {709.8}, M, QKEFNC_RC_OVERFLOW},
        {U"EXP#", {-1000.0}, 0, 0},
        {U"ARSIN#", {1.5}, M, QKEFNC_RC_INVARG},
        {U"ARCOS#", {1.0}, 0, 0},
        {U"GAMMA#", {5.0}, 24, 0},
        {U"GAMMA#", {0.0}, M, QKEFNC_RC_INVARG},
        {U"GAMMA#", {-2.0}, M, QKEFNC_RC_INVARG},
        {U"GAMMA#", {172.0}, M, QKEFNC_RC_OVERFLOW},
        {U"LGAMMA#", {-0.5}, M, QKEFNC_RC_INVARG},
        {U"DIGAMMA#", {1.0}, -0.5772156649015329, 0},
        {U"DIGAMMA#", {-1.0}, M, QKEFNC_RC_INVARG},
        {U"COSH#", {711.0}, M, QKEFNC_RC_OVERFLOW},
        {U"CEIL#", {2.0000000000001}, 2, 0},
        {U"CEIL#", {2.1}, 3, 0},
        {U"FLOOR#", {-2.5}, -3, 0},
        {U"FLOOR#", {2.9999999999999}, 3, 0},
        {U"INT#", {-2.7}, -2, 0},
        {U"FUZZ#", {5.0000000000001}, 5, 0},
        {U"SIGN#", {-3.0}, -1, 0},
        {U"MOD#", {10.0, 3.0}, 1, 0},
        {U"MOD#", {-10.0, 3.0}, -1, 0},
        {U"MOD#", {10.0, 0.0}, M, QKEFNC_RC_ARG(2)},
        {U"MOD#", {M, 3.0}, M, QKEFNC_RC_MISSING},
        {U"SIGNUM#", {3.0, -1.0}, -3, 0},
        {U"ROUND#", {2.5}, 3, 0},
        {U"ROUND#", {-2.5}, -3, 0},
        {U"ROUND#", {1.15, 0.1}, 1.2, 0},
        {U"ROUND#", {1234.0, 100.0}, 1200, 0},
        {U"ROUND#", {1.0, -1.0}, M, QKEFNC_RC_ARG(2)},
        {U"TRUNC#", {1.0 / 3, 8.0}, 1.0 / 3, 0},
        {U"TRUNC#", {1.0, 2.0}, M, QKEFNC_RC_ARG(2)},
        {U"N#", {1.0, M, 3.0}, 2, 0},
        {U"NMISS#", {1.0, M, M}, 2, 0},
        {U"SUM#", {1.0, M, 3.0}, 4, 0},
        {U"SUM#", {M, M}, M, QKEFNC_RC_MISSING},
        {U"MEAN#", {1.0, 2.0, 6.0}, 3, 0},
        {U"MIN#", {4.0, M, -1.0}, -1, 0},
        {U"MAX#", {4.0, M, -1.0}, 4, 0},
        {U"RANGE#", {4.0, 7.0, -1.0}, 8, 0},
        {U"USS#", {1.0, 2.0}, 5, 0},
        {U"CSS#", {1.0, 2.0, 3.0}, 2, 0},
        {U"VAR#", {1.0, 2.0, 3.0, 4.0}, 5.0 / 3, 0},
        {U"VAR#", {1.0, M}, M, QKEFNC_RC_MISSING},
        {U"STD#", {2.0, 4.0, 4.0, 4.0, 5.0, 5.0, 7.0, 9.0}, std::sqrt(32.0 / 7), 0},
        {U"STDERR#", {1.0, 3.0}, 1, 0},
        {U"CV#", {1.0, 3.0}, 100 * std::sqrt(2.0) / 2, 0},
        {U"CV#", {-1.0, 1.0}, M, QKEFNC_RC_INVARG},
        {U"SKEWNESS#", {1.0, 2.0, 3.0}, 0, 0},
        {U"SKEWNESS#", {1.0, 1.0, 1.0}, M, QKEFNC_RC_INVARG},
        {U"KURTOSIS#", {5.0, 9.0, 3.0, 6.0}, 0.928, 0},
        {U"KURTOSIS#", {1.0, 2.0, 3.0}, M, QKEFNC_RC_MISSING},
        // A large offset does not swallow the spread.
        {U"VAR#", {1e9 + 1, 1e9 + 2, 1e9 + 3}, 1, 0},
        {U"INDEX#", {"abcabc", "ca"}, 3, 0},
        {U"INDEX#", {"abc", ""}, 0, 0},
        {U"INDEXC#", {"abcdef", "xe", "zd"}, 4, 0},
        {U"VERIFY#", {"aabbx", "ab"}, 5, 0},
        {U"VERIFY#", {"aabb", "a", "b"}, 0, 0},
        {U"LENGTH#", {"ab  "}, 2, 0},
        {U"LENGTH#", {"   "}, 1, 0},
        {U"RANK#", {"A"}, 65, 0},
    };
    Lib l;
    for (const NumCase &c : cases) {
        std::u32string name(c.name);
        QKEfncDescriptor *d = l.find(name);
        // A failed lookup ends the whole test, so the remaining rows do not run; the EXPECT checks
        // below only record a failure and go on.
        ASSERT_NE(d, nullptr) << std::string(name.begin(), name.end());
        Result r = call(d, c.args);
        // Copying each char32_t into a char is enough for the messages because the function names
        // in the table are plain ASCII.
        const std::string n(name.begin(), name.end());
        EXPECT_EQ(r.rc, c.rc) << n;
        // The missing value is a NaN and so unequal even to itself. The bit pattern is compared
        // instead, which also rejects a NaN of another kind.
        if (std::isnan(c.want)) {
            EXPECT_EQ(rt::bits(r.num), CMP_MISSING_BITS) << n;
        } else {
            // The tolerance is relative above 1 and absolute below it: 1200 allows a difference of
            // 1.2e-9, 0.928 one of 1e-12.
            EXPECT_NEAR(r.num, c.want, 1e-12 * std::max(1.0, std::fabs(c.want))) << n;
            // EXPECT_NEAR cannot tell -0.0 from 0.0. This check makes SQRT of -0.0 keep its sign
            // and EXP of -1000 give a positive zero.
            EXPECT_EQ(std::signbit(r.num), std::signbit(c.want)) << n;
        }
        qkefncRelease(d);
    }
}

// ROUND and MOD to the last bit: a multiple of the unit comes back as it is
// and only a true half rounds away from zero, however large the quotient; a
// remainder is exact unless it is within rounding of the dividend's stored
// value of 0 or of the divisor (whole numbers are stored exactly: their
// remainder is always exact).
TEST(Qkefnc, RoundAndModExactForLargeValues) {
    // From 2^52 upward neighbouring doubles are at least 1 apart, so each one is whole and
    // rounding to a unit of 1 must return it unchanged. The row 2251799813685248.5 is 2^51 + 0.5,
    // from the last range in which a half can still be stored.
    const double two52 = 4503599627370496.0;
    // Decimal units are not exact in binary. 1.15 is stored slightly below its written value but
    // still has to count as a half and give 1.2, while 1e12 + 0.4375 is clearly below a half and
    // goes down. The exact remainder of the stored 0.3 and 0.1 is about 0.09999999999999998, so
    // close to the divisor that MOD gives 0. A remainder takes the dividend's sign: 7.5 and -2
    // give 1.5.
    const NumCase cases[] = {
        {U"ROUND#", {1e12}, 1e12, 0},
        {U"ROUND#", {-1e12}, -1e12, 0},
        {U"ROUND#", {6000000000.0, 0.01}, 6000000000.0, 0},
        {U"ROUND#", {two52}, two52, 0},
        {U"ROUND#", {two52 + 2}, two52 + 2, 0},
        {U"ROUND#", {5e11}, 5e11, 0},
        {U"ROUND#", {1e15, 10.0}, 1e15, 0},
        {U"ROUND#", {1e12 + 0.5}, 1e12 + 1, 0},
        {U"ROUND#", {-1e12 - 0.5}, -1e12 - 1, 0},
        {U"ROUND#", {1e12 + 0.25}, 1e12, 0},
        {U"ROUND#", {1e12 + 0.4375}, 1e12, 0},
        {U"ROUND#", {2251799813685248.5}, 2251799813685249.0, 0},
        {U"ROUND#", {2.5}, 3, 0},
        {U"ROUND#", {1.15, 0.1}, 1.2, 0},
        {U"ROUND#", {2.675, 0.01}, 2.68, 0},
        {U"ROUND#", {6000000000.005, 0.01}, 6000000000.01, 0},
        {U"MOD#", {1.0, 2000000000000.0}, 1, 0},
        {U"MOD#", {5.0, 1e13}, 5, 0},
        {U"MOD#", {-7.0, 1e13}, -7, 0},
        {U"MOD#", {0.001, 1e10}, 0.001, 0},
        {U"MOD#", {2999999999999.0, 3000000000000.0}, 2999999999999.0, 0},
        {U"MOD#", {5999999999999.0, 3000000000000.0}, 2999999999999.0, 0},
        {U"MOD#", {6000000000000.5, 3000000000000.0}, 0.5, 0},
        {U"MOD#", {1e15 + 0.5, 1.0}, 0.5, 0},
        {U"MOD#", {0.3, 0.1}, 0, 0},
        {U"MOD#", {1.0, 0.1}, 0, 0},
        {U"MOD#", {-1.0, 0.1}, 0, 0},
        {U"MOD#", {7.5, -2.0}, 1.5, 0},
        {U"MOD#", {1e200, 3.0}, 2, 0},
        {U"MOD#", {10.0, 0.1}, 0, 0},
    };
    Lib l;
    for (const NumCase &c : cases) {
        std::u32string name(c.name);
        QKEfncDescriptor *d = l.find(name);
        ASSERT_NE(d, nullptr);
        Result r = call(d, c.args);
        const std::string n(name.begin(), name.end());
        EXPECT_EQ(r.rc, c.rc) << n;
        // There is no tolerance here, because an error in the last bit is what these rows look
        // for. The two zeros compare equal, so MOD of -1 and 0.1 may return either.
        EXPECT_EQ(r.num, c.want) << n << " of " << c.args[0].num;
        qkefncRelease(d);
    }
}

// The derivatives of the statistics take pairs (derivative, value): pairs
// whose value is missing drop out, ties go to the first value, and the
// minimum operator's derivative is missing with any missing value.
TEST(Qkefnc, StatisticDerivativeRows) {
    const double M = missing();
    // With pairs (d, x), @USS is 2 * sum(d * x): 2 * (1 * 2 + 3 * 4) = 28. @RANGE is the
    // derivative at the maximum less that at the minimum: 2 - 3 = -1. The rows after @CSS build on
    // its -2: @VAR halves it to -1, @STD divides that by twice the deviation of 1, and @STDERR
    // divides again by sqrt(3). Two equal values have a deviation of 0, which leaves @STD
    // undefined.
    const NumCase cases[] = {
        {U"@SUM", {1.0, 5.0, M, M, 2.0, 7.0}, 3, 0},
        {U"@SUM", {M, 5.0}, M, QKEFNC_RC_MISSING},
        {U"@SUM", {1.0, M}, M, QKEFNC_RC_MISSING},
        {U"@MEAN", {1.0, 5.0, 3.0, 7.0}, 2, 0},
        {U"@MAX", {1.0, 5.0, 2.0, 9.0, 3.0, 9.0}, 2, 0},
        {U"@MIN", {1.0, 5.0, 2.0, 3.0, 3.0, M}, 2, 0},
        {U"@<>", {1.0, M, 2.0, 3.0}, 2, 0},
        {U"@><", {1.0, 4.0, 2.0, 3.0}, 2, 0},
        {U"@><", {1.0, M, 2.0, 3.0}, M, QKEFNC_RC_MISSING},
        {U"@RANGE", {1.0, 5.0, 2.0, 9.0, 3.0, 1.0}, -1, 0},
        {U"@USS", {1.0, 2.0, 3.0, 4.0}, 28, 0},
        // Values 1, 2, 3 with only the first moving: d CSS = 2 (1 - 2) = -2.
        {U"@CSS", {1.0, 1.0, 0.0, 2.0, 0.0, 3.0}, -2, 0},
        {U"@VAR", {1.0, 1.0, 0.0, 2.0, 0.0, 3.0}, -1, 0},
        {U"@STD", {1.0, 1.0, 0.0, 2.0, 0.0, 3.0}, -0.5, 0},
        {U"@STDERR", {1.0, 1.0, 0.0, 2.0, 0.0, 3.0}, -0.5 / std::sqrt(3.0), 0},
        {U"@VAR", {1.0, 1.0, 1.0, M}, M, QKEFNC_RC_MISSING},
        {U"@STD", {1.0, 2.0, 0.0, 2.0}, M, QKEFNC_RC_INVARG},
        {U"@SUM", {1.0, 2.0, 3.0}, M, QKEFNC_RC_INVARG},
    };
    Lib l;
    for (const NumCase &c : cases) {
        std::u32string name(c.name);
        const std::string n(name.begin(), name.end());
        QKEfncDescriptor *d = l.find(name);
        ASSERT_NE(d, nullptr) << n;
        // call() does not compare the argument count with the descriptor, so the @SUM row with
        // three arguments reaches the function, which itself must refuse the unpaired one.
        Result r = call(d, c.args);
        EXPECT_EQ(r.rc, c.rc) << n;
        if (std::isnan(c.want))
            EXPECT_EQ(rt::bits(r.num), CMP_MISSING_BITS) << n;
        else
            EXPECT_NEAR(r.num, c.want, 1e-15) << n;
        qkefncRelease(d);
    }
}

struct CharCase {
    const char32_t *name;
    std::vector<V> args;
    // Compared up to its terminating zero, so an expected text cannot contain a zero byte. Rows
    // with an error code expect an empty text.
    const char *want;
    QKStatus rc;
};

TEST(Qkefnc, CharacterRows) {
    const double M = missing();
    // REPEAT adds copies to the original, so a count of 2 gives three. SCAN counts words from the
    // end for a negative number, and a word past the last is empty without an error. TRANSLATE
    // turns a character without a partner into a blank: with "x" for "ab", "abc" becomes "x c".
    // COLLATE takes a start, an end and a count; with the end missing, 65 and a count of 3 give
    // "ABC".
    const CharCase cases[] = {
        {U"LEFT#", {"  ab"}, "ab  ", 0},
        {U"RIGHT#", {"ab  "}, "  ab", 0},
        {U"TRIM#", {"ab  "}, "ab", 0},
        {U"TRIM#", {"   "}, " ", 0},
        {U"UPCASE#", {"aBc1"}, "ABC1", 0},
        {U"REVERSE#", {"abc "}, " cba", 0},
        {U"BYTE#", {65.0}, "A", 0},
        {U"BYTE#", {256.0}, "", QKEFNC_RC_ARG(1)},
        {U"BYTE#", {M}, "", QKEFNC_RC_MISSING},
        {U"COLLATE#", {65.0, 68.0}, "ABCD", 0},
        {U"COLLATE#", {65.0, M, 3.0}, "ABC", 0},
        {U"COMPRESS#", {" a b  c "}, "abc", 0},
        {U"COMPRESS#", {"a-b.c", "-."}, "abc", 0},
        {U"REPEAT#", {"ab", 2.0}, "ababab", 0},
        {U"REPEAT#", {"ab", -1.0}, "", QKEFNC_RC_ARG(2)},
        {U"SCAN#", {"the quick, brown", 2.0}, "quick", 0},
        {U"SCAN#", {"the quick, brown", -1.0}, "brown", 0},
        {U"SCAN#", {"a;b;c", 2.0, ";"}, "b", 0},
        {U"SCAN#", {"a b", 5.0}, "", 0},
        {U"TRANSLATE#", {"abcab", "xy", "ab"}, "xycxy", 0},
        {U"TRANSLATE#", {"abc", "x", "ab"}, "x c", 0},
        {U"TRANSLATE#", {"abc", "x"}, "", QKEFNC_RC_INVARG},
    };
    Lib l;
    for (const CharCase &c : cases) {
        std::u32string name(c.name);
        QKEfncDescriptor *d = l.find(name);
        ASSERT_NE(d, nullptr);
        Result r = call(d, c.args);
        const std::string n(name.begin(), name.end());
        EXPECT_EQ(r.rc, c.rc) << n;
        // The text was taken with the length the function reported, so trailing blanks count: LEFT
        // must return "ab  " and not "ab".
        EXPECT_EQ(r.text, c.want) << n;
        qkefncRelease(d);
    }
}

// Counts, positions and lengths are checked as doubles before they are
// converted: an infinity or a magnitude beyond 2^53 is an invalid argument
// of its number; 2^53 itself is still a number of its function's range.
TEST(Qkefnc, CountArgumentsOutOfRangeAreInvalid) {
    // 1e19 is finite but larger than a 64-bit signed integer can hold, so converting it before the
    // check would be undefined behaviour.
    const double inf = HUGE_VAL, big = 1e19, two53 = 9007199254740992.0;
    // The length must equal the default room of call(), since REPEAT with 2^53 copies fills the
    // result and stops there. The string also has to outlive the table, which keeps only its
    // c_str() pointer.
    const std::string room(200, 'a');  // the result's room
    // QKEFNC_RC_ARG carries the position of the bad argument, so COLLATE reports 1, 2 or 3. A huge
    // but accepted value is limited instead: from 250 to 2^53 COLLATE ends at byte 255, six
    // characters, and with an end of 70 and a count of 2^53 the nearer limit gives "ABCDEF".
    const CharCase cases[] = {
        {U"SCAN#", {" ", big}, "", QKEFNC_RC_ARG(2)},
        {U"SCAN#", {"a", 1e308}, "", QKEFNC_RC_ARG(2)},
        {U"SCAN#", {"a b", -big}, "", QKEFNC_RC_ARG(2)},
        {U"SCAN#", {"a b", inf}, "", QKEFNC_RC_ARG(2)},
        {U"SCAN#", {"a b", -inf}, "", QKEFNC_RC_ARG(2)},
        {U"SCAN#", {"a b", two53}, "", 0},
        {U"SCAN#", {"a b", -two53}, "", 0},
        {U"SCAN#", {"a b", -2.0}, "a", 0},
        {U"BYTE#", {big}, "", QKEFNC_RC_ARG(1)},
        {U"BYTE#", {-inf}, "", QKEFNC_RC_ARG(1)},
        {U"COLLATE#", {inf}, "", QKEFNC_RC_ARG(1)},
        {U"COLLATE#", {65.0, big}, "", QKEFNC_RC_ARG(2)},
        {U"COLLATE#", {65.0, inf}, "", QKEFNC_RC_ARG(2)},
        {U"COLLATE#", {65.0, 70.0, big}, "", QKEFNC_RC_ARG(3)},
        {U"COLLATE#", {250.0, two53}, "\xFA\xFB\xFC\xFD\xFE\xFF", 0},
        {U"COLLATE#", {65.0, 70.0, two53}, "ABCDEF", 0},
        {U"REPEAT#", {"ab", big}, "", QKEFNC_RC_ARG(2)},
        {U"REPEAT#", {"ab", inf}, "", QKEFNC_RC_ARG(2)},
        {U"REPEAT#", {"a", two53}, room.c_str(), 0},
    };
    Lib l;
    for (const CharCase &c : cases) {
        std::u32string name(c.name);
        QKEfncDescriptor *d = l.find(name);
        ASSERT_NE(d, nullptr);
        Result r = call(d, c.args);
        const std::string n(name.begin(), name.end());
        // Many rows share a function name, so the message adds the last argument, which is a
        // number in each of these rows.
        EXPECT_EQ(r.rc, c.rc) << n << " " << c.args.back().num;
        EXPECT_EQ(r.text, c.want) << n << " " << c.args.back().num;
        qkefncRelease(d);
    }
}

// In a multi-byte session (the values carry the UTF-8 handle of the
// compiler) positions, lengths and lists count whole characters; BYTE, RANK
// and COLLATE keep to byte codes.  Expected values are Python's str
// operations on the same text.
class QkefncMultiByte : public rt::Compiler {};

TEST_F(QkefncMultiByte, CharacterFunctionsCountCharacters) {
    struct Case {
        const char32_t *name;
        std::vector<V> args;
        const char *text;  // character result, or null for a numeric one
        // "wö" starts at character 7 of "héllo wörld" but at byte 8, because é takes two bytes.
        // TRANSLATE may change the byte length in either direction. Some literals are split, as in
        // "\xA9" "b", because a hex escape takes in following hex digits and would swallow the b.
        double num;
    } cases[] = {
        {U"LENGTH#", {"h\xC3\xA9llo w\xC3\xB6rld  "}, nullptr, 11},       // len('héllo wörld')
        {U"LENGTH#", {"\xE2\x82\xAC"}, nullptr, 1},                         // len('€')
        {U"INDEX#", {"h\xC3\xA9llo w\xC3\xB6rld", "l"}, nullptr, 3},      // s.find('l') + 1
        {U"INDEX#", {"h\xC3\xA9llo w\xC3\xB6rld", "w\xC3\xB6"}, nullptr, 7},
        {U"INDEX#", {"h\xC3\xA9llo", "x"}, nullptr, 0},
        {U"INDEXC#", {"h\xC3\xA9llo w\xC3\xB6rld", "\xC3\xB6w"}, nullptr, 7},
        // 'é' is not 'è' though both begin with the byte 0xC3.
        {U"INDEXC#", {"h\xC3\xA9llo", "\xC3\xA8"}, nullptr, 0},
        {U"VERIFY#", {"h\xC3\xA9llo", "h\xC3\xA9"}, nullptr, 3},
        {U"VERIFY#", {"\xC3\xA9\xC3\xA9", "\xC3\xA8"}, nullptr, 1},
        {U"REVERSE#", {"h\xC3\xA9llo"}, "oll\xC3\xA9h", 0},
        {U"UPCASE#", {"h\xC3\xA9llo \xC3\xBF"}, "H\xC3\x89LLO \xC5\xB8", 0},  // 'héllo ÿ'.upper()
        {U"SCAN#", {"h\xC3\xA9llo w\xC3\xB6rld", 2.0}, "w\xC3\xB6rld", 0},
        {U"SCAN#", {"a\xC3\xA9" "b\xC3\xA9" "c", 2.0, "\xC3\xA9"}, "b", 0},  // 'aébéc'.split('é')[1]
        {U"SCAN#", {"a\xC3\xA9" "b\xC3\xA8" "c", -1.0, "\xC3\xA9"}, "b\xC3\xA8" "c", 0},
        {U"COMPRESS#", {"h\xC3\xA9llo w\xC3\xB6rld", "\xC3\xB6 "}, "h\xC3\xA9llowrld", 0},
        {U"TRANSLATE#", {"h\xC3\xA9llo", "E", "\xC3\xA9"}, "hEllo", 0},
        {U"TRANSLATE#", {"hello", "\xC3\xA9", "e"}, "h\xC3\xA9llo", 0},
        {U"LEFT#", {"  \xC3\xA9"}, "\xC3\xA9  ", 0},
        {U"TRIM#", {"\xC3\xA9  "}, "\xC3\xA9", 0},
        // Byte codes on purpose.
        {U"BYTE#", {233.0}, "\xE9", 0},
        {U"RANK#", {"\xC3\xA9"}, nullptr, 0xC3},
    };
    Lib l;
    for (const Case &c : cases) {
        std::u32string name(c.name);
        QKEfncDescriptor *d = l.find(name);
        ASSERT_NE(d, nullptr);
        // The handle goes on each text argument and on the result; without it call() passes null
        // and the functions would count bytes.
        Result r = call(d, c.args, ctx()->strh);
        const std::string n(name.begin(), name.end());
        EXPECT_EQ(r.rc, 0u) << n;
        // The comparison is by bytes, which BYTE needs: its result \xE9 is a single byte and not a
        // complete UTF-8 character.
        if (c.text) EXPECT_EQ(r.text, c.text) << n << " " << c.args[0].text;
        else EXPECT_EQ(r.num, c.num) << n << " " << c.args[0].text;
        qkefncRelease(d);
    }
    // A result cut to its room keeps whole characters: 'ééé' in 5 bytes is 'éé'.
    QKEfncDescriptor *d = l.find(U"REPEAT#");
    ASSERT_NE(d, nullptr);
    // Two repeats make three characters of two bytes each, six in all. Five bytes hold two of them
    // and half of the third, which is dropped, so the result is four bytes long.
    EXPECT_EQ(call(d, {"\xC3\xA9", 2.0}, ctx()->strh, 5).text, "\xC3\xA9\xC3\xA9");
    qkefncRelease(d);
}

// The argument block is built by hand because call() sets maxlen and alloclen to the same room;
// here they differ, which shows which of the two limits the result.
TEST(Qkefnc, CharacterResultIsCutToItsRoom) {
    Lib l;
    QKEfncDescriptor *d = l.find(U"REPEAT#");
    ASSERT_NE(d, nullptr);
    char buf[8] = {};
    X_STRING res{};
    res.data = buf;
    res.maxlen = 5;
    res.alloclen = 8;
    // Nine repeats ask for ten copies, 30 characters, far more than either length allows.
    double n = 9;
    char text[] = "abc";
    X_STRING a{};
    a.data = text;
    a.curlen = a.maxlen = 3;
    unsigned char block[sizeof(FNCPAR) + 3 * sizeof(FNCARG)] = {};
    auto *p = reinterpret_cast<FNCPAR *>(block);
    // Slot 0 holds the argument count and the arguments start at slot 1. Type 2 marks a text
    // reached through tloc, type 1 a number reached through floc.
    p->par[0].loc.argc = 2;
    p->par[1].loc.tloc = &a;
    p->par[1].type = 2;
    p->par[2].loc.floc = &n;
    p->par[2].type = 1;
    // A cut result is not an error: the return code stays 0.
    EXPECT_EQ(reinterpret_cast<QKEfncBlockCall *>(d->entry)(p, &res, d), 0u);
    // The reported length is what was stored, limited by maxlen, and neither the 8 allocated bytes
    // nor the 30 asked for.
    EXPECT_EQ(res.curlen, 5);
    // The explicit length keeps the comparison to the five result bytes, which end in the middle
    // of the second copy.
    EXPECT_EQ(std::string(buf, 5), "abcab");
    qkefncRelease(d);
}

}  // namespace
