// The probability family of "qkefnc": distribution functions POISSON,
// PROBBETA, PROBBNML, PROBCHI, PROBF, PROBGAM, PROBHYPR, PROBNEGB, PROBNORM,
// PROBT and the quantile functions BETAINV, CINV, FINV, GAMINV, PROBIT,
// TINV, over Boost.Math.
//
// The count a discrete distribution function is taken at is an upper
// limit: it counts as its integer part, below the support the result is 0
// and above it 1.  Counts that are parameters (trials, population sizes)
// must be whole.  A missing argument gives the missing value with the
// missing status; a parameter outside its domain, or a probability outside
// the range a quantile function accepts, gives the missing value with the
// invalid-argument status of that argument.  A quantile that is infinite
// (the probability 1 of an unbounded distribution, 0 or 1 for PROBIT and
// TINV) is outside the domain too.
#include <boost/math/distributions/binomial.hpp>
#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/fisher_f.hpp>
#include <boost/math/distributions/hypergeometric.hpp>
#include <boost/math/distributions/negative_binomial.hpp>
#include <boost/math/distributions/non_central_chi_squared.hpp>
#include <boost/math/distributions/non_central_f.hpp>
#include <boost/math/distributions/non_central_t.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/poisson.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <boost/math/special_functions/beta.hpp>
#include <boost/math/special_functions/gamma.hpp>

#include "boostpolicy.h"
#include "qkefnc_impl.h"
#include "probutil.h"

namespace {

using namespace qkefnc;
namespace bm = boost::math;
using Pol = BoostPolicy;

// The arguments of a parameter-block call as numbers: false (status set,
// result missing) when one is missing or the count is wrong.
template <size_t N> bool getargs(const Par *p, double (&a)[N], long min, QKStatus *rc) {
    const long n = argc(p);
    if (n < min || n > static_cast<long>(N)) {
        *rc = QKEFNC_RC_INVARG;
        return false;
    }
    for (long i = 1; i <= static_cast<long>(N); i++) a[i - 1] = i <= n ? num(p, i) : 0.0;
    for (long i = 1; i <= n; i++)
        if (ismiss(a[i - 1])) {
            *rc = QKEFNC_RC_MISSING;
            return false;
        }
    return true;
}

QKStatus bad(double *r, int arg) { return failnum(r, QKEFNC_RC_ARG(arg)); }

// A computed probability or quantile: NaN or an infinity is outside the
// domain.
QKStatus put(double *r, double v) {
    if (!std::isfinite(v)) return failnum(r, QKEFNC_RC_INVARG);
    *r = v;
    return 0;
}

#define ENTRY(NAME, N, MIN, ...)                                   \
    QKStatus NAME(void *pv, void *r_, void *) {                     \
        auto *r = static_cast<double *>(r_);                        \
        auto *p = static_cast<Par *>(pv);                           \
        if (!p || !r) return failnum(r, QKEFNC_RC_INVARG);          \
        const FlagsKept kept;                                       \
        double a[N];                                                \
        QKStatus rc = 0;                                            \
        if (!getargs(p, a, MIN, &rc)) return failnum(r, rc);        \
        const long n = argc(p);                                     \
        (void)n;                                                    \
        __VA_ARGS__                                                 \
    }

// POISSON(m, n): P(X <= n) for a Poisson count of mean m.
ENTRY(f_poisson, 2, 2, {
    const double m = a[0], k = std::floor(a[1]);
    if (m < 0) return bad(r, 1);
    if (k < 0) return put(r, 0);
    if (m == 0) return put(r, 1);
    return put(r, bm::cdf(bm::poisson_distribution<double, Pol>(m), k));
})

// PROBBETA(x, a, b): the beta distribution function.
ENTRY(f_probbeta, 3, 3, {
    if (a[0] < 0 || a[0] > 1) return bad(r, 1);
    if (a[1] <= 0) return bad(r, 2);
    if (a[2] <= 0) return bad(r, 3);
    return put(r, bm::ibeta(a[1], a[2], a[0], Pol()));
})

// PROBBNML(p, n, m): P(X <= m) for a binomial count of n trials.
ENTRY(f_probbnml, 3, 3, {
    const double pr = a[0], trials = a[1], k = std::floor(a[2]);
    if (pr < 0 || pr > 1) return bad(r, 1);
    if (!wholetrials(trials)) return bad(r, 2);
    if (k < 0) return put(r, 0);
    if (k >= trials) return put(r, 1);
    return put(r, bm::cdf(bm::binomial_distribution<double, Pol>(trials, pr), k));
})

// PROBCHI(x, df [, nc]): the (noncentral) chi-square distribution function.
ENTRY(f_probchi, 3, 2, {
    const double x = a[0], df = a[1], nc = a[2];
    if (df <= 0) return bad(r, 2);
    if (nc < 0) return bad(r, 3);
    if (x <= 0) return put(r, 0);
    if (nc == 0) return put(r, bm::cdf(bm::chi_squared_distribution<double, Pol>(df), x));
    return put(r, bm::cdf(bm::non_central_chi_squared_distribution<double, Pol>(df, nc), x));
})

// PROBF(x, ndf, ddf [, nc]): the (noncentral) F distribution function.
ENTRY(f_probf, 4, 3, {
    const double x = a[0], d1 = a[1], d2 = a[2], nc = a[3];
    if (d1 <= 0) return bad(r, 2);
    if (d2 <= 0) return bad(r, 3);
    if (nc < 0) return bad(r, 4);
    if (x <= 0) return put(r, 0);
    if (nc == 0) return put(r, bm::cdf(bm::fisher_f_distribution<double, Pol>(d1, d2), x));
    return put(r, bm::cdf(bm::non_central_f_distribution<double, Pol>(d1, d2, nc), x));
})

// PROBGAM(x, a): the gamma distribution function of shape a, scale 1.
ENTRY(f_probgam, 2, 2, {
    if (a[1] <= 0) return bad(r, 2);
    if (a[0] <= 0) return put(r, 0);
    return put(r, bm::gamma_p(a[1], a[0], Pol()));
})

// PROBHYPR(N, K, n, x [, r]): P(X <= x) for the count X of marked items in
// a sample of n drawn without replacement from N items of which K are
// marked; with the odds ratio r the draws are weighted (the extended
// hypergeometric distribution).
ENTRY(f_probhypr, 5, 4, {
    const double total = a[0], marked = a[1], drawn = a[2], k = std::floor(a[3]);
    const double odds = n >= 5 ? a[4] : 1.0;
    if (!wholecount(total) || total < 1) return bad(r, 1);
    if (!wholecount(marked) || marked > total) return bad(r, 2);
    if (!wholecount(drawn) || drawn > total) return bad(r, 3);
    if (odds <= 0) return bad(r, 5);
    return put(r, hypergeometric_cdf(total, marked, drawn, k, odds));
})

// PROBNEGB(p, n, m): P(X <= m) for the number X of failures before the
// n-th success, each trial succeeding with probability p.
ENTRY(f_probnegb, 3, 3, {
    const double pr = a[0], succ = a[1], k = std::floor(a[2]);
    if (pr <= 0 || pr > 1) return bad(r, 1);
    if (succ <= 0) return bad(r, 2);
    if (k < 0) return put(r, 0);
    if (pr == 1) return put(r, 1);
    return put(r, bm::cdf(bm::negative_binomial_distribution<double, Pol>(succ, pr), k));
})

// PROBT(x, df [, nc]): the (noncentral) t distribution function.
ENTRY(f_probt, 3, 2, {
    const double x = a[0], df = a[1], nc = a[2];
    if (df <= 0) return bad(r, 2);
    if (nc == 0) return put(r, bm::cdf(bm::students_t_distribution<double, Pol>(df), x));
    return put(r, bm::cdf(bm::non_central_t_distribution<double, Pol>(df, nc), x));
})

// BETAINV(p, a, b): the beta quantile.
ENTRY(f_betainv, 3, 3, {
    if (a[0] < 0 || a[0] > 1) return bad(r, 1);
    if (a[1] <= 0) return bad(r, 2);
    if (a[2] <= 0) return bad(r, 3);
    return put(r, bm::ibeta_inv(a[1], a[2], a[0], Pol()));
})

// CINV(p, df [, nc]): the (noncentral) chi-square quantile.
ENTRY(f_cinv, 3, 2, {
    const double pr = a[0], df = a[1], nc = a[2];
    if (pr < 0 || pr >= 1) return bad(r, 1);
    if (df <= 0) return bad(r, 2);
    if (nc < 0) return bad(r, 3);
    if (pr == 0) return put(r, 0);
    if (nc == 0) return put(r, bm::quantile(bm::chi_squared_distribution<double, Pol>(df), pr));
    return put(r, bm::quantile(bm::non_central_chi_squared_distribution<double, Pol>(df, nc), pr));
})

// FINV(p, ndf, ddf [, nc]): the (noncentral) F quantile.
ENTRY(f_finv, 4, 3, {
    const double pr = a[0], d1 = a[1], d2 = a[2], nc = a[3];
    if (pr < 0 || pr >= 1) return bad(r, 1);
    if (d1 <= 0) return bad(r, 2);
    if (d2 <= 0) return bad(r, 3);
    if (nc < 0) return bad(r, 4);
    if (pr == 0) return put(r, 0);
    if (nc == 0) return put(r, bm::quantile(bm::fisher_f_distribution<double, Pol>(d1, d2), pr));
    return put(r, bm::quantile(bm::non_central_f_distribution<double, Pol>(d1, d2, nc), pr));
})

// GAMINV(p, a): the gamma quantile of shape a, scale 1.
ENTRY(f_gaminv, 2, 2, {
    if (a[0] < 0 || a[0] >= 1) return bad(r, 1);
    if (a[1] <= 0) return bad(r, 2);
    if (a[0] == 0) return put(r, 0);
    return put(r, bm::gamma_p_inv(a[1], a[0], Pol()));
})

// TINV(p, df [, nc]): the (noncentral) t quantile.
ENTRY(f_tinv, 3, 2, {
    const double pr = a[0], df = a[1], nc = a[2];
    if (pr <= 0 || pr >= 1) return bad(r, 1);
    if (df <= 0) return bad(r, 2);
    if (nc == 0) return put(r, bm::quantile(bm::students_t_distribution<double, Pol>(df), pr));
    return put(r, bm::quantile(bm::non_central_t_distribution<double, Pol>(df, nc), pr));
})

#undef ENTRY

// PROBNORM(x): the standard normal distribution function.
QKStatus f_probnorm(double x, double *r) {
    if (!r) return QKEFNC_RC_INVARG;
    if (ismiss(x)) return failnum(r, QKEFNC_RC_MISSING);
    return put(r, normcdf(x));
}

// PROBIT(p): the standard normal quantile, 0 < p < 1.
QKStatus f_probit(double pr, double *r) {
    if (!r) return QKEFNC_RC_INVARG;
    if (ismiss(pr)) return failnum(r, QKEFNC_RC_MISSING);
    if (pr <= 0 || pr >= 1) return failnum(r, QKEFNC_RC_INVARG);
    return put(r, bm::quantile(bm::normal_distribution<double, Pol>(), pr));
}

// The block form of an entry that takes its result as a double (Boost
// answers through the policy and never throws; the row's guard keeps an
// exception of memory from compiled code all the same).
template <auto F> QKStatus numblock(void *p, void *r, void *d) { return F(p, static_cast<double *>(r), d); }

#define BLOCK(N, F, MIN, MAX) {N, 0, MIN, MAX, kNum3, 3, blockEntry<numblock<F>>()}
#define PLAIN1(N, F) {N, QKEFNC_F_PLAIN, 1, 1, kNum1, 1, plainEntry<F>()}
const FnRow kRows[] = {
    BLOCK("POISSON", f_poisson, 2, 2),   BLOCK("PROBBETA", f_probbeta, 3, 3), BLOCK("PROBBNML", f_probbnml, 3, 3),
    BLOCK("PROBCHI", f_probchi, 2, 3),   BLOCK("PROBF", f_probf, 3, 4),       BLOCK("PROBGAM", f_probgam, 2, 2),
    BLOCK("PROBHYPR", f_probhypr, 4, 5), BLOCK("PROBNEGB", f_probnegb, 3, 3), PLAIN1("PROBNORM", f_probnorm),
    BLOCK("PROBT", f_probt, 2, 3),       BLOCK("BETAINV", f_betainv, 3, 3),   BLOCK("CINV", f_cinv, 2, 3),
    BLOCK("FINV", f_finv, 3, 4),         BLOCK("GAMINV", f_gaminv, 2, 2),     PLAIN1("PROBIT", f_probit),
    BLOCK("TINV", f_tinv, 2, 3),
};
#undef BLOCK
#undef PLAIN1

}  // namespace

std::span<const qkefnc::FnRow> qkefnc::probRows() { return kRows; }
