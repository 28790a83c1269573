#!/usr/bin/python3
"""Writes rules_second.qk: every derivative rule of rules.qk through
--order 2, GETDER(y, x) and GETDER(y, x, x) at x = 0.7 against first and
second derivatives computed here to 40 digits with mpmath.  Closed-form
rules agree to 1e-9 relative; rules the system differences (DIGAMMA, PROBT:
first derivatives by forward differences, second derivatives by
differencing the differenced code, and the second derivatives of GAMMA and
LGAMMA, whose first derivatives call DIGAMMA) to 1e-3, with _delta_ set to
1e-4 as a program differencing twice must."""
import mpmath as mp

mp.mp.dps = 40
X = mp.mpf("0.7")


def probt(x, df):
    # Student t distribution function for x > 0.
    return 1 - mp.betainc(df / mp.mpf(2), mp.mpf(1) / 2, 0, df / (df + x * x), regularized=True) / 2


# (name, program expression, mpmath function, bound of the first and of the
# second derivative)
rules = [
    ("assign", "x", lambda x: x),
    ("neg", "-x", lambda x: -x),
    ("plus", "x + 2*x", lambda x: 3 * x),
    ("minus", "3 - x*x", lambda x: 3 - x * x),
    ("times", "x * exp(x)", lambda x: x * mp.exp(x)),
    ("divide", "(1 + x) / (2 + x*x)", lambda x: (1 + x) / (2 + x * x)),
    ("pow_const", "x ** 3", lambda x: x ** 3),
    ("pow_var", "2 ** x", lambda x: mp.mpf(2) ** x),
    ("pow_both", "x ** x", lambda x: x ** x),
    ("sqrt", "sqrt(x + 1)", lambda x: mp.sqrt(x + 1)),
    ("exp", "exp(2*x)", lambda x: mp.exp(2 * x)),
    ("log", "log(x + 2)", lambda x: mp.log(x + 2)),
    ("log2", "log2(x + 2)", lambda x: mp.log(x + 2, 2)),
    ("log10", "log10(x + 2)", lambda x: mp.log10(x + 2)),
    ("erf", "erf(x)", mp.erf),
    ("erfc", "erfc(x)", mp.erfc),
    ("gamma", "gamma(x + 1)", lambda x: mp.gamma(x + 1), 1e-9, 1e-3),
    ("lgamma", "lgamma(x + 1)", lambda x: mp.loggamma(x + 1), 1e-9, 1e-3),
    ("arcos", "arcos(x / 2)", lambda x: mp.acos(x / 2)),
    ("arsin", "arsin(x / 2)", lambda x: mp.asin(x / 2)),
    ("atan", "atan(x)", mp.atan),
    ("cos", "cos(x)", mp.cos),
    ("cosh", "cosh(x)", mp.cosh),
    ("sin", "sin(x)", mp.sin),
    ("sinh", "sinh(x)", mp.sinh),
    ("tan", "tan(x)", mp.tan),
    ("tanh", "tanh(x)", mp.tanh),
    ("abs_neg", "abs(3 - x)", lambda x: abs(3 - x)),
    ("abs_pos", "abs(x - 3)", lambda x: abs(x - 3)),
    ("signum_a", "signum(x - 3, x + 1)", lambda x: abs(x - 3) * mp.sign(x + 1)),
    ("signum_b", "signum(2*x, 0.5 - x)", lambda x: abs(2 * x) * mp.sign(mp.mpf("0.5") - x)),
    ("max", "max(x, 0.5, x*x)", lambda x: max(x, mp.mpf("0.5"), x * x)),
    ("min", "min(x, 2, x*x)", lambda x: min(x, 2, x * x)),
    ("sum", "sum(1, x, x*x)", lambda x: 1 + x + x * x),
    ("mean", "mean(x, 3*x)", lambda x: (x + 3 * x) / 2),
    ("probnorm", "probnorm(x)", mp.ncdf),
    ("probit", "probit(x / 2)", lambda x: mp.sqrt(2) * mp.erfinv(2 * (x / 2) - 1)),
    ("arcosh", "arcosh(x + 1.5)", lambda x: mp.acosh(x + mp.mpf("1.5"))),
    ("arsinh", "arsinh(x)", mp.asinh),
    ("artanh", "artanh(x / 2)", lambda x: mp.atanh(x / 2)),
    ("log1px", "log1px(x)", lambda x: mp.log(1 + x)),
    ("logistic", "logistic(x)", lambda x: 1 / (1 + mp.exp(-x))),
    ("digamma", "digamma(x + 1)", lambda x: mp.digamma(x + 1), 1e-3, 1e-3),
    ("probt", "probt(x, 5)", lambda x: probt(x, 5), 1e-3, 1e-3),
    ("mod_zero", "mod(7, 3) * x", lambda x: (7 % 3) * x),
]


def lit(v):
    return mp.nstr(v, 17, min_fixed=-5, max_fixed=5) if v != 0 else "0"


names = ["y_" + r[0] for r in rules]
out = []
out.append('/* qk: run --order 2 --derivatives "%s / x" */' % " ".join(names))
out.append("/* Written by make_rules_second.py: first and second derivatives of every")
out.append("   rule at x = 0.7 against 40-digit derivatives (mpmath); ok = 1 when both")
out.append("   agree to the bound given (1e-9 relative to the larger of 1 and the")
out.append("   value for closed forms, 1e-3 where DIGAMMA and PROBT are differenced:")
out.append("   a note each time a set first differences them). */")
out.append("_delta_ = 1e-4;")
out.append("x = 0.7;")
for r in rules:
    out.append("y_%s = %s;" % (r[0], r[1]))
for r in rules:
    name, expr, f = r[0], r[1], r[2]
    b1, b2 = (r[3], r[4]) if len(r) > 3 else (1e-9, 1e-9)
    d1 = mp.diff(f, X, 1)
    d2 = mp.diff(f, X, 2)
    out.append("d = getder(y_%s, x); dd = getder(y_%s, x, x);" % (name, name))
    out.append("ok = n(d, dd) = 2 and abs(d - %s) <= %g * max(1, abs(%s)) and abs(dd - %s) <= %g * max(1, abs(%s));"
               % (lit(d1), b1, lit(d1), lit(d2), b2, lit(d2)))
    out.append("put '%s ' ok;" % name)
open("rules_second.qk", "w").write("\n".join(out) + "\n")
