// The continuous variates of a RAND stream: UNIFORM, EXPONENTIAL, NORMAL
// and LOGNORMAL (polar method with one spare), CAUCHY, TRIANGLE, WEIBULL,
// GAMMA and ERLANG (Cheng's method above shape 1, a two-part rejection
// below), CHISQUARE and T.  GAMMA keeps its set-up in the stream's work
// area, keyed by its shape.
//
// A parameter that is missing (any NaN) or outside the distribution's
// domain gives the missing value without a draw; a polar pair with s = 0
// and a Cauchy pair with q = 0 are drawn again, so that no NaN or infinity
// leaves a routine.
#include "random/zdist.h"

using namespace zdist;

namespace {

constexpr double kLn4 = 1.3862943611198906;
constexpr double kExpMinusHalf = 0.606530659712633;

// One standard normal deviate through the spare of the work area.
inline double normal(ZRAND *s) {
    ZRANDWORK &w = s->work;
    // Each accepted pair yields two deviates, so a call that finds a spare draws nothing. NORMAL,
    // LOGNORMAL and T share this one spare, so interleaved calls use up each other's.
    if (w.nor_spare_set) {
        w.nor_spare_set = 0;
        return w.nor_spare;
    }
    double p, q, r;
    Tries tries(s);
    do {
        if (!tries.more()) return missing();
        p = 2 * U(s) - 1;
        q = 2 * U(s) - 1;
        // Only points inside the unit circle are kept; r = 0 would divide by zero in the scale
        // factor below.
        r = p * p + q * q;
    } while (r >= 1 || r == 0);
    // For p = q = 0.5, r is 0.5 and f about 1.665, so the result and the spare are both about
    // 0.833.
    const double f = std::sqrt(-2 * std::log(r) / r);
    w.nor_spare = f * q;
    w.nor_spare_set = 1;
    return f * p;
}

// The GAMMA set-up for shape a, when a is not the key.
void gamma_setup(ZRANDWORK &w, double a) {
    // The samplers read these fields without checking them, so this has to run for the same shape
    // before either is called.
    if (a == w.gam_a) return;
    w.gam_a = a;
    // The cap keeps the conversion to an integer in range for very large shapes.
    w.gam_w = a >= 2147483647.0 ? 2147483647 : static_cast<int64_t>(std::floor(a));
    w.gam_f = a - static_cast<double>(w.gam_w);
    if (a > 1) {
        // For a = 5: gam_c = 1/3, gam_d is about 3.61 and gam_e = 8.
        w.gam_c = 1 / std::sqrt(2 * a - 1);
        w.gam_d = a - kLn4;
        w.gam_e = a + 1 / w.gam_c;
    } else {
        // Shape 1 has no fraction and so no inverse; gamma_small skips the part that would read
        // it.
        if (w.gam_f != 0) w.gam_finv = 1 / w.gam_f;
        w.gam_f1 = w.gam_f - 1;
        // Share of the candidates that fall below 0.5, from the areas of the two hat pieces: about
        // 0.62 for a fraction of 0.5.
        w.gam_split = 0.5 / (kExpMinusHalf * w.gam_f + 0.5);
    }
}

// Takes a log-logistic candidate x centred on a and accepts it with a single logarithmic test.
// With u1 = 0.5, v is 0 and x is a itself.
double gamma_cheng(ZRAND *s, double a) {
    const ZRANDWORK &w = s->work;
    for (Tries tries(s); tries.more();) {
        const double u1 = U(s), u2 = U(s);
        const double v = w.gam_c * std::log(u1 / (1 - u1));
        const double x = a * std::exp(v);
        const double z = u1 * u1 * u2;
        const double r = w.gam_d - x + v * w.gam_e;
        if (r >= std::log(z)) return x;
    }
    return missing();
}

// Adds a gamma variate for the fraction f, found by rejection, to the sum of gam_w exponentials.
// With f = 0 the rejection is skipped.
double gamma_small(ZRAND *s, double f) {
    const ZRANDWORK &w = s->work;
    double y = 0;
    if (f != 0) {
        Tries tries(s);
        for (;;) {
            if (!tries.more()) return missing();
            const double u1 = U(s), u2 = U(s);
            if (u1 > w.gam_split) {
                const double u3 = U(s);
                // Tail piece: y starts at 0.5 and falls off exponentially, so only the power
                // factor is left for u3 to test.
                y = 0.5 - std::log(u2);
                if (u3 <= std::pow(2 * y, f - 1)) break;
            } else {
                const double u3 = U(s);
                // Lower piece: y lies in [0, 0.5] and follows the power factor, which leaves
                // exp(-y) to test.
                y = 0.5 * std::pow(u2, w.gam_finv);
                if (u3 <= std::exp(-y)) break;
            }
        }
    }
    double P = 1;
    for (int64_t i = 0; i < w.gam_w; i++) P *= U(s);
    // The log of the product is the sum of the logs, so one log serves all the exponentials. Below
    // shape 1 the product is empty and y comes back unchanged; at shape 1 the result is -log(U).
    return y - std::log(P);
}

double gamma(ZRAND *s, double a) {
    if (!(a > 0) || std::isinf(a)) return missing();
    gamma_setup(s->work, a);
    // Shape 1 itself goes to gamma_small, where it becomes a plain exponential.
    return a > 1 ? gamma_cheng(s, a) : gamma_small(s, s->work.gam_f);
}

}  // namespace

extern "C" double GetOneVariateUNIFORM(ZRAND *s) { return unusable(s) ? missing() : U(s); }

extern "C" double GetOneVariateEXPONENTIAL(ZRAND *s) { return unusable(s) ? missing() : -std::log(U(s)); }

extern "C" double GetOneVariateNORMAL(ZRAND *s) { return unusable(s) ? missing() : normal(s); }

// A draw that gave up stays NaN through exp().
extern "C" double GetOneVariateLOGNORMAL(ZRAND *s) { return unusable(s) ? missing() : std::exp(normal(s)); }

// The ratio of the coordinates of a point uniform in a disc of radius 0.5 is a Cauchy variate: p =
// 0.3 and q = 0.1 give 3.
extern "C" double GetOneVariateCAUCHY(ZRAND *s) {
    if (unusable(s)) return missing();
    double p, q;
    Tries tries(s);
    do {
        if (!tries.more()) return missing();
        p = U(s) - 0.5;
        q = U(s) - 0.5;
    } while (p * p + q * q > 0.25 || q == 0);
    return p / q;
}

extern "C" double GetOneVariateTRIANGLE(ZRAND *s, double h) {
    if (unusable(s) || !(h >= 0 && h <= 1)) return missing();
    const double u = U(s);
    // Inverts the distribution function on either side of the mode h. The branches meet there: h =
    // u = 0.25 gives 0.25 by both.
    return u <= h ? std::sqrt(h * u) : 1 - std::sqrt((1 - h) * (1 - u));
}

extern "C" double GetOneVariateWEIBULL(ZRAND *s, double a, double b) {
    if (unusable(s) || !(a > 0) || !(b > 0)) return missing();
    // Inversion with shape a and scale b: when -log(U) is 4, a = 2 and b = 3 give 6.
    return b * std::pow(-std::log(U(s)), 1 / a);
}

extern "C" double GetOneVariateGAMMA(ZRAND *s, double a) { return unusable(s) ? missing() : gamma(s, a); }

extern "C" double GetOneVariateERLANG(ZRAND *s, int32_t k) {
    if (unusable(s)) return missing();
    const double a = k;
    gamma_setup(s->work, a);
    if (k >= 2) return gamma_cheng(s, a);
    // A count of zero or less gives 0 without a draw, not the missing value.
    if (k <= 0) return 0;
    // Only k = 1 is left: the set-up made gam_w 1, so this is one exponential.
    return gamma_small(s, 0);
}

extern "C" double GetOneVariateCHISQUARE(ZRAND *s, double df) {
    if (unusable(s) || !(df > 0)) return missing();
    return 2 * GetOneVariateGAMMA(s, df / 2);
}

extern "C" double GetOneVariateT(ZRAND *s, double df) {
    if (unusable(s) || !(df >= 0.1)) return missing();
    // The normal is drawn before the gamma; swapping them would change the values a given stream
    // produces.
    const double z = normal(s);
    if (std::isnan(z)) return z;
    const double g = GetOneVariateGAMMA(s, df / 2);
    if (std::isnan(g)) return missing();
    // 2g is a chi-square variate of df degrees. For z = 1.5, g = 1 and df = 8 the divisor is 0.5
    // and the result 3.
    return z / std::sqrt(2 * g / df);
}

extern "C" int FillTheBufferUNIFORM(ZRAND *s) {
    if (!s || !s->fill_buffer || s->fill_count < 1) return 1;
    // An unusable stream still fills the buffer, with missing values, and returns 0; 1 is kept for
    // having no buffer to fill.
    if (unusable(s)) return fill(s, [] { return missing(); });
    // The source and its state are fetched once, after the single check above, so the loop is
    // nothing but draws.
    const ZrngDoubleFn u = s->uniform_source;
    void *st = s->state;
    double *out = s->fill_buffer;
    for (int64_t i = 0, n = s->fill_count; i < n; i++) out[i] = u(st);
    return 0;
}
extern "C" int FillTheBufferEXPONENTIAL(ZRAND *s) { return fill(s, [s] { return GetOneVariateEXPONENTIAL(s); }); }
extern "C" int FillTheBufferNORMAL(ZRAND *s) {
    if (!s || !s->fill_buffer || s->fill_count < 1) return 1;
    if (unusable(s)) return fill(s, [] { return missing(); });
    // Calls normal() directly, as the stream was checked once for the whole buffer; the spare
    // carries over from value to value.
    return fill(s, [s] { return normal(s); });
}
extern "C" int FillTheBufferLOGNORMAL(ZRAND *s) {
    if (!s || !s->fill_buffer || s->fill_count < 1) return 1;
    if (unusable(s)) return fill(s, [] { return missing(); });
    return fill(s, [s] { return std::exp(normal(s)); });
}
extern "C" int FillTheBufferCAUCHY(ZRAND *s) { return fill(s, [s] { return GetOneVariateCAUCHY(s); }); }
extern "C" int FillTheBufferTRIANGLE(ZRAND *s, double h) { return fill(s, [=] { return GetOneVariateTRIANGLE(s, h); }); }
extern "C" int FillTheBufferWEIBULL(ZRAND *s, double a, double b) {
    return fill(s, [=] { return GetOneVariateWEIBULL(s, a, b); });
}
extern "C" int FillTheBufferGAMMA(ZRAND *s, double a) { return fill(s, [=] { return GetOneVariateGAMMA(s, a); }); }
extern "C" int FillTheBufferERLANG(ZRAND *s, int32_t k) { return fill(s, [=] { return GetOneVariateERLANG(s, k); }); }
extern "C" int FillTheBufferCHISQUARE(ZRAND *s, double df) {
    return fill(s, [=] { return GetOneVariateCHISQUARE(s, df); });
}
extern "C" int FillTheBufferT(ZRAND *s, double df) { return fill(s, [=] { return GetOneVariateT(s, df); }); }
