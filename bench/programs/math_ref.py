# math.qk written in Python: R runs (the argument) of the same statements.
import math
import sys

def roundto(x, unit):
    return math.floor(x / unit + 0.5) * unit

def run(seed, v):
    a = seed
    b = math.sqrt(a) + 1
    c = math.exp(b / 4)
    d = math.log(c + a)
    e = max(a, b, c)
    f = min(d, e, 3)
    g = math.fmod(a * 7, 3)
    h = roundto(c * 10, 0.5)
    i = math.sqrt(e * f) + g
    j = math.exp(h / 100)
    k = math.log(i + j)
    l = max(k, j) - min(a, g)
    m = math.fmod(h, 4) + roundto(l, 0.1)
    n = math.sqrt(m * m + 1)
    o = math.exp(-n / 10)
    p = math.log(o + 2) * a
    q = max(p, o, n, m)
    r = min(q, 100) + math.fmod(q, 7)
    s = roundto(r / 3, 0.01)
    t = math.sqrt(s) + math.log(s + 1)
    v[:] = (a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t)

v = [0.0] * 20
for _ in range(int(sys.argv[1]) if len(sys.argv) > 1 else 1):
    run(2.0, v)
if len(sys.argv) > 2:
    print("t=%.10g" % v[19])
