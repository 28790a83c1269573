#!/usr/bin/python3
"""Writes round_halves.qk and .log: ROUND at the edges of its half band,
against Python's decimal, for values from 1 to 1e15.

For each magnitude, unit and sign the cases are the half (N + 1/2) units
written as a decimal, the nearest decimals on either side of it that a
double still tells apart (15 significant digits), and ten and a hundred
times as far; for the units that divide exactly (1, 0.5, 0.25) also the
doubles one, two and three units in the last place below the half.  The
expected result is the value rounded half away from zero in units by
decimal arithmetic on the value as written (ROUND_HALF_UP), then as the
double nearest to it.  Every case is computed twice: with the array
elements as arguments (the host function) and with plain variables (the
inline form of generated code).  Run it again after changing a case:
python3 make_round_halves.py."""
import decimal
import math
import os
from decimal import Decimal

decimal.getcontext().prec = 60
HERE = os.path.dirname(os.path.abspath(__file__))
DIGITS = 15

MAGNITUDES = [Decimal(10) ** k for k in range(16)] + \
             [Decimal("123456789012345"[: k + 1]) for k in range(15)] + \
             [Decimal(5) * Decimal(10) ** k for k in range(9, 15)]
UNITS = ["1", "0.1", "0.01", "0.001", "0.05", "0.2", "0.5", "0.25", "10", "100", "3"]
EXACT_UNITS = ["1", "0.5", "0.25"]


def sigdigits(d):
    t = d.normalize().as_tuple()
    return len(t.digits)


def text(d):
    s = format(d.normalize(), "f")
    return s


def expected(x, u):
    q = (x / u).quantize(Decimal(1), rounding=decimal.ROUND_HALF_UP)
    return float(q * u)


def cases():
    seen = set()
    for m in MAGNITUDES:
        for us in UNITS:
            u = Decimal(us)
            n = (m / u).to_integral_value(rounding=decimal.ROUND_FLOOR)
            half = (n + Decimal("0.5")) * u
            if sigdigits(half) > DIGITS:
                continue
            # The finest step a 15-digit decimal next to the half can take.
            step = Decimal(10) ** (half.adjusted() - DIGITS + 1)
            xs = [half]
            for k in (1, 10, 100):
                for d in (-1, 1):
                    x = half + d * k * step
                    if sigdigits(x) <= DIGITS:
                        xs.append(x)
            for x in xs:
                for sign in (1, -1):
                    key = (sign * x, us)
                    if key not in seen:
                        seen.add(key)
                        yield text(sign * x), us, expected(sign * x, u)
    # Exact divisions: doubles just below a half are what the value holds.
    for m in MAGNITUDES:
        for us in EXACT_UNITS:
            u = float(us)
            n = float((m / Decimal(us)).to_integral_value(rounding=decimal.ROUND_FLOOR))
            h = (n + 0.5) * u
            x = h
            for _ in range(3):
                x = math.nextafter(x, 0)
                if x == float(m):
                    break
                for sign in (1, -1):
                    xd = Decimal(sign * x)
                    yield repr(sign * x), us, expected(xd, Decimal(us))


def fmt(v):
    r = repr(v)
    return r[:-2] if r.endswith(".0") else r


def main():
    rows = list(cases())
    n = len(rows)
    q = ["/* ROUND at the edges of its half band against Python's decimal",
         "   (make_round_halves.py): the half of a unit and the nearest decimals",
         "   on either side that a double tells apart, values from 1 to 1e15, eleven",
         "   units, both signs; for units that divide exactly also the doubles just",
         "   below a half.  Array elements reach the host function, plain variables",
         "   the inline form; each result that differs is listed. */",
        ]
    for name, col in (("x", [r[0] for r in rows]), ("u", [r[1] for r in rows]), ("w", [fmt(r[2]) for r in rows])):
        line = "array %s[%d] _temporary_ (" % (name, n)
        for v in col:
            if len(line) + len(v) > 100:
                q.append(line.rstrip())
                line = "   "
            line += v + " "
        q.append(line.rstrip() + ");")
    q += ["bad = 0;",
          "do i = 1 to %d;" % n,
          "   r = round(x[i], u[i]);",
          "   xi = x[i]; ui = u[i];",
          "   s = round(xi, ui);",
          "   if r ne w[i] or s ne w[i] then do;",
          "      bad + 1;",
          "      xv = x[i]; wv = w[i];",
          "      put i= xv= best32. ui= r= best32. s= best32. wv= best32.;",
          "   end;",
          "end;",
          "put 'cases: %d' bad=;" % n]
    with open(os.path.join(HERE, "round_halves.qk"), "w") as f:
        f.write("\n".join(q) + "\n")
    with open(os.path.join(HERE, "round_halves.log"), "w") as f:
        f.write("cases: %d bad=0\n" % n)


main()
