// Conversion of the values a Python function returns, as the result
// dictionary stores them: integer codes, truncation of milliseconds toward
// zero for datetimes, whole days for dates, and the smallest value of an
// integer array standing for missing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "objects/cmppy.h"

namespace {

bool isMissing(double d) { return std::isnan(d); }

TEST(PyOutputs, Scalars) {
    struct Case {
        int32_t code;
        int64_t i;
        double d;
        double want;
    } cases[] = {
        {4, 42, 0, 42},                    // int64
        {2, -7, 0, -7},                    // int32
        {8, 255, 0, 255},                  // byte
        {6, 0, 2.5, 2.5},                  // double
        {10, 1500, 0, 1},                  // datetime: seconds, truncated
        {10, -1500, 0, -1},                //   toward zero
        {14, 2999, 0, 2},
        {12, 2 * 86400000LL, 0, 2},        // date: two days
        {12, 86400000LL - 1, 0, 0},
    };
    for (const Case &c : cases) {
        double got = -99;
        ASSERT_EQ(cmppy_scalar(c.code, c.i, c.d, &got), 1) << c.code;
        EXPECT_EQ(got, c.want) << "code " << c.code << " value " << c.i;
    }
    double got = 0;
    EXPECT_EQ(cmppy_scalar(6, 0, NAN, &got), 1);
    EXPECT_TRUE(isMissing(got));
    EXPECT_EQ(cmppy_scalar(7, 1, 1, &got), 0);  // an array code is no scalar
    EXPECT_EQ(cmppy_scalar(-1, 1, 1, &got), 0);
}

TEST(PyOutputs, ArrayElements) {
    // [1, 0x80000000, 3] as int32 elements gives [1, missing, 3].
    EXPECT_EQ(cmppy_element(3, 1), 1);
    EXPECT_TRUE(isMissing(cmppy_element(3, INT32_MIN)));
    EXPECT_EQ(cmppy_element(3, 3), 3);
    EXPECT_TRUE(isMissing(cmppy_element(5, INT64_MIN)));
    EXPECT_TRUE(isMissing(cmppy_element(9, 255)));
    EXPECT_EQ(cmppy_element(9, 254), 254);
    EXPECT_EQ(cmppy_element(11, -1500), -1);
    EXPECT_EQ(cmppy_element(13, 3 * 86400000LL), 3);
}

}  // namespace
