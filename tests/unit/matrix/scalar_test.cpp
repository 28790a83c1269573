// The scalar helpers: the power routine behind `**`, the special missing
// values, and the precise logarithm and exponential forms.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "base/zscalar.h"

namespace {

// Pins the results of the scalar helpers: a table of cases for zpower, bit patterns for the
// missing values, and tolerances for the logarithm and exponential forms. Missing values are NaNs,
// which compare unequal even to themselves, so bitsOf exposes the payload that tells them apart.
// The tests share no state.
uint64_t bitsOf(double v) { return std::bit_cast<uint64_t>(v); }

TEST(Scalar, PowerTable) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double x, y;
        int status;
        double want;  // NaN: the ordinary missing value
    } cases[] = {
        {2, 10, ZPOWER_OK, 1024},
        {-2, 3, ZPOWER_OK, -8},
        {-2, 2, ZPOWER_OK, 4},
        {2, -2, ZPOWER_OK, 0.25},
        {-2, 0.5, ZPOWER_NEGBASE, nan},
        {0, -1, ZPOWER_ZEROBASE, nan},
        {0, 0, ZPOWER_ZEROBASE, nan},
        {0, 2, ZPOWER_OK, 0},
        {5, 0, ZPOWER_OK, 1},
        {-7.5, 1, ZPOWER_OK, -7.5},
        {10, 400, ZPOWER_OVERFLOW, nan},
        {10, -400, ZPOWER_OK, 0},
        {10, -310, ZPOWER_OK, 0},  // below the normal range: 0, never a denormal
        {-1, 1e300, ZPOWER_NEGBASE, nan},  // too large to count as an integer
        {1, 1e300, ZPOWER_OK, 1},
        {-1, 3, ZPOWER_OK, -1},
        {-1, -4, ZPOWER_OK, 1},
        {1.5, 2e154, ZPOWER_OVERFLOW, nan},
        {0.5, 2e154, ZPOWER_OK, 0},
        {0.5, -2e154, ZPOWER_OVERFLOW, nan},
        {2, 0.5, ZPOWER_OK, std::sqrt(2.0)},
        {-3, 5, ZPOWER_OK, -243},
        {2, 1023, ZPOWER_OK, std::ldexp(1.0, 1023)},
        {2, 1024, ZPOWER_OVERFLOW, nan},
    };
    for (const auto &c : cases) {
        int st = -1;
        const double r = zpower(&st, c.x, c.y);
        EXPECT_EQ(st, c.status) << c.x << "**" << c.y;
        // A row that expects a missing value accepts only the pattern that skMissVal('.') also
        // gives. Underflow is not such a row: 10**-400 expects ZPOWER_OK and 0.
        if (std::isnan(c.want)) EXPECT_EQ(bitsOf(r), 0xFFFFFE0000000000ull) << c.x << "**" << c.y;
        else EXPECT_DOUBLE_EQ(r, c.want) << c.x << "**" << c.y;
    }
}

TEST(Scalar, SpecialMissingValues) {
    // The third byte counts down from 0xFD at A, whatever the case: B gives 0xFC and z, 25 letters
    // on, 0xFD - 25 = 0xE4.
    EXPECT_EQ(bitsOf(skMissVal('b')), 0xFFFFFC0000000000ull);
    EXPECT_EQ(bitsOf(skMissVal('B')), 0xFFFFFC0000000000ull);
    EXPECT_EQ(bitsOf(skMissVal('A')), 0xFFFFFD0000000000ull);
    EXPECT_EQ(bitsOf(skMissVal('z')), 0xFFFFE40000000000ull);
    EXPECT_EQ(bitsOf(skMissVal('.')), 0xFFFFFE0000000000ull);
    EXPECT_EQ(bitsOf(skMissVal('?')), 0xFFFFFE0000000000ull);
    EXPECT_EQ(bitsOf(skMissVal('_')), 0xFFFFFF0000000000ull);
    EXPECT_EQ(bitsOf(skMissVal('-')), 0xFFFFFF0000000000ull);
    EXPECT_EQ(skmissv_struct[0], 0.0);
    for (int k = 1; k < 29; ++k) EXPECT_TRUE(std::isnan(skmissv_struct[k])) << k;
}

TEST(Scalar, LogarithmsAndExponentialKeepPrecision) {
    // Forming 1 + 1e-20 first would round to 1 and give 0.
    EXPECT_EQ(zln1px(1e-20), 1e-20);
    EXPECT_NEAR(zln1px(0.03), std::log1p(0.03), 1e-17);
    EXPECT_NEAR(zln1px(-0.03), std::log1p(-0.03), 1e-17);
    EXPECT_DOUBLE_EQ(zln1px(3), std::log(4.0));
    // exp(1000) overflows a double; taking the larger argument out leaves 1000 + log(1 + exp(0)).
    EXPECT_DOUBLE_EQ(zlnSumOfExp(1000, 1000), 1000 + std::log(2.0));
    EXPECT_DOUBLE_EQ(zlnSumOfExp(1000, 0), 1000);
    EXPECT_NEAR(zlnSumOfExp(1, 2), std::log(std::exp(1.0) + std::exp(2.0)), 1e-15);
    EXPECT_NEAR(zlnSumOfExp(2, 1), std::log(std::exp(1.0) + std::exp(2.0)), 1e-15);
    EXPECT_TRUE(std::isnan(zlnSumOfExp(std::nan(""), 1)));
    EXPECT_DOUBLE_EQ(zexpm1(1e-10), std::expm1(1e-10));
    // The tolerance is about one unit in the last place of 0.005, far below the 2.2e-16 spacing
    // that exp(x) - 1 inherits near 1.
    EXPECT_NEAR(zexpm1(0.005), std::expm1(0.005), 1e-18);
    EXPECT_EQ(zexpm1(0.011), std::exp(0.011) - 1);
}

}  // namespace
