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

CivilDate civil_from_days(int64_t days_since_1960);
int64_t days_from_civil(int64_t year, int month, int day);
bool valid_civil(int64_t year, int month, int day);

// Upper-case three-letter month abbreviation, month 1-12.
const char *month_abbrev(int month);
// Month number of a three-letter abbreviation (any case), or 0.
int month_of_abbrev(const char *p);

// Two-digit years 26-99 mean 1926-1999 and 00-25 mean 2000-2025.
int64_t expand_two_digit_year(int yy);

}  // namespace qkefmt

#endif
