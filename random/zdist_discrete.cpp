// The discrete variates of a RAND stream: BERNOULLI, BINOMIAL (inversion,
// or for large n and n.p transformed rejection, BTRS), GEOMETRIC,
// HYPERGEOMETRIC (sequential sampling), NEGBINOMIAL (a Poisson mixture of a
// gamma), POISSON (inversion, search from the mode, or for a mean of 85 and
// more transformed rejection, PTRS) and TABLE.  BINOMIAL and POISSON keep
// their set-up in the stream's work area.
//
// The two rejection samplers (Hormann, 1993) are exact: a candidate from a
// hat built on a transformed uniform is accepted by comparing a second
// uniform with the probability itself, whose logarithm is taken in
// Loader's saddle-point form (a Stirling remainder and a deviance term), so
// that it keeps its precision for means and trial counts of any size.
//
// A missing (NaN) parameter, and one outside the distribution's domain
// (a probability outside [0, 1], a negative count or mean, GEOMETRIC's
// p = 0), gives the missing value without a draw.
#include <cmath>

#include "base/zscalar.h"
#include "random/zdist.h"

using namespace zdist;

namespace {

constexpr double kTiny = 2.2250738585072018e-307;
constexpr double kTail = 0.9999999999999999;
constexpr double kEps = 1.110223024625157e-16;

bool prob(double p) { return p >= 0 && p <= 1; }

// log(n!) - log(sqrt(2 pi n) (n/e)^n), the remainder of Stirling's formula,
// for a whole n >= 1: from lgamma while the remainder is large enough for
// its absolute error not to matter, then from its series.
double stirlerr(double n) {
    constexpr double kLogSqrt2Pi = 0.91893853320467274178;
    // lgamma_r: lgamma writes the sign into a process-wide variable, which
    // worker threads drawing at once would share.
    int sign = 0;
    if (n <= 15) return lgamma_r(n + 1, &sign) - (n + 0.5) * std::log(n) + n - kLogSqrt2Pi;
    constexpr double S0 = 1.0 / 12, S1 = 1.0 / 360, S2 = 1.0 / 1260, S3 = 1.0 / 1680, S4 = 1.0 / 1188;
    const double nn = n * n;
    if (n > 500) return (S0 - S1 / nn) / n;
    if (n > 80) return (S0 - (S1 - S2 / nn) / nn) / n;
    if (n > 35) return (S0 - (S1 - (S2 - S3 / nn) / nn) / nn) / n;
    return (S0 - (S1 - (S2 - (S3 - S4 / nn) / nn) / nn) / nn) / n;
}

// x log(x / m) + m - x without the cancellation of its terms near x = m.
double bd0(double x, double m) {
    if (std::fabs(x - m) < 0.1 * (x + m)) {
        const double v = (x - m) / (x + m), v2 = v * v;
        double sum = (x - m) * v, e = 2 * x * v;
        for (int j = 1; j < 1000; ++j) {
            e *= v2;
            const double next = sum + e / (2 * j + 1);
            if (next == sum) break;
            sum = next;
        }
        return sum;
    }
    return x * std::log(x / m) + m - x;
}

constexpr double kLog2Pi = 1.8378770664093454836;

// log P(X = k) for a Poisson count of mean lambda > 0, k >= 0 whole.
double poisson_logpmf(double k, double lambda) {
    if (k == 0) return -lambda;
    return -stirlerr(k) - bd0(k, lambda) - 0.5 * (kLog2Pi + std::log(k));
}

// log P(X = k) for a binomial count of n trials with probability p (and
// q = 1 - p), 0 <= k <= n whole.
double binomial_logpmf(double k, double n, double p, double q) {
    if (k == 0) return n * std::log1p(-p);
    if (k == n) return n * std::log(p);
    const double lc = stirlerr(n) - stirlerr(k) - stirlerr(n - k) - bd0(k, n * p) - bd0(n - k, n * q);
    return lc - 0.5 * (kLog2Pi + std::log(k) + std::log1p(-k / n));
}

// PTRS for a mean of 10 or more; the set-up keeps sqrt and log of the mean
// in the work area fields of the search from the mode (unused by this
// method).
double poisson_ptrs(ZRAND *s, double lambda, double slam) {
    const double b = 0.931 + 2.53 * slam;
    const double a = -0.059 + 0.02483 * b;
    const double loginvalpha = std::log(1.1239 + 1.1328 / (b - 3.4));
    const double vr = 0.9277 - 3.6224 / (b - 2);
    for (Tries tries(s); tries.more();) {
        const double u = U(s) - 0.5, v = U(s);
        const double us = 0.5 - std::fabs(u);
        const double k = std::floor((2 * a / us + b) * u + lambda + 0.43);
        if (us >= 0.07 && v <= vr) return k;
        if (k < 0 || (us < 0.013 && v > us)) continue;
        if (std::log(v) + loginvalpha - std::log(a / (us * us) + b) <= poisson_logpmf(k, lambda)) return k;
    }
    return missing();
}

// BTRS for n trials with probability q <= 0.5 and n q of 10 or more; the
// count of the q outcome.  m is the mode and logfm its log probability.
double binomial_btrs(ZRAND *s, double n, double q, double spq, double m, double logfm) {
    const double b = 1.15 + 2.53 * spq;
    const double a = -0.0873 + 0.0248 * b + 0.01 * q;
    const double c = n * q + 0.5;
    const double logalpha = std::log((2.83 + 5.1 / b) * spq);
    const double vr = 0.92 - 4.2 / b;
    for (Tries tries(s); tries.more();) {
        const double u = U(s) - 0.5, v = U(s);
        const double us = 0.5 - std::fabs(u);
        const double k = std::floor((2 * a / us + b) * u + c);
        if (k < 0 || k > n) continue;
        if (us >= 0.07 && v <= vr) return k;
        if (std::log(v) + logalpha - std::log(a / (us * us) + b) <= binomial_logpmf(k, n, q, 1 - q) - logfm) return k;
    }
    return missing();
}

// Poisson inversion from 0 with mean mu and starting probability p0.
double poisson_invert(ZRAND *s, double mu, double p0) {
    const double u = U(s);
    double k = 0, P = p0, F = p0;
    while (!(F >= u || F > kTail || P < kEps)) {
        k += 1;
        P = P * mu / k;
        F += P;
    }
    return k;
}

double poisson(ZRAND *s, double lambda) {
    if (!(lambda >= 0) || std::isinf(lambda)) return missing();
    ZRANDWORK &w = s->work;
    if (lambda != w.poi_mean) {
        w.poi_mean = lambda;
        if (lambda >= 85) {
            w.poi_method = 2;
            w.poi_f = std::sqrt(lambda);
        } else {
            w.poi_tail = kTail;
            const double m = std::floor(lambda);
            w.poi_m = m;
            w.poi_emm = std::exp(m - lambda);
            w.poi_emean = std::exp(-lambda);
            w.poi_method = (lambda >= 8 || lambda == m) ? 1 : 0;
            double P = std::exp(-m), F = P;
            for (int64_t i = 1; i <= static_cast<int64_t>(m); i++) {
                P = P * m / static_cast<double>(i);
                F += P;
            }
            w.poi_f = F;
            w.poi_p = P;
        }
    }
    if (w.poi_method == 2) return poisson_ptrs(s, lambda, w.poi_f);
    if (w.poi_method == 0) return poisson_invert(s, lambda, w.poi_emean);
    const double u = U(s);
    const double m = w.poi_m;
    double k = m, F = w.poi_f, P = w.poi_p;
    if (u <= F) {
        for (;;) {
            F -= P;
            if (u > F) break;
            P = P * k / m;
            k -= 1;
            if (k == 0) break;
        }
    } else {
        for (;;) {
            k += 1;
            P = P * m / k;
            F += P;
            if (F >= u || F >= w.poi_tail || P <= kEps) break;
        }
    }
    if (lambda == m) return k;
    return k + poisson_invert(s, lambda - m, w.poi_emm);
}

double binomial(ZRAND *s, int64_t n, double p) {
    if (n < 0 || !prob(p)) return missing();
    ZRANDWORK &w = s->work;
    const double dn = static_cast<double>(n);
    const double q = p <= 0.5 ? p : 1 - p;
    // Rejection where a normal approximation used to serve (n > 300 and
    // both n p and n (1 - p) above 5) and n q is at least 10, as BTRS
    // needs; the rest of that range inverts, like small n.  Its set-up
    // keeps n q, the standard deviation, the mode and the mode's log
    // probability in the fields of the approximation and the inversion.
    if (n > 300 && dn * q >= 10) {
        if (p != w.bin_p || n != w.bin_n) {
            w.bin_p = p;
            w.bin_n = n;
            w.bin_np = dn * q;
            w.bin_sd = std::sqrt(w.bin_np * (1 - q));
            w.bin_n1r = std::floor((dn + 1) * q);
            w.bin_f0 = binomial_logpmf(w.bin_n1r, dn, q, 1 - q);
        }
        const double k = binomial_btrs(s, dn, q, w.bin_sd, w.bin_n1r, w.bin_f0);
        if (std::isnan(k)) return k;
        return p > 0.5 ? dn - k : k;
    }
    if (p != w.bin_p || n != w.bin_n) {
        w.bin_p = p;
        w.bin_n = n;
        w.bin_f0 = std::exp(dn * std::log(1 - q));
        w.bin_r = q / (1 - q);
        w.bin_n1r = (dn + 1) * w.bin_r;
    }
    if (w.bin_f0 < kTiny) {
        w.bin_underflow = 1;
        return missing();
    }
    const double u = U(s);
    double k = 0, P = w.bin_f0, F = w.bin_f0;
    while (!(F >= u || F > kTail || P < kTiny)) {
        k += 1;
        P = P * (w.bin_n1r / k - w.bin_r);
        F += P;
    }
    return p > 0.5 ? dn - k : k;
}

}  // namespace

extern "C" double GetOneVariateBERNOULLI(ZRAND *s, double p) {
    if (unusable(s) || !prob(p)) return missing();
    return U(s) <= p ? 1 : 0;
}

extern "C" double GetOneVariateBINOMIAL(ZRAND *s, int64_t n, double p) {
    return unusable(s) ? missing() : binomial(s, n, p);
}

extern "C" double GetOneVariateGEOMETRIC(ZRAND *s, double p) {
    // p = 0: no trial ever succeeds, so there is no first success to count.
    if (unusable(s) || !prob(p) || p == 0) return missing();
    if (p == 1) return 1;
    if (p < 0.001) return std::ceil(std::log(U(s)) / zln1px(-p));
    double k = 1;
    Tries tries(s);
    while (U(s) > p) {
        if (!tries.more()) return missing();
        k += 1;
    }
    return k;
}

extern "C" double GetOneVariateHYPERGEOMETRIC(ZRAND *s, int64_t N, int64_t R, int64_t n) {
    if (unusable(s) || N <= 0 || R > N || n > N || R < 0) return missing();
    int64_t k = 0, c = R, t = N;
    Tries steps(s, Tries::kUnbounded);
    for (int64_t i = 1; i <= n; i++) {
        if (!steps.more()) return missing();
        if (R < k) break;
        const double u = U(s);
        if (static_cast<double>(c) / static_cast<double>(t) >= u) {
            k++;
            c--;
        }
        t--;
    }
    return static_cast<double>(k);
}

extern "C" double GetOneVariateNEGBINOMIAL(ZRAND *s, double p, double k) {
    if (unusable(s) || !(p > 0 && p <= 1) || !(k > 0) || std::isinf(k)) return missing();
    if (p == 1) return 0;
    const double g = GetOneVariateGAMMA(s, k);
    return poisson(s, (g - g * p) / p);
}

extern "C" double GetOneVariatePOISSON(ZRAND *s, double mean) { return unusable(s) ? missing() : poisson(s, mean); }

extern "C" double GetOneVariateTABLE(ZRAND *s, int64_t n, const double *p) {
    if (unusable(s)) return missing();
    const double u = U(s);
    double sum = 0;
    for (int64_t i = 1; i <= n && p; i++) {
        sum += p[i - 1];
        if (sum >= u) return static_cast<double>(i);
    }
    return static_cast<double>(n > 0 ? n + 1 : 1);
}

extern "C" int FillTheBufferBERNOULLI(ZRAND *s, double p) { return fill(s, [=] { return GetOneVariateBERNOULLI(s, p); }); }
extern "C" int FillTheBufferBINOMIAL(ZRAND *s, int64_t n, double p) {
    return fill(s, [=] { return GetOneVariateBINOMIAL(s, n, p); });
}
extern "C" int FillTheBufferGEOMETRIC(ZRAND *s, double p) { return fill(s, [=] { return GetOneVariateGEOMETRIC(s, p); }); }
extern "C" int FillTheBufferHYPERGEOMETRIC(ZRAND *s, int64_t N, int64_t R, int64_t n) {
    return fill(s, [=] { return GetOneVariateHYPERGEOMETRIC(s, N, R, n); });
}
extern "C" int FillTheBufferNEGBINOMIAL(ZRAND *s, double p, double k) {
    return fill(s, [=] { return GetOneVariateNEGBINOMIAL(s, p, k); });
}
extern "C" int FillTheBufferPOISSON(ZRAND *s, double mean) { return fill(s, [=] { return GetOneVariatePOISSON(s, mean); }); }
extern "C" int FillTheBufferTABLE(ZRAND *s, int64_t n, const double *p) {
    return fill(s, [=] { return GetOneVariateTABLE(s, n, p); });
}
