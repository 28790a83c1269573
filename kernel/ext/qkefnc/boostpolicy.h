/*
 * boostpolicy.h - the error policy under which the probability functions
 * of "qkefnc" call Boost.Math: no error throws (an exception must never
 * cross into compiled code); a domain or pole error answers NaN and an
 * overflow infinity, which the callers turn into the missing value with
 * their statuses.  The callers check every parameter before they call, so
 * these answers are a second line only.
 */
#ifndef QKEFNC_BOOSTPOLICY_H
#define QKEFNC_BOOSTPOLICY_H

#include <boost/math/policies/policy.hpp>

namespace qkefnc {

using BoostPolicy = boost::math::policies::policy<
    boost::math::policies::domain_error<boost::math::policies::ignore_error>,
    boost::math::policies::pole_error<boost::math::policies::ignore_error>,
    boost::math::policies::overflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::underflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::denorm_error<boost::math::policies::ignore_error>,
    boost::math::policies::evaluation_error<boost::math::policies::ignore_error>,
    boost::math::policies::rounding_error<boost::math::policies::ignore_error>,
    boost::math::policies::indeterminate_result_error<boost::math::policies::ignore_error>,
    // Discrete quantiles are searched by the callers themselves.
    boost::math::policies::discrete_quantile<boost::math::policies::real>>;

}  // namespace qkefnc

#endif /* QKEFNC_BOOSTPOLICY_H */
