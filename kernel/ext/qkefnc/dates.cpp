// The date and time family of "qkefnc": MDY, YEAR, MONTH, DAY, WEEKDAY, QTR,
// YYQ, JULDATE, DATEJUL, TODAY and DATE, TIME, DATETIME, HMS, DHMS, HOUR,
// MINUTE, SECOND, DATEPART, TIMEPART, and the interval functions INTCK and
// INTNX.
//
// A date counts days from 1 January 1960 (a fraction of a day never moves
// it: the date is the day the value falls in), a time seconds from
// midnight, a datetime seconds from midnight of 1 January 1960.  Dates cover
// the years the date formats accept (1582-9999, proleptic Gregorian); a
// date, or a datetime's day, outside them is an invalid argument, as is a
// month, day, quarter or Julian day that does not exist.  Two-digit years
// (0-99) given to MDY, YYQ and DATEJUL take the century the date formats
// give them (26-99: 1926-1999, 00-25: 2000-2025); JULDATE writes the
// years of that window with two digits (yyddd) and the others with four
// (yyyyddd).  A missing argument gives the missing value with the missing
// status; an invalid one the missing value with the invalid-argument status.
//
// Intervals (INTCK, INTNX): a name [DT]BASE[n][.s], any case, trailing
// blanks ignored.  BASE is DAY, WEEK (from Sunday), TENDAY (days 1-10,
// 11-20, 21-end), SEMIMONTH (1-15, 16-end), MONTH, QTR, SEMIYEAR, YEAR on
// dates (with DT before it: on datetimes), or HOUR, MINUTE, SECOND on times
// and datetimes.  Each base counts in a shift unit (days for DAY and WEEK,
// tendays, semimonths, months for MONTH, QTR, SEMIYEAR and YEAR, hours,
// minutes, seconds) and one interval spans L of them (n, 7n, n, n, n, 3n,
// 6n, 12n, n, n, n; n is 1 when not given).  Unit u of a value (the days
// count from Sunday 27 December 1959 for WEEK, the months from January 1960
// for the month family) lies in interval floor((u - (s - 1)) / L): the shift
// s (1 to L, 1 when not given) moves every start by s - 1 units, so YEAR.7
// runs from July and WEEK.2 from Monday.
//  - INTCK(name, from, to): the interval of to less the interval of from
//    (the boundaries crossed).
//  - INTNX(name, start, n [, alignment]): the interval n intervals after the
//    one of start (n taken by its integer part), aligned at its BEGINNING
//    (B, the default), MIDDLE (M: begin + floor((end - begin) / 2)), END (E:
//    the last day, or for a datetime or time interval the last second) or
//    SAME (S, SAMEDAY): for the month family the same month of the interval
//    and the same day of the month, cut to the month's last day; for the
//    others the same offset from the beginning, cut to the interval's end.
//    A DT interval keeps the time of day under SAME; its BEGINNING, MIDDLE
//    and END are midnight of the day (END: the last second).
// An unknown name gives the missing value with the invalid-interval status;
// a bad alignment is argument 4 invalid.  A literal name is parsed once per
// call site: the parsed interval is kept in the call's persistent cell.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>

#include "kernel/ext/qkefmt/calendar.h"
#include "qkefnc_impl.h"

namespace {

using namespace qkefnc;
using qkefmt::CivilDate;

constexpr double kDay = 86400;
// 1 January 1582 and 31 December 9999 as day counts.
constexpr int64_t kFirstDay = -138061;
constexpr int64_t kLastDay = 2936549;
// 1 January 1960 was a Friday; Sunday 27 December 1959 starts the weeks.
constexpr int64_t kWeekOrigin = -5;

QKStatus done(double *r, double v) {
    if (std::isinf(v) || std::isnan(v)) return failnum(r, QKEFNC_RC_OVERFLOW);
    *r = v;
    return 0;
}

// The day of a date value, within the years covered.
bool dayof(double x, int64_t *d) {
    const double f = std::floor(x);
    if (!(f >= static_cast<double>(kFirstDay) && f <= static_cast<double>(kLastDay))) return false;
    *d = static_cast<int64_t>(f);
    return true;
}

bool leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int monthdays(int64_t y, int m) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return kDays[m - 1] + (m == 2 && leap(y) ? 1 : 0);
}

// A whole number given as a year, month, day...: false for a fraction, an
// infinity or a magnitude no date needs.
bool wholeint(double v, int64_t *out) {
    if (!(std::fabs(v) < 1e9) || v != std::trunc(v)) return false;
    *out = static_cast<int64_t>(v);
    return true;
}

// A year as given to MDY, YYQ and DATEJUL: 0-99 in the two-digit window.
bool yearof(double v, int64_t *y) {
    if (!wholeint(v, y)) return false;
    if (*y >= 0 && *y <= 99) *y = qkefmt::expand_two_digit_year(static_cast<int>(*y));
    return *y >= qkefmt::kFirstYear && *y <= qkefmt::kLastYear;
}

int64_t floordiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// One-argument functions of a date, plain calling form.
#define DATE1(NAME, EXPR)                                     \
    QKStatus NAME(double x, double *r) {                       \
        if (!r) return QKEFNC_RC_INVARG;                       \
        if (ismiss(x)) return failnum(r, QKEFNC_RC_MISSING);   \
        int64_t d;                                             \
        if (!dayof(x, &d)) return failnum(r, QKEFNC_RC_INVARG); \
        const CivilDate c = qkefmt::civil_from_days(d);        \
        (void)c;                                               \
        *r = static_cast<double>(EXPR);                        \
        return 0;                                              \
    }

DATE1(f_year, c.year)
DATE1(f_month, c.month)
DATE1(f_day, c.day)
DATE1(f_qtr, (c.month - 1) / 3 + 1)
DATE1(f_weekday, floordiv(d - kWeekOrigin, 7) * -7 + (d - kWeekOrigin) + 1)
DATE1(f_juldate, (c.year >= 1926 && c.year <= 2025 ? c.year % 100 : c.year) * 1000 +
                     (d - qkefmt::days_from_civil(c.year, 1, 1) + 1))
#undef DATE1

// One-argument functions of a time or datetime.
#define TIME1(NAME, EXPR)                                          \
    QKStatus NAME(double x, double *r) {                            \
        if (!r) return QKEFNC_RC_INVARG;                            \
        if (ismiss(x)) return failnum(r, QKEFNC_RC_MISSING);        \
        if (std::isinf(x)) return failnum(r, QKEFNC_RC_INVARG);     \
        return done(r, EXPR);                                       \
    }
// The remainder of x by m, from 0 up to m.
double posmod(double x, double m) {
    const double v = std::fmod(x, m);
    return v < 0 ? v + m : v;
}
TIME1(f_hour, std::floor(posmod(x, kDay) / 3600))
TIME1(f_minute, std::floor(posmod(x, 3600) / 60))
TIME1(f_second, posmod(x, 60))
TIME1(f_datepart, std::floor(x / kDay))
TIME1(f_timepart, x - kDay * std::floor(x / kDay))
#undef TIME1

// DATEJUL(j): the date of the Julian date yyddd or yyyyddd.
QKStatus f_datejul(double x, double *r) {
    if (!r) return QKEFNC_RC_INVARG;
    if (ismiss(x)) return failnum(r, QKEFNC_RC_MISSING);
    int64_t j, y;
    if (!wholeint(x, &j) || j < 0) return failnum(r, QKEFNC_RC_INVARG);
    const int64_t ddd = j % 1000;
    if (!yearof(static_cast<double>(j / 1000), &y)) return failnum(r, QKEFNC_RC_INVARG);
    if (ddd < 1 || ddd > (leap(y) ? 366 : 365)) return failnum(r, QKEFNC_RC_INVARG);
    *r = static_cast<double>(qkefmt::days_from_civil(y, 1, 1) + ddd - 1);
    return 0;
}

// Reads the n numeric arguments of a parameter block; false (with the
// status set) when one is missing or the block is short.
bool args(const Par *p, double *v, long n, double *r, QKStatus *rc) {
    if (!p || !r || argc(p) < n) {
        *rc = failnum(r, QKEFNC_RC_INVARG);
        return false;
    }
    for (long i = 0; i < n; i++) {
        v[i] = num(p, i + 1);
        if (ismiss(v[i])) {
            *rc = failnum(r, QKEFNC_RC_MISSING);
            return false;
        }
    }
    return true;
}

// MDY(month, day, year).
QKStatus f_mdy(void *pv, void *r_, void *) {
    auto *r = static_cast<double *>(r_);
    double v[3];
    QKStatus rc;
    if (!args(static_cast<Par *>(pv), v, 3, r, &rc)) return rc;
    int64_t m, d, y;
    if (!wholeint(v[0], &m) || !wholeint(v[1], &d) || !yearof(v[2], &y) || m < 1 || m > 12 || d < 1 ||
        d > monthdays(y, static_cast<int>(m)))
        return failnum(r, QKEFNC_RC_INVARG);
    *r = static_cast<double>(qkefmt::days_from_civil(y, static_cast<int>(m), static_cast<int>(d)));
    return 0;
}

// YYQ(year, quarter): the first day of the quarter.
QKStatus f_yyq(void *pv, void *r_, void *) {
    auto *r = static_cast<double *>(r_);
    double v[2];
    QKStatus rc;
    if (!args(static_cast<Par *>(pv), v, 2, r, &rc)) return rc;
    int64_t y, q;
    if (!yearof(v[0], &y) || !wholeint(v[1], &q) || q < 1 || q > 4) return failnum(r, QKEFNC_RC_INVARG);
    *r = static_cast<double>(qkefmt::days_from_civil(y, static_cast<int>(3 * q - 2), 1));
    return 0;
}

// HMS(hours, minutes, seconds) and DHMS(date, hours, minutes, seconds).
QKStatus f_hms(void *pv, void *r_, void *) {
    auto *r = static_cast<double *>(r_);
    double v[3];
    QKStatus rc;
    if (!args(static_cast<Par *>(pv), v, 3, r, &rc)) return rc;
    return done(r, v[0] * 3600 + v[1] * 60 + v[2]);
}
QKStatus f_dhms(void *pv, void *r_, void *) {
    auto *r = static_cast<double *>(r_);
    double v[4];
    QKStatus rc;
    if (!args(static_cast<Par *>(pv), v, 4, r, &rc)) return rc;
    return done(r, v[0] * kDay + v[1] * 3600 + v[2] * 60 + v[3]);
}

// The local date and time now: day count and seconds since midnight.
void now(int64_t *day, double *secs) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t{};
    const time_t s = ts.tv_sec;
    localtime_r(&s, &t);
    *day = qkefmt::days_from_civil(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    *secs = t.tm_hour * 3600.0 + t.tm_min * 60.0 + t.tm_sec + static_cast<double>(ts.tv_nsec) / 1e9;
}
QKStatus f_today(void *, void *r_, void *) {
    auto *r = static_cast<double *>(r_);
    if (!r) return QKEFNC_RC_INVARG;
    int64_t d;
    double s;
    now(&d, &s);
    *r = static_cast<double>(d);
    return 0;
}
QKStatus f_time(void *, void *r_, void *) {
    auto *r = static_cast<double *>(r_);
    if (!r) return QKEFNC_RC_INVARG;
    int64_t d;
    double s;
    now(&d, &s);
    *r = s;
    return 0;
}
QKStatus f_datetime(void *, void *r_, void *) {
    auto *r = static_cast<double *>(r_);
    if (!r) return QKEFNC_RC_INVARG;
    int64_t d;
    double s;
    now(&d, &s);
    *r = static_cast<double>(d) * kDay + s;
    return 0;
}

// ---- Intervals ----

enum Base : uint8_t { kDayB = 1, kWeekB, kTendayB, kSemimonthB, kMonthB, kQtrB, kSemiyearB, kYearB, kHourB, kMinuteB, kSecondB };

struct Interval {
    Base base;
    bool dt;        // a date interval applied to datetimes
    int64_t len;    // L: shift units per interval
    int64_t shift;  // s - 1
};

struct BaseName {
    const char *name;
    Base base;
    int64_t units;  // shift units per interval of multiplier 1
};
constexpr BaseName kBases[] = {
    {"DAY", kDayB, 1},       {"WEEK", kWeekB, 7},   {"TENDAY", kTendayB, 1}, {"SEMIMONTH", kSemimonthB, 1},
    {"MONTH", kMonthB, 1},   {"QTR", kQtrB, 3},     {"SEMIYEAR", kSemiyearB, 6}, {"YEAR", kYearB, 12},
    {"HOUR", kHourB, 1},     {"MINUTE", kMinuteB, 1}, {"SECOND", kSecondB, 1},
};

bool timebase(Base b) { return b >= kHourB; }

// Digits of a multiplier or shift: 1 to 9999999.
bool digits(std::string_view &s, int64_t *v) {
    size_t i = 0;
    int64_t n = 0;
    while (i < s.size() && i < 8 && std::isdigit(static_cast<unsigned char>(s[i]))) n = n * 10 + (s[i++] - '0');
    if (i == 0 || i > 7 || n < 1) return false;
    s.remove_prefix(i);
    *v = n;
    return true;
}

bool parseinterval(std::string_view s, Interval *out) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    char u[32];
    if (s.empty() || s.size() >= sizeof u) return false;
    for (size_t i = 0; i < s.size(); i++) u[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
    std::string_view t(u, s.size());
    Interval iv{};
    if (t.substr(0, 2) == "DT") {
        iv.dt = true;
        t.remove_prefix(2);
    }
    const BaseName *b = nullptr;
    for (const BaseName &x : kBases) {
        const size_t n = std::strlen(x.name);
        if (t.substr(0, n) == x.name && (!b || n > std::strlen(b->name))) b = &x;
    }
    if (!b || (iv.dt && timebase(b->base))) return false;
    t.remove_prefix(std::strlen(b->name));
    int64_t n = 1, sh = 1;
    if (!t.empty() && t[0] != '.' && !digits(t, &n)) return false;
    if (!t.empty()) {
        if (t[0] != '.') return false;
        t.remove_prefix(1);
        if (!digits(t, &sh) || !t.empty()) return false;
    }
    iv.base = b->base;
    iv.len = b->units * n;
    if (sh > iv.len) return false;
    iv.shift = sh - 1;
    *out = iv;
    return true;
}

// A parsed interval packed into a persistent cell (never 0).
uintptr_t pack(const Interval &iv) {
    return (static_cast<uintptr_t>(iv.len) << 32) | (static_cast<uintptr_t>(iv.shift) << 8) |
           (static_cast<uintptr_t>(iv.dt) << 7) | iv.base;
}
Interval unpack(uintptr_t v) {
    return {static_cast<Base>(v & 0x7F), ((v >> 7) & 1) != 0, static_cast<int64_t>(v >> 32),
            static_cast<int64_t>((v >> 8) & 0xFFFFFF)};
}
static_assert(sizeof(uintptr_t) == 8);

// The interval argument (1) of a call: from the call site's cell or parsed.
bool intervalarg(Par *p, Interval *iv) {
    if (!(p->par[1].type & (kParChar | kParVarchar))) return false;
    const bool literal = (p->par[1].type & kParConst) != 0;
    const auto cached = reinterpret_cast<uintptr_t>(p->persist);
    if (literal && cached != 0) {
        *iv = unpack(cached);
        return true;
    }
    if (!parseinterval(text(p, 1), iv)) return false;
    if (literal) p->persist = reinterpret_cast<void *>(pack(*iv));
    return true;
}

// Bounds of the values an interval takes: dates within the years covered,
// datetimes and times within the seconds of those days.
constexpr double kFirstSecond = static_cast<double>(kFirstDay) * kDay;
constexpr double kLastSecond = (static_cast<double>(kLastDay) + 1) * kDay - 1;

// The shift unit a value lies in (counted as the header says); false for a
// value out of range.
bool unitof(const Interval &iv, double x, int64_t *u) {
    if (timebase(iv.base)) {
        const double f = std::floor(x);
        if (!(f >= kFirstSecond && f <= kLastSecond)) return false;
        const auto s = static_cast<int64_t>(f);
        *u = iv.base == kHourB ? floordiv(s, 3600) : iv.base == kMinuteB ? floordiv(s, 60) : s;
        return true;
    }
    int64_t d;
    if (!dayof(iv.dt ? std::floor(x / kDay) : x, &d)) return false;
    if (iv.base == kDayB) {
        *u = d;
        return true;
    }
    if (iv.base == kWeekB) {
        *u = d - kWeekOrigin;
        return true;
    }
    const CivilDate c = qkefmt::civil_from_days(d);
    const int64_t m = (c.year - 1960) * 12 + (c.month - 1);
    if (iv.base == kTendayB)
        *u = m * 3 + (c.day > 20 ? 2 : c.day > 10 ? 1 : 0);
    else if (iv.base == kSemimonthB)
        *u = m * 2 + (c.day > 15 ? 1 : 0);
    else
        *u = m;
    return true;
}

int64_t periodof(const Interval &iv, int64_t u) { return floordiv(u - iv.shift, iv.len); }

// The first day (or second) of shift unit u.
int64_t unitstart(const Interval &iv, int64_t u) {
    switch (iv.base) {
    case kDayB: return u;
    case kWeekB: return u + kWeekOrigin;
    case kTendayB: {
        const int64_t m = floordiv(u, 3), k = u - 3 * m;
        return qkefmt::days_from_civil(1960 + floordiv(m, 12), static_cast<int>(m - 12 * floordiv(m, 12)) + 1,
                                       static_cast<int>(1 + 10 * k));
    }
    case kSemimonthB: {
        const int64_t m = floordiv(u, 2), k = u - 2 * m;
        return qkefmt::days_from_civil(1960 + floordiv(m, 12), static_cast<int>(m - 12 * floordiv(m, 12)) + 1,
                                       k ? 16 : 1);
    }
    case kHourB: return u * 3600;
    case kMinuteB: return u * 60;
    case kSecondB: return u;
    default: return qkefmt::days_from_civil(1960 + floordiv(u, 12), static_cast<int>(u - 12 * floordiv(u, 12)) + 1, 1);
    }
}

// The first day (or second) of interval k.
int64_t periodstart(const Interval &iv, int64_t k) { return unitstart(iv, k * iv.len + iv.shift); }

// A bound on the units an interval index may reach before its arithmetic
// is done: far beyond every value in range (about 2.6e11 seconds), far
// below what overflows the conversions to days and seconds.
constexpr int64_t kMaxUnits = 10000000000000;  // 1e13

bool periodok(const Interval &iv, int64_t k) { return k >= -kMaxUnits / iv.len && k <= kMaxUnits / iv.len; }

QKStatus f_intck(void *pv, void *r_, void *) {
    auto *r = static_cast<double *>(r_);
    auto *p = static_cast<Par *>(pv);
    if (!p || !r || argc(p) < 3) return failnum(r, QKEFNC_RC_INVARG);
    Interval iv;
    if (!intervalarg(p, &iv)) return failnum(r, QKEFNC_RC_INTERVAL);
    const double a = num(p, 2), b = num(p, 3);
    if (ismiss(a) || ismiss(b)) return failnum(r, QKEFNC_RC_MISSING);
    int64_t ua, ub;
    if (!unitof(iv, a, &ua)) return failnum(r, QKEFNC_RC_ARG(2));
    if (!unitof(iv, b, &ub)) return failnum(r, QKEFNC_RC_ARG(3));
    *r = static_cast<double>(periodof(iv, ub) - periodof(iv, ua));
    return 0;
}

enum Align { kBegin, kMiddle, kEnd, kSame };

bool alignarg(const Par *p, Align *a) {
    if (argc(p) < 4) {
        *a = kBegin;
        return true;
    }
    if (!(p->par[4].type & (kParChar | kParVarchar))) return false;
    std::string_view s = text(p, 4);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    char u[12];
    if (s.empty() || s.size() >= sizeof u) return false;
    for (size_t i = 0; i < s.size(); i++) u[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
    const std::string_view t(u, s.size());
    if (t == "B" || t == "BEGINNING") *a = kBegin;
    else if (t == "M" || t == "MIDDLE") *a = kMiddle;
    else if (t == "E" || t == "END") *a = kEnd;
    else if (t == "S" || t == "SAME" || t == "SAMEDAY") *a = kSame;
    else return false;
    return true;
}

QKStatus f_intnx(void *pv, void *r_, void *) {
    auto *r = static_cast<double *>(r_);
    auto *p = static_cast<Par *>(pv);
    if (!p || !r || argc(p) < 3) return failnum(r, QKEFNC_RC_INVARG);
    Interval iv;
    if (!intervalarg(p, &iv)) return failnum(r, QKEFNC_RC_INTERVAL);
    const double x = num(p, 2), nv = num(p, 3);
    if (ismiss(x) || ismiss(nv)) return failnum(r, QKEFNC_RC_MISSING);
    Align al;
    if (!alignarg(p, &al)) return failnum(r, QKEFNC_RC_ARG(4));
    int64_t u;
    if (!unitof(iv, x, &u)) return failnum(r, QKEFNC_RC_ARG(2));
    const double n = std::trunc(nv);
    if (!(std::fabs(n) < 1e12)) return failnum(r, QKEFNC_RC_INVARG);
    const int64_t from = periodof(iv, u);
    const int64_t k = from + static_cast<int64_t>(n);
    if (!periodok(iv, k)) return failnum(r, QKEFNC_RC_INVARG);
    // Begin and last unit in the interval's scale (days; seconds for a time
    // interval); a DT interval works in days and scales at the end.
    const int64_t begin = periodstart(iv, k);
    const int64_t next = periodstart(iv, k + 1);
    const int64_t last = next - 1;
    double v = 0;
    switch (al) {
    case kBegin: v = static_cast<double>(begin); break;
    case kEnd: v = static_cast<double>(last); break;
    case kMiddle: v = static_cast<double>(begin + (last - begin) / 2); break;
    case kSame:
        if (iv.base >= kMonthB && iv.base <= kYearB) {
            // The same month of the interval, the same day cut to its end.
            int64_t d = 0;
            dayof(iv.dt ? std::floor(x / kDay) : x, &d);
            const CivilDate c = qkefmt::civil_from_days(d);
            const int64_t m = k * iv.len + iv.shift + (u - (from * iv.len + iv.shift));
            const int64_t y = 1960 + floordiv(m, 12);
            const int mo = static_cast<int>(m - 12 * floordiv(m, 12)) + 1;
            const int dd = c.day < monthdays(y, mo) ? c.day : monthdays(y, mo);
            v = static_cast<double>(qkefmt::days_from_civil(y, mo, dd));
        } else if (timebase(iv.base)) {
            v = static_cast<double>(begin) + (x - static_cast<double>(periodstart(iv, from)));
        } else {
            const double day = iv.dt ? std::floor(x / kDay) : std::floor(x);
            const double off = day - static_cast<double>(periodstart(iv, from));
            v = std::min(static_cast<double>(begin) + off, static_cast<double>(last));
        }
        break;
    }
    if (iv.dt) {
        // A DT interval: SAME keeps the time of day, END is the last second.
        if (al == kSame) v = v * kDay + (x - kDay * std::floor(x / kDay));
        else if (al == kEnd) v = static_cast<double>(next) * kDay - 1;
        else v *= kDay;
    }
    // The interval of a value near the first or last year may reach beyond
    // the years covered.
    const bool inrange = timebase(iv.base) || iv.dt ? (v >= kFirstSecond && v <= kLastSecond)
                                                    : (v >= static_cast<double>(kFirstDay) && v <= static_cast<double>(kLastDay));
    if (!inrange) return failnum(r, QKEFNC_RC_INVARG);
    *r = v;
    return 0;
}

const QKEfncArgDesc kIntArgs[4] = {{QKEFNC_A_CHAR, 0}, {QKEFNC_A_NUM, 0}, {QKEFNC_A_NUM, 0}, {QKEFNC_A_CHAR, 0}};
const QKEfncArgDesc kNum4[4] = {{QKEFNC_A_NUM, 0}, {QKEFNC_A_NUM, 0}, {QKEFNC_A_NUM, 0}, {QKEFNC_A_NUM, 0}};

#define PLAIN1(N, F) {N, QKEFNC_F_PLAIN, 1, 1, kNum1, 1, plainEntry<F>()}
#define BLOCK(N, F, K) {N, 0, K, K, kNum4, K, blockEntry<F>()}
const FnRow kRows[] = {
    PLAIN1("YEAR", f_year),         PLAIN1("MONTH", f_month),       PLAIN1("DAY", f_day),
    PLAIN1("WEEKDAY", f_weekday),   PLAIN1("QTR", f_qtr),           PLAIN1("JULDATE", f_juldate),
    PLAIN1("DATEJUL", f_datejul),   PLAIN1("HOUR", f_hour),         PLAIN1("MINUTE", f_minute),
    PLAIN1("SECOND", f_second),     PLAIN1("DATEPART", f_datepart), PLAIN1("TIMEPART", f_timepart),
    BLOCK("MDY", f_mdy, 3),         BLOCK("YYQ", f_yyq, 2),         BLOCK("HMS", f_hms, 3),
    BLOCK("DHMS", f_dhms, 4),       BLOCK("TODAY", f_today, 0),     BLOCK("DATE", f_today, 0),
    BLOCK("TIME", f_time, 0),       BLOCK("DATETIME", f_datetime, 0),
    {"INTCK", 0, 3, 3, kIntArgs, 3, blockEntry<f_intck>()},
    {"INTNX", 0, 3, 4, kIntArgs, 4, blockEntry<f_intnx>()},
};
#undef PLAIN1
#undef BLOCK

}  // namespace

std::span<const qkefnc::FnRow> qkefnc::dateRows() { return kRows; }
