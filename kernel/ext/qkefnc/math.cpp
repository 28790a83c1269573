// The math family of "qkefnc": ABS, MOD, SIGN, SIGNUM, SQRT, CEIL, FLOOR,
// FUZZ, INT, ROUND, TRUNC, DIGAMMA, TRIGAMMA, ERF, ERFC, EXP, GAMMA, LGAMMA,
// LOG, LOG2, LOG10, LOG1PX, LOGISTIC, the trigonometric and hyperbolic
// functions and their inverses ARCOSH, ARSINH, ARTANH.
//
// A missing argument gives the ordinary missing value with the missing
// status; an argument outside the function's domain gives the missing value
// with the invalid-argument status (the number of the argument for the
// functions of two arguments); a result beyond the largest double gives the
// missing value with the overflow status.  CEIL, FLOOR, INT and FUZZ treat a
// value within 1e-12 of an integer as that integer.
#include <cfloat>

#include <boost/math/special_functions/trigamma.hpp>

#include "boostpolicy.h"

#include "probutil.h"
#include "qkefnc_impl.h"

namespace {

using namespace qkefnc;

constexpr double kFuzz = 1e-12;
// ROUND's allowance below a half, relative to the quotient: 2^-51, two to
// four units in its last place.  A value written as a decimal half in units
// (1.005 in hundredths, 2.675, 0.145) reaches the quotient through three
// roundings (the value, the unit, the division), each within 2^-53 of it,
// so its quotient falls short of the half by less than 3 x 2^-53 of itself.
// It applies only to a quotient the division rounded: one that is exact (a
// unit of 1, a power of two, or a unit that divides the value) is what the
// value holds, and only a true half of it rounds away from zero.
constexpr double kHalfUlps = 0x1p-51;
// ... and at most an eighth of a unit, which it reaches at 2^48 units (about
// 2.8e14).  Below that the bound above decides at every magnitude: a fixed
// cap under the error of the roundings would round decimal halves toward
// zero (293988917999.855 in hundredths falls short of its half by 0.0039,
// one unit in the last place of its quotient).  From 2^49 the quotient holds
// eighths of a unit or coarser, and a whole number the roundings carried one
// unit in its last place up reads N + 1/4 at 2^50: an allowance of a quarter
// would take it for a half.  An eighth still takes a half that falls one
// unit in the last place short, up to 2^50.
constexpr double kHalfSlackMax = 0x1p-3;
// MOD's allowance, relative to the dividend: two units in its last place.
constexpr double kModSlack = 0x1p-51;
// Largest argument of exp: the bits 0x40862E42FEFA39EF.
constexpr double kExpMax = 709.782712893384;
// Largest |x| of cosh and sinh before the result overflows.
constexpr double kHypMax = 710.4758600739439;
// Largest argument of the gamma function with a finite result.
constexpr double kGammaMax = 171.61447887182298;

QKStatus done(double *r, double v) {
    if (std::isinf(v) || std::isnan(v)) return failnum(r, QKEFNC_RC_OVERFLOW);
    *r = v;
    return 0;
}

bool nonposint(double x) { return x <= 0 && x == std::floor(x); }

double nearint(double x) {
    const double r = std::nearbyint(x);
    return std::fabs(x - r) < kFuzz ? r : x;
}

// One-argument functions, plain calling form.
#define UNARY(NAME, ...)                                   \
    QKStatus NAME(double x, double *r) {                    \
        if (!r) return QKEFNC_RC_INVARG;                    \
        if (ismiss(x)) return failnum(r, QKEFNC_RC_MISSING); \
        __VA_ARGS__                                         \
    }

UNARY(f_abs, return done(r, std::fabs(x));)
UNARY(f_sign, return done(r, x > 0 ? 1.0 : x < 0 ? -1.0 : 0.0);)
UNARY(f_sqrt, if (x < 0) return failnum(r, QKEFNC_RC_INVARG); return done(r, std::sqrt(x));)
UNARY(f_ceil, { const double n = nearint(x); return done(r, n == x ? std::ceil(x) : n); })
UNARY(f_floor, { const double n = nearint(x); return done(r, n == x ? std::floor(x) : n); })
UNARY(f_fuzz, return done(r, nearint(x));)
UNARY(f_int, { const double n = nearint(x); return done(r, n == x ? std::trunc(x) : n); })
UNARY(f_erf, return done(r, std::erf(x));)
UNARY(f_erfc, return done(r, std::erfc(x));)
UNARY(f_exp, if (x >= kExpMax) return failnum(r, QKEFNC_RC_OVERFLOW); return done(r, std::exp(x));)
UNARY(f_gamma, if (nonposint(x)) return failnum(r, QKEFNC_RC_INVARG);
      if (x > kGammaMax) return failnum(r, QKEFNC_RC_OVERFLOW); return done(r, std::tgamma(x));)
UNARY(f_lgamma, if (x <= 0) return failnum(r, QKEFNC_RC_INVARG); return done(r, lgam(x));)
UNARY(f_log, if (x <= 0) return failnum(r, QKEFNC_RC_INVARG); return done(r, std::log(x));)
UNARY(f_log2, if (x <= 0) return failnum(r, QKEFNC_RC_INVARG); return done(r, std::log2(x));)
UNARY(f_log10, if (x <= 0) return failnum(r, QKEFNC_RC_INVARG); return done(r, std::log10(x));)
UNARY(f_arcos, if (std::fabs(x) > 1) return failnum(r, QKEFNC_RC_INVARG); return done(r, std::acos(x));)
UNARY(f_arsin, if (std::fabs(x) > 1) return failnum(r, QKEFNC_RC_INVARG); return done(r, std::asin(x));)
UNARY(f_atan, return done(r, std::atan(x));)
UNARY(f_cos, if (std::isinf(x)) return failnum(r, QKEFNC_RC_INVARG); return done(r, std::cos(x));)
UNARY(f_sin, if (std::isinf(x)) return failnum(r, QKEFNC_RC_INVARG); return done(r, std::sin(x));)
UNARY(f_tan, if (std::isinf(x)) return failnum(r, QKEFNC_RC_INVARG); return done(r, std::tan(x));)
UNARY(f_cosh, if (std::fabs(x) > kHypMax) return failnum(r, QKEFNC_RC_OVERFLOW); return done(r, std::cosh(x));)
UNARY(f_sinh, if (std::fabs(x) > kHypMax) return failnum(r, QKEFNC_RC_OVERFLOW); return done(r, std::sinh(x));)
UNARY(f_tanh, return done(r, std::tanh(x));)
UNARY(f_arcosh, if (x < 1) return failnum(r, QKEFNC_RC_INVARG); return done(r, std::acosh(x));)
UNARY(f_arsinh, return done(r, std::asinh(x));)
UNARY(f_artanh, if (std::fabs(x) >= 1) return failnum(r, QKEFNC_RC_INVARG); return done(r, std::atanh(x));)
// LOG1PX(x) = log(1 + x), exact for small x.
UNARY(f_log1px, if (x <= -1) return failnum(r, QKEFNC_RC_INVARG); return done(r, std::log1p(x));)
// LOGISTIC(x) = 1 / (1 + exp(-x)), formed so that neither side overflows.
UNARY(f_logistic, {
    if (x >= 0) return done(r, 1 / (1 + std::exp(-x)));
    const double e = std::exp(x);
    return done(r, e / (1 + e));
})
// TRIGAMMA(x): the derivative of DIGAMMA; poles at 0, -1, -2, ...
UNARY(f_trigamma, if (nonposint(x)) return failnum(r, QKEFNC_RC_INVARG);
      return done(r, boost::math::trigamma(x, BoostPolicy()));)

// Digamma: recurrence up to 10, then the asymptotic series; reflection for
// negative arguments.
double digamma(double x) {
    if (x < 0) return digamma(1 - x) - M_PI / std::tan(M_PI * x);
    double acc = 0;
    while (x < 10) {
        acc -= 1 / x;
        x += 1;
    }
    const double f = 1 / (x * x);
    const double series =
        f * (-1.0 / 12 + f * (1.0 / 120 + f * (-1.0 / 252 + f * (1.0 / 240 + f * (-1.0 / 132 + f * (691.0 / 32760 - f / 12))))));
    return acc + std::log(x) - 0.5 / x + series;
}
UNARY(f_digamma, if (nonposint(x)) return failnum(r, QKEFNC_RC_INVARG); return done(r, digamma(x));)

#undef UNARY

// Two-argument functions, parameter-block form.
#define BINARY(NAME, ...)                                          \
    QKStatus NAME(void *pv, void *r_, void *) {                     \
        auto *r = static_cast<double *>(r_);                        \
        auto *p = static_cast<Par *>(pv);                           \
        if (!p || !r || argc(p) < 1) return failnum(r, QKEFNC_RC_INVARG); \
        const double x = num(p, 1);                                 \
        const bool has2 = argc(p) >= 2;                             \
        const double y = has2 ? num(p, 2) : missing();              \
        (void)has2;                                                 \
        __VA_ARGS__                                                 \
    }

BINARY(f_mod, if (ismiss(x) || ismiss(y)) return failnum(r, QKEFNC_RC_MISSING);
       if (y == 0) return failnum(r, QKEFNC_RC_ARG(2));
       double m = std::fmod(x, y);
       // fmod is exact; what may be off is the stored value of a decimal
       // fraction in the dividend or divisor, which moves the remainder by at
       // most about one unit in the last place of the dividend.  Unless both
       // are whole numbers (stored exactly), a remainder that close to 0 or
       // to the divisor is 0.
       const double slack = kModSlack * std::fabs(x);
       if ((std::fabs(m) < slack || std::fabs(std::fabs(m) - std::fabs(y)) < slack) &&
           !(std::trunc(x) == x && std::trunc(y) == y))
           m = 0;
       return done(r, m);)

// SIGNUM(x, y): |x| with the sign of y.
BINARY(f_signum, if (ismiss(x) || ismiss(y)) return failnum(r, QKEFNC_RC_MISSING);
       return done(r, y < 0 ? -std::fabs(x) : std::fabs(x));)

// ROUND(x [, unit]): x rounded to the nearest multiple of unit (1 when not
// given); halves go away from zero.  A unit of 0 leaves x unchanged.  A
// quotient the division rounded counts as a half when it falls short of
// one by no more than the error of the roundings that made it (kHalfUlps,
// kHalfSlackMax); an exact one only when it is a half.
BINARY(f_round, {
    const double unit = has2 ? y : 1.0;
    if (ismiss(x) || ismiss(unit)) return failnum(r, QKEFNC_RC_MISSING);
    if (unit < 0) return failnum(r, QKEFNC_RC_ARG(2));
    if (unit == 0) return done(r, x);
    const double q = x / unit;
    double n = std::trunc(q);
    const double frac = std::fabs(q - n);
    if (frac >= 0.5 - std::min(kHalfUlps * std::fabs(q), kHalfSlackMax) && (frac >= 0.5 || std::fma(-q, unit, x) != 0))
        n += q < 0 ? -1 : 1;
    // A unit that is the reciprocal of an integer (0.1, 0.01 ...) divides
    // exactly, which keeps 1.15 rounded to tenths at 1.2 and not 1.2000000000000002.
    const double inv = 1 / unit;
    const double k = std::nearbyint(inv);
    if (k >= 1 && std::fabs(inv - k) < kFuzz * k) return done(r, n / k);
    return done(r, n * unit);
})

// TRUNC(x, length): x as stored in length bytes (3-8): the low 8 - length
// bytes of the double are cleared.
BINARY(f_trunc, {
    if (ismiss(x)) return failnum(r, QKEFNC_RC_MISSING);
    if (ismiss(y)) return failnum(r, QKEFNC_RC_MISSING);
    const double len = std::trunc(y);
    if (len < 3 || len > 8) return failnum(r, QKEFNC_RC_ARG(2));
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const int drop = 8 - static_cast<int>(len);
    if (drop > 0) bits &= ~((uint64_t{1} << (8 * drop)) - 1);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return done(r, v);
})

#undef BINARY

#define PLAIN1(N, F) {N, QKEFNC_F_PLAIN, 1, 1, kNum1, 1, plainEntry<F>()}
#define BLOCK(N, F, MIN, MAX) {N, 0, MIN, MAX, kNum2, 2, blockEntry<F>()}

const FnRow kRows[] = {
    PLAIN1("ABS", f_abs),         BLOCK("MOD", f_mod, 2, 2),     PLAIN1("SIGN", f_sign),
    BLOCK("SIGNUM", f_signum, 2, 2), PLAIN1("SQRT", f_sqrt),     PLAIN1("CEIL", f_ceil),
    PLAIN1("FLOOR", f_floor),     PLAIN1("FUZZ", f_fuzz),        PLAIN1("INT", f_int),
    BLOCK("ROUND", f_round, 1, 2), BLOCK("TRUNC", f_trunc, 2, 2), PLAIN1("DIGAMMA", f_digamma),
    PLAIN1("ERF", f_erf),         PLAIN1("ERFC", f_erfc),        PLAIN1("EXP", f_exp),
    PLAIN1("GAMMA", f_gamma),     PLAIN1("LGAMMA", f_lgamma),    PLAIN1("LOG", f_log),
    PLAIN1("LOG2", f_log2),       PLAIN1("LOG10", f_log10),      PLAIN1("ARCOS", f_arcos),
    PLAIN1("ARSIN", f_arsin),     PLAIN1("ATAN", f_atan),        PLAIN1("COS", f_cos),
    PLAIN1("COSH", f_cosh),       PLAIN1("SIN", f_sin),          PLAIN1("SINH", f_sinh),
    PLAIN1("TAN", f_tan),         PLAIN1("TANH", f_tanh),        PLAIN1("ARCOSH", f_arcosh),
    PLAIN1("ARSINH", f_arsinh),   PLAIN1("ARTANH", f_artanh),    PLAIN1("LOG1PX", f_log1px),
    PLAIN1("LOGISTIC", f_logistic), PLAIN1("TRIGAMMA", f_trigamma),
};

#undef PLAIN1
#undef BLOCK

}  // namespace

std::span<const qkefnc::FnRow> qkefnc::mathRows() { return kRows; }
