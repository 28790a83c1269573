// The distribution families of PDF, CDF, SDF, LOGPDF, LOGCDF, LOGSDF and
// QUANTILE in "qkefnc", over Boost.Math, with their names, parameters,
// defaults and domains:
//
//   NORMAL, NORM            mean (0), standard deviation (1) > 0
//   EXPONENTIAL, EXPO       scale (1) > 0
//   GAMMA, GAMM             shape > 0, scale (1) > 0
//   IGAUSS, IGAU, WALD      shape > 0 (mean 1)
//   PARETO, PARE            shape > 0, scale (1) > 0 (the lower end)
//   WEIBULL, WEIB           shape > 0, scale (1) > 0
//   LOGNORMAL, LOGN         log-mean (0), log-standard deviation (1) > 0
//   BETA                    shapes a > 0, b > 0, lower end (0) < upper end (1)
//   T                       degrees of freedom > 0, noncentrality (0)
//   POISSON                 mean >= 0
//   BINOMIAL                success probability 0..1, trials (whole)
//   NORMALMIX               n (whole >= 1), proportions p1..pn >= 0 summing
//                           to 1, means m1..mn, standard deviations s1..sn > 0
//
// Outside the support a density is 0 and a distribution function 0 or 1.
// The probability function of a discrete family is 0 away from whole
// counts; its distribution function counts the integer part.  A density
// that is infinite (a shape below 1 at the lower end) is infinite here
// too; the caller reports it.
#include <algorithm>
#include <cfloat>
#include <vector>

#include <boost/math/distributions/beta.hpp>
#include <boost/math/distributions/binomial.hpp>
#include <boost/math/distributions/gamma.hpp>
#include <boost/math/distributions/inverse_gaussian.hpp>
#include <boost/math/distributions/non_central_t.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/poisson.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <boost/math/special_functions/beta.hpp>
#include <boost/math/tools/roots.hpp>

#include "boostpolicy.h"
#include "distfamily.h"
#include "probutil.h"

namespace {

using namespace qkefnc;
namespace bm = boost::math;
using Pol = BoostPolicy;
using A = DistArgs;

constexpr double kInf = HUGE_VAL;

// Fills parameter i with its default when the call left it out.
void dflt(A &a, size_t i, double v) {
    if (a.given.size() <= i) a.v[i] = v;
}

// ---- normal ----
int normal_check(A &a) {
    dflt(a, 0, 0);
    dflt(a, 1, 1);
    return a.v[1] > 0 ? 0 : 2;
}
double zof(double x, const A &a) { return (x - a.v[0]) / a.v[1]; }
double normal_pdf(double x, const A &a) { return bm::pdf(bm::normal_distribution<double, Pol>(a.v[0], a.v[1]), x); }
double normal_cdf(double x, const A &a) { return normcdf(zof(x, a)); }
double normal_sdf(double x, const A &a) { return normcdf(-zof(x, a)); }
double normal_quantile(double p, const A &a) {
    if (p <= 0 || p >= 1) return NAN;
    return bm::quantile(bm::normal_distribution<double, Pol>(a.v[0], a.v[1]), p);
}
double normal_logpdf(double x, const A &a) { return lognormpdf(zof(x, a)) - std::log(a.v[1]); }
double normal_logcdf(double x, const A &a) { return lognormcdf(zof(x, a)); }
double normal_logsdf(double x, const A &a) { return lognormcdf(-zof(x, a)); }

// ---- exponential: (1/s) exp(-x/s) ----
int expo_check(A &a) {
    dflt(a, 0, 1);
    return a.v[0] > 0 ? 0 : 1;
}
double expo_pdf(double x, const A &a) { return x < 0 ? 0 : std::exp(-x / a.v[0]) / a.v[0]; }
double expo_cdf(double x, const A &a) { return x <= 0 ? 0 : -std::expm1(-x / a.v[0]); }
double expo_sdf(double x, const A &a) { return x <= 0 ? 1 : std::exp(-x / a.v[0]); }
double expo_quantile(double p, const A &a) { return p >= 1 ? NAN : -a.v[0] * std::log1p(-p); }
double expo_logpdf(double x, const A &a) { return x < 0 ? -kInf : -x / a.v[0] - std::log(a.v[0]); }
double expo_logsdf(double x, const A &a) { return x <= 0 ? 0 : -x / a.v[0]; }

// ---- gamma: shape a, scale s ----
int gamma_check(A &a) {
    dflt(a, 1, 1);
    if (!(a.v[0] > 0)) return 1;
    return a.v[1] > 0 ? 0 : 2;
}
bm::gamma_distribution<double, Pol> gammad(const A &a) { return {a.v[0], a.v[1]}; }
double gamma_pdf(double x, const A &a) {
    if (x < 0) return 0;
    if (x == 0) return a.v[0] < 1 ? kInf : a.v[0] == 1 ? 1 / a.v[1] : 0;
    return bm::pdf(gammad(a), x);
}
double gamma_cdf(double x, const A &a) { return x <= 0 ? 0 : bm::cdf(gammad(a), x); }
double gamma_sdf(double x, const A &a) { return x <= 0 ? 1 : bm::cdf(bm::complement(gammad(a), x)); }
double gamma_quantile(double p, const A &a) {
    if (p <= 0) return 0;
    return p >= 1 ? NAN : bm::quantile(gammad(a), p);
}
double gamma_logpdf(double x, const A &a) {
    if (x <= 0) return std::log(gamma_pdf(x, a));
    const double t = x / a.v[1];
    return (a.v[0] - 1) * std::log(t) - t - lgam(a.v[0]) - std::log(a.v[1]);
}

// ---- inverse Gaussian of mean 1 and shape l ----
int igauss_check(A &a) { return a.v[0] > 0 ? 0 : 1; }
double igauss_pdf(double x, const A &a) {
    if (x <= 0) return 0;
    return bm::pdf(bm::inverse_gaussian_distribution<double, Pol>(1, a.v[0]), x);
}
double igauss_logpdf(double x, const A &a) {
    if (x <= 0) return -kInf;
    const double l = a.v[0];
    return 0.5 * std::log(l / (2 * M_PI * x * x * x)) - l * (x - 1) * (x - 1) / (2 * x);
}
// The distribution function is P(u) + exp(2l) P(-v) with u = sqrt(l/x)(x - 1)
// and v = sqrt(l/x)(x + 1); the second term is formed in logarithms, where
// exp(2l) alone would overflow.
double igauss_second(double x, double l) { return std::exp(2 * l + lognormcdf(-std::sqrt(l / x) * (x + 1))); }
double igauss_cdf(double x, const A &a) {
    if (x <= 0) return 0;
    const double l = a.v[0];
    return std::min(1.0, normcdf(std::sqrt(l / x) * (x - 1)) + igauss_second(x, l));
}
double igauss_sdf(double x, const A &a) {
    if (x <= 0) return 1;
    const double l = a.v[0];
    return std::max(0.0, normcdf(-std::sqrt(l / x) * (x - 1)) - igauss_second(x, l));
}
// The quantile by bracketing on log x (Boost's own iteration stalls for
// large and small shapes): every finite quantile of a shape that is a
// double lies within exp(+-700).  Below the median the distribution
// function is matched, above it the survival function.
double igauss_quantile(double p, const A &a) {
    if (p <= 0) return 0;
    if (p >= 1) return NAN;
    auto f = [&](double t) { return p <= 0.5 ? igauss_cdf(std::exp(t), a) - p : (1 - p) - igauss_sdf(std::exp(t), a); };
    double lo = -700, hi = 700;
    const double flo = f(lo), fhi = f(hi);
    if (flo >= 0) return std::exp(lo);
    if (fhi <= 0) return std::exp(hi);
    boost::uintmax_t iters = 300;
    const auto r = bm::tools::toms748_solve(f, lo, hi, flo, fhi, bm::tools::eps_tolerance<double>(52), iters, Pol());
    return std::exp((r.first + r.second) / 2);
}

// ---- Pareto: (a/k)(k/x)^(a+1) for x >= k ----
int pareto_check(A &a) {
    dflt(a, 1, 1);
    if (!(a.v[0] > 0)) return 1;
    return a.v[1] > 0 ? 0 : 2;
}
double pareto_pdf(double x, const A &a) {
    if (x < a.v[1]) return 0;
    return a.v[0] / a.v[1] * std::pow(a.v[1] / x, a.v[0] + 1);
}
double pareto_cdf(double x, const A &a) { return x <= a.v[1] ? 0 : -std::expm1(a.v[0] * std::log(a.v[1] / x)); }
double pareto_sdf(double x, const A &a) { return x <= a.v[1] ? 1 : std::pow(a.v[1] / x, a.v[0]); }
double pareto_quantile(double p, const A &a) { return p >= 1 ? NAN : a.v[1] * std::exp(-std::log1p(-p) / a.v[0]); }
double pareto_logpdf(double x, const A &a) {
    if (x < a.v[1]) return -kInf;
    return std::log(a.v[0] / a.v[1]) + (a.v[0] + 1) * std::log(a.v[1] / x);
}
double pareto_logsdf(double x, const A &a) { return x <= a.v[1] ? 0 : a.v[0] * std::log(a.v[1] / x); }

// ---- Weibull: shape c, scale s ----
int weibull_check(A &a) {
    dflt(a, 1, 1);
    if (!(a.v[0] > 0)) return 1;
    return a.v[1] > 0 ? 0 : 2;
}
double weibull_pdf(double x, const A &a) {
    const double c = a.v[0], s = a.v[1];
    if (x < 0) return 0;
    if (x == 0) return c < 1 ? kInf : c == 1 ? 1 / s : 0;
    const double t = x / s;
    return c / s * std::pow(t, c - 1) * std::exp(-std::pow(t, c));
}
double weibull_cdf(double x, const A &a) { return x <= 0 ? 0 : -std::expm1(-std::pow(x / a.v[1], a.v[0])); }
double weibull_sdf(double x, const A &a) { return x <= 0 ? 1 : std::exp(-std::pow(x / a.v[1], a.v[0])); }
double weibull_quantile(double p, const A &a) {
    return p >= 1 ? NAN : a.v[1] * std::pow(-std::log1p(-p), 1 / a.v[0]);
}
double weibull_logpdf(double x, const A &a) {
    if (x <= 0) return std::log(weibull_pdf(x, a));
    const double c = a.v[0], s = a.v[1], t = x / s;
    return std::log(c / s) + (c - 1) * std::log(t) - std::pow(t, c);
}
double weibull_logsdf(double x, const A &a) { return x <= 0 ? 0 : -std::pow(x / a.v[1], a.v[0]); }

// ---- lognormal: log x normal with mean m and standard deviation s ----
double lzof(double x, const A &a) { return (std::log(x) - a.v[0]) / a.v[1]; }
double lognormal_pdf(double x, const A &a) {
    return x <= 0 ? 0 : std::exp(lognormpdf(lzof(x, a))) / (a.v[1] * x);
}
double lognormal_cdf(double x, const A &a) { return x <= 0 ? 0 : normcdf(lzof(x, a)); }
double lognormal_sdf(double x, const A &a) { return x <= 0 ? 1 : normcdf(-lzof(x, a)); }
double lognormal_quantile(double p, const A &a) {
    if (p <= 0) return 0;
    if (p >= 1) return NAN;
    return std::exp(a.v[0] + a.v[1] * bm::quantile(bm::normal_distribution<double, Pol>(), p));
}
double lognormal_logpdf(double x, const A &a) {
    return x <= 0 ? -kInf : lognormpdf(lzof(x, a)) - std::log(a.v[1] * x);
}
double lognormal_logcdf(double x, const A &a) { return x <= 0 ? -kInf : lognormcdf(lzof(x, a)); }
double lognormal_logsdf(double x, const A &a) { return x <= 0 ? 0 : lognormcdf(-lzof(x, a)); }

// ---- beta with shapes a, b on [l, r] ----
int beta_check(A &a) {
    dflt(a, 2, 0);
    dflt(a, 3, 1);
    if (!(a.v[0] > 0)) return 1;
    if (!(a.v[1] > 0)) return 2;
    return a.v[2] < a.v[3] ? 0 : 4;
}
bm::beta_distribution<double, Pol> betad(const A &a) { return {a.v[0], a.v[1]}; }
double bof(double x, const A &a) { return (x - a.v[2]) / (a.v[3] - a.v[2]); }
double beta_pdf(double x, const A &a) {
    const double y = bof(x, a);
    if (y < 0 || y > 1) return 0;
    // The ends, where a shape below 1 makes the density infinite.
    if ((y == 0 && a.v[0] < 1) || (y == 1 && a.v[1] < 1)) return kInf;
    return bm::pdf(betad(a), y) / (a.v[3] - a.v[2]);
}
double beta_cdf(double x, const A &a) {
    const double y = bof(x, a);
    return y <= 0 ? 0 : y >= 1 ? 1 : bm::ibeta(a.v[0], a.v[1], y, Pol());
}
double beta_sdf(double x, const A &a) {
    const double y = bof(x, a);
    return y <= 0 ? 1 : y >= 1 ? 0 : bm::ibetac(a.v[0], a.v[1], y, Pol());
}
double beta_quantile(double p, const A &a) { return a.v[2] + (a.v[3] - a.v[2]) * bm::ibeta_inv(a.v[0], a.v[1], p, Pol()); }
double beta_logpdf(double x, const A &a) {
    const double y = bof(x, a);
    if (y <= 0 || y >= 1) return std::log(beta_pdf(x, a));
    const double sa = a.v[0], sb = a.v[1];
    return (sa - 1) * std::log(y) + (sb - 1) * std::log1p(-y) - (lgam(sa) + lgam(sb) - lgam(sa + sb)) -
           std::log(a.v[3] - a.v[2]);
}

// ---- t with df degrees of freedom, noncentrality nc ----
int t_check(A &a) {
    dflt(a, 1, 0);
    return a.v[0] > 0 ? 0 : 1;
}
template <class F> double t_apply(const A &a, F f) {
    if (a.v[1] == 0) return f(bm::students_t_distribution<double, Pol>(a.v[0]));
    return f(bm::non_central_t_distribution<double, Pol>(a.v[0], a.v[1]));
}
double t_pdf(double x, const A &a) {
    return t_apply(a, [x](const auto &d) { return bm::pdf(d, x); });
}
double t_cdf(double x, const A &a) {
    return t_apply(a, [x](const auto &d) { return bm::cdf(d, x); });
}
double t_sdf(double x, const A &a) {
    return t_apply(a, [x](const auto &d) { return bm::cdf(bm::complement(d, x)); });
}
double t_quantile(double p, const A &a) {
    if (p <= 0 || p >= 1) return NAN;
    return t_apply(a, [p](const auto &d) { return bm::quantile(d, p); });
}
double t_logpdf(double x, const A &a) {
    if (a.v[1] != 0) return std::log(t_pdf(x, a));
    const double n = a.v[0];
    return lgam((n + 1) / 2) - lgam(n / 2) - 0.5 * std::log(n * M_PI) - (n + 1) / 2 * std::log1p(x * x / n);
}

// ---- discrete families: quantile as the least count whose distribution
// function reaches p ----
template <class Cdf> double discrete_quantile(double p, double start, double lo, double hi, Cdf cdf) {
    double k = std::clamp(std::floor(start), lo, hi);
    // The start is Boost's continuous quantile, a step or two off at most;
    // the bound keeps a wrong start from running long.
    for (int i = 0; i < 64 && k > lo && cdf(k - 1) >= p; i++) k--;
    for (int i = 0; i < 64 && k < hi && cdf(k) < p; i++) k++;
    return k;
}

int poisson_check(A &a) { return a.v[0] >= 0 ? 0 : 1; }
bool wholeval(double x) { return x >= 0 && x == std::floor(x); }
double poisson_pdf(double x, const A &a) {
    if (!wholeval(x)) return 0;
    if (a.v[0] == 0) return x == 0 ? 1 : 0;
    return bm::pdf(bm::poisson_distribution<double, Pol>(a.v[0]), x);
}
double poisson_cdf(double x, const A &a) {
    if (x < 0) return 0;
    if (a.v[0] == 0) return 1;
    return bm::cdf(bm::poisson_distribution<double, Pol>(a.v[0]), std::floor(x));
}
double poisson_sdf(double x, const A &a) {
    if (x < 0) return 1;
    if (a.v[0] == 0) return 0;
    return bm::cdf(bm::complement(bm::poisson_distribution<double, Pol>(a.v[0]), std::floor(x)));
}
double poisson_quantile(double p, const A &a) {
    if (a.v[0] == 0 || p <= 0) return 0;
    if (p >= 1) return NAN;
    const bm::poisson_distribution<double, Pol> d(a.v[0]);
    return discrete_quantile(p, bm::quantile(d, p), 0, kInf, [&](double k) { return bm::cdf(d, k); });
}
double poisson_logpdf(double x, const A &a) {
    if (!wholeval(x) || a.v[0] == 0) return std::log(poisson_pdf(x, a));
    return x * std::log(a.v[0]) - a.v[0] - lgam(x + 1);
}

int binomial_check(A &a) {
    if (!(a.v[0] >= 0 && a.v[0] <= 1)) return 1;
    return wholetrials(a.v[1]) ? 0 : 2;
}
bm::binomial_distribution<double, Pol> binomd(const A &a) { return {a.v[1], a.v[0]}; }
double binomial_pdf(double x, const A &a) {
    if (!wholeval(x) || x > a.v[1]) return 0;
    return bm::pdf(binomd(a), x);
}
double binomial_cdf(double x, const A &a) {
    if (x < 0) return 0;
    if (x >= a.v[1]) return 1;
    return bm::cdf(binomd(a), std::floor(x));
}
double binomial_sdf(double x, const A &a) {
    if (x < 0) return 1;
    if (x >= a.v[1]) return 0;
    return bm::cdf(bm::complement(binomd(a), std::floor(x)));
}
double binomial_quantile(double p, const A &a) {
    const double n = a.v[1];
    if (p <= 0 || a.v[0] == 0) return 0;
    if (a.v[0] == 1) return n;
    const auto d = binomd(a);
    const double start = p >= 1 ? n : bm::quantile(d, p);
    return discrete_quantile(p, start, 0, n, [&](double k) { return k >= n ? 1.0 : bm::cdf(d, k); });
}
double binomial_logpdf(double x, const A &a) {
    const double pr = a.v[0], n = a.v[1];
    if (!wholeval(x) || x > n || pr == 0 || pr == 1) return std::log(binomial_pdf(x, a));
    return lgam(n + 1) - lgam(x + 1) - lgam(n - x + 1) + x * std::log(pr) + (n - x) * std::log1p(-pr);
}

// ---- mixture of n normal components ----
// Parameters: n, p1..pn, m1..mn, s1..sn.
struct Mix {
    size_t n;
    const double *p, *m, *s;
};
Mix mixof(const A &a) {
    const size_t n = static_cast<size_t>(a.given[0]);
    return {n, a.given.data() + 1, a.given.data() + 1 + n, a.given.data() + 1 + 2 * n};
}
int mix_check(A &a) {
    const double n = a.given[0];
    if (!wholecount(n) || n < 1) return 1;
    if (static_cast<double>(a.given.size()) != 1 + 3 * n) return -1;
    const Mix x = mixof(a);
    double sum = 0;
    for (size_t i = 0; i < x.n; i++) {
        if (!(x.p[i] >= 0)) return static_cast<int>(2 + i);
        sum += x.p[i];
    }
    // The proportions sum to 1 up to rounding.
    if (std::fabs(sum - 1) > 1e-9) return static_cast<int>(1 + x.n);
    for (size_t i = 0; i < x.n; i++)
        if (!(x.s[i] > 0)) return static_cast<int>(2 + 2 * x.n + i);
    return 0;
}
template <class F> double mix_sum(const A &a, F f) {
    const Mix x = mixof(a);
    double t = 0;
    for (size_t i = 0; i < x.n; i++) t += x.p[i] * f((x.m[i]), x.s[i]);
    return t;
}
// The logarithm of sum p_i exp(g_i), kept finite where every exp(g_i) is
// below the smallest double.
template <class G> double mix_logsum(const A &a, G g) {
    const Mix x = mixof(a);
    std::vector<double> terms;
    double top = -kInf;
    for (size_t i = 0; i < x.n; i++) {
        if (x.p[i] == 0) continue;
        terms.push_back(std::log(x.p[i]) + g(x.m[i], x.s[i]));
        top = std::max(top, terms.back());
    }
    if (!std::isfinite(top)) return top;
    double t = 0;
    for (double v : terms) t += std::exp(v - top);
    return top + std::log(t);
}
double mix_pdf(double x, const A &a) {
    return mix_sum(a, [x](double m, double s) { return std::exp(lognormpdf((x - m) / s)) / s; });
}
double mix_cdf(double x, const A &a) {
    return std::min(1.0, mix_sum(a, [x](double m, double s) { return normcdf((x - m) / s); }));
}
double mix_sdf(double x, const A &a) {
    return std::min(1.0, mix_sum(a, [x](double m, double s) { return normcdf((m - x) / s); }));
}
double mix_logpdf(double x, const A &a) {
    return mix_logsum(a, [x](double m, double s) { return lognormpdf((x - m) / s) - std::log(s); });
}
double mix_logcdf(double x, const A &a) {
    return mix_logsum(a, [x](double m, double s) { return lognormcdf((x - m) / s); });
}
double mix_logsdf(double x, const A &a) {
    return mix_logsum(a, [x](double m, double s) { return lognormcdf((m - x) / s); });
}
// The quantile by bracketing: every component's quantile lies within 40
// standard deviations of its mean for any p that is a normal double, and
// the mixture's lies between the components' extremes.
double mix_quantile(double p, const A &a) {
    if (p <= 0 || p >= 1) return NAN;
    const Mix x = mixof(a);
    double lo = kInf, hi = -kInf;
    for (size_t i = 0; i < x.n; i++) {
        if (x.p[i] == 0) continue;
        lo = std::min(lo, x.m[i] - 40 * x.s[i]);
        hi = std::max(hi, x.m[i] + 40 * x.s[i]);
    }
    // Below the median the distribution function is matched, above it the
    // survival function, so that neither side loses digits to 1 - p.
    auto f = [&](double v) { return p <= 0.5 ? mix_cdf(v, a) - p : (1 - p) - mix_sdf(v, a); };
    double flo = f(lo), fhi = f(hi);
    if (flo >= 0) return lo;
    if (fhi <= 0) return hi;
    boost::uintmax_t iters = 200;
    const auto r = bm::tools::toms748_solve(f, lo, hi, flo, fhi, bm::tools::eps_tolerance<double>(52), iters, Pol());
    return (r.first + r.second) / 2;
}

const DistFamily kFamilies[] = {
    {{"NORMAL", "NORM", nullptr}, 0, 2, normal_check, normal_pdf, normal_cdf, normal_sdf, normal_quantile,
     normal_logpdf, normal_logcdf, normal_logsdf},
    {{"EXPONENTIAL", "EXPO", nullptr}, 0, 1, expo_check, expo_pdf, expo_cdf, expo_sdf, expo_quantile, expo_logpdf,
     nullptr, expo_logsdf},
    {{"GAMMA", "GAMM", nullptr}, 1, 2, gamma_check, gamma_pdf, gamma_cdf, gamma_sdf, gamma_quantile, gamma_logpdf,
     nullptr, nullptr},
    {{"IGAUSS", "IGAU", "WALD"}, 1, 1, igauss_check, igauss_pdf, igauss_cdf, igauss_sdf, igauss_quantile, igauss_logpdf,
     nullptr, nullptr},
    {{"PARETO", "PARE", nullptr}, 1, 2, pareto_check, pareto_pdf, pareto_cdf, pareto_sdf, pareto_quantile,
     pareto_logpdf, nullptr, pareto_logsdf},
    {{"WEIBULL", "WEIB", nullptr}, 1, 2, weibull_check, weibull_pdf, weibull_cdf, weibull_sdf, weibull_quantile,
     weibull_logpdf, nullptr, weibull_logsdf},
    {{"LOGNORMAL", "LOGN", nullptr}, 0, 2, normal_check, lognormal_pdf, lognormal_cdf, lognormal_sdf, lognormal_quantile,
     lognormal_logpdf, lognormal_logcdf, lognormal_logsdf},
    {{"BETA", nullptr, nullptr}, 2, 4, beta_check, beta_pdf, beta_cdf, beta_sdf, beta_quantile, beta_logpdf, nullptr,
     nullptr},
    {{"T", nullptr, nullptr}, 1, 2, t_check, t_pdf, t_cdf, t_sdf, t_quantile, t_logpdf, nullptr, nullptr},
    {{"POISSON", nullptr, nullptr}, 1, 1, poisson_check, poisson_pdf, poisson_cdf, poisson_sdf, poisson_quantile,
     poisson_logpdf, nullptr, nullptr},
    {{"BINOMIAL", nullptr, nullptr}, 2, 2, binomial_check, binomial_pdf, binomial_cdf, binomial_sdf,
     binomial_quantile, binomial_logpdf, nullptr, nullptr},
    {{"NORMALMIX", nullptr, nullptr}, 4, -1, mix_check, mix_pdf, mix_cdf, mix_sdf, mix_quantile, mix_logpdf,
     mix_logcdf, mix_logsdf},
};

}  // namespace

namespace qkefnc {

const DistFamily *findfamily(std::string_view name) {
    for (const DistFamily &f : kFamilies)
        for (const char *n : f.names)
            if (n && name == n) return &f;
    return nullptr;
}

}  // namespace qkefnc
