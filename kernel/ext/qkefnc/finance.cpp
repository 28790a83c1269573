// The financial family of "qkefnc": COMPOUND, MORT, SAVING, NETPV, NPV,
// INTRR, IRR and the depreciation functions DACCDB, DACCDBSL, DACCSL,
// DACCSYD, DACCTAB, DEPDB, DEPDBSL, DEPSL, DEPSYD, DEPTAB.
//
// Rates are per period and given as fractions, except NPV and IRR, which
// take and give per cents.
//  - COMPOUND(a, f, r, n): f = a (1 + r)^n.  MORT(a, p, r, n): the payment p
//    that repays a in n periods, p = a r / (1 - (1 + r)^-n).  SAVING(f, p,
//    r, n): the amount f that n payments p at the start of each period make,
//    f = p (1 + r) ((1 + r)^n - 1) / r.  Exactly one of the four arguments
//    is missing: the function gives that one.  None missing is an invalid
//    argument; two or more a missing result.  The rate of MORT and SAVING
//    is found by root finding on the formula, which rises with r.
//  - NETPV(r, freq, c0, c1, ..., cn): the sum of ci x^i with x = (1 + r)^(-1 /
//    freq), or x = e^-r with freq 0 (continuous); a missing flow counts 0.
//    NPV(r, ...) takes r in per cent.  INTRR(freq, c0, ..., cn) is the rate
//    at which NETPV is 0, IRR the same in per cent; of several such rates
//    the one nearest 0, and a flow without one gives the missing value with
//    the invalid-argument status.
//  - Depreciation of value v over a life of y periods: DACC* the amount
//    written off by period p (0 for p <= 0, v from the end of the life on,
//    a fraction of a period by straight line within it), DEP*(p) the amount
//    of the period ending at p: DACC*(p) - DACC*(p - 1).  SL straight line;
//    SYD sum of the years' digits (y whole); DB declining balance at rate r
//    / y a period (0 < r <= y); DBSL declining balance that turns to
//    straight line over the rest of the life once that writes off more (y
//    whole); TAB the table of fractions t1, ..., tn of v written off in
//    periods 1 to n (each 0 or more, their sum at most 1).
// A missing argument gives the missing value with the missing status, an
// argument outside its domain the missing value with that argument's
// invalid-argument status.
#include <algorithm>
#include <vector>

#include "qkefnc_impl.h"

namespace {

using namespace qkefnc;

QKStatus done(double *r, double v) {
    if (std::isinf(v) || std::isnan(v)) return failnum(r, QKEFNC_RC_OVERFLOW);
    *r = v;
    return 0;
}

// (1 + r)^n, formed through logarithms so that small rates keep their digits.
double growth(double r, double n) { return std::exp(n * std::log1p(r)); }
// ((1 + r)^n - 1) / r, n at rate 0.
double annuity(double r, double n) { return r == 0 ? n : std::expm1(n * std::log1p(r)) / r; }

// The root of an increasing function on (lo, hi) by bisection to the last
// bit; false when it has no sign change there.
template <class F> bool rising(F f, double lo, double hi, double target, double *out) {
    double flo = f(lo) - target, fhi = f(hi) - target;
    if (std::isnan(flo) || std::isnan(fhi) || flo > 0 || fhi < 0) return false;
    for (int i = 0; i < 400; i++) {
        const double mid = 0.5 * (lo + hi);
        if (mid <= lo || mid >= hi) break;
        const double fm = f(mid) - target;
        if (fm == 0) {
            *out = mid;
            return true;
        }
        (fm < 0 ? lo : hi) = mid;
    }
    *out = std::fabs(f(lo) - target) <= std::fabs(f(hi) - target) ? lo : hi;
    return true;
}

// A rate a formula rises with: bracketed on (-1, 1e6).
template <class F> bool findrate(F f, double target, double *out) { return rising(f, -1 + 1e-12, 1e6, target, out); }

// The four arguments of COMPOUND, MORT and SAVING with the position of the
// missing one (0-3), or a status.
QKStatus four(const Par *p, double *v, int *which) {
    if (!p || argc(p) < 4) return QKEFNC_RC_INVARG;
    int nmiss = 0;
    for (int i = 0; i < 4; i++) {
        v[i] = num(p, i + 1);
        if (ismiss(v[i])) {
            nmiss++;
            *which = i;
        }
    }
    if (nmiss == 0) return QKEFNC_RC_INVARG;
    if (nmiss > 1) return QKEFNC_RC_MISSING;
    return 0;
}

#define FIN(NAME)                                              \
    QKStatus NAME(void *pv, void *res_, void *) {               \
        auto *res = static_cast<double *>(res_);                \
        if (!res) return QKEFNC_RC_INVARG;                      \
        double v[4];                                            \
        int which = 0;                                          \
        if (QKStatus st = four(static_cast<Par *>(pv), v, &which)) return failnum(res, st);

// COMPOUND(a, f, r, n).
FIN(f_compound)
    const double a = v[0], f = v[1], r = v[2], n = v[3];
    if (which != 2 && !(r > -1)) return failnum(res, QKEFNC_RC_ARG(3));
    if (which != 3 && !(n >= 0)) return failnum(res, QKEFNC_RC_ARG(4));
    switch (which) {
    case 0: return done(res, f / growth(r, n));
    case 1: return done(res, a * growth(r, n));
    case 2:
        if (!(a > 0)) return failnum(res, QKEFNC_RC_ARG(1));
        if (!(f > 0)) return failnum(res, QKEFNC_RC_ARG(2));
        if (n == 0) return failnum(res, QKEFNC_RC_ARG(4));
        return done(res, std::expm1(std::log(f / a) / n));
    default:
        if (!(a > 0)) return failnum(res, QKEFNC_RC_ARG(1));
        if (!(f > 0)) return failnum(res, QKEFNC_RC_ARG(2));
        if (r == 0) return failnum(res, QKEFNC_RC_ARG(3));
        return done(res, std::log(f / a) / std::log1p(r));
    }
}

// MORT(a, p, r, n).
double payment(double a, double r, double n) { return r == 0 ? a / n : a * r / -std::expm1(-n * std::log1p(r)); }
FIN(f_mort)
    const double a = v[0], p = v[1], r = v[2], n = v[3];
    if (which != 2 && !(r > -1)) return failnum(res, QKEFNC_RC_ARG(3));
    if (which != 3 && !(n > 0)) return failnum(res, QKEFNC_RC_ARG(4));
    switch (which) {
    case 0: return done(res, p / payment(1, r, n));
    case 1: return done(res, payment(a, r, n));
    case 2: {
        if (!(a > 0)) return failnum(res, QKEFNC_RC_ARG(1));
        if (!(p > 0)) return failnum(res, QKEFNC_RC_ARG(2));
        double rate;
        if (!findrate([&](double x) { return payment(a, x, n); }, p, &rate)) return failnum(res, QKEFNC_RC_ARG(2));
        return done(res, rate);
    }
    default:
        // Paid off only when the payment is more than the interest.
        if (!(a > 0)) return failnum(res, QKEFNC_RC_ARG(1));
        if (!(p > 0) || !(p > a * r)) return failnum(res, QKEFNC_RC_ARG(2));
        if (r == 0) return done(res, a / p);
        return done(res, -std::log1p(-a * r / p) / std::log1p(r));
    }
}

// SAVING(f, p, r, n).
double saved(double p, double r, double n) { return p * (1 + r) * annuity(r, n); }
FIN(f_saving)
    const double f = v[0], p = v[1], r = v[2], n = v[3];
    if (which != 2 && !(r > -1)) return failnum(res, QKEFNC_RC_ARG(3));
    if (which != 3 && !(n > 0)) return failnum(res, QKEFNC_RC_ARG(4));
    switch (which) {
    case 0: return done(res, saved(p, r, n));
    case 1: return done(res, f / saved(1, r, n));
    case 2: {
        if (!(f > 0)) return failnum(res, QKEFNC_RC_ARG(1));
        if (!(p > 0)) return failnum(res, QKEFNC_RC_ARG(2));
        double rate;
        if (!findrate([&](double x) { return saved(p, x, n); }, f, &rate)) return failnum(res, QKEFNC_RC_ARG(1));
        return done(res, rate);
    }
    default:
        if (!(f > 0)) return failnum(res, QKEFNC_RC_ARG(1));
        if (!(p > 0)) return failnum(res, QKEFNC_RC_ARG(2));
        if (r == 0) return done(res, f / p);
        if (!(1 + f * r / (p * (1 + r)) > 0)) return failnum(res, QKEFNC_RC_ARG(3));
        return done(res, std::log1p(f * r / (p * (1 + r))) / std::log1p(r));
    }
}
#undef FIN

// ---- Present value and internal rate ----

// The cash flows from argument `first` on; a missing one counts 0.
std::vector<double> flows(const Par *p, long first) {
    std::vector<double> c;
    for (long i = first; i <= argc(p); i++) {
        const double x = num(p, i);
        c.push_back(ismiss(x) ? 0 : x);
    }
    return c;
}

// The discount factor a period of a rate: (1 + r)^(-1/freq), e^-r for freq 0.
double discount(double r, double freq) { return freq == 0 ? std::exp(-r) : std::exp(-std::log1p(r) / freq); }

// The sign of the sum of c_i x^i; for x above 1 the sum divided by x^n,
// which has the same sign and cannot overflow.
double poly(const std::vector<double> &c, double x) {
    double s = 0;
    if (x <= 1) {
        for (size_t i = c.size(); i-- > 0;) s = s * x + c[i];
    } else {
        const double y = 1 / x;
        for (double ci : c) s = s * y + ci;
    }
    return s;
}

QKStatus netpv(Par *p, double *res, double scale) {
    if (!p || !res || argc(p) < 3) return failnum(res, QKEFNC_RC_INVARG);
    const double r = num(p, 1), freq = num(p, 2);
    if (ismiss(r) || ismiss(freq)) return failnum(res, QKEFNC_RC_MISSING);
    const double rate = r / scale;
    if (!(rate > -1)) return failnum(res, QKEFNC_RC_ARG(1));
    if (!(freq >= 0) || std::isinf(freq)) return failnum(res, QKEFNC_RC_ARG(2));
    const double x = discount(rate, freq);
    double s = 0;
    const std::vector<double> c = flows(p, 3);
    for (size_t i = c.size(); i-- > 0;) s = s * x + c[i];
    return done(res, s);
}
QKStatus f_netpv(void *p, void *r_, void *) {
    auto *r = static_cast<double *>(r_);
    return netpv(static_cast<Par *>(p), r, 1);
}
QKStatus f_npv(void *p, void *r_, void *) {
    auto *r = static_cast<double *>(r_);
    return netpv(static_cast<Par *>(p), r, 100);
}

// The rate at which the flows are worth 0: every sign change of the sum
// over a grid of discount factors (rates from just above -1 to 1e6 a
// period) is bisected, and the rate nearest 0 wins.
QKStatus intrr(Par *p, double *res, double scale) {
    if (!p || !res || argc(p) < 2) return failnum(res, QKEFNC_RC_INVARG);
    const double freq = num(p, 1);
    if (ismiss(freq)) return failnum(res, QKEFNC_RC_MISSING);
    if (!(freq >= 0) || std::isinf(freq)) return failnum(res, QKEFNC_RC_ARG(1));
    const std::vector<double> c = flows(p, 2);
    // The rate of a discount factor.
    auto rateof = [&](double x) { return freq == 0 ? -std::log(x) : std::expm1(-freq * std::log(x)); };
    // Discount factors from that of a rate of 1e6 (continuous: 700, beyond
    // which e^-r is no longer a normal double) to that of -1 + 1e-9.
    const double xlo = discount(freq == 0 ? 700 : 1e6, freq);
    const double xhi = freq == 0 ? std::exp(1 - 1e-9) : discount(-1 + 1e-9, freq);
    if (!(xlo > 0) || !(xhi > xlo) || std::isinf(xhi)) return failnum(res, QKEFNC_RC_ARG(1));
    constexpr int kSteps = 2000;
    const double llo = std::log(xlo), lhi = std::log(xhi);
    bool found = false;
    double best = 0;
    auto consider = [&](double x) {
        const double r = rateof(x);
        if (!found || std::fabs(r) < std::fabs(best)) best = r, found = true;
    };
    double xprev = xlo, fprev = poly(c, xlo);
    if (fprev == 0) consider(xlo);
    for (int i = 1; i <= kSteps; i++) {
        const double x = std::exp(llo + (lhi - llo) * i / kSteps);
        const double fx = poly(c, x);
        if (fx == 0) {
            consider(x);
        } else if ((fprev < 0 && fx > 0) || (fprev > 0 && fx < 0)) {
            double a = xprev, b = x;
            const bool up = fprev < 0;
            for (int k = 0; k < 200; k++) {
                const double m = 0.5 * (a + b);
                if (m <= a || m >= b) break;
                const double fm = poly(c, m);
                if (fm == 0) {
                    a = b = m;
                    break;
                }
                ((fm < 0) == up ? a : b) = m;
            }
            consider(std::fabs(poly(c, a)) <= std::fabs(poly(c, b)) ? a : b);
        }
        xprev = x;
        fprev = fx;
    }
    if (!found) return failnum(res, QKEFNC_RC_INVARG);
    return done(res, best * scale);
}
QKStatus f_intrr(void *p, void *r_, void *) {
    auto *r = static_cast<double *>(r_);
    return intrr(static_cast<Par *>(p), r, 1);
}
QKStatus f_irr(void *p, void *r_, void *) {
    auto *r = static_cast<double *>(r_);
    return intrr(static_cast<Par *>(p), r, 100);
}

// ---- Depreciation ----

// The amount written off by period p of a schedule whose per-period amounts
// dep(t), t = 1..life, are known: whole periods summed, the fraction of the
// next by straight line.
template <class Acc> double fractional(double p, double life, Acc acc) {
    if (p <= 0) return 0;
    if (p >= life) return acc(life);
    const double k = std::floor(p), f = p - k;
    const double a = acc(k);
    return f == 0 ? a : a + f * (acc(k + 1) - a);
}

// DACCSL: v p / y.
double accsl(double p, double v, double y) { return fractional(p, y, [&](double k) { return v * k / y; }); }
// DACCSYD: periods k of y: v k (2y - k + 1) / (y (y + 1)).
double accsyd(double p, double v, double y) {
    return fractional(p, y, [&](double k) { return v * k * (2 * y - k + 1) / (y * (y + 1)); });
}
// DACCDB: v (1 - (1 - r/y)^k), with no end to the life.
double accdb(double p, double v, double y, double r) {
    if (p <= 0) return 0;
    const double q = 1 - r / y, k = std::floor(p), f = p - k;
    return v * (1 - std::pow(q, k) * (1 - f * r / y));
}
// DACCDBSL: declining balance until straight line over the periods left
// writes off as much, from period t* = ceil(y + 1 - y/r) on (straight line
// from the start when r <= 1).
double accdbsl(double p, double v, double y, double r) {
    const double q = 1 - r / y;
    const double ts = std::max(1.0, std::ceil(y + 1 - y / r));
    const double bs = v * std::pow(q, ts - 1);  // the balance when straight line starts
    return fractional(p, y, [&](double k) {
        if (k < ts) return v * (1 - std::pow(q, k));
        return v - bs + bs * (k - ts + 1) / (y - ts + 1);
    });
}

// The arguments p, v, y [, r] of a depreciation function: a status, or 0.
QKStatus depargs(const Par *p, int n, double *a) {
    if (!p || argc(p) < n) return QKEFNC_RC_INVARG;
    for (int i = 0; i < n; i++) {
        a[i] = num(p, i + 1);
        if (ismiss(a[i])) return QKEFNC_RC_MISSING;
        if (std::isinf(a[i])) return QKEFNC_RC_ARG(i + 1);
    }
    return 0;
}

enum Method { kSL, kSYD, kDB, kDBSL };

template <Method M, bool Acc> QKStatus f_dep(void *pv, void *res_, void *) {
    auto *res = static_cast<double *>(res_);
    if (!res) return QKEFNC_RC_INVARG;
    constexpr int n = M == kDB || M == kDBSL ? 4 : 3;
    double a[4] = {0, 0, 0, 0};
    if (QKStatus st = depargs(static_cast<Par *>(pv), n, a)) return failnum(res, st);
    const double p = a[0], v = a[1], y = a[2], r = a[3];
    if (!(y > 0)) return failnum(res, QKEFNC_RC_ARG(3));
    if ((M == kSYD || M == kDBSL) && (y != std::floor(y) || y > 1e9)) return failnum(res, QKEFNC_RC_ARG(3));
    if (n == 4 && !(r > 0 && r <= y)) return failnum(res, QKEFNC_RC_ARG(4));
    auto acc = [&](double t) {
        switch (M) {
        case kSL: return accsl(t, v, y);
        case kSYD: return accsyd(t, v, y);
        case kDB: return accdb(t, v, y, r);
        default: return accdbsl(t, v, y, r);
        }
    };
    return done(res, Acc ? acc(p) : acc(p) - acc(p - 1));
}

// DACCTAB(p, v, t1, ..., tn) and DEPTAB.
template <bool Acc> QKStatus f_tab(void *pv, void *res_, void *) {
    auto *res = static_cast<double *>(res_);
    auto *p = static_cast<Par *>(pv);
    if (!p || !res || argc(p) < 3) return failnum(res, QKEFNC_RC_INVARG);
    double a[2];
    if (QKStatus st = depargs(p, 2, a)) return failnum(res, st);
    const long n = argc(p) - 2;
    std::vector<double> cum(static_cast<size_t>(n) + 1, 0.0);
    for (long i = 1; i <= n; i++) {
        const double t = num(p, i + 2);
        if (ismiss(t)) return failnum(res, QKEFNC_RC_MISSING);
        if (!(t >= 0 && t <= 1)) return failnum(res, QKEFNC_RC_ARG(i + 2 <= 10 ? i + 2 : 10));
        cum[static_cast<size_t>(i)] = cum[static_cast<size_t>(i - 1)] + t;
    }
    if (cum.back() > 1 + 1e-12) return failnum(res, QKEFNC_RC_INVARG);
    const double v = a[1];
    auto acc = [&](double t) {
        return fractional(t, static_cast<double>(n), [&](double k) { return v * cum[static_cast<size_t>(k)]; });
    };
    return done(res, Acc ? acc(a[0]) : acc(a[0]) - acc(a[0] - 1));
}

const QKEfncArgDesc kNums[4] = {{QKEFNC_A_NUM, 0}, {QKEFNC_A_NUM, 0}, {QKEFNC_A_NUM, 0}, {QKEFNC_A_NUM, 0}};

#define ROW(N, F, MIN, MAX) {N, 0, MIN, MAX, kNums, 4, blockEntry<F>()}
const FnRow kRows[] = {
    ROW("COMPOUND", f_compound, 4, 4),
    ROW("MORT", f_mort, 4, 4),
    ROW("SAVING", f_saving, 4, 4),
    ROW("NETPV", f_netpv, 3, 0),
    ROW("NPV", f_npv, 3, 0),
    ROW("INTRR", f_intrr, 2, 0),
    ROW("IRR", f_irr, 2, 0),
    ROW("DACCSL", (f_dep<kSL, true>), 3, 3),
    ROW("DEPSL", (f_dep<kSL, false>), 3, 3),
    ROW("DACCSYD", (f_dep<kSYD, true>), 3, 3),
    ROW("DEPSYD", (f_dep<kSYD, false>), 3, 3),
    ROW("DACCDB", (f_dep<kDB, true>), 4, 4),
    ROW("DEPDB", (f_dep<kDB, false>), 4, 4),
    ROW("DACCDBSL", (f_dep<kDBSL, true>), 4, 4),
    ROW("DEPDBSL", (f_dep<kDBSL, false>), 4, 4),
    ROW("DACCTAB", f_tab<true>, 4, 0),
    ROW("DEPTAB", f_tab<false>, 4, 0),
};
#undef ROW

}  // namespace

std::span<const qkefnc::FnRow> qkefnc::financeRows() { return kRows; }
