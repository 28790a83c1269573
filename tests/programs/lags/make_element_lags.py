#!/usr/bin/python3
"""References of the lag functions of array and matrix elements, computed
here by following each element's history run by run:

- lag_of_matrix_element.log: the log of lag_of_matrix_element.qk (six runs
  on two threads, each thread its own history): LAG, LAG2, DIF, ZLAG3,
  MOVAVG4, LAG3(k, ...), LAG(LAG(...)) and DIF2 in a DO loop of elements of
  a NOSYMBOLS matrix, a _TEMPORARY_ array and a SYMMETRIC matrix, whose
  subscripts (constant or variables) are taken in the current run.
- ../deriv/lag_of_array_elements.qk: derivatives (orders 1 and 2, with
  respect to a) of lag functions of array elements, constant and variable
  subscripts, MOVAVG, ZLAG and DIF of an expression, against mpmath.diff of
  the element's formula at the earlier runs' a; each check writes ok = 1
  within 1e-9 (relative to the larger of 1 and the reference).

Run it again after changing it: python3 make_element_lags.py (it writes
the files beside itself and in ../deriv)."""
import os

import mpmath as mp

mp.mp.dps = 50
HERE = os.path.dirname(os.path.abspath(__file__))
MISSING = None

# --- lag_of_matrix_element.log ---------------------------------------------

RUNS, THREADS = 6, 2


def values(n):
    """Element values of run n, keyed by (array, index...)."""
    v = {}
    for r in (1, 2):
        for c in (1, 2, 3):
            v[("m", r, c)] = 12 * (10 * n * n + 3 * r + c)
    for k in (1, 2, 3, 4):
        v[("t", k)] = 12 * (n * k + (n * k) % 5)
    # s is symmetric: s[3,1] and s[1,3] are one element.
    v[("s", 1, 3)] = 12 * n ** 3
    return v


HIST = {n: values(n) for n in range(1, RUNS + 1)}


def back(key, n, k):
    """The element's value k runs before run n, or missing."""
    return HIST[n - k][key] if n - k >= 1 else MISSING


def dif(a, b):
    return MISSING if a is MISSING or b is MISSING else a - b


def fmt(v):
    if v is MISSING:
        return "."
    return str(int(v)) if v == int(v) else repr(v)


def run_lines(n):
    i = n % 2 + 1
    j = n % 3 + 1
    k = n % 4
    l1 = back(("m", 1, 2), n, 1)
    l2 = back(("m", i, j), n, 2)
    d = dif(back(("t", i + 2), n, 0), back(("t", i + 2), n, 1))
    zl = back(("s", 1, 3), n, 3)
    z = 0 if zl is MISSING else zl
    window = [back(("t", j), n, q) for q in range(4)]
    present = [x for x in window if x is not MISSING]
    v = sum(present) / len(present) if present else 0
    w = back(("m", 2, j), n, k)
    nn = back(("t", 4), n, 2)
    e = [dif(back(("m", i, c), n, 0), back(("m", i, c), n, 2)) for c in (1, 2, 3)]
    first = f"_N_={n} i={i} j={j} k={k} l1={fmt(l1)} l2={fmt(l2)} d={fmt(d)}"
    second = (f"    z={fmt(z)} v={fmt(v)} w={fmt(w)} n={fmt(nn)} "
              f"e1={fmt(e[0])} e2={fmt(e[1])} e3={fmt(e[2])}")
    return [first, second]


with open(os.path.join(HERE, "lag_of_matrix_element.log"), "w") as f:
    for _ in range(THREADS):
        for n in range(1, RUNS + 1):
            f.write("\n".join(run_lines(n)) + "\n")

# --- ../deriv/lag_of_array_elements.qk --------------------------------------

DRUNS = 4


def a_of(n):
    return mp.mpf(5) / 10 + mp.mpf(n) / 10


X = {1: lambda a: a * a, 2: lambda a: a ** 3, 3: lambda a: mp.exp(a / 2)}


def num(v):
    return mp.nstr(v, 17, min_fixed=-mp.inf, max_fixed=mp.inf) if v != 0 else "0"


def der(f, a, order):
    return mp.diff(f, a, order)


def refs(n):
    """(name, getder text, reference or MISSING) of run n."""
    out = []
    i = n % 3 + 1
    a = a_of(n)
    prev = a_of(n - 1) if n > 1 else None
    prev2 = a_of(n - 2) if n > 2 else None
    # g1 = LAG(x[2]): x2's derivative at the earlier run's a.
    for order in (1, 2):
        out.append((f"lag x[2] order {order}", "getder(l1, a" + ", a" * (order - 1) + ")",
                    der(X[2], prev, order) if prev is not None else MISSING))
    # DIF(x[i]) with i now: x_i'(a) - x_i'(a').
    for order in (1, 2):
        out.append((f"dif x[i] order {order}", "getder(d1, a" + ", a" * (order - 1) + ")",
                    der(X[i], a, order) - der(X[i], prev, order) if prev is not None else MISSING))
    # ZLAG(a * x[3]): d/da' of a' x3(a'), 0 before the history starts.
    for order in (1, 2):
        out.append((f"zlag a*x[3] order {order}", "getder(z1, a" + ", a" * (order - 1) + ")",
                    der(lambda t: t * X[3](t), prev, order) if prev is not None else mp.mpf(0)))
    # MOVAVG2(x[1]): the mean of the derivatives over the window.
    for order in (1, 2):
        ds = [der(X[1], b, order) for b in (a, prev) if b is not None]
        out.append((f"movavg2 x[1] order {order}", "getder(m1, a" + ", a" * (order - 1) + ")", sum(ds) / len(ds)))
    # LAG2(x[i] + x[1]) with i now: the sum two runs back.
    for order in (1, 2):
        out.append((f"lag2 x[i]+x[1] order {order}", "getder(l2, a" + ", a" * (order - 1) + ")",
                    der(lambda t: X[i](t) + X[1](t), prev2, order) if prev2 is not None else MISSING))
    return out


head = [
    f'/* qk: run --runs {DRUNS} --order 2 --derivatives "l1 d1 z1 m1 l2 / a" */',
    "/* Written by ../lags/make_element_lags.py: derivatives of lag functions of",
    "   array elements, whose element derivatives keep as much history as the",
    "   elements, against mpmath: LAG of a constant subscript, DIF of a",
    "   variable one (taken now), ZLAG of an expression, MOVAVG, LAG2 of a sum",
    "   of elements; orders 1 and 2.  With x1 = a*a, x2 = a**3, x3 = exp(a/2)",
    "   and a = 0.5 + _n_/10 each lagged derivative is the formula's at the",
    "   earlier run's a.  Each check writes ok = 1 within 1e-9. */",
    "array x[3];",
    "a = 0.5 + _n_ / 10;",
    "x[1] = a * a;",
    "x[2] = a ** 3;",
    "x[3] = exp(a / 2);",
    "i = mod(_n_, 3) + 1;",
    "l1 = lag(x[2]);",
    "d1 = dif(x[i]);",
    "z1 = zlag(a * x[3]);",
    "m1 = movavg2(x[1]);",
    "l2 = lag2(x[i] + x[1]);",
]
body = []
for n in range(1, DRUNS + 1):
    body.append(f"if _n_ = {n} then do;")
    for name, getder, ref in refs(n):
        if ref is MISSING:
            body.append(f"  d = {getder}; ok = n(d) = 0; put _n_ '{name} ' ok;")
        else:
            body.append(f"  d = {getder}; r = {num(ref)};")
            body.append(f"  ok = n(d) = 1 and abs(d - r) <= 1e-9 * max(1, abs(r)); put _n_ '{name} ' ok;")
    body.append("end;")
with open(os.path.join(HERE, "..", "deriv", "lag_of_array_elements.qk"), "w") as f:
    f.write("\n".join(head + body) + "\n")
