#!/usr/bin/python3
"""Writes invcdf_tails.qk/.log and limmoment_limits.qk/.log.

INVCDF: normal quantiles in both tails and below the median, against
sqrt(2) erfinv(2p - 1) from mpmath at 40 digits; the bound is the search's
own tolerance, 1e-8 relative in x (the tolerance used to be on p, which at
p = 0.999999 let 4.7547 pass for 4.7534).  Interpolation in x finds
negative quantiles; interpolation in log x cannot, and fails.

LIMMOMENT: E[min(X, L)^k] for a gamma distribution of shape 2 (the
integral of k x^(k-1) (1 - F(x)) over [0, L] by mpmath.quad, which equals
the closed form for L far beyond the mass: 2 for k = 1, 6 for k = 2), and
for a step distribution function (masses 0.3, 0.4, 0.3 at 1, 2 and 5:
sums of the masses times min(x, L)^k).  The bound is 2e-8 relative, twice
the default tolerance; the status is minus the evaluations on success.
Run it again after changing a case: python3 make_tails_moments.py."""
import os

import mpmath as mp

mp.mp.dps = 40
HERE = os.path.dirname(os.path.abspath(__file__))


def nq(p):
    return mp.sqrt(2) * mp.erfinv(2 * mp.mpf(p) - 1)


def invcdf():
    qk = ["/* INVCDF in the tails (make_tails_moments.py): within 1e-8 of the",
          "   normal quantile in x; with interpolation in x (option 3) below the",
          "   median too; with interpolation in log x no negative quantile. */",
          "function ncdf(x, m);",
          "  return(cdf('normal', x, m));",
          "endsub;",
          "array o[4] _temporary_;"]
    log = []
    cases = [("0.999999", "."), ("0.99999999", "."), ("0.975", "."), ("0.999999", "1"), ("1e-6", "1"),
             ("0.3", "1"), ("1e-12", "1")]
    for p, opt in cases:
        ref = nq(p)
        qk.append("o[3] = %s; q = invcdf('ncdf', o, %s, 0); s = o[4];" % (opt, p))
        qk.append("ok = abs(q - %.17g) <= 1e-8 * %.17g and s < 0;" % (ref, abs(ref)))
        label = "p=%s%s" % (p, " in x" if opt == "1" else "")
        qk.append("put '%-18s' ok=;" % label)
        log.append("%-18s ok=1" % label)
    qk.append("o[3] = .; q = invcdf('ncdf', o, 0.3, 0); s = o[4];")
    qk.append("put 'p=0.3 in log x    ' q= s=;")
    log.append("p=0.3 in log x     q=. s=1")
    return qk, log


def limmoment():
    qk = ["/* LIMMOMENT with limits far beyond the mass and with a step",
          "   distribution function (make_tails_moments.py): within 2e-8 relative",
          "   of mpmath; the status is minus the evaluations (success). */",
          "function g2(x, a);",
          "  return(cdf('gamma', x, a));",
          "endsub;",
          "function step(x, z);",
          "  if x < 1 then return(0);",
          "  if x < 2 then return(0.3);",
          "  if x < 5 then return(0.7);",
          "  return(1);",
          "endsub;",
          "array m[4] _temporary_;"]
    log = []

    def gamma_moment(k, L):
        S = lambda x: mp.gammainc(2, x, mp.inf, regularized=True)
        pts = [0] + [p for p in (1, 2, 5, 10, 20, 40, 80) if p < L] + [L]
        return mp.quad(lambda x: k * x ** (k - 1) * S(x), pts)

    def step_moment(k, L):
        return sum(w * min(x, L) ** k for w, x in ((0.3, 1), (0.4, 2), (0.3, 5)))

    cases = [("g2", 1, "1e5", 2, gamma_moment), ("g2", 2, "1e5", 2, gamma_moment),
             ("g2", 2, "3", 2, gamma_moment), ("g2", 3, "1e40", 2, gamma_moment),
             ("g2", 1, "0.001", 2, gamma_moment),
             ("step", 2, "100", 0, step_moment), ("step", 2, "3", 0, step_moment),
             ("step", 1, "1e6", 0, step_moment), ("step", 3, "1.5", 0, step_moment)]
    for f, k, L, par, ref in cases:
        r = ref(k, mp.mpf(L) if f == "g2" and float(L) < 1e30 else mp.mpf(L))
        qk.append("v = limmoment('%s', m, %d, %s, %d); s = m[4];" % (f, k, L, par))
        qk.append("ok = abs(v - %.17g) <= 2e-8 * %.17g and s < 0;" % (r, r))
        label = "%s k=%d L=%s" % (f, k, L)
        qk.append("put '%-18s' ok=;" % label)
        log.append("%-18s ok=1" % label)
    return qk, log


for name, make in (("invcdf_tails", invcdf), ("limmoment_limits", limmoment)):
    qk, log = make()
    with open(os.path.join(HERE, name + ".qk"), "w") as f:
        f.write("\n".join(qk) + "\n")
    with open(os.path.join(HERE, name + ".log"), "w") as f:
        f.write("\n".join(log) + "\n")
