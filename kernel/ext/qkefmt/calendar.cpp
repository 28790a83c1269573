// Proleptic Gregorian calendar conversions for date values.
#include "kernel/ext/qkefmt/calendar.h"

#include <cctype>
#include <cmath>

namespace qkefmt {

namespace {

// Days from 1970-01-01 to 1960-01-01.
constexpr int64_t kEpochShift = -3653;

// Days since 1970-01-01 of a civil date (the well-known era algorithm).
int64_t days_from_civil_1970(int64_t y, int m, int d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

constexpr const char *kMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                     "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

}  // namespace

CivilDate civil_from_days(int64_t days_since_1960) {
    int64_t z = days_since_1960 + kEpochShift + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (m <= 2), m, d};
}

int64_t days_from_civil(int64_t year, int month, int day) {
    return days_from_civil_1970(year, month, day) - kEpochShift;
}

bool valid_civil(int64_t year, int month, int day) {
    if (year < kFirstYear || year > kLastYear) return false;
    if (month < 1 || month > 12 || day < 1) return false;
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int last = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
    return day <= last;
}

bool date_of_days(int64_t days_since_1960, CivilDate *out) {
    static const int64_t first = days_from_civil(kFirstYear, 1, 1), last = days_from_civil(kLastYear, 12, 31);
    if (days_since_1960 < first || days_since_1960 > last) return false;
    *out = civil_from_days(days_since_1960);
    return true;
}

bool date_of_value(double days_since_1960, CivilDate *out) {
    // Compared as a double first: a NaN, an infinity or a huge value never
    // reaches the conversion to an integer.
    const double day = std::floor(days_since_1960);
    if (!(day >= -4e6 && day <= 4e6)) return false;
    return date_of_days(static_cast<int64_t>(day), out);
}

const char *month_abbrev(int month) { return (month >= 1 && month <= 12) ? kMonths[month - 1] : "???"; }

int month_of_abbrev(const char *p) {
    for (int m = 0; m < 12; ++m) {
        bool same = true;
        for (int i = 0; i < 3; ++i) {
            if (std::toupper(static_cast<unsigned char>(p[i])) != kMonths[m][i]) {
                same = false;
                break;
            }
        }
        if (same) return m + 1;
    }
    return 0;
}

int64_t expand_two_digit_year(int yy) { return yy >= 26 ? 1900 + yy : 2000 + yy; }

}  // namespace qkefmt
