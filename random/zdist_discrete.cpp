// The discrete variates of a RAND stream: BERNOULLI, BINOMIAL (inversion,
// or a normal approximation for large n), GEOMETRIC, HYPERGEOMETRIC
// (sequential sampling), NEGBINOMIAL (a Poisson mixture of a gamma),
// POISSON (inversion, search from the mode, or a normal approximation) and
// TABLE.  BINOMIAL and POISSON keep their set-up in the stream's work area.
//
// A missing (NaN) parameter, and one outside the distribution's domain
// (a probability outside [0, 1], a negative count or mean), gives the
// missing value without a draw.
#include <cmath>

#include "base/zscalar.h"
#include "random/zdist.h"

using namespace zdist;

namespace {

constexpr double kTiny = 2.2250738585072018e-307;
constexpr double kTail = 0.9999999999999999;
constexpr double kEps = 1.110223024625157e-16;
constexpr double kTwoPi = 6.283185307179586;

bool prob(double p) { return p >= 0 && p <= 1; }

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
    if (w.poi_method == 2) {
        const double u1 = U(s), u2 = U(s);
        const double x = std::floor(std::sqrt(-2 * lambda * std::log(u1)) * std::cos(kTwoPi * u2) + lambda + 0.5);
        return x >= 0 ? x : 0;
    }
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
    if (n > 300 && dn * p > 5 && dn * (1 - p) > 5) {
        if (p != w.bin_p || n != w.bin_n) {
            w.bin_p = p;
            w.bin_n = n;
            w.bin_np = dn * p;
            w.bin_sd = std::sqrt((1 - p) * w.bin_np);
        }
        for (;;) {
            const double u1 = U(s), u2 = U(s);
            const double z = std::sqrt(-2 * std::log(u1)) * std::cos(kTwoPi * u2);
            const double x = std::trunc(z * w.bin_sd + (w.bin_np + 0.5));
            if (x >= 0 && x <= dn) return x;
        }
    }
    const double q = p <= 0.5 ? p : 1 - p;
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
    if (unusable(s) || !prob(p)) return missing();
    if (p == 1) return 1;
    if (p < 0.001) return std::ceil(std::log(U(s)) / zln1px(-p));
    double k = 1;
    while (U(s) > p) k += 1;
    return k;
}

extern "C" double GetOneVariateHYPERGEOMETRIC(ZRAND *s, int64_t N, int64_t R, int64_t n) {
    if (unusable(s) || N <= 0 || R > N || n > N || R < 0) return missing();
    int64_t k = 0, c = R, t = N;
    for (int64_t i = 1; i <= n; i++) {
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
