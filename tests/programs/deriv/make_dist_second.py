#!/usr/bin/python3
"""Writes dist_second.qk: the distribution functions of the derivative
table (PDF, CDF, SDF, LOGPDF, LOGCDF, LOGSDF and QUANTILE of the families,
PROBNORM and PROBIT) through --order 2.  Each row moves one argument of one
call by t; the program checks GETDER(y, t) and GETDER(y, t, t) against the
first and second derivatives stored here and against the central
differences it computes itself (h = 1e-4).

The stored derivatives are those of the families written out with mpmath at
40 digits (mpmath.diff); before a row is written, its function is checked
against scipy.stats (scipy 1.10) at the point and 0.01 either side of it, to
1e-10 relative, so that the parameters mean here what they mean in scipy.
Run it again after changing a row: python3 make_dist_second.py.

Bounds, relative to the larger of 1 and the reference: closed-form rules
1e-9 (first) and 1e-7 (second) against the stored values, 1e-6 and 1e-5
against the differences; derivatives that are differenced with _delta_ =
1e-4 (the shape of a gamma distribution function, the degrees of freedom of
T and the POISSON mean; the second derivatives whose first derivative calls
DIGAMMA or the density of T) 1e-3 against both."""
import mpmath as mp
from scipy import stats as st

mp.mp.dps = 40
H = mp.mpf("1e-4")


def ncdf(x, m=0, s=1):
    return mp.ncdf(x, m, s)


def family(name, fn, args):
    """The mpmath function of the call fn(name, args...)."""
    a = args
    if name == "normal":
        pdf = lambda: mp.npdf(a[0], a[1], a[2])
        cdf = lambda: ncdf(a[0], a[1], a[2])
        sdf = lambda: 1 - ncdf(a[0], a[1], a[2])
        qnt = lambda: a[1] + a[2] * mp.sqrt(2) * mp.erfinv(2 * a[0] - 1)
    elif name == "exponential":
        pdf = lambda: mp.exp(-a[0] / a[1]) / a[1] if a[0] >= 0 else mp.mpf(0)
        cdf = lambda: 1 - mp.exp(-a[0] / a[1]) if a[0] >= 0 else mp.mpf(0)
        sdf = lambda: mp.exp(-a[0] / a[1]) if a[0] >= 0 else mp.mpf(1)
        qnt = None
    elif name == "gamma":
        pdf = lambda: a[0] ** (a[1] - 1) * mp.exp(-a[0] / a[2]) / (mp.gamma(a[1]) * a[2] ** a[1])
        cdf = lambda: mp.gammainc(a[1], 0, a[0] / a[2], regularized=True)
        sdf = lambda: mp.gammainc(a[1], a[0] / a[2], mp.inf, regularized=True)
        qnt = lambda: a[2] * mp.findroot(lambda z: mp.gammainc(a[1], 0, z, regularized=True) - a[0],
                                         st.gamma.ppf(float(a[0]), float(a[1])))
    elif name in ("igauss", "wald"):
        lam = a[1]
        x = a[0]
        pdf = lambda: mp.sqrt(lam / (2 * mp.pi * x ** 3)) * mp.exp(-lam * (x - 1) ** 2 / (2 * x))
        cdf = lambda: ncdf(mp.sqrt(lam / x) * (x - 1)) + mp.exp(2 * lam) * ncdf(-mp.sqrt(lam / x) * (x + 1))
        sdf = lambda: 1 - cdf()
        qnt = None
    elif name == "pareto":
        pdf = lambda: (a[1] / a[2]) * (a[2] / a[0]) ** (a[1] + 1)
        cdf = lambda: 1 - (a[2] / a[0]) ** a[1]
        sdf = lambda: (a[2] / a[0]) ** a[1]
        qnt = None
    elif name == "weibull":
        pdf = lambda: (a[1] / a[2]) * (a[0] / a[2]) ** (a[1] - 1) * mp.exp(-((a[0] / a[2]) ** a[1]))
        cdf = lambda: 1 - mp.exp(-((a[0] / a[2]) ** a[1]))
        sdf = lambda: mp.exp(-((a[0] / a[2]) ** a[1]))
        qnt = lambda: a[2] * (-mp.log(1 - a[0])) ** (1 / a[1])
    elif name == "lognormal":
        pdf = lambda: mp.npdf(mp.log(a[0]), a[1], a[2]) / a[0]
        cdf = lambda: ncdf(mp.log(a[0]), a[1], a[2])
        sdf = lambda: 1 - cdf()
        qnt = None
    elif name == "beta":
        lo, hi = (a[3], a[4]) if len(a) > 3 else (mp.mpf(0), mp.mpf(1))
        pdf = lambda: ((a[0] - lo) ** (a[1] - 1) * (hi - a[0]) ** (a[2] - 1)
                       / (mp.beta(a[1], a[2]) * (hi - lo) ** (a[1] + a[2] - 1)))
        cdf = lambda: mp.betainc(a[1], a[2], 0, (a[0] - lo) / (hi - lo), regularized=True)
        sdf = lambda: 1 - cdf()
        qnt = None
    elif name == "t":
        df = a[1]
        cdf = lambda: (1 - mp.betainc(df / 2, mp.mpf(1) / 2, 0, df / (df + a[0] ** 2), regularized=True) / 2
                       if a[0] >= 0 else
                       mp.betainc(df / 2, mp.mpf(1) / 2, 0, df / (df + a[0] ** 2), regularized=True) / 2)
        pdf = sdf = qnt = None
    elif name == "poisson":
        cdf = lambda: sum(mp.exp(-a[1]) * a[1] ** k / mp.factorial(k) for k in range(int(a[0]) + 1))
        pdf = sdf = qnt = None
    return {"pdf": pdf, "cdf": cdf, "sdf": sdf, "quantile": qnt,
            "logpdf": pdf and (lambda: mp.log(pdf())), "logcdf": cdf and (lambda: mp.log(cdf())),
            "logsdf": sdf and (lambda: mp.log(sdf()))}[fn]()


def scipy_value(name, fn, a):
    """The same call in scipy.stats (floats)."""
    if name == "normal":
        d = st.norm(a[1], a[2])
    elif name == "exponential":
        d = st.expon(scale=a[1])
    elif name == "gamma":
        d = st.gamma(a[1], scale=a[2])
    elif name in ("igauss", "wald"):
        d = st.invgauss(1 / a[1], scale=a[1])
    elif name == "pareto":
        d = st.pareto(a[1], scale=a[2])
    elif name == "weibull":
        d = st.weibull_min(a[1], scale=a[2])
    elif name == "lognormal":
        d = st.lognorm(a[2], scale=float(mp.exp(a[1])))
    elif name == "beta":
        lo, hi = (a[3], a[4]) if len(a) > 3 else (0, 1)
        d = st.beta(a[1], a[2], loc=lo, scale=hi - lo)
    elif name == "t":
        d = st.t(a[1])
    elif name == "poisson":
        return st.poisson.cdf(a[0], a[1])
    f = {"pdf": d.pdf, "cdf": d.cdf, "sdf": d.sf, "logpdf": d.logpdf, "logcdf": d.logcdf, "logsdf": d.logsf,
         "quantile": d.ppf}[fn]
    return f(a[0])


# (function, family, arguments, the argument moved by t, differenced)
ROWS = [
    ("pdf", "normal", "0.8 0.2 1.3", [0, 1, 2]), ("cdf", "normal", "0.8 0.2 1.3", [0, 1, 2]),
    ("sdf", "normal", "0.8 0.2 1.3", [0, 1, 2]), ("logpdf", "normal", "0.8 0.2 1.3", [0, 1, 2]),
    ("logcdf", "normal", "0.8 0.2 1.3", [0, 1, 2]), ("logsdf", "normal", "0.8 0.2 1.3", [0, 1, 2]),
    ("quantile", "normal", "0.3 0.2 1.3", [0, 1, 2]),
    ("pdf", "exponential", "0.8 1.3", [0, 1]), ("cdf", "exponential", "0.8 1.3", [0, 1]),
    ("logsdf", "exponential", "0.8 1.3", [0, 1]), ("pdf", "exponential", "-0.5 1.3", [0, 1]),
    ("pdf", "gamma", "0.8 2.5 1.3", [0, 1, 2]), ("cdf", "gamma", "0.8 2.5 1.3", [0, 1, 2]),
    ("sdf", "gamma", "0.8 2.5 1.3", [2]), ("quantile", "gamma", "0.4 2.5 1.3", [0, 2]),
    ("pdf", "igauss", "0.8 2.5", [0, 1]), ("cdf", "igauss", "0.8 2.5", [0, 1]),
    ("pdf", "wald", "0.8 2.5", [0, 1]), ("cdf", "wald", "0.8 2.5", [0, 1]),
    ("pdf", "pareto", "1.8 2.5 0.65", [0, 1, 2]), ("cdf", "pareto", "1.8 2.5 0.65", [0, 1, 2]),
    ("pdf", "weibull", "0.8 1.7 1.3", [0, 1, 2]), ("cdf", "weibull", "0.8 1.7 1.3", [0, 1, 2]),
    ("logpdf", "weibull", "0.8 1.7 1.3", [0, 1, 2]), ("quantile", "weibull", "0.3 1.7 1.3", [0, 1, 2]),
    ("pdf", "lognormal", "0.8 0.2 1.3", [0, 1, 2]), ("cdf", "lognormal", "0.8 0.2 1.3", [0, 1, 2]),
    ("pdf", "beta", "0.4 2.5 3.1 0.1 1.2", [0, 1, 2, 3, 4]), ("cdf", "beta", "0.4 2.5 3.1", [0]),
    ("cdf", "t", "0.8 5", [0, 1]), ("logcdf", "t", "0.8 5", [0]), ("cdf", "poisson", "3 2.5", [1]),
]
# Rows whose derivatives are differenced (by the notes the program
# writes): "first" where the rule itself is differenced, "second" where the
# first derivative is a closed form that calls the density of T (or DIGAMMA,
# whose derivative TRIGAMMA is a closed form since), whose own derivatives
# are differenced.
DIFFERENCED = {("cdf", "gamma", 1): "first", ("cdf", "t", 1): "first", ("cdf", "poisson", 1): "first",
               ("pdf", "gamma", 1): "second", ("pdf", "beta", 1): "second", ("pdf", "beta", 2): "second",
               ("cdf", "t", 0): "second", ("logcdf", "t", 0): "second"}

rows = []  # (name, call text with t, call text with an offset, mp function, differenced)
for fn, fam, text, moved in ROWS:
    args = text.split()
    for k in moved:
        def call(off, fn=fn, fam=fam, args=args, k=k):
            parts = [f"({a} + {off})" if i == k else a for i, a in enumerate(args)]
            return f"{fn}('{fam}', {', '.join(parts)})"

        def f(v, fn=fn, fam=fam, args=args, k=k):
            a = [mp.mpf(x) for x in args]
            a[k] = v
            return family(fam, fn, a)

        base = mp.mpf(args[k])
        for off in (0, -0.01, 0.01):
            a = [float(x) for x in args]
            a[k] += off
            ref = scipy_value(fam, fn, a)
            val = f(base + off)
            assert abs(val - ref) <= 1e-10 * max(1, abs(ref)), (fn, fam, args, k, off, val, ref)
        rows.append((f"{fn}_{fam}_{k + 1}", call, f, base, DIFFERENCED.get((fn, fam, k))))

# PROBNORM and PROBIT beside the families.
for name, expr, f, base, check in [
    ("probnorm", "probnorm({})", lambda v: ncdf(v), mp.mpf("0.8"), lambda v: st.norm.cdf(v)),
    ("probit", "probit({})", lambda v: mp.sqrt(2) * mp.erfinv(2 * v - 1), mp.mpf("0.3"), lambda v: st.norm.ppf(v)),
]:
    for off in (0, -0.01, 0.01):
        assert abs(f(base + off) - check(float(base) + off)) <= 1e-10
    rows.append((name, lambda off, expr=expr, base=base: expr.format(f"({mp.nstr(base, 3)} + {off})"), f, base, None))


def num(v):
    return mp.nstr(v, 17, min_fixed=-mp.inf, max_fixed=mp.inf) if v != 0 else "0"


ys = " ".join(f"y{i + 1}" for i in range(len(rows)))
out = [f'/* qk: run --order 2 --derivatives "{ys} / t" */',
       "/* Written by make_dist_second.py: first and second derivatives of the",
       "   distribution functions through --order 2, against 40-digit values",
       "   (mpmath, the functions checked against scipy.stats) and against the",
       "   central differences computed here with h = 1e-4.  ok = 1 when all four",
       "   agree to the row's bounds (see the script). */",
       "_delta_ = 1e-4;",
       "t = 0; h = 1e-4;"]
for i, (name, call, f, base, diff) in enumerate(rows):
    out.append(f"y{i + 1} = {call('t')};")
for i, (name, call, f, base, diff) in enumerate(rows):
    d1 = mp.diff(f, base, 1)
    d2 = mp.diff(f, base, 2)
    r1, c1 = ("1e-3", "1e-3") if diff == "first" else ("1e-9", "1e-6")
    r2, c2 = ("1e-3", "1e-3") if diff else ("1e-7", "1e-5")
    out.append(f"f0 = {call(0)}; fp = {call('h')}; fm = {call('-h')};")
    out.append(f"c1 = (fp - fm) / (2 * h); c2 = (fp - 2 * f0 + fm) / (h * h);")
    out.append(f"d1 = getder(y{i + 1}, t); d2 = getder(y{i + 1}, t, t); r1 = {num(d1)}; r2 = {num(d2)};")
    out.append(f"ok = n(d1, d2) = 2 and abs(d1 - r1) <= {r1} * max(1, abs(r1)) and "
               f"abs(d2 - r2) <= {r2} * max(1, abs(r2))")
    out.append(f"     and abs(d1 - c1) <= {c1} * max(1, abs(c1)) and abs(d2 - c2) <= {c2} * max(1, abs(c2));")
    out.append(f"put '{name} ' ok;")
open("dist_second.qk", "w").write("\n".join(out) + "\n")
