# arith.qk written in Python: R runs (the argument) of the same statements.
import sys

def run(seed, v):
    a = seed
    b = a * 2
    c = a + b
    d = c * 3
    e = d - a
    f = e / 2
    g = f * f + 1
    h = g - c * 2
    i = h / 3 + a
    j = i * i if i > 10 else i + 1
    k = j - h
    l = k + g * 2
    m = l / 4
    n = m * m - k
    o = n + 1.5
    p = o * 2 - m
    q = p / 3
    r = q + a * b
    s = r - 1
    t = s * 2 + q
    v[:] = (a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t)

v = [0.0] * 20
for _ in range(int(sys.argv[1]) if len(sys.argv) > 1 else 1):
    run(2.0, v)
if len(sys.argv) > 2:
    print("t=%.10g" % v[19])
