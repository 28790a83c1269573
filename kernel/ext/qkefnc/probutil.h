/*
 * probutil.h - helpers the probability functions of "qkefnc" share: the
 * standard normal distribution function and its logarithm far into the
 * lower tail, the test for a whole count, and the (extended)
 * hypergeometric distribution function, and a thread-safe log gamma.
 */
#ifndef QKEFNC_PROBUTIL_H
#define QKEFNC_PROBUTIL_H

#include <cmath>
#include <math.h>

namespace qkefnc {

// A count parameter: a whole number from 0 to 2^53.
inline bool wholecount(double v) { return v >= 0 && v <= 9007199254740992.0 && v == std::floor(v); }
// A trial count of the binomial distribution: a whole number from 0 to
// 2^63, past the 2^53 of exact counting (every double from 2^53 up is a
// whole number, 1e17 among them): its functions take it as a real
// parameter.  The bound is the 64-bit count of the RAND stream's BINOMIAL;
// beyond it the incomplete beta function of the distribution runs for
// minutes (1e300 trials).
inline bool wholetrials(double v) { return v >= 0 && v <= 9223372036854775808.0 && v == std::floor(v); }

// The logarithm of the gamma function.  std::lgamma stores the sign of
// gamma(x) in the process-wide signgam, a write that races when worker
// threads call it at once; lgamma_r keeps the sign in the caller's int.
inline double lgam(double x) {
    int sign = 0;
    return ::lgamma_r(x, &sign);
}

// The standard normal distribution function.
double normcdf(double z);
// Its logarithm, also where the value itself is below the smallest double
// (z below about -37.5).
double lognormcdf(double z);
// The logarithm of the standard normal density.
inline double lognormpdf(double z) { return -0.5 * z * z - 0.91893853320467274178; }

// P(X <= x) for the count X of marked items among `drawn` items taken
// without replacement from `total` items of which `marked` are marked,
// each draw of a marked item weighted by the odds ratio (1: the ordinary
// hypergeometric distribution).  The counts are whole; total must be below
// 2^32.  NaN when it is not.
double hypergeometric_cdf(double total, double marked, double drawn, double x, double odds);

}  // namespace qkefnc

#endif /* QKEFNC_PROBUTIL_H */
