// Derivatives of the descriptive statistics in "qkefnc": @CSS, @MAX, @<>,
// @MEAN, @MIN, @><, @RANGE, @STD, @STDERR, @SUM, @USS and @VAR, which
// differentiated code calls with pairs (derivative, value): the derivative
// of the statistic of the values, given the derivatives of the values.
//
// As in the statistics themselves, pairs whose value is missing are left
// out, and a statistic that needs more values than remain gives the missing
// value with the missing status.  @<> and @>< follow the maximum and minimum
// operators: a missing value never wins the maximum, and any missing value
// makes the minimum (and so its derivative) missing.  Ties go to the first
// of the equal values.  A derivative that is needed and missing gives the
// missing value with the missing status; an odd number of arguments is an
// invalid argument, and so is the standard deviation's derivative where
// the values have no spread (the square root has no derivative at 0).
#include <vector>

#include "qkefnc_impl.h"

namespace {

using namespace qkefnc;

struct Pairs {
    std::vector<double> d, u;  // the pairs whose value is not missing
    bool anymissing = false;   // some value was missing
};

QKStatus gather(const Par *p, Pairs &s) {
    const long n = argc(p);
    if (n < 2 || n % 2 != 0) return QKEFNC_RC_INVARG;
    for (long i = 1; i < n; i += 2) {
        const double u = num(p, i + 1);
        if (ismiss(u)) {
            s.anymissing = true;
            continue;
        }
        s.d.push_back(num(p, i));
        s.u.push_back(u);
    }
    return 0;
}

QKStatus put(double *r, double v) {
    if (ismiss(v)) return failnum(r, QKEFNC_RC_MISSING);
    if (std::isinf(v)) return failnum(r, QKEFNC_RC_OVERFLOW);
    *r = v;
    return 0;
}

// Position of the first largest (max) or smallest value.
size_t extreme(const Pairs &s, bool max) {
    size_t at = 0;
    for (size_t i = 1; i < s.u.size(); i++)
        if (max ? s.u[i] > s.u[at] : s.u[i] < s.u[at]) at = i;
    return at;
}

double sum(const std::vector<double> &v) {
    double t = 0;
    for (double x : v) t += x;
    return t;
}

// Derivative of the sum of squares about the mean: 2 sum (u - mean)(du - dmean).
double dcss(const Pairs &s) {
    const double n = static_cast<double>(s.u.size());
    const double mu = sum(s.u) / n, dmu = sum(s.d) / n;
    double t = 0;
    for (size_t i = 0; i < s.u.size(); i++) t += (s.u[i] - mu) * (s.d[i] - dmu);
    return 2 * t;
}

double var(const Pairs &s) {
    const double n = static_cast<double>(s.u.size());
    const double mu = sum(s.u) / n;
    double t = 0;
    for (double x : s.u) t += (x - mu) * (x - mu);
    return t / (n - 1);
}

#define DER(NAME, NEED, ...)                                                     \
    QKStatus NAME(void *pv, void *r_, void *) {                                   \
        auto *r = static_cast<double *>(r_);                                      \
        auto *p = static_cast<Par *>(pv);                                         \
        if (!p || !r) return failnum(r, QKEFNC_RC_INVARG);                        \
        Pairs s;                                                                  \
        if (QKStatus rc = gather(p, s)) return failnum(r, rc);                    \
        const double n = static_cast<double>(s.u.size());                        \
        (void)n;                                                                  \
        if (static_cast<long>(s.u.size()) < (NEED)) return failnum(r, QKEFNC_RC_MISSING); \
        __VA_ARGS__                                                               \
    }

DER(f_dsum, 1, return put(r, sum(s.d));)
DER(f_dmean, 1, return put(r, sum(s.d) / n);)
DER(f_dmax, 1, return put(r, s.d[extreme(s, true)]);)
DER(f_dmin, 1, return put(r, s.d[extreme(s, false)]);)
DER(f_dmaxop, 1, return put(r, s.d[extreme(s, true)]);)
DER(f_dminop, 1, {
    if (s.anymissing) return failnum(r, QKEFNC_RC_MISSING);
    return put(r, s.d[extreme(s, false)]);
})
DER(f_drange, 1, return put(r, s.d[extreme(s, true)] - s.d[extreme(s, false)]);)
DER(f_duss, 1, {
    double t = 0;
    for (size_t i = 0; i < s.u.size(); i++) t += s.u[i] * s.d[i];
    return put(r, 2 * t);
})
DER(f_dcss, 1, return put(r, dcss(s));)
DER(f_dvar, 2, return put(r, dcss(s) / (n - 1));)
DER(f_dstd, 2, {
    const double v = var(s);
    if (v <= 0) return failnum(r, QKEFNC_RC_INVARG);
    return put(r, dcss(s) / (n - 1) / (2 * std::sqrt(v)));
})
DER(f_dstderr, 2, {
    const double v = var(s);
    if (v <= 0) return failnum(r, QKEFNC_RC_INVARG);
    return put(r, dcss(s) / (n - 1) / (2 * std::sqrt(v)) / std::sqrt(n));
})

#undef DER

#define ROW(N, F) {N, 0, 2, 0, kNum3, 3, blockEntry<F>()}
const FnRow kRows[] = {
    ROW("@CSS", f_dcss),   ROW("@MAX", f_dmax),       ROW("@<>", f_dmaxop),  ROW("@MEAN", f_dmean),
    ROW("@MIN", f_dmin),   ROW("@><", f_dminop),      ROW("@RANGE", f_drange), ROW("@STD", f_dstd),
    ROW("@STDERR", f_dstderr), ROW("@SUM", f_dsum),   ROW("@USS", f_duss),   ROW("@VAR", f_dvar),
};
#undef ROW

}  // namespace

std::span<const qkefnc::FnRow> qkefnc::statDerRows() { return kRows; }
