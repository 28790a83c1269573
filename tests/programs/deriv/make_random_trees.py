#!/usr/bin/python3
"""Writes random_trees.qk: random expression trees in x and a, differentiated
through --order 3, every partial derivative of orders 1 to 3 (x before a)
checked against mpmath at 50 digits (mpmath.diff of the same tree).

The trees mix the arithmetic operations, powers with literal and with
variable exponents, and the functions with a closed-form rule (EXP, LOG,
SQRT, the trigonometric and hyperbolic ones, ERF, ERFC, GAMMA, LGAMMA,
DIGAMMA, PROBNORM, ARSINH, LOG1PX, LOGISTIC); some call TRIGAMMA, whose
derivative is a difference (so are DIGAMMA's second and third and the
third of GAMMA and LGAMMA).  Each tree is written in one of four statement
shapes: a plain assignment, the tree plus 0, a subtree assigned to a
variable of its own first, and an assignment inside IF-THEN-ELSE.  A tree
is kept only where mpmath finds every subexpression well inside its
function's domain and the derivatives below 1e5, so that the program
computes the same values in doubles.

Bounds, relative to the larger of 1 and the reference: 1e-9 for the trees
with closed-form rules only, 1e-8 (first), 1e-5 (second) and 1e-4 (third
order) for the trees with a difference at some order.  A derivative that is exactly 0
(the tree does not depend on both variables at that order) is not checked:
GETDER would warn that it was not computed.  The program writes a line for
each derivative off its bound and, last, the counts.

Run it again after changing it: python3 make_random_trees.py (it writes the
program beside itself, and the log stays one line)."""
import os
import random

import mpmath as mp

mp.mp.dps = 50
SEED = 34
TREES = 150
X, A, K1, K2 = mp.mpf("0.7"), mp.mpf("1.3"), mp.mpf(1), mp.mpf(2)

# name: (mpmath function, domain test of the argument, differenced at some
# order: TRIGAMMA at the first, DIGAMMA from the second on (its derivative
# is TRIGAMMA), GAMMA and LGAMMA at the third)
UNARY = {
    "exp": (mp.exp, lambda z: z < 6, False),
    "log": (mp.log, lambda z: z > 0.1, False),
    "sqrt": (mp.sqrt, lambda z: z > 0.1, False),
    "sin": (mp.sin, lambda z: True, False),
    "cos": (mp.cos, lambda z: True, False),
    "tan": (mp.tan, lambda z: abs(mp.cos(z)) > 0.2, False),
    "atan": (mp.atan, lambda z: True, False),
    "sinh": (mp.sinh, lambda z: abs(z) < 6, False),
    "cosh": (mp.cosh, lambda z: abs(z) < 6, False),
    "tanh": (mp.tanh, lambda z: abs(z) < 6, False),
    "erf": (mp.erf, lambda z: abs(z) < 4, False),
    "erfc": (mp.erfc, lambda z: abs(z) < 4, False),
    "gamma": (mp.gamma, lambda z: 0.2 < z < 6, True),
    "lgamma": (mp.loggamma, lambda z: 0.2 < z < 20, True),
    "digamma": (mp.digamma, lambda z: 0.2 < z < 20, True),
    "probnorm": (mp.ncdf, lambda z: abs(z) < 6, False),
    "arsinh": (mp.asinh, lambda z: True, False),
    "log1px": (lambda z: mp.log(1 + z), lambda z: z > -0.9, False),
    "logistic": (lambda z: 1 / (1 + mp.exp(-z)), lambda z: abs(z) < 20, False),
    "trigamma": (lambda z: mp.psi(1, z), lambda z: 0.2 < z < 20, True),
}


class Bad(Exception):
    pass


def gen(rng, depth):
    """A tree: ('x',), ('a',), ('k1',), ('lit', text), (op, left, right) or ('f', name, arg)."""
    if depth == 0 or rng.random() < 0.2:
        r = rng.random()
        if r < 0.4:
            return ("x",)
        if r < 0.8:
            return ("a",)
        return ("lit", rng.choice(["0.5", "1.5", "2", "3", "0.25"]))
    r = rng.random()
    if r < 0.45:
        return (rng.choice("+-*/"), gen(rng, depth - 1), gen(rng, depth - 1))
    if r < 0.55:
        # Powers: a literal exponent, or a variable one (k1 = 1, k2 = 2).
        e = rng.choice([("lit", "2"), ("lit", "3"), ("lit", "0.5"), ("k1",), ("k2",), ("lit", "-1")])
        return ("**", gen(rng, depth - 1), e)
    if r < 0.6:
        return ("neg", gen(rng, depth - 1))
    name = rng.choice(sorted(UNARY))
    return ("f", name, gen(rng, depth - 1))


def value(t, x, a):
    """The tree's value; Bad where it leaves a domain."""
    k = t[0]
    if k == "x":
        return x
    if k == "a":
        return a
    if k == "k1":
        return K1
    if k == "k2":
        return K2
    if k == "lit":
        return mp.mpf(t[1])
    if k == "neg":
        return -value(t[1], x, a)
    if k == "f":
        z = value(t[2], x, a)
        fn, ok, _ = UNARY[t[1]]
        if not ok(z):
            raise Bad()
        return fn(z)
    u, v = value(t[1], x, a), value(t[2], x, a)
    if k == "+":
        return u + v
    if k == "-":
        return u - v
    if k == "*":
        return u * v
    if k == "/":
        if abs(v) < 0.1:
            raise Bad()
        return u / v
    if k == "**":
        if u < 0.1:
            raise Bad()
        return u ** v
    raise ValueError(k)


def text(t):
    k = t[0]
    if len(t) == 1:
        return k
    if k == "lit":
        return t[1]
    if k == "neg":
        return f"(-{text(t[1])})"
    if k == "f":
        return f"{t[1]}({text(t[2])})"
    return f"({text(t[1])} {k} {text(t[2])})"


def differenced(t):
    if t[0] == "f":
        return UNARY[t[1]][2] or differenced(t[2])
    return any(differenced(s) for s in t[1:] if isinstance(s, tuple))


def uses(t, var):
    return t[0] == var or any(uses(s, var) for s in t[1:] if isinstance(s, tuple))


def subtree(t):
    """A compound subtree of t (not t itself), or None."""
    kids = [s for s in t[1:] if isinstance(s, tuple) and len(s) > 1 and s[0] not in ("lit",)]
    return kids[0] if kids else None


def replace(t, old, new):
    if t is old:
        return new
    return tuple(replace(s, old, new) if isinstance(s, tuple) else s for s in t)


ORDERS = [(1, 0), (0, 1), (2, 0), (1, 1), (0, 2), (3, 0), (2, 1), (1, 2), (0, 3)]
WRT = {(1, 0): "x", (0, 1): "a", (2, 0): "x, x", (1, 1): "x, a", (0, 2): "a, a", (3, 0): "x, x, x",
       (2, 1): "x, x, a", (1, 2): "x, a, a", (0, 3): "a, a, a"}


def num(v):
    return mp.nstr(v, 17, min_fixed=-mp.inf, max_fixed=mp.inf) if v != 0 else "0"


rng = random.Random(SEED)
trees = []
while len(trees) < TREES:
    t = gen(rng, rng.choice([2, 3, 4]))
    if not (uses(t, "x") and uses(t, "a")):
        continue
    try:
        value(t, X, A)
        # The domain with room: the same tree a little way off the point.
        for dx, da in ((0.01, 0), (-0.01, 0), (0, 0.01), (0, -0.01)):
            value(t, X + dx, A + da)
        refs = {o: mp.diff(lambda x, a: value(t, x, a), (X, A), o) for o in ORDERS}
    except (Bad, ZeroDivisionError, ValueError):
        continue
    if abs(value(t, X, A)) > 1e4 or any(abs(r) > 1e5 for r in refs.values()):
        continue
    trees.append((t, refs))

body = []
names = []
checks = 0
for i, (t, refs) in enumerate(trees):
    y = f"y{i + 1}"
    names.append(y)
    shape = i % 4
    if shape == 0:
        body.append(f"{y} = {text(t)};")
    elif shape == 1:
        body.append(f"{y} = {text(t)} + 0;")
    elif shape == 2:
        s = subtree(t)
        if s is None:
            body.append(f"{y} = {text(t)};")
        else:
            body.append(f"s{i + 1} = {text(s)};")
            body.append(f"{y} = {text(replace(t, s, ('s' + str(i + 1),)))};")
    else:
        body.append(f"if x > 0 then {y} = {text(t)}; else {y} = 0;")
    fd = differenced(t)
    for o in ORDERS:
        r = refs[o]
        if abs(r) < mp.mpf("1e-30"):
            continue
        order = sum(o)
        tol = "1e-9" if not fd else {1: "1e-8", 2: "1e-5", 3: "1e-4"}[order]
        body.append(f"d = getder({y}, {WRT[o]}); r = {num(r)};")
        body.append(f"if n(d) = 0 or abs(d - r) > {tol} * max(1, abs(r)) then do; "
                    f"put '{y} {WRT[o]} ' d= r=; bad = bad + 1; end;")
        checks += 1

head = [f'/* qk: run --order 3 --derivatives "{" ".join(names)} / x a" */',
        "/* Written by make_random_trees.py: random expression trees in x and a",
        "   in four statement shapes, their derivatives of orders 1 to 3 against",
        "   mpmath (see the script for the trees and the bounds).  Each",
        "   derivative off its bound is written with its reference. */",
        "x = 0.7; a = 1.3; k1 = 1; k2 = 2; bad = 0;"]
tail = [f"trees = {len(trees)}; checked = {checks};", "put trees= checked= bad=;"]
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "random_trees.qk"), "w") as f:
    f.write("\n".join(head + body + tail) + "\n")
print(len(trees), "trees,", checks, "checks")
