#!/usr/bin/python3
"""Writes reference.qk: every probability function of the function library
at chosen points, checked against values computed here with scipy.stats and
scipy.special (scipy 1.10) and, for the logarithms in far tails, mpmath.
Each case prints a line only when its relative error is above its bound, so
the expected log is the final line alone."""
import math
import mpmath as mp
from scipy import special as sp, stats as st

mp.mp.dps = 40
cases = []  # (call text, value, relative bound)


def c(call, value, tol=1e-12):
    cases.append((call, float(value), tol))


# Probability family.
c("poisson(2.5, 3)", st.poisson.cdf(3, 2.5))
c("poisson(2.5, 3.9)", st.poisson.cdf(3, 2.5))
c("poisson(40, 20)", st.poisson.cdf(20, 40))
c("probbeta(0.3, 2, 5)", st.beta.cdf(0.3, 2, 5))
c("probbeta(0.999, 0.5, 30)", st.beta.cdf(0.999, 0.5, 30))
c("probbnml(0.3, 10, 2)", st.binom.cdf(2, 10, 0.3))
c("probbnml(0.01, 1000, 20)", st.binom.cdf(20, 1000, 0.01))
c("probchi(3.5, 4)", st.chi2.cdf(3.5, 4))
c("probchi(3.5, 4, 2)", st.ncx2.cdf(3.5, 4, 2), 1e-10)
c("probf(2.1, 3, 12)", st.f.cdf(2.1, 3, 12))
c("probf(2.1, 3, 12, 1.5)", st.ncf.cdf(2.1, 3, 12, 1.5), 1e-9)
c("probgam(2.5, 3)", sp.gammainc(3, 2.5))
c("probhypr(20, 7, 12, 4)", st.hypergeom.cdf(4, 20, 7, 12))
c("probhypr(1000, 300, 200, 50)", st.hypergeom.cdf(50, 1000, 300, 200), 1e-10)
# Extended hypergeometric with odds ratio 1.5: the weights summed here.
def ext_hyper(N, K, n, x, r):
    lo, hi = max(0, n + K - N), min(K, n)
    w = [mp.binomial(K, k) * mp.binomial(N - K, n - k) * mp.mpf(r) ** k for k in range(lo, hi + 1)]
    return sum(w[: x - lo + 1]) / sum(w)
c("probhypr(20, 7, 12, 4, 1.5)", ext_hyper(20, 7, 12, 4, 1.5))
c("probhypr(500, 200, 100, 30, 0.4)", ext_hyper(500, 200, 100, 30, 0.4), 1e-11)
# Far in the lower tail, below where the weights are cut.
c("probhypr(191, 134, 64, 13, 3.5580007016967583)", ext_hyper(191, 134, 64, 13, 3.5580007016967583))
c("probnegb(0.4, 3, 5)", st.nbinom.cdf(5, 3, 0.4))
c("probnorm(1.5)", st.norm.cdf(1.5))
c("probnorm(-9)", st.norm.cdf(-9))
c("probt(1.2, 7)", st.t.cdf(1.2, 7))
c("probt(1.2, 7, 0.5)", st.nct.cdf(1.2, 7, 0.5), 1e-10)
c("probt(-30, 3.5)", st.t.cdf(-30, 3.5))
c("betainv(0.2, 2, 5)", st.beta.ppf(0.2, 2, 5))
c("cinv(0.95, 3)", st.chi2.ppf(0.95, 3))
c("cinv(0.95, 3, 2)", st.ncx2.ppf(0.95, 3, 2), 1e-9)
c("finv(0.9, 4, 20)", st.f.ppf(0.9, 4, 20))
c("finv(0.9, 4, 20, 3)", st.ncf.ppf(0.9, 4, 20, 3), 1e-8)
c("gaminv(0.3, 2.5)", st.gamma.ppf(0.3, 2.5))
c("probit(0.975)", st.norm.ppf(0.975))
c("probit(1e-20)", st.norm.ppf(1e-20))
c("tinv(0.9, 5)", st.t.ppf(0.9, 5))
c("tinv(0.9, 5, 1)", st.nct.ppf(0.9, 5, 1), 1e-9)
# Special functions.
c("trigamma(2.5)", sp.polygamma(1, 2.5))
c("trigamma(-1.5)", sp.polygamma(1, -1.5))
c("logistic(-3)", sp.expit(-3))
c("logistic(800)", 1.0)
c("logistic(-40)", sp.expit(-40))
c("arcosh(2)", math.acosh(2))
c("arsinh(-3)", math.asinh(-3))
c("artanh(0.5)", math.atanh(0.5))
c("log1px(1e-10)", math.log1p(1e-10))

# The families by name: PDF, CDF, SDF, their logarithms and QUANTILE.
fam = {
    "NORMAL": [("0.5", st.norm(0, 1)), ("1.3, 0.5, 2", st.norm(0.5, 2))],
    "EXPONENTIAL": [("0.7", st.expon()), ("0.7, 2.5", st.expon(scale=2.5))],
    "GAMMA": [("2.2, 3", st.gamma(3)), ("2.2, 3, 0.5", st.gamma(3, scale=0.5))],
    "IGAUSS": [("0.8, 2", st.invgauss(1 / 2, scale=2))],
    "WALD": [("1.7, 0.6", st.invgauss(1 / 0.6, scale=0.6))],
    "PARETO": [("2.5, 3", st.pareto(3)), ("2.5, 3, 2", st.pareto(3, scale=2))],
    "WEIBULL": [("1.1, 1.5", st.weibull_min(1.5)), ("1.1, 1.5, 2", st.weibull_min(1.5, scale=2))],
    "LOGNORMAL": [("1.4", st.lognorm(1)), ("1.4, 0.2, 0.7", st.lognorm(0.7, scale=math.exp(0.2)))],
    "BETA": [("0.3, 2, 5", st.beta(2, 5)), ("1.5, 2, 5, 1, 3", st.beta(2, 5, loc=1, scale=2))],
    "T": [("0.8, 4", st.t(4)), ("0.8, 4, 0.7", st.nct(4, 0.7))],
}
keys = {"NORMAL": "NORM", "EXPONENTIAL": "EXPO", "GAMMA": "GAMM", "IGAUSS": "IGAU", "PARETO": "PARE",
        "WEIBULL": "WEIB", "LOGNORMAL": "LOGN"}
for name, rows in fam.items():
    for i, (args, d) in enumerate(rows):
        x = float(args.split(",")[0])
        rest = args[len(args.split(",")[0]):]
        # The second row of a family uses its four-letter key, in lower case.
        nm = keys.get(name, name).lower() if i == 1 else name
        tol = 1e-9 if name == "T" and i == 1 else 1e-12
        c(f"pdf('{nm}', {args})", d.pdf(x), tol)
        c(f"cdf('{nm}', {args})", d.cdf(x), tol)
        c(f"sdf('{nm}', {args})", d.sf(x), tol)
        c(f"logpdf('{nm}', {args})", d.logpdf(x), tol)
        c(f"logcdf('{nm}', {args})", d.logcdf(x), tol)
        c(f"logsdf('{nm}', {args})", d.logsf(x), tol)
        c(f"quantile('{nm}', 0.3{rest})", d.ppf(0.3), 1e-8 if name == "T" and i == 1 else 1e-11)
c("pdf('POISSON', 3, 2.5)", st.poisson.pmf(3, 2.5))
c("cdf('POISSON', 3.5, 2.5)", st.poisson.cdf(3, 2.5))
c("sdf('POISSON', 3, 2.5)", st.poisson.sf(3, 2.5))
c("logpdf('POISSON', 3, 2.5)", st.poisson.logpmf(3, 2.5))
c("quantile('POISSON', 0.5, 2.5)", st.poisson.ppf(0.5, 2.5))
c("quantile('POISSON', 0.7575761331330, 2.5)", st.poisson.ppf(0.7575761331330, 2.5))
c("pdf('BINOMIAL', 4, 0.3, 10)", st.binom.pmf(4, 10, 0.3))
c("cdf('BINOMIAL', 4, 0.3, 10)", st.binom.cdf(4, 10, 0.3))
c("sdf('BINOMIAL', 4, 0.3, 10)", st.binom.sf(4, 10, 0.3))
c("logpdf('BINOMIAL', 4, 0.3, 10)", st.binom.logpmf(4, 10, 0.3))
c("quantile('BINOMIAL', 0.9, 0.3, 10)", st.binom.ppf(0.9, 10, 0.3))
c("quantile('BINOMIAL', 1, 0.3, 10)", 10)


def mix(x, p, m, s, f):
    return sum(pi * f(x, mi, si) for pi, mi, si in zip(p, m, s))


p, m, s = (0.3, 0.7), (0, 1), (1, 2)
mixargs = "2, 0.3, 0.7, 0, 1, 1, 2"
c(f"pdf('NORMALMIX', 0.2, {mixargs})", mix(0.2, p, m, s, lambda x, a, b: st.norm.pdf(x, a, b)))
c(f"cdf('NORMALMIX', 0.2, {mixargs})", mix(0.2, p, m, s, lambda x, a, b: st.norm.cdf(x, a, b)))
c(f"sdf('NORMALMIX', 0.2, {mixargs})", mix(0.2, p, m, s, lambda x, a, b: st.norm.sf(x, a, b)))
c(f"logpdf('NORMALMIX', 0.2, {mixargs})", math.log(mix(0.2, p, m, s, lambda x, a, b: st.norm.pdf(x, a, b))))
c(f"quantile('NORMALMIX', 0.05, {mixargs})", 0)  # replaced below
mq = float(mp.findroot(lambda x: mix(x, p, m, s, lambda v, a, b: mp.ncdf(v, a, b)) - mp.mpf("0.05"), -2))
cases[-1] = (cases[-1][0], mq, 1e-11)

# scipy's central t quantile is off by about 1e-11: these two are solved
# here in 40 digits instead.
def t_quantile(p, n):
    n = mp.mpf(n)
    def cdf(x):
        b = mp.betainc(n / 2, mp.mpf(1) / 2, 0, n / (n + x * x), regularized=True)
        return 1 - b / 2 if x > 0 else b / 2
    return mp.findroot(lambda x: cdf(x) - mp.mpf(p), float(st.t.ppf(float(p), float(n))))
for i, (call, value, tol) in enumerate(cases):
    if call == "tinv(0.9, 5)":
        cases[i] = (call, float(t_quantile("0.9", 5)), tol)
    if call == "quantile('T', 0.3, 4)":
        cases[i] = (call, float(t_quantile("0.3", 4)), tol)

# Far tails, where the value itself is below the smallest double.
c("logcdf('NORMAL', -50)", mp.log(mp.ncdf(-50)))
c("logsdf('NORM', 45, 1, 1)", mp.log(mp.ncdf(-44)))
c("logpdf('NORMAL', 40)", -800 - 0.5 * math.log(2 * math.pi))
c("logsdf('EXPONENTIAL', 1000, 1)", -1000)
c("logpdf('GAMMA', 2000, 2)", math.log(2000) - 2000)
c("logcdf('LOGNORMAL', 1e-30, 0, 1)", mp.log(mp.ncdf(mp.log(mp.mpf("1e-30")))))
c(f"logcdf('NORMALMIX', -60, {mixargs})",
  mp.log(mp.mpf(0.3) * mp.ncdf(-60) + mp.mpf(0.7) * mp.ncdf(-60, 1, 2)))

# Logarithms of probabilities near 1, and inverse Gaussian quantiles of
# large and small shapes (scipy agrees with mpmath to 1e-12 here).
c("logcdf('NORMAL', 10)", mp.log(mp.ncdf(10)))
c("logsdf('GAMMA', 1e-3, 2)", mp.log(mp.gammainc(2, mp.mpf(1e-3), mp.inf, regularized=True)))
c("quantile('IGAUSS', 0.0437034513, 613.03512757)", st.invgauss.ppf(0.0437034513, 1 / 613.03512757, scale=613.03512757), 1e-10)
c("quantile('WALD', 0.9028020632367414, 0.016802892558762317)",
  st.invgauss.ppf(0.9028020632367414, 1 / 0.016802892558762317, scale=0.016802892558762317), 1e-10)

with open("reference.qk", "w") as f:
    f.write("/* Probability functions of the function library against reference values computed\n"
            " * outside with scipy 1.10 (scipy.stats, scipy.special) and mpmath; written by\n"
            " * make_reference.py beside this file.  A case prints only when its relative\n"
            " * error is above its bound. */\n")
    for call, value, tol in cases:
        f.write(f"v = {call}; if abs(v - {value!r}) > {tol!r} * max(abs({value!r}), 1e-300) then put 'off: {call.replace(chr(39), chr(34))} ' v= ;\n")
    f.write(f"put 'checked {len(cases)} cases';\n")
