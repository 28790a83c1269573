// The normal distribution function with its far lower tail, and the
// (extended) hypergeometric distribution function, for the probability
// functions of "qkefnc".
#include "probutil.h"

#include <boost/math/distributions/hypergeometric.hpp>
#include <boost/math/distributions/normal.hpp>

#include "boostpolicy.h"

namespace qkefnc {

namespace bm = boost::math;

double normcdf(double z) { return bm::cdf(bm::normal_distribution<double, BoostPolicy>(), z); }

double lognormcdf(double z) {
    const double p = normcdf(z);
    if (p > 1e-300) return std::log(p);
    // Here z < -37: the asymptotic series of the Mills ratio, whose next
    // term is below 1e-12 of the sum.
    const double w = 1 / (z * z);
    const double s = w * (-1 + w * (3 + w * (-15 + w * (105 + w * -945))));
    return lognormpdf(z) - std::log(-z) + std::log1p(s);
}

double hypergeometric_cdf(double total, double marked, double drawn, double x, double odds) {
    if (total >= 4294967296.0) return NAN;
    const double lo = std::max(0.0, drawn + marked - total), hi = std::min(marked, drawn);
    x = std::floor(x);
    if (x < lo) return 0;
    if (x >= hi) return 1;
    if (odds == 1) {
        const bm::hypergeometric_distribution<double, BoostPolicy> d(
            static_cast<unsigned>(marked), static_cast<unsigned>(drawn), static_cast<unsigned>(total));
        return bm::cdf(d, static_cast<unsigned>(x));
    }
    // Weights w(k) = C(K, k) C(N - K, n - k) odds^k, taken relative to the
    // largest, from the mode outwards until they no longer count.
    auto ratio = [&](double k) {  // w(k + 1) / w(k)
        return (marked - k) * (drawn - k) * odds / ((k + 1) * (total - marked - drawn + k + 1));
    };
    double a = lo, b = hi;  // the mode: the last k whose weight is not below its predecessor's
    while (a < b) {
        const double mid = std::floor((a + b + 1) / 2);
        if (ratio(mid - 1) >= 1) a = mid;
        else b = mid - 1;
    }
    const double mode = a;
    // The sum of all weights relative to the mode's; the tails are cut
    // where they no longer count.
    constexpr double kNegligible = 1e-18;
    double all = 1, below = mode <= x ? 1 : 0;  // below: the weights up to x
    double t = 1;
    for (double k = mode; k > lo; k--) {
        t /= ratio(k - 1);
        all += t;
        if (k - 1 <= x) below += t;
        if (t < kNegligible * all) break;
    }
    t = 1;
    for (double k = mode; k < hi; k++) {
        t *= ratio(k);
        all += t;
        if (k + 1 <= x) below += t;
        if (t < kNegligible * all) break;
    }
    if (x >= mode) return below / all;
    // Below the mode the cut would lose a small result's digits: the weights
    // up to x are summed relative to w(x), which is tied to the mode's
    // weight through the ratios between them (in logarithms, where it may
    // lie far below the smallest double).  Once that lies below e^-800 the
    // result is 0 whatever the sum (at most 2^32 weights).
    double logw = 0;
    for (double k = mode - 1; k >= x; k--) {
        logw -= std::log(ratio(k));
        if (logw < -800) return 0;
    }
    double sum = 1;
    t = 1;
    for (double k = x; k > lo; k--) {
        t /= ratio(k - 1);
        sum += t;
        if (t < kNegligible * sum) break;
    }
    return std::exp(logw) * sum / all;
}

}  // namespace qkefnc
