// The BETA variate of a RAND stream, by region of its two shapes: the
// switching method of Atkinson and Whittaker (both below 1), Cheng's BB
// (both above 1), Cheng's BC (one below, one above 1), closed forms where a
// shape is 1; and F drawn from it.  BETA keeps its set-up in the stream's
// work area, keyed by both shapes.  A shape that is missing (NaN) or not
// above 0 gives the missing value without a draw.
#include "random/zdist.h"

using namespace zdist;

namespace {

constexpr double kLn4 = 1.38629436;      // used as written, nine digits
constexpr double kOnePlusLn5 = 2.60943791; // likewise
// The log of kMax: exp() of anything larger overflows a double, so cheng_bc tests against it
// before calling exp().
constexpr double kLogMax = 709.782712893384;
constexpr double kMax = 1.7976931348623157e308;
constexpr double kMin = 2.225073858507202e-308;

// Splits [0, 1] at t and picks a side with probability p: u1 <= p gives x in [0, t], otherwise x
// in [t, 1]. For a = b = 0.5 both t and p are 0.5.
double switching(ZRAND *s, double a, double b) {
    double *v = s->work.beta_s;
    // The shapes choose the method, so a key match means that beta_s was filled by this same
    // method. The slots have other meanings in the other methods.
    if (a != s->work.beta_a || b != s->work.beta_b) {
        const double t = 1 / (1 + std::sqrt(((b - b * b) / a) / (1 - a)));
        v[0] = t;
        v[1] = b * t / (t * (b - a) + a);
        s->work.beta_a = a;
        s->work.beta_b = b;
    }
    const double t = v[0], p = v[1];
    for (Tries tries(s); tries.more();) {
        const double u1 = U(s), u2 = U(s);
        const double e = -std::log(u2);
        if (u1 <= p) {
            const double x = t * std::pow(u1 / p, 1 / a);
            // Since log(y) <= y - 1, passing this test implies passing the next one; it only saves
            // a logarithm.
            if (e >= (1 - b) * (t - x) / (1 - t)) return x;
            if (e >= (1 - b) * std::log((1 - x) / (1 - t))) return x;
        } else {
            const double x = 1 - (1 - t) * std::pow((1 - u1) / (1 - p), 1 / b);
            if (e >= (1 - a) * (x / t - 1)) return x;
            if (e >= (1 - a) * std::log(x / t)) return x;
        }
    }
    return missing();
}

// Draws a log-logistic candidate w and accepts it by up to three tests, cheapest first. Both
// shapes must be above 1, which makes both parts of the quotient under the root positive: for 2
// and 3 it is 3 / 7, so beta is about 0.655 and gamma about 3.53.
double cheng_bb(ZRAND *s, double a, double b) {
    double *v = s->work.beta_s;
    if (a != s->work.beta_a || b != s->work.beta_b) {
        const double m = std::fmin(a, b), M = std::fmax(a, b), alpha = m + M;
        v[0] = m;
        v[1] = M;
        v[2] = alpha;
        v[3] = std::sqrt((alpha - 2) / (2 * m * M - alpha));
        v[4] = m + 1 / v[3];
        s->work.beta_a = a;
        s->work.beta_b = b;
    }
    const double m = v[0], M = v[1], alpha = v[2], beta = v[3], gamma = v[4];
    double w = 0;
    Tries tries(s);
    for (;;) {
        if (!tries.more()) return missing();
        const double u1 = U(s), u2 = U(s);
        const double vv = beta * std::log(u1 / (1 - u1));
        w = m * std::exp(vv);
        const double z = u1 * u1 * u2;
        const double r = gamma * vv - kLn4;
        const double ss = m + r - w;
        if (ss + kOnePlusLn5 > 5 * z) break;
        const double t = std::log(z);
        if (ss >= t) break;
        if (!(r + alpha * std::log(alpha / (M + w)) < t)) break;
    }
    // w / (M + w) belongs to the smaller shape, so the complement is returned when a is the
    // larger. With u1 = 0.5, w equals m: shapes (2, 3) give 2 / 5, and (3, 2) give 3 / 5.
    return a == m ? w / (M + w) : M / (M + w);
}

// Here w belongs to the larger shape, the reverse of cheng_bb. The exponent is scaled by 1 / m, so
// a small shape can overflow exp(): with m = 0.001 and u1 = 0.9 it is about 2197.
double cheng_bc(ZRAND *s, double a, double b) {
    double *v = s->work.beta_s;
    if (a != s->work.beta_a || b != s->work.beta_b) {
        const double M = std::fmax(a, b), m = std::fmin(a, b), alpha = m + M, beta = 1 / m, delta = 1 + M - m;
        v[0] = M;
        v[1] = m;
        v[2] = alpha;
        v[3] = beta;
        v[4] = delta;
        v[5] = delta * (0.0138888889 + 0.0416666667 * m) / (M * beta - 0.777777778);
        v[6] = 0.25 + (0.5 + 0.25 / delta) * m;
        // Largest exponent for which M * exp(vv) still fits a double.
        v[7] = kLogMax - std::log(M);
        s->work.beta_a = a;
        s->work.beta_b = b;
    }
    const double M = v[0], m = v[1], alpha = v[2], beta = v[3], k1 = v[5], k2 = v[6], limit = v[7];
    double w = 0;
    Tries tries(s);
    for (;;) {
        if (!tries.more()) return missing();
        const double u1 = U(s), u2 = U(s);
        double z;
        if (u1 < 0.5) {
            const double y = u1 * u2;
            z = u1 * y;
            // Quick rejection for the lower half of u1; what passes still has to meet the full
            // test below.
            if (0.25 * u2 + z - y >= k1) continue;
        } else {
            z = u1 * u1 * u2;
            if (z <= 0.25) {
                const double vv = beta * std::log(u1 / (1 - u1));
                w = vv > limit ? kMax : M * std::exp(vv);
                break;
            }
            if (z >= k2) continue;
        }
        const double vv = beta * std::log(u1 / (1 - u1));
        double q;
        if (vv > limit) {
            w = kMax;
            // The quotient is almost zero here; adding kMin keeps the argument of the logarithm a
            // normal number.
            q = std::log(alpha / (w + m) + kMin);
        } else {
            w = M * std::exp(vv);
            q = std::log(alpha / (m + w));
        }
        if (!(alpha * (vv + q) - kLn4 < std::log(z))) break;
    }
    // kMax marks an overflowed w, whose ratio is answered directly as its limit, 1 or 0.
    if (a == M) return w == kMax ? 1 : w / (m + w);
    return w == kMax ? 0 : m / (m + w);
}

double beta(ZRAND *s, double a, double b) {
    // Written as negated comparisons so that NaN is caught too; infinite shapes are also refused.
    if (!(a > 0) || !(b > 0) || std::isinf(a) || std::isinf(b)) return missing();
    if (a < 1 && b < 1) return switching(s, a, b);
    if (a > 1 && b > 1) return cheng_bb(s, a, b);
    if ((a < 1 && b > 1) || (b < 1 && a > 1)) return cheng_bc(s, a, b);
    // Only pairs with a shape of exactly 1 get here, and one uniform is enough to invert their
    // distribution.
    const double u = U(s);
    if (a == 1 && b == 1) return u;
    double *v = s->work.beta_s;
    // Must be read before the key is overwritten below, or a stale exponent would pass for a
    // current one.
    const bool keyed = a == s->work.beta_a && b == s->work.beta_b;
    s->work.beta_a = a;
    s->work.beta_b = b;
    if (b == 1) {
        if (!keyed) v[0] = 1 / a;
        // With b = 1 the distribution function is x^a, so a = 2 and u = 0.25 give 0.5.
        return std::pow(u, v[0]);
    }
    if (!keyed) v[1] = 1 / b;
    return 1 - std::pow(u, v[1]);
}

}  // namespace

extern "C" double GetOneVariateBETA(ZRAND *s, double a, double b) { return unusable(s) ? missing() : beta(s, a, b); }

// Turns a beta variate x of shapes n / 2 and d / 2 into the ratio d x / (n (1 - x)). For n = 4, d
// = 6 and x = 0.4 this is 1.
extern "C" double GetOneVariateF(ZRAND *s, double n, double d) {
    if (unusable(s) || !(n > 0) || !(d > 0)) return missing();
    const double x = beta(s, n / 2, d / 2);
    if (std::isnan(x)) return missing();
    // Handled apart because 1 - x would be a zero divisor.
    if (x == 1) return 0;
    return ((d * x) / n) / (1 - x);
}

// Each value goes through the one-value routine, but the keyed set-up is computed only when the
// shapes change.
extern "C" int FillTheBufferBETA(ZRAND *s, double a, double b) { return fill(s, [=] { return GetOneVariateBETA(s, a, b); }); }
extern "C" int FillTheBufferF(ZRAND *s, double n, double d) { return fill(s, [=] { return GetOneVariateF(s, n, d); }); }
