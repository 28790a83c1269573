// qkcivil.h - the system's one calendar: the proleptic Gregorian day count
// of a civil date and the civil date of a day count, days counted from
// 1970-01-01 (day 0).  Date values of the language count from 1960-01-01:
// add qkCivilEpoch1960 (-3653) to move between the two.
//
// The work is done by <chrono> (sys_days, year_month_day).  Its year holds
// -32767 to 32767 only, so a year outside is first moved into it by whole
// 400-year cycles: each cycle is exactly 146097 days, so the cycles come
// back as days unchanged.  Every function is constexpr, for the build
// stamps worked out at compile time.
#ifndef QKCIVIL_H
#define QKCIVIL_H

#include <chrono>
#include <cstdint>

struct QKCivilDate {
    int64_t year;
    unsigned month; // 1-12
    unsigned day;   // 1-31
};

// Days from 1970-01-01 to 1960-01-01.
constexpr int64_t qkCivilEpoch1960 = -3653;

namespace qkcivil_detail {
constexpr int64_t kCycleYears = 400;
constexpr int64_t kCycleDays = 146097;
constexpr int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
} // namespace qkcivil_detail

// Days since 1970-01-01 of year-month-day; month 1-12.  The day counts on
// from the first of the month, so day 0 is the last day of the month before
// and day 32 of January is 1 February (callers that need a real date check
// it first).
constexpr int64_t qkDaysFromCivil(int64_t year, unsigned month, int64_t day) {
    namespace c = std::chrono;
    using namespace qkcivil_detail;
    const int64_t cycles = floorDiv(year - 2000, kCycleYears); // leaves a year in 2000-2399
    const c::year y{static_cast<int>(year - cycles * kCycleYears)};
    const c::sys_days first{y / c::month{month} / c::day{1}};
    return first.time_since_epoch().count() + (day - 1) + cycles * kCycleDays;
}

// The civil date of a count of days since 1970-01-01.
constexpr QKCivilDate qkCivilFromDays(int64_t days) {
    namespace c = std::chrono;
    using namespace qkcivil_detail;
    const int64_t cycles = floorDiv(days, kCycleDays); // leaves a day in 1970-2369
    const c::year_month_day ymd{c::sys_days{c::days{days - cycles * kCycleDays}}};
    return {static_cast<int>(ymd.year()) + cycles * kCycleYears, static_cast<unsigned>(ymd.month()),
            static_cast<unsigned>(ymd.day())};
}

// True when year-month-day names a real day (any year).
constexpr bool qkCivilValid(int64_t year, int64_t month, int64_t day) {
    namespace c = std::chrono;
    using namespace qkcivil_detail;
    if (month < 1 || month > 12 || day < 1 || day > 31) return false;
    const int64_t cycles = floorDiv(year - 2000, kCycleYears);
    const c::year y{static_cast<int>(year - cycles * kCycleYears)};
    return (y / c::month{static_cast<unsigned>(month)} / c::day{static_cast<unsigned>(day)}).ok();
}

static_assert(qkDaysFromCivil(1970, 1, 1) == 0 && qkDaysFromCivil(1960, 1, 1) == qkCivilEpoch1960);
static_assert(qkCivilValid(2000, 2, 29) && !qkCivilValid(1900, 2, 29) && !qkCivilValid(2023, 4, 31));
static_assert(qkCivilFromDays(-1).year == 1969 && qkCivilFromDays(-1).month == 12 && qkCivilFromDays(-1).day == 31);

#endif
