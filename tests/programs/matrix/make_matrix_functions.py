#!/usr/bin/python3
"""Writes matrix_functions.qk and .log: EXPMATRIX with negative t, POWER
with negative exponents, DET over the whole double range and LOGMATRIX away
from the identity, against mpmath at 40 digits (mp.expm, mp.inverse,
a cofactor determinant, mp.logm).  The program prints, for each case, whether its largest
difference from the stored reference is within the bound: 1e-13 relative
to the largest reference element for EXPMATRIX and POWER, 1e-14 relative
for DET, and 1e-12 for LOGMATRIX (whose square roots and final 2^s scale
the rounding of the source).  Run it again after changing a case: python3
make_matrix_functions.py."""
import os

import mpmath as mp

mp.mp.dps = 40
HERE = os.path.dirname(os.path.abspath(__file__))


def num(x):
    return "%.17g" % float(x)


def flat(m):
    """The elements row by row; a logarithm comes back complex with a zero
    imaginary part."""
    out = []
    for i in range(m.rows):
        for j in range(m.cols):
            v = m[i, j]
            assert abs(mp.im(v)) < mp.mpf(10) ** -30, v
            out.append(mp.re(v))
    return out


def det(m):
    """By cofactors, in exact-enough mpf arithmetic (mp.det's elimination
    treats pivots of 1e-200 as zero)."""
    if m.rows == 1:
        return m[0, 0]
    total = mp.mpf(0)
    for j in range(m.cols):
        minor = mp.matrix([[m[i, c] for c in range(m.cols) if c != j] for i in range(1, m.rows)])
        total += (-1) ** j * m[0, j] * det(minor)
    return total


def mat(rows):
    return mp.matrix([[mp.mpf(float(v)) for v in r] for r in rows])


qk = ["/* EXPMATRIX with negative t, POWER with negative exponents, DET of",
      "   matrices whose pivots leave the double range though the determinant",
      "   does not, LOGMATRIX far from the identity (square roots and a Pade",
      "   approximant), against mpmath (make_matrix_functions.py).  Singular",
      "   sources: POWER with a negative exponent warns as INV does and gives",
      "   a missing result; LOGMATRIX of a singular matrix or one with a",
      "   negative eigenvalue warns and gives a missing result. */"]
log = []
n = 0


def check(label, call, rows, ref, bound, kind="m"):
    """A call on the matrix of rows; ref the reference matrix (or number)."""
    global n
    n += 1
    k = len(rows)
    name = "a%d" % n
    vals = " ".join(num(v) for r in rows for v in r)
    qk.append("array %s[%d,%d] / nosymbols (%s);" % (name, k, k, vals))
    if kind == "d":
        qk.append("call %s;" % call.replace("A", name))
        r = ref
        qk.append("ok = abs(d - %s) <= %g * abs(%s);" % (num(r), bound, num(r)))
        qk.append("put '%-24s' ok=;" % label)
        log.append("%-24s ok=1" % label)
        return
    qk.append("array r%d[%d,%d] / nosymbols;" % (n, k, k))
    qk.append("call %s;" % call.replace("A", name).replace("R", "r%d" % n))
    refs = flat(ref)
    big = max(abs(v) for v in refs)
    diffs = ", ".join("abs(r%d[%d,%d] - %s)" % (n, i // k + 1, i % k + 1, num(v)) for i, v in enumerate(refs))
    qk.append("d = max(%s%s);" % (diffs, ", 0" if len(refs) == 1 else ""))
    qk.append("ok = d <= %g * %s;" % (bound, num(big)))
    qk.append("put '%-24s' ok=;" % label)
    log.append("%-24s ok=1" % label)


A = [[1, 2], [0.5, -1]]
check("exp, t = -0.7", "expmatrix(A, -0.7, R)", A, mp.expm(-0.7 * mat(A)), 1e-13)
B = [[0.3, -2, 1], [4, 0.1, 0], [-1, 2, -3]]
check("exp 3x3, t = -2.5", "expmatrix(A, -2.5, R)", B, mp.expm(-2.5 * mat(B)), 1e-13)
F = [[4, 7], [2, 6]]
check("power -1", "power(A, -1, R)", F, mp.inverse(mat(F)), 1e-13)
check("power -3", "power(A, -3, R)", F, mp.inverse(mat(F)) ** 3, 1e-13)
C = [[2, 1, 0], [1, 3, 1], [0, 1, 4]]
check("power -5, 3x3", "power(A, -5, R)", C, mp.inverse(mat(C)) ** 5, 1e-13)
for label, rows in (("det [1e200]", [[1e200]]), ("det [1e-160]", [[1e-160]]),
                    ("det diag(1e-200, 1e200)", [[1e-200, 0], [0, 1e200]]),
                    ("det 3x3 tiny", [[1e-100, 2e-100, 0], [3e-100, 1e-100, 1e-100], [0, 1e-100, 5e-100]]),
                    ("det 3x3 huge", [[1e100, 2e100, 0], [3e100, 1e100, 1e100], [0, 1e100, 5e100]]),
                    ("det 3x3", [[2, -1, 0.5], [1, 3, 2], [-4, 1, 1]])):
    check(label, "det(A, d)", rows, det(mat(rows)), 1e-14, "d")
for label, rows in (("log [1.9]", [[1.9]]), ("log [2.5]", [[2.5]]), ("log [1e10]", [[1e10]]),
                    ("log [1e-8]", [[1e-8]]),
                    ("log diag(0.5, 2.5)", [[0.5, 0], [0, 2.5]]),

                    ("log rotation by 2", [[float(mp.cos(2)), -float(mp.sin(2))], [float(mp.sin(2)), float(mp.cos(2))]]),
                    ("log 3x3", [[4, 1, 0.5], [2, 5, 1], [0.5, 1, 3]]),
                    ("log non-normal", [[1, 100], [0, 1]])):
    check(label, "logmatrix(A, R)", rows, mp.logm(mat(rows)), 1e-12)
# mp.logm finds this one numerically singular; a diagonal's logarithm is
# the logarithms of its elements.
check("log diag(1e-300, 1e300)", "logmatrix(A, R)", [[1e-300, 0], [0, 1e300]],
      mp.matrix([[mp.log(mp.mpf(1e-300)), 0], [0, mp.log(mp.mpf(1e300))]]), 1e-12)

with open(os.path.join(HERE, "matrix_functions.qk"), "w") as f:
    f.write("\n".join(qk) + "\n")
    f.write("""array s[2,2] / nosymbols (1 2 2 4);
array sr[2,2] / nosymbols;
call power(s, -2, sr);
put 'power -2, singular      ' sr[*];
array big[2,2] / nosymbols (1e300 0 0 1e300);
call det(big, d);
put 'det beyond the range    ' d=;
array z[1,1] / nosymbols (0);
array zr[1,1] / nosymbols;
call logmatrix(z, zr);
put 'log [0]                 ' zr[*];
z[1,1] = -1.5;
call logmatrix(z, zr);
put 'log [-1.5]              ' zr[*];
""")
with open(os.path.join(HERE, "matrix_functions.log"), "w") as f:
    f.write("\n".join(log) + "\n")
    f.write("""WARNING: The matrix s is singular: 1 pivots failed; the result is missing.
power -2, singular       . . . .
det beyond the range     d=.
WARNING: The matrix z has no principal logarithm (it is singular or has an eigenvalue on the negative real axis); the result is missing.
log [0]                  .
WARNING: The matrix z has no principal logarithm (it is singular or has an eigenvalue on the negative real axis); the result is missing.
log [-1.5]               .
""")
