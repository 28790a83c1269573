/*
 * distfamily.h - the distribution families behind PDF, CDF, SDF, LOGPDF,
 * LOGCDF, LOGSDF and QUANTILE of "qkefnc": for each family the names it
 * answers to, its parameters and its functions.
 */
#ifndef QKEFNC_DISTFAMILY_H
#define QKEFNC_DISTFAMILY_H

#include <span>
#include <string_view>

namespace qkefnc {

// The parameters of one call: those given after the value, optional ones
// filled with their defaults by the family's check.
struct DistArgs {
    double v[4] = {0, 0, 0, 0};
    std::span<const double> given;  // as given (the mixture reads these)
};

struct DistFamily {
    const char *names[3];  // the full name and the keys it answers to (null ends)
    int minparams, maxparams;  // parameters after the value; maxparams < 0: no bound
    // Fills the defaults and checks the parameters: 0, the 1-based position
    // of the first parameter outside its domain, or -1 for a wrong count.
    int (*check)(DistArgs &a);
    double (*pdf)(double x, const DistArgs &a);
    double (*cdf)(double x, const DistArgs &a);
    double (*sdf)(double x, const DistArgs &a);
    // The quantile of a probability 0 <= p <= 1; NaN or an infinity when it
    // is not finite.
    double (*quantile)(double p, const DistArgs &a);
    // Logarithms where the value itself is below the smallest normal double
    // (null: the logarithm of the value).
    double (*logpdf)(double x, const DistArgs &a);
    double (*logcdf)(double x, const DistArgs &a);
    double (*logsdf)(double x, const DistArgs &a);
};

// The family a distribution name (upper case, no trailing blanks) names, or
// null.
const DistFamily *findfamily(std::string_view name);

}  // namespace qkefnc

#endif /* QKEFNC_DISTFAMILY_H */
