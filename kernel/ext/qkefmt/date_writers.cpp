// Date, time and datetime writers.
//
// A time or datetime value is rounded to the precision the chosen form shows
// first and split into calendar and clock fields after, so that a rounded
// value carries into the next second, minute, hour, day, month or year
// (86399.9 seconds as a whole second is 02JAN60:00:00:00, never 24:00:00).
// A date value is the day it falls in: its fraction, a time of day, never
// moves it.  Each format picks the fullest form its width holds; hours have
// two digits wherever the width allows them.  Dates outside the years the
// calendar covers (calendar.h) are written as asterisks.
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "kernel/ext/qkefmt/calendar.h"
#include "kernel/ext/qkefmt/decimal.h"
#include "kernel/ext/qkefmt/qkefmt_impl.h"

namespace qkefmt {

namespace {

// Decimals of a second the time writers show at most (the formats' maximum).
constexpr int kMaxSecondDecimals = 6;

// Times beyond this many seconds (about 31 million years) are asterisks: their
// whole seconds and fraction stay exact in 64-bit integers.
constexpr double kMaxTimeSeconds = 1e15;

constexpr int64_t kSecondsPerDay = 86400;

int64_t power_of_ten(int n) {
    int64_t p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

std::string two_digits(int64_t n) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", static_cast<int>(n % 100));
    return b;
}

std::string four_digits(int64_t n) {
    char b[24];
    std::snprintf(b, sizeof b, "%04lld", static_cast<long long>(n));
    return b;
}

// A count of seconds rounded to dec decimals and split into clock fields.
struct Clock {
    bool negative = false;  // of the rounded value: a value rounding to zero has no sign
    int64_t hours = 0;
    int minutes = 0, seconds = 0;
    int64_t frac = 0;  // dec digits
    int dec = 0;
};

Clock clock_of_magnitude(bool negative, int64_t whole, int64_t frac, int dec) {
    Clock c;
    c.negative = negative;
    c.hours = whole / 3600;
    c.minutes = static_cast<int>(whole / 60 % 60);
    c.seconds = static_cast<int>(whole % 60);
    c.frac = frac;
    c.dec = dec;
    return c;
}

// [-]h:mm:ss[.f] cut to its leading fields (1 the hours, 2 h:mm, 3 h:mm:ss
// with the fraction); the hours have at least hour_digits digits.
std::string clock_text(const Clock &c, int fields, int hour_digits) {
    char b[64];
    int n = std::snprintf(b, sizeof b, "%s%0*lld", c.negative ? "-" : "", hour_digits, static_cast<long long>(c.hours));
    if (fields >= 2) n += std::snprintf(b + n, sizeof b - static_cast<size_t>(n), ":%02d", c.minutes);
    if (fields >= 3) {
        n += std::snprintf(b + n, sizeof b - static_cast<size_t>(n), ":%02d", c.seconds);
        if (c.dec > 0)
            std::snprintf(b + n, sizeof b - static_cast<size_t>(n), ".%0*lld", c.dec, static_cast<long long>(c.frac));
    }
    return b;
}

int second_decimals(const QKFmtWork *w) {
    return w->decimals < 0 ? 0 : w->decimals > kMaxSecondDecimals ? kMaxSecondDecimals : w->decimals;
}

std::string date_mon_year(const CivilDate &d, bool long_year) {
    return two_digits(d.day) + month_abbrev(d.month) + (long_year ? four_digits(d.year) : two_digits(d.year));
}

// The calendar day and the clock of a datetime rounded to dec decimals of a
// second; false when the day falls outside the years dates cover.
bool datetime_parts(double v, int dec, CivilDate *day, Clock *clock) {
    FixedParts p;
    if (!fixed_parts(v, dec, &p)) return false;
    // Seconds and fraction counted up from the start of a day: a negative
    // value borrows a second for its fraction, then a day for its seconds.
    int64_t whole = p.negative ? -p.whole : p.whole, frac = p.frac;
    if (p.negative && frac > 0) {
        whole -= 1;
        frac = power_of_ten(dec) - frac;
    }
    int64_t days = whole / kSecondsPerDay, secs = whole % kSecondsPerDay;
    if (secs < 0) {
        secs += kSecondsPerDay;
        days -= 1;
    }
    if (!date_of_days(days, day)) return false;
    *clock = clock_of_magnitude(false, secs, frac, dec);
    return true;
}

}  // namespace

// DATE: ddMON (widths 5-6), ddMONyy (7-8), ddMONyyyy (9-10), dd-MON-yyyy (11).
QKStatus run_date(const QKFormat *, QKFmtWork *w, QKJournal *) {
    double v;
    if (!read_number(w, &v)) return QK_E_INVALIDARG;
    if (std::isnan(v)) return emit_right(w, missing_text(v));
    const int width = w->width > 0 ? w->width : 7;
    CivilDate c;
    if (!date_of_value(v, &c)) return emit_asterisks(w, width);
    const std::string dd = two_digits(c.day), mon = month_abbrev(c.month);
    std::string t;
    if (width >= 11) t = dd + "-" + mon + "-" + four_digits(c.year);
    else if (width >= 7) t = date_mon_year(c, width >= 9);
    else t = dd + mon;
    return emit_right(w, t);
}

namespace {

enum class Order { DMY, MDY, YMD };

// Numeric dates: all three parts with a four-digit year and separators (width
// 10), a two-digit year with separators (8-9) or without (6-7); narrower, the
// two leading parts with a separator (5) or without (4), or the first alone.
QKStatus numeric_date(QKFmtWork *w, Order order) {
    double v;
    if (!read_number(w, &v)) return QK_E_INVALIDARG;
    if (std::isnan(v)) return emit_right(w, missing_text(v));
    const int width = w->width > 0 ? w->width : 8;
    CivilDate c;
    if (!date_of_value(v, &c)) return emit_asterisks(w, width);
    const std::string sep = width >= 8 ? (order == Order::YMD ? "-" : "/") : "";
    const std::string y = width >= 10 ? four_digits(c.year) : two_digits(c.year), m = two_digits(c.month),
                      d = two_digits(c.day);
    std::string t;
    switch (order) {
    case Order::DMY: t = d + sep + m + sep + y; break;
    case Order::MDY: t = m + sep + d + sep + y; break;
    case Order::YMD: t = y + sep + m + sep + d; break;
    }
    if (width < 6) {
        const std::string first = order == Order::DMY ? d : order == Order::MDY ? m : two_digits(c.year);
        const std::string second = order == Order::MDY ? d : m;
        const char *sep2 = order == Order::YMD ? "-" : "/";
        t = width >= 5 ? first + sep2 + second : width >= 4 ? first + second : first;
    }
    return emit_right(w, t);
}

}  // namespace

QKStatus run_ddmmyy(const QKFormat *, QKFmtWork *w, QKJournal *) { return numeric_date(w, Order::DMY); }
QKStatus run_mmddyy(const QKFormat *, QKFmtWork *w, QKJournal *) { return numeric_date(w, Order::MDY); }
QKStatus run_yymmdd(const QKFormat *, QKFmtWork *w, QKJournal *) { return numeric_date(w, Order::YMD); }

// TIME: [-]hh:mm:ss.f with the decimals asked for, then with fewer decimals,
// whole seconds, hh:mm and the hours alone, the first that fits the width.
// The narrower forms are the leading fields of the value rounded to whole
// seconds.
QKStatus run_time(const QKFormat *, QKFmtWork *w, QKJournal *) {
    double v;
    if (!read_number(w, &v)) return QK_E_INVALIDARG;
    if (std::isnan(v)) return emit_right(w, missing_text(v));
    const int width = w->width > 0 ? w->width : 8;
    if (!std::isfinite(v) || std::fabs(v) > kMaxTimeSeconds) return emit_asterisks(w, width);
    auto fits = [width](const std::string &t) { return static_cast<int>(t.size()) <= width; };
    Clock c;
    for (int dec = second_decimals(w); dec >= 0; --dec) {
        FixedParts p;
        if (!fixed_parts(v, dec, &p)) return emit_asterisks(w, width);
        c = clock_of_magnitude(p.negative, p.whole, p.frac, dec);
        for (int hour_digits : {2, 1}) {
            const std::string t = clock_text(c, 3, hour_digits);
            if (fits(t)) return emit_right(w, t);
        }
    }
    // c now holds the value rounded to whole seconds.
    for (int fields : {2, 1}) {
        for (int hour_digits : {2, 1}) {
            const std::string t = clock_text(c, fields, hour_digits);
            if (fits(t)) return emit_right(w, t);
        }
    }
    return emit_asterisks(w, width);
}

// DATETIME: ddMONyyyy:hh:mm:ss.f, then ddMONyy:hh:mm:ss.f, with the decimals
// asked for and then fewer, down to whole seconds; narrower, ddMONyy:hh:mm,
// ddMONyy:hh and ddMONyy of the value rounded to whole seconds.
QKStatus run_datetime(const QKFormat *, QKFmtWork *w, QKJournal *) {
    double v;
    if (!read_number(w, &v)) return QK_E_INVALIDARG;
    if (std::isnan(v)) return emit_right(w, missing_text(v));
    const int width = w->width > 0 ? w->width : 16;
    if (!std::isfinite(v)) return emit_asterisks(w, width);
    auto fits = [width](const std::string &t) { return static_cast<int>(t.size()) <= width; };
    CivilDate day;
    Clock c;
    for (int dec = second_decimals(w); dec >= 0; --dec) {
        if (!datetime_parts(v, dec, &day, &c)) return emit_asterisks(w, width);
        for (bool long_year : {true, false}) {
            const std::string t = date_mon_year(day, long_year) + ":" + clock_text(c, 3, 2);
            if (fits(t)) return emit_right(w, t);
        }
    }
    for (int fields : {2, 1}) {
        const std::string t = date_mon_year(day, false) + ":" + clock_text(c, fields, 2);
        if (fits(t)) return emit_right(w, t);
    }
    const std::string t = date_mon_year(day, false);
    return fits(t) ? emit_right(w, t) : emit_asterisks(w, width);
}

}  // namespace qkefmt
