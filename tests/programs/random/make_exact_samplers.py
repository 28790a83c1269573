#!/usr/bin/python3
"""Writes exact_samplers.qk and .log: chi-square tests of the BINOMIAL and
POISSON variates where they used to be normal approximations (n > 300 with
n p and n (1 - p) above 5; a mean of 85 or more), at fixed seeds.

For each case the support is cut into about 20 bins of nearly equal
probability; the exact bin probabilities come from mpmath at 30 digits
(cumulative sums of the probabilities, each from the one before), and so does the
critical value: the 0.999 quantile of the chi-square distribution with one
degree of freedom fewer than the bins.  A normal approximation fails these
at the sample size used (Binomial(1000, 0.01) puts 0.0194 instead of
0.0101 at 3 or less; Poisson(100) has skewness 0 instead of 0.1).  Run it
again after changing a case: python3 make_exact_samplers.py."""
import os

import mpmath as mp

mp.mp.dps = 30
HERE = os.path.dirname(os.path.abspath(__file__))
DRAWS = 20000
BINS = 20


def cumulative(pmf0, ratio, hi):
    """F(0..hi) from the probability of 0 and the ratio P(k+1)/P(k)."""
    out, f, total = [], pmf0, mp.mpf(0)
    for k in range(hi + 1):
        total += f
        out.append(total)
        f *= ratio(k)
    return out


def binom_cdf(n, p):
    p = mp.mpf(p)
    q = 1 - p
    table = cumulative(q ** n, lambda k: (n - k) / mp.mpf(k + 1) * p / q, n)
    return lambda k: mp.mpf(0) if k < 0 else mp.mpf(1) if k >= n else table[k]


def poisson_cdf(lam, hi):
    lam = mp.mpf(lam)
    table = cumulative(mp.exp(-lam), lambda k: lam / (k + 1), hi)
    return lambda k: mp.mpf(0) if k < 0 else table[min(k, hi)]


def quantile(F, q, lo, hi):
    """Smallest integer k in [lo, hi] with F(k) >= q."""
    while lo < hi:
        mid = (lo + hi) // 2
        if F(mid) >= q:
            hi = mid
        else:
            lo = mid + 1
    return lo


def bins(F, lo, hi):
    cuts = []
    for j in range(1, BINS):
        c = quantile(F, mp.mpf(j) / BINS, lo, hi)
        if not cuts or c > cuts[-1]:
            cuts.append(c)
    probs, prev = [], mp.mpf(0)
    for c in cuts:
        probs.append(F(c) - prev)
        prev = F(c)
    probs.append(1 - prev)
    return cuts, probs


def critical(df):
    return mp.findroot(lambda x: mp.gammainc(mp.mpf(df) / 2, 0, x / 2, regularized=True) - mp.mpf("0.999"), df + 3)


CASES = [
    ("binomial", 1000, 0.01, 101),
    ("binomial", 5000, 0.3, 202),
    ("binomial", 400, 0.985, 303),
    ("binomial", 100000, 0.5, 404),
    ("binomial", 2000, 0.9, 505),
    ("poisson", 85, None, 606),
    ("poisson", 100, None, 707),
    ("poisson", 1e6, None, 808),
]


def main():
    qk = ["/* BINOMIAL and POISSON where they used to be normal approximations:",
          "   chi-square tests over about 20 bins of nearly equal probability,",
          "   %d draws each at a fixed seed, against exact bin probabilities and" % DRAWS,
          "   the 0.999 critical value (make_exact_samplers.py); the share of",
          "   Binomial(1000, 0.01) at 3 or less and the skewness of Poisson(100)",
          "   within four standard errors of 0.0101 and 0.1. */",
          "array c[%d] _temporary_;" % BINS,
          "array cut[%d] _temporary_;" % BINS,
          "array pr[%d] _temporary_;" % BINS]
    log = []
    for dist, a, b, seed in CASES:
        if dist == "binomial":
            F = binom_cdf(a, b)
            lo, hi = 0, a
            call = "rand('binomial', %s, %d)" % (b, a)
            label = "binomial(%d, %s)" % (a, b)
        else:
            lo, hi = 0, int(a + 20 * a ** 0.5 + 50)
            F = poisson_cdf(a, hi)
            call = "rand('poisson', %s)" % ("%g" % a)
            label = "poisson(%g)" % a
        cuts, probs = bins(F, lo, hi)
        nb = len(probs)
        crit = critical(nb - 1)
        qk.append("call streaminit('MTHYBRID', %d);" % seed)
        qk.append("do i = 1 to %d; c[i] = 0; end;" % nb)
        for i, cval in enumerate(cuts):
            qk.append("cut[%d] = %d; pr[%d] = %.17g;" % (i + 1, cval, i + 1, float(probs[i])))
        qk.append("pr[%d] = %.17g;" % (nb, float(probs[-1])))
        qk.append("low = 0; s1 = 0; s2 = 0; s3 = 0;")
        qk.append("do i = 1 to %d;" % DRAWS)
        qk.append("   x = %s;" % call)
        qk.append("   k = %d; do j = 1 to %d while (k = %d); if x <= cut[j] then k = j; end;" % (nb, nb - 1, nb))
        qk.append("   c[k] + 1; if x <= 3 then low + 1; s1 + x; s2 + x * x; s3 + x * x * x;")
        qk.append("end;")
        qk.append("chi = 0; do i = 1 to %d; e = %d * pr[i]; chi + (c[i] - e) ** 2 / e; end;" % (nb, DRAWS))
        qk.append("ok = chi < %.6f;" % float(crit))
        qk.append("put '%-22s' ok=;" % label)
        log.append("%-22s ok=1" % label)
        if dist == "binomial" and a == 1000:
            p3 = float(F(3))
            se = (p3 * (1 - p3) / DRAWS) ** 0.5
            qk.append("near = abs(low / %d - %.6f) < %.6f;" % (DRAWS, p3, 4 * se))
            qk.append("put '   P(X <= 3)          ' near=;")
            log.append("   P(X <= 3)           near=1")
        if dist == "poisson" and a == 100:
            # Sample skewness from the raw sums; its standard error is
            # about sqrt(6 / n).
            se = (6 / DRAWS) ** 0.5
            qk.append("m = s1 / %d; v = s2 / %d - m * m; sk = (s3 / %d - 3 * m * v - m ** 3) / v ** 1.5;"
                      % (DRAWS, DRAWS, DRAWS))
            qk.append("near = abs(sk - 0.1) < %.6f;" % (4 * se))
            qk.append("put '   skewness           ' near=;")
            log.append("   skewness            near=1")
    with open(os.path.join(HERE, "exact_samplers.qk"), "w") as f:
        f.write("\n".join(qk) + "\n")
    with open(os.path.join(HERE, "exact_samplers.log"), "w") as f:
        f.write("\n".join(log) + "\n")


main()
