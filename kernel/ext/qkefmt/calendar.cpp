// Calendar conversions of date values (days from 1960), over the system's
// one calendar (qkcivil.h).
#include "kernel/ext/qkefmt/calendar.h"
#include "qkcivil.h"

#include <cctype>
#include <cmath>

namespace qkefmt {

namespace {

// Converts between day counts from 1 January 1960 and year, month and day by shifting the count of
// qkcivil.h by qkCivilEpoch1960. A fractional value passes from date_of_value through date_of_days
// to civil_from_days, with its range checked before the conversion. The month table serves both
// directions, number to name and name to number.
constexpr const char *kMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                     "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

}  // namespace

CivilDate civil_from_days(int64_t days_since_1960) {
    const QKCivilDate c = qkCivilFromDays(days_since_1960 + qkCivilEpoch1960);
    return {c.year, static_cast<int>(c.month), static_cast<int>(c.day)};
}

int64_t days_from_civil(int64_t year, int month, int day) {
    return qkDaysFromCivil(year, static_cast<unsigned>(month), day) - qkCivilEpoch1960;
}

bool valid_civil(int64_t year, int month, int day) {
    if (year < kFirstYear || year > kLastYear) return false;
    return qkCivilValid(year, month, day);
}

bool date_of_days(int64_t days_since_1960, CivilDate *out) {
    // Both bounds are inclusive and are worked out once, on the first call.
    static const int64_t first = days_from_civil(kFirstYear, 1, 1), last = days_from_civil(kLastYear, 12, 31);
    if (days_since_1960 < first || days_since_1960 > last) return false;
    *out = civil_from_days(days_since_1960);
    return true;
}

bool date_of_value(double days_since_1960, CivilDate *out) {
    // Compared as a double first: a NaN, an infinity or a huge value never
    // reaches the conversion to an integer.
    const double day = std::floor(days_since_1960);
    // Negated as a whole because a NaN fails both comparisons. The limit is coarse, wider than the
    // years covered, so date_of_days still makes the exact check.
    if (!(day >= -4e6 && day <= 4e6)) return false;
    return date_of_days(static_cast<int64_t>(day), out);
}

const char *month_abbrev(int month) { return (month >= 1 && month <= 12) ? kMonths[month - 1] : "???"; }

int month_of_abbrev(const char *p) {
    for (int m = 0; m < 12; ++m) {
        bool same = true;
        for (int i = 0; i < 3; ++i) {
            // The cast keeps toupper defined for bytes above 127. Stopping at the first mismatch
            // means a shorter zero-terminated text is not read past its end.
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
