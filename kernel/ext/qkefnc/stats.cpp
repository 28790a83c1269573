// The descriptive-statistics family of "qkefnc": CSS, CV, KURTOSIS, MAX,
// MEAN, MIN, N, NMISS, RANGE, SKEWNESS, STD, STDERR, SUM, USS and VAR over
// any number of numeric arguments.
//
// Missing arguments are left out (N counts the others, NMISS them).  A
// statistic that needs more values than are present gives the missing value
// with the missing status; SKEWNESS and KURTOSIS of values without spread,
// and CV of values with mean 0, give it with the invalid-argument status.
// Sums are taken about the mean in a second pass, so that large offsets do
// not swallow the spread; a mean whose sum overflows is taken from values
// scaled down by a power of two.
#include <vector>

#include "qkefnc_impl.h"

namespace {

using namespace qkefnc;

struct Values {
    std::vector<double> v;
    long nmiss = 0;
    double mean = 0;
    double m2 = 0, m3 = 0, m4 = 0;  // sums of powers of the deviations
};

// The sums a statistic needs beyond its values: MIN, MAX and the like none,
// MEAN the mean, the spread statistics the sums of powers up to their own.
// A sum never taken cannot overflow: the fourth power of 1e100 would raise
// the overflow condition in a program that only asked for a maximum.
enum Sums { kNone, kMean, kPow2, kPow3, kPow4 };

// The mean of values whose sum may overflow although the mean cannot
// (MEAN(1e308, 1e308)): the sum is taken again with every value scaled down
// by a power of two that keeps the sum of n values in range (exact, short
// of values near the smallest doubles, which such a sum cannot notice).
double mean(const std::vector<double> &v) {
    const double n = static_cast<double>(v.size());
    double sum = 0;
    for (double x : v) sum += x;
    if (std::isfinite(sum)) return sum / n;
    const int k = std::ilogb(n) + 1;
    sum = 0;
    for (double x : v) sum += std::ldexp(x, -k);
    return std::ldexp(sum / n, k);
}

bool gather(const Par *p, Values &s, Sums need) {
    if (!p) return false;
    const long n = argc(p);
    s.v.reserve(static_cast<size_t>(n > 0 ? n : 0));
    for (long i = 1; i <= n; i++) {
        const double x = num(p, i);
        if (ismiss(x))
            s.nmiss++;
        else
            s.v.push_back(x);
    }
    if (s.v.empty() || need == kNone) return true;
    s.mean = mean(s.v);
    if (need == kMean) return true;
    for (double x : s.v) {
        const double d = x - s.mean, d2 = d * d;
        s.m2 += d2;
        if (need >= kPow3) s.m3 += d2 * d;
        if (need >= kPow4) s.m4 += d2 * d2;
    }
    return true;
}

QKStatus put(double *r, double v) {
    if (std::isnan(v) || std::isinf(v)) return failnum(r, QKEFNC_RC_OVERFLOW);
    *r = v;
    return 0;
}

double var(const Values &s) { return s.m2 / static_cast<double>(s.v.size() - 1); }

#define STAT(NAME, NEED, SUMS, ...)                                      \
    QKStatus NAME(void *pv, void *r_, void *) {                           \
        auto *r = static_cast<double *>(r_);                              \
        Values s;                                                         \
        if (!r || !gather(static_cast<Par *>(pv), s, SUMS)) return failnum(r, QKEFNC_RC_INVARG); \
        const double n = static_cast<double>(s.v.size());                 \
        (void)n;                                                          \
        if (static_cast<long>(s.v.size()) < (NEED)) return failnum(r, QKEFNC_RC_MISSING);    \
        __VA_ARGS__                                                       \
    }

STAT(f_n, 0, kNone, return put(r, n);)
STAT(f_nmiss, 0, kNone, return put(r, static_cast<double>(s.nmiss));)
STAT(f_sum, 1, kNone, { double t = 0; for (double x : s.v) t += x; return put(r, t); })
STAT(f_mean, 1, kMean, return put(r, s.mean);)
STAT(f_min, 1, kNone, { double m = s.v[0]; for (double x : s.v) m = x < m ? x : m; return put(r, m); })
STAT(f_max, 1, kNone, { double m = s.v[0]; for (double x : s.v) m = x > m ? x : m; return put(r, m); })
STAT(f_range, 1, kNone, {
    double lo = s.v[0], hi = s.v[0];
    for (double x : s.v) lo = x < lo ? x : lo, hi = x > hi ? x : hi;
    return put(r, hi - lo);
})
STAT(f_uss, 1, kNone, { double t = 0; for (double x : s.v) t += x * x; return put(r, t); })
STAT(f_css, 1, kPow2, return put(r, s.m2);)
STAT(f_var, 2, kPow2, return put(r, var(s));)
STAT(f_std, 2, kPow2, return put(r, std::sqrt(var(s)));)
STAT(f_stderr, 2, kPow2, return put(r, std::sqrt(var(s) / n));)
STAT(f_cv, 2, kPow2, {
    if (s.mean == 0) return failnum(r, QKEFNC_RC_INVARG);
    return put(r, 100 * std::sqrt(var(s)) / s.mean);
})
STAT(f_skewness, 3, kPow3, {
    const double v = var(s);
    if (v <= 0) return failnum(r, QKEFNC_RC_INVARG);
    return put(r, n / ((n - 1) * (n - 2)) * s.m3 / (v * std::sqrt(v)));
})
STAT(f_kurtosis, 4, kPow4, {
    const double v = var(s);
    if (v <= 0) return failnum(r, QKEFNC_RC_INVARG);
    return put(r, n * (n + 1) / ((n - 1) * (n - 2) * (n - 3)) * s.m4 / (v * v) -
                      3 * (n - 1) * (n - 1) / ((n - 2) * (n - 3)));
})

#undef STAT

#define ROW(N, F, MIN) {N, 0, MIN, 0, kNum3, 3, blockEntry<F>()}
const FnRow kRows[] = {
    ROW("CSS", f_css, 2),    ROW("CV", f_cv, 2),       ROW("KURTOSIS", f_kurtosis, 4), ROW("MAX", f_max, 2),
    ROW("MEAN", f_mean, 1),  ROW("MIN", f_min, 2),     ROW("N", f_n, 1),               ROW("NMISS", f_nmiss, 1),
    ROW("RANGE", f_range, 2), ROW("SKEWNESS", f_skewness, 3), ROW("STD", f_std, 2),    ROW("STDERR", f_stderr, 2),
    ROW("SUM", f_sum, 1),    ROW("USS", f_uss, 2),     ROW("VAR", f_var, 2),
};
#undef ROW

}  // namespace

std::span<const qkefnc::FnRow> qkefnc::statRows() { return kRows; }
