#!/usr/bin/python3
"""Writes mean_tinv.qk and .log.

MEAN of values whose sum overflows though their mean does not (it used to
report "too large" and give a missing value), against the mean of the
exact values (mpmath at 40 digits), to 1e-15 relative; VAR of values whose
spread is beyond the double range stays "too large".

TINV against the Student t quantile solved with mpmath at 50 digits (the
regularised incomplete beta function), the noncentral one against the
distribution function as the integral of the normal distribution function
over the chi-square density; the bound is 1e-14 relative.  Run it again
after changing a case: python3 make_mean_tinv.py."""
import os

import mpmath as mp

mp.mp.dps = 50
HERE = os.path.dirname(os.path.abspath(__file__))


def tcdf(x, df):
    t = df / (df + x * x)
    tail = mp.betainc(df / 2, mp.mpf(1) / 2, 0, t, regularized=True) / 2
    return 1 - tail if x > 0 else tail


def nctcdf(x, df, nc):
    dens = lambda u: u ** (df / 2 - 1) * mp.exp(-u / 2) / (2 ** (df / 2) * mp.gamma(df / 2))
    return mp.quad(lambda u: mp.ncdf(x * mp.sqrt(u / df) - nc) * dens(u), [0, df / 2, df, 2 * df, 4 * df, mp.inf])


def solve(F, p, guess):
    return mp.findroot(lambda x: F(x) - p, mp.mpf(guess))


MEANS = [["1e308", "1e308"], ["1e308", "1e308", "-1e308", "5"], ["-1.7e308", "-1.7e308", "-1.7e308"],
         ["1.5e308", "1.7e308", "1e-300"]]
TINV = [("0.975", "10", None, 2.2), ("0.999999", "2.5", None, 220), ("1e-10", "30.5", None, -9.3),
        ("0.6", "1e6", None, 0.25), ("0.3", "0.7", None, -0.8), ("0.9", "5", "1", 2.8), ("0.01", "3", "2", -0.4)]


def main():
    qk = ["/* MEAN of values whose sum overflows; TINV to 1e-14 against mpmath",
          "   (make_mean_tinv.py). */"]
    log = []
    for vals in MEANS:
        ref = sum(mp.mpf(float(v)) for v in vals) / len(vals)
        qk.append("m = mean(%s); ok = abs(m - %.17g) <= 1e-15 * %.17g;" % (", ".join(vals), ref, abs(ref)))
        qk.append("put 'mean of %d ' ok=;" % len(vals))
        log.append("mean of %d  ok=1" % len(vals))
    qk.append("s = std(1e308, 1e308); put s=;")
    log.append("s=0")
    for p, df, nc, guess in TINV:
        P, D = mp.mpf(float(p)), mp.mpf(float(df))
        if nc is None:
            ref = solve(lambda x: tcdf(x, D), P, guess)
            call = "tinv(%s, %s)" % (p, df)
        else:
            ref = solve(lambda x: nctcdf(x, D, mp.mpf(float(nc))), P, guess)
            call = "tinv(%s, %s, %s)" % (p, df, nc)
        qk.append("t = %s; ok = abs(t - %.17g) <= 1e-14 * %.17g;" % (call, ref, abs(ref)))
        qk.append("put '%-22s' ok=;" % call)
        log.append("%-22s ok=1" % call)
    with open(os.path.join(HERE, "mean_tinv.qk"), "w") as f:
        f.write("\n".join(qk) + "\n")
    with open(os.path.join(HERE, "mean_tinv.log"), "w") as f:
        f.write("\n".join(log) + "\n")


main()
