/* stmts20n.qk written by hand in C: R runs (the argument) of the same 20
 * statements, the first value the run's number; a run is a call that is
 * not inlined, as each of qk's runs is a call of the program, and every
 * run's values are stored. */
#include <stdio.h>
#include <stdlib.h>

double v[20];

__attribute__((noinline)) static void run(double n) {
    double a, b, c, d, e, f, g, h, i, j, k, l, m, nn, o, p, q, r, s, t;
    a = n;
    b = a * 2;
    c = a + b;
    d = c * 3;
    e = d - a;
    f = e / 2;
    g = f * f + 1;
    h = g - c * 2;
    i = h / 3 + a;
    if (i > 10) j = i * i; else j = i + 1;
    k = j - h;
    l = k + g * 2;
    m = l / 4;
    nn = m * m - k;
    o = nn + 1.5;
    p = o * 2 - m;
    q = p / 3;
    r = q + a * b;
    s = r - 1;
    t = s * 2 + q;
    v[0] = a; v[1] = b; v[2] = c; v[3] = d; v[4] = e; v[5] = f; v[6] = g; v[7] = h; v[8] = i; v[9] = j;
    v[10] = k; v[11] = l; v[12] = m; v[13] = nn; v[14] = o; v[15] = p; v[16] = q; v[17] = r; v[18] = s; v[19] = t;
}

int main(int argc, char **argv) {
    long runs = argc > 1 ? atol(argv[1]) : 1;
    for (long x = 1; x <= runs; x++) run((double)x);
    if (argc > 2) printf("t=%.10g\n", v[19]);
    return 0;
}
