#!/usr/bin/python3
"""Writes power_accuracy.qk and .log: integer powers beyond the small
constant ones keep their precision.  Each case raises a base held in a
variable (and one written as a literal) to an integer exponent and checks
the result against the exact power rounded once, computed here with mpmath
at 60 digits from the doubles the program holds; the bound is 1 ulp of the reference (2.3e-16 relative).
Repeated squaring of 1.000000001 to the 1e9th gave 2.71828203 (about 3e8
ulp off).  Run it again after changing a case: python3
make_power_accuracy.py."""
import os

import mpmath as mp

mp.mp.dps = 60
HERE = os.path.dirname(os.path.abspath(__file__))

CASES = [
    ("1.000000001", "1e9"),
    ("1.0001", "12345"),
    ("0.999", "-5000"),
    ("-1.00001", "99999"),
    ("-1.00001", "-99998"),
    ("3", "40"),
    ("1.1", "7"),
    ("0.7", "33"),
    ("2.5", "-17"),
    ("1.0000001", "123456789"),
    ("123.456", "100"),
    ("0.5", "1000"),
]


def main():
    qk = ["/* Integer powers against mpmath (make_power_accuracy.py): within 1 ulp",
          "   of the exactly rounded power, for exponents of 5 and more as for the",
          "   small ones; the base in a variable and as a literal. */",
          "bad = 0;"]
    for b, e in CASES:
        ref = mp.mpf(float(b)) ** mp.mpf(float(e))  # the doubles the program holds
        r = "%.17g" % float(ref)
        qk.append("x = %s; y = %s; v = x ** y;" % (b, e))
        qk.append("if abs(v - %s) > 2.3e-16 * abs(%s) then do; bad + 1; put 'off: ' x= y= v= 25.17; end;" % (r, r))
    qk.append("v = 1.000000001 ** 1e9; put v 12.9;")
    qk.append("put bad=;")
    with open(os.path.join(HERE, "power_accuracy.qk"), "w") as f:
        f.write("\n".join(qk) + "\n")
    with open(os.path.join(HERE, "power_accuracy.log"), "w") as f:
        f.write("%12.9f\nbad=0\n" % float(mp.mpf(1.000000001) ** mp.mpf(1e9)))


main()
