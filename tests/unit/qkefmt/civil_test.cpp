// The one calendar (qkcivil.h): days and civil dates round-trip over years
// far outside the range <chrono> holds itself, and neighbouring days are
// neighbouring dates across the 400-year cycles it is moved by.
#include <gtest/gtest.h>

#include "qkcivil.h"

TEST(Civil, RoundTripFarAndNear) {
    for (int64_t days = -400000000; days <= 400000000; days += 9973) {
        const QKCivilDate c = qkCivilFromDays(days);
        ASSERT_TRUE(qkCivilValid(c.year, c.month, c.day)) << days;
        ASSERT_EQ(qkDaysFromCivil(c.year, c.month, c.day), days) << days;
        const QKCivilDate next = qkCivilFromDays(days + 1);
        const bool sameMonth = next.year == c.year && next.month == c.month && next.day == c.day + 1;
        const bool newMonth = next.day == 1 && (next.month == c.month + 1 || (c.month == 12 && next.month == 1));
        ASSERT_TRUE(sameMonth || newMonth) << days;
    }
}

TEST(Civil, KnownDays) {
    EXPECT_EQ(qkDaysFromCivil(1582, 10, 15), -141427);
    EXPECT_EQ(qkDaysFromCivil(2000, 3, 1), 11017);
    EXPECT_EQ(qkDaysFromCivil(-32768, 1, 1) + 146097, qkDaysFromCivil(-32368, 1, 1));
    EXPECT_EQ(qkDaysFromCivil(40000, 2, 29), qkDaysFromCivil(40000, 3, 1) - 1);
    EXPECT_FALSE(qkCivilValid(2100, 2, 29));
    EXPECT_TRUE(qkCivilValid(-400, 2, 29));
    EXPECT_FALSE(qkCivilValid(2024, 13, 1));
}
