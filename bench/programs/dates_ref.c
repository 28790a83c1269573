/* The date programs of bench/dates.sh written by hand in C: R runs (the
 * first argument) of 1000 calls of MDY, YEAR or INTNX('MONTH', ...) (the
 * second argument: mdy, year, intnx; with "_args" after it the same loop
 * with the arguments summed in place of the call) with the same checks as
 * the function library: missing and out-of-range arguments, years
 * 1582-9999.  The functions are not inlined: a call is a call, as in the
 * compiled program.  With QK_DATES_REF_NOMAIN the file is only the three
 * functions, the reference of bench/dates_bench.cpp. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const int64_t first_day = -138061, last_day = 2936549;

static int64_t days_from_civil(int64_t y, int m, int d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + 3653;
}
static void civil_from_days(int64_t z, int64_t *y, int *m, int *d) {
    z += 719468 - 3653;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    *d = (int)(doy - (153 * mp + 2) / 5 + 1);
    *m = (int)(mp < 10 ? mp + 3 : mp - 9);
    *y = yoe + era * 400 + (*m <= 2);
}
static int leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
static int mdays(int64_t y, int m) {
    static const int k[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return k[m - 1] + (m == 2 && leap(y));
}
__attribute__((noinline)) double qkref_mdy(double m, double d, double y) {
    if (isnan(m) || isnan(d) || isnan(y)) return NAN;
    if (m != trunc(m) || d != trunc(d) || y != trunc(y) || m < 1 || m > 12 || y < 1582 || y > 9999) return NAN;
    if (d < 1 || d > mdays((int64_t)y, (int)m)) return NAN;
    return (double)days_from_civil((int64_t)y, (int)m, (int)d);
}
__attribute__((noinline)) double qkref_year(double x) {
    if (isnan(x)) return NAN;
    const double f = floor(x);
    if (!(f >= first_day && f <= last_day)) return NAN;
    int64_t y; int m, d;
    civil_from_days((int64_t)f, &y, &m, &d);
    return (double)y;
}
static int64_t floordiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
__attribute__((noinline)) double qkref_intnx_month(double x, double n) {
    if (isnan(x) || isnan(n)) return NAN;
    const double f = floor(x);
    if (!(f >= first_day && f <= last_day)) return NAN;
    int64_t y; int m, d;
    civil_from_days((int64_t)f, &y, &m, &d);
    const int64_t k = (y - 1960) * 12 + (m - 1) + (int64_t)trunc(n);
    const double v = (double)days_from_civil(1960 + floordiv(k, 12), (int)(k - 12 * floordiv(k, 12)) + 1, 1);
    return v >= first_day && v <= last_day ? v : NAN;
}

#ifndef QK_DATES_REF_NOMAIN
volatile double sink;

int main(int argc, char **argv) {
    const long runs = argc > 1 ? atol(argv[1]) : 1;
    const char *what = argc > 2 ? argv[2] : "mdy";
    static const char *const names[] = {"mdy", "year", "intnx", "mdy_args", "year_args", "intnx_args"};
    int w = 0;
    for (int k = 0; k < 6; k++)
        if (!strcmp(what, names[k])) w = k;
    for (long r = 0; r < runs; r++) {
        double s = 0;
        for (double i = 1; i <= 1000; i++) {
            switch (w) {
            case 0: s += qkref_mdy(1 + fmod(i, 12), 1 + fmod(i, 28), 1950 + fmod(i, 100)); break;
            case 1: s += qkref_year(i * 37 - 20000); break;
            case 2: s += qkref_intnx_month(i * 37 - 20000, fmod(i, 25) - 12); break;
            case 3: s += (1 + fmod(i, 12)) + (1 + fmod(i, 28)) + (1950 + fmod(i, 100)); break;
            case 4: s += i * 37 - 20000; break;
            default: s += (i * 37 - 20000) + (fmod(i, 25) - 12); break;
            }
        }
        sink = s;
    }
    return 0;
}
#endif
