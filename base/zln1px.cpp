// Logarithm and exponential forms that keep full precision near 0:
// log(1 + x), log(e^a + e^b) and exp(x) - 1.
#include <cmath>

#include "base/zscalar.h"

extern "C" double zln1px(double x) {
    if (std::fabs(x) > 0.03125) return std::log(x + 1);
    const double u = x / (1 + 0.5 * x);
    const double w = u * u;
    return u + u * w * (-0.0023812878804825234 * w + 0.08333333333333427) / (1 - 0.178575454351365 * w);
}

extern "C" double zlnSumOfExp(double a, double b) {
    if (a > b) return a + zln1px(std::exp(b - a));
    if (a == b) return a + 0.6931471805599453;
    // b larger, or either operand a NaN (the result is then a NaN).
    return b + zln1px(std::exp(a - b));
}

extern "C" double zexpm1(double x) {
    if (std::fabs(x) > 0.01) return std::exp(x) - 1;
    return x * (1 + x / 2 * (1 + x / 3 * (1 + x / 4 * (1 + x / 5 * (1 + x / 6)))));
}
