// The text of a lag set: runs of lag indices, a long set cut at 159.
#include <gtest/gtest.h>

#include <array>
#include <initializer_list>

#include "modules/morvane/text/cmplagset.h"

namespace {

// Lag k is bit k % 8 of byte k / 8, counted from the high bit: lag 10 sets 0x20 in byte 1. The 20
// bytes hold lags 0 to 159, so a larger k would write past the array.
std::array<uint8_t, 20> bitsOf(std::initializer_list<int> set) {
    std::array<uint8_t, 20> b{};
    for (int k : set) b[static_cast<size_t>(k / 8)] |= static_cast<uint8_t>(0x80 >> (k % 8));
    return b;
}

std::array<uint8_t, 20> all() {
    std::array<uint8_t, 20> b;
    b.fill(0xFF);
    return b;
}

TEST(LagSet, RunsOfIndices) {
    struct Case {
        int count;
        std::array<uint8_t, 20> bits;
        const char *text;
    };
    // The count is itself a possible lag: count 4 still prints bit 4. Two neighbours stay "2,3",
    // while three become "5-7".
    const Case cases[] = {
        {5, bitsOf({1, 2, 4}), "[1,2,4]"},
        {4, bitsOf({1, 2, 3, 4}), "[1-4]"},
        {5, bitsOf({1, 2, 3, 4}), "[1-4]"},
        {200, all(), "[0-159,...200]"},
        {160, all(), "[0-160]"},
        {3, bitsOf({3}), "[3]"},
        {8, bitsOf({0, 2, 3, 5, 6, 7}), "[0,2,3,5-7]"},
        {200, bitsOf({1}), "[1,...200]"},
        {200, bitsOf({}), "[200]"},
        {2, bitsOf({}), "[]"},
        {0, all(), ""},
        {-3, all(), ""},  // a damaged count prints no set
    };
    for (const Case &c : cases) EXPECT_EQ(cmplagset_text(c.count, c.bits.data()), c.text) << c.count;
}

}  // namespace
