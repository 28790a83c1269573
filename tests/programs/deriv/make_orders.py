#!/usr/bin/python3
"""Writes three programs of derivatives through --order 3, their references
computed here with mpmath at 50 digits (mpmath.diff):

- third_shapes.qk: the third derivative does not depend on the statement's
  shape: EXP, LOG, 1/x and SQRT assigned directly, the same plus 0, through
  a variable of their own, and powers x ** k with a variable k at x = 0
  (k = 1, 2, 3: the k-th derivative is k!, where 0 ** 0 must not be
  computed).
- lag_second.qk: recursions through ZLAG, XLAG and ZDIF of a variable and of
  an expression over four runs, their derivatives with respect to a of
  orders 1 to 3 in every run (the lagged terms included).
- differenced_orders.qk: functions whose derivatives are differences (the
  CDF and QUANTILE of a gamma distribution in its shape, PROBT in both
  arguments, TRIGAMMA) and DIGAMMA, whose derivative is TRIGAMMA, through
  the third order with the default _DELTA_.

Bounds, relative to the larger of 1 and the reference: 1e-9 for closed
forms at every order; for the functions differenced at some order (LGAMMA
and DIGAMMA at the third, where TRIGAMMA is) 1e-9 (first), 1e-6 (second)
and 1e-5 (third order).  Each program writes one line per derivative, ok = 1
within its bound.

Run it again after changing it: python3 make_orders.py (it writes the
programs beside itself)."""
import os

import mpmath as mp

mp.mp.dps = 50
HERE = os.path.dirname(os.path.abspath(__file__))


def num(v):
    return mp.nstr(v, 17, min_fixed=-mp.inf, max_fixed=mp.inf) if v != 0 else "0"


def check(lines, name, getder, ref, bound):
    lines.append(f"d = {getder}; r = {num(ref)};")
    lines.append(f"ok = n(d) = 1 and abs(d - r) <= {bound} * max(1, abs(r)); put '{name} ' ok;")


def write(fname, head, body):
    with open(os.path.join(HERE, fname), "w") as f:
        f.write("\n".join(head + body) + "\n")


# third_shapes.qk
X = mp.mpf("0.5")
shapes = [
    ("y1", "y1 = exp(x);", lambda x: mp.exp(x)),
    ("y2", "y2 = log(x);", lambda x: mp.log(x)),
    ("y3", "y3 = 1 / x;", lambda x: 1 / x),
    ("y4", "y4 = sqrt(x);", lambda x: mp.sqrt(x)),
    ("y5", "y5 = exp(x) + 0;", lambda x: mp.exp(x)),
    ("y6", "y6 = log(x) + 0;", lambda x: mp.log(x)),
    ("y7", "t7 = 1 / x; y7 = t7;", lambda x: 1 / x),
    ("y8", "t8 = sqrt(x); y8 = t8 * 1;", lambda x: mp.sqrt(x)),
    ("y9", "y9 = x * exp(x);", lambda x: x * mp.exp(x)),
    ("y10", "y10 = exp(log(x));", lambda x: x),
]
body = ["x = 0.5; z = 0; k1 = 1; k2 = 2; k3 = 3;"]
for _, stmt, _ in shapes:
    body.append(stmt)
body.append("p1 = z ** k1; p2 = z ** k2; p3 = z ** k3;")
for name, _, f in shapes:
    for order, wrt in ((1, "x"), (2, "x, x"), (3, "x, x, x")):
        check(body, f"{name} order {order}", f"getder({name}, {wrt})", mp.diff(f, X, order), "1e-9")
for k in (1, 2, 3):
    for order, wrt in ((1, "z"), (2, "z, z"), (3, "z, z, z")):
        if order > k:
            continue
        ref = mp.diff(lambda z: z ** k, 0, order)
        check(body, f"p{k} order {order}", f"getder(p{k}, {wrt})", ref, "1e-9")
names = " ".join(n for n, _, _ in shapes)
write("third_shapes.qk",
      [f'/* qk: run --order 3 --derivatives "{names} p1 p2 p3 / x z" */',
       "/* Written by make_orders.py: derivatives of orders 1 to 3 of the same",
       "   functions in several statement shapes, against mpmath; z ** k at 0 with",
       "   a variable k (the k-th derivative is k!, and no 0 ** 0 is computed). */"],
      body)

# lag_second.qk
A = mp.mpf("0.5")
RUNS = 4


def series(a):
    """Per run the values of y1 = a*zlag(y1) + 1, y3 = a*xlag(y3, 1) + 1,
    z = zlag(a*a*y1), w = zdif(a**3 * y1) (variables keep their values from
    run to run; the lag of a variable is its value at the end of the run
    before)."""
    out = []
    y1 = y3 = None
    e_prev = None  # the ZLAG expression's value one run back
    w_prev = None  # the ZDIF expression's value one run back
    for r in range(RUNS):
        z = e_prev if e_prev is not None else mp.mpf(0)
        y1 = a * (y1 if y1 is not None else 0) + 1
        y3 = a * (y3 if y3 is not None else 1) + 1
        e_prev = a * a * y1
        wcur = a ** 3 * y1
        w = wcur - w_prev if w_prev is not None else mp.mpf(0)
        w_prev = wcur
        out.append({"y1": y1, "y3": y3, "z": z, "w": w})
    return out


body = ["a = 0.5;",
        "y1 = a * zlag(y1) + 1;",
        "y3 = a * xlag(y3, 1) + 1;",
        "z = zlag(a * a * y1);",
        "w = zdif(a ** 3 * y1);"]
for name in ("y1", "y3", "z", "w"):
    for order, wrt in ((1, "a"), (2, "a, a"), (3, "a, a, a")):
        refs = [mp.diff(lambda a, r=r: series(a)[r][name], A, order) for r in range(RUNS)]
        body.append(f"d = getder({name}, {wrt});")
        body.append("r = " + " ".join(
            f"(_n_ = {r + 1}) * {num(v)}" if i == 0 else f"+ (_n_ = {r + 1}) * {num(v)}"
            for i, (r, v) in enumerate(enumerate(refs))) + ";")
        body.append(f"ok = n(d) = 1 and abs(d - r) <= 1e-9 * max(1, abs(r)); put _n_ '{name} order {order} ' ok;")
write("lag_second.qk",
      ['/* qk: run --runs 4 --order 3 --derivatives "y1 y3 z w / a" */',
       "/* Written by make_orders.py: recursions through ZLAG, XLAG and ZDIF over",
       "   four runs, their derivatives of orders 1 to 3 against mpmath: the",
       "   derivatives of the lagged terms take part at every order. */"],
      body)

# differenced_orders.qk
PX, PA, PP = mp.mpf("0.8"), mp.mpf("2.5"), mp.mpf("0.4")


def gamma_cdf(x, a):
    return mp.gammainc(a, 0, x, regularized=True)


def gamma_quantile(a):
    return mp.findroot(lambda z: gamma_cdf(z, a) - PP, mp.mpf("1.8"))


def t_cdf(x, df):
    tail = mp.betainc(df / 2, mp.mpf(1) / 2, 0, df / (df + x * x), regularized=True) / 2
    return 1 - tail if x >= 0 else tail


ORDERS = [(1, 0), (0, 1), (2, 0), (1, 1), (0, 2), (3, 0), (2, 1), (1, 2), (0, 3)]
WRT = {(1, 0): "x", (0, 1): "a", (2, 0): "x, x", (1, 1): "x, a", (0, 2): "a, a", (3, 0): "x, x, x",
       (2, 1): "x, x, a", (1, 2): "x, a, a", (0, 3): "a, a, a"}
funcs = [
    ("c1", "c1 = cdf('gamma', x, a);", lambda x, a: gamma_cdf(x, a), True),
    ("q1", "q1 = quantile('gamma', p, a);", lambda x, a: gamma_quantile(a), True),
    ("t1", "t1 = probt(x, a);", lambda x, a: t_cdf(x, a), True),
    ("l1", "l1 = lgamma(a);", lambda x, a: mp.loggamma(a), True),
    ("g1", "g1 = digamma(a) * x;", lambda x, a: mp.digamma(a) * x, True),
    ("r1", "r1 = trigamma(a + x);", lambda x, a: mp.psi(1, a + x), True),
]
body = ["x = 0.8; a = 2.5; p = 0.4;"]
for _, stmt, _, _ in funcs:
    body.append(stmt)
for name, _, f, differenced in funcs:
    for o in ORDERS:
        ref = mp.diff(f, (PX, PA), o)
        if abs(ref) < mp.mpf("1e-30"):
            continue
        bound = {1: "1e-9", 2: "1e-6", 3: "1e-5"}[sum(o)] if differenced else "1e-9"
        check(body, f"{name} {WRT[o]}", f"getder({name}, {WRT[o]})", ref, bound)
names = " ".join(n for n, _, _, _ in funcs)
write("differenced_orders.qk",
      [f'/* qk: run --order 3 --derivatives "{names} / x a" */',
       "/* Written by make_orders.py: derivatives of orders 1 to 3 of functions",
       "   that are differenced (central differences, which the higher orders",
       "   difference again), with the default _DELTA_,",
       "   against mpmath; DIGAMMA's derivative is TRIGAMMA, LGAMMA's second is",
       "   TRIGAMMA too. */"],
      body)
