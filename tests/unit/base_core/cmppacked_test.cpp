// Packed symmetric storage: the size of the triangle, the position of each
// element, and ZISUB as generated code calls it.
#include <gtest/gtest.h>

#include "base/cmppacked.h"

namespace {

TEST(Packed, StorageOrderIsTheLowerTriangleRowByRow) {
    // (row, column) from 1 in storage order for n = 4.
    const int order[][2] = {{1, 1}, {2, 1}, {2, 2}, {3, 1}, {3, 2}, {3, 3}, {4, 1}, {4, 2}, {4, 3}, {4, 4}};
    uint64_t want = 0;
    for (const auto &rc : order) {
        const uint64_t i = rc[0] - 1, j = rc[1] - 1;
        EXPECT_EQ(cmppacked_pos(i, j), want) << rc[0] << "," << rc[1];
        EXPECT_EQ(cmppacked_pos(j, i), want) << rc[1] << "," << rc[0];
        EXPECT_EQ(zisub(static_cast<int>(i), static_cast<int>(j)), static_cast<long>(want));
        ++want;
    }
    EXPECT_EQ(cmppacked_count(4), want);
}

TEST(Packed, CountsAndPositionsStayExactForLargeMatrices) {
    struct { uint64_t n, count; } cases[] = {
        {0, 0}, {1, 1}, {2, 3}, {3, 6}, {65536, 2147516416ULL},
        // The largest square whose element count stays within 2^53.
        {94906265, 4503599615578245ULL},
    };
    for (const auto &c : cases) EXPECT_EQ(cmppacked_count(c.n), c.count) << c.n;
    // Beyond 32-bit products: the last element of a 65536 x 65536 matrix.
    EXPECT_EQ(zisub(65535, 65535), 2147516415L);
    EXPECT_EQ(zisub(200, 199), 20299L);
    EXPECT_EQ(zisub(199, 200), 20299L);
    EXPECT_EQ(zisub(2147483646, 0), 2305843005992468481L);
}

TEST(Packed, NegativeArgumentsHaveNoPosition) {
    EXPECT_EQ(zisub(-1, 0), -1);
    EXPECT_EQ(zisub(0, -1), -1);
}

}  // namespace
