// log(1 + x) without loss of precision for small x.
#include "base/zln1px.h"

#include <cmath>

extern "C" double zln1px(double x) {
    if (std::fabs(x) > 0.03125) return std::log(x + 1);
    const double u = x / (1 + 0.5 * x);
    const double w = u * u;
    return u + u * w * (-0.0023812878804825234 * w + 0.08333333333333427) / (1 - 0.178575454351365 * w);
}
