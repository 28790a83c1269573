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
inline form of generated code).

The wide cases take the quotient, not the value, from 1e12 to 1e15 units
(a quarter of a decade apart, three quotients of drawn digits at each) for
the units 1, 0.1, 0.01, 1e-4, 0.5 and 0.05: the half where 15 digits can
write it and the decimals one, two, three and ten steps either side of it;
where they cannot (the quotient's fraction needs a 16th digit), the 15-digit
decimals nearest the half, which are whole numbers of units or close to one.
At these quotients a decimal half falls short of its half by a unit in the
last place of the quotient or more, which an allowance fixed below that
error (1e-3 from about 2e12 units) rounds toward zero; and past 2^50 units a
whole number comes a quarter of a unit from its neighbour.  The drawn digits
are fixed by the seed.

Past 2^48 units the allowance stops at an eighth of a unit; the cases that
hold it there are drawn too: whole numbers of thousandths (0.001, 0.002,
0.005) at 2^50 to 2^51 units whose quotient the roundings carry a quarter
up, to N + 1/4, which must stay N, and halves in 0.04 at 2^49 to 2^50 units
whose quotient falls one unit in its last place (an eighth) short, which
must still round away.  Run it again after changing a case:
python3 make_round_halves.py."""
import decimal
import math
import os
import random
from decimal import Decimal

decimal.getcontext().prec = 60
HERE = os.path.dirname(os.path.abspath(__file__))
DIGITS = 15

MAGNITUDES = [Decimal(10) ** k for k in range(16)] + \
             [Decimal("123456789012345"[: k + 1]) for k in range(15)] + \
             [Decimal(5) * Decimal(10) ** k for k in range(9, 15)]
UNITS = ["1", "0.1", "0.01", "0.001", "0.05", "0.2", "0.5", "0.25", "10", "100", "3"]
EXACT_UNITS = ["1", "0.5", "0.25"]
WIDE_UNITS = ["1", "0.1", "0.01", "0.0001", "0.5", "0.05"]
WIDE_QUOTIENTS = [Decimal(10) ** (Decimal(12) + Decimal(j) / 4) for j in range(13)]
WIDE_DRAWS = 3
WIDE_SEED = 20261225
CAP_WHOLE_UNITS = ["0.001", "0.002", "0.005"]
CAP_HALF_UNITS = ["0.04"]
CAP_DRAWS = 3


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
    yield from wide_cases(seen)
    yield from cap_cases(seen)


def on_grid(d, step, rounding):
    return (d / step).to_integral_value(rounding=rounding) * step


def wide_cases(seen):
    rng = random.Random(WIDE_SEED)
    for q0 in WIDE_QUOTIENTS:
        lo = int(q0.to_integral_value(rounding=decimal.ROUND_CEILING))
        # Quotients of up to 15 digits, the last magnitude (1e15) below it.
        hi = min(lo + lo // 2, 10 ** DIGITS - 1)
        if lo > hi:
            lo = hi - lo // 10
        for _ in range(WIDE_DRAWS):
            n = Decimal(rng.randrange(lo, hi + 1))
            for us in WIDE_UNITS:
                u = Decimal(us)
                half = (n + Decimal("0.5")) * u
                step = Decimal(10) ** (half.adjusted() - DIGITS + 1)
                if sigdigits(half) <= DIGITS:
                    xs = [half] + [half + d * k * step for k in (1, 2, 3, 10) for d in (-1, 1)]
                else:
                    below = on_grid(half, step, decimal.ROUND_FLOOR)
                    above = on_grid(half, step, decimal.ROUND_CEILING)
                    xs = [below - k * step for k in range(3)] + [above + k * step for k in range(3)]
                for x in xs:
                    if sigdigits(x) > DIGITS:
                        continue
                    for sign in (1, -1):
                        key = (sign * x, us)
                        if key not in seen:
                            seen.add(key)
                            yield text(sign * x), us, expected(sign * x, u)


def cap_cases(seen):
    rng = random.Random(WIDE_SEED)
    for us, half, lo, hi in [(us, False, 2 ** 50, 2 ** 51) for us in CAP_WHOLE_UNITS] + \
                            [(us, True, 2 ** 49, 2 ** 50) for us in CAP_HALF_UNITS]:
        u = Decimal(us)
        found = 0
        while found < CAP_DRAWS:
            n = Decimal(rng.randrange(lo, hi)) + (Decimal("0.5") if half else 0)
            x = n * u
            if sigdigits(x) > DIGITS:
                continue
            q = float(x) / float(us)
            frac = q - math.floor(q)
            if frac != (0.5 - math.ulp(q) if half else 0.25):
                continue
            found += 1
            for sign in (1, -1):
                if (sign * x, us) not in seen:
                    seen.add((sign * x, us))
                    yield text(sign * x), us, expected(sign * x, u)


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
         "   below a half; then quotients from 1e12 to 1e15 units of drawn digits",
         "   in six units, at the half or the 15-digit decimals nearest it; then",
         "   whole numbers at 2^50 units read a quarter up and halves at 2^49 read",
         "   an eighth short.  Array elements and plain variables alike reach the",
         "   inline form (under --profile the host function); each result that",
         "   differs is listed. */",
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
          "   /* = is fuzzy for numbers (within 1.11e-12 of their size): the",
          "      differences, exact for neighbours, are compared with 0. */",
          "   if r - w[i] ne 0 or s - w[i] ne 0 then do;",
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
