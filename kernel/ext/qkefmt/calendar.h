// Calendar arithmetic of date values: days counted from 1 January 1960.
#ifndef KERNEL_EXT_QKEFMT_CALENDAR_H
#define KERNEL_EXT_QKEFMT_CALENDAR_H

#include <cstdint>

namespace qkefmt {

struct CivilDate {
    int64_t year;
    int month;  // 1-12
    int day;    // 1-31
};

// Dates cover the years 1582 (the first of the Gregorian calendar, as for date
// literals) through 9999 (the last a four-digit year shows); a value outside
// is written as asterisks and a text outside is invalid data.
constexpr int64_t kFirstYear = 1582;
constexpr int64_t kLastYear = 9999;

CivilDate civil_from_days(int64_t days_since_1960);
int64_t days_from_civil(int64_t year, int month, int day);
// A real day of a year within kFirstYear-kLastYear.
bool valid_civil(int64_t year, int month, int day);

// The date of a date value: the day it falls in (the value rounded down, so
// a fraction of a day never moves it); false outside the years covered.
bool date_of_value(double days_since_1960, CivilDate *out);
// The same for a whole count of days.
bool date_of_days(int64_t days_since_1960, CivilDate *out);

// Upper-case three-letter month abbreviation, month 1-12.
const char *month_abbrev(int month);
// Month number of a three-letter abbreviation (any case), or 0.
int month_of_abbrev(const char *p);

// Two-digit years 26-99 mean 1926-1999 and 00-25 mean 2000-2025.
int64_t expand_two_digit_year(int yy);

}  // namespace qkefmt

#endif
