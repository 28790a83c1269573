/* mathn.qk written by hand in C: as math_ref.c, with the first value read
 * from the run's number (_N_) as the program does, so that neither folds. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

/* Times a chain of twenty statements: main calls run once per run number, counting from 1, and run
   computes a to t, each after a from earlier values, through libm and the small helpers. Each run
   overwrites v, so a second argument prints t of the last run only. */
static volatile double seed = 2;
double v[20];

/* Rounds to the nearest multiple of unit, halves away from zero. In run 1, c * 10 is about 18.29;
   divided by 0.5 that is 36.58, which rounds to 37 and gives 18.5. */
static double roundto(double x, double unit) { return round(x / unit) * unit; }
static double max3(double x, double y, double z) { return fmax(fmax(x, y), z); }
static double min3(double x, double y, double z) { return fmin(fmin(x, y), z); }

static void run(long nrun) {
    double a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t;
    a = nrun * 0.001 + seed;
    b = sqrt(a) + 1;
    c = exp(b / 4);
    d = log(c + a);
    e = max3(a, b, c);
    f = min3(d, e, 3);
    g = fmod(a * 7, 3);
    h = roundto(c * 10, 0.5);
    i = sqrt(e * f) + g;
    j = exp(h / 100);
    k = log(i + j);
    l = fmax(k, j) - fmin(a, g);
    m = fmod(h, 4) + roundto(l, 0.1);
    n = sqrt(m * m + 1);
    o = exp(-n / 10);
    p = log(o + 2) * a;
    q = fmax(fmax(p, o), fmax(n, m));
    r = fmin(q, 100) + fmod(q, 7);
    s = roundto(r / 3, 0.01);
    t = sqrt(s) + log(s + 1);
    v[0] = a; v[1] = b; v[2] = c; v[3] = d; v[4] = e; v[5] = f; v[6] = g; v[7] = h; v[8] = i; v[9] = j;
    v[10] = k; v[11] = l; v[12] = m; v[13] = n; v[14] = o; v[15] = p; v[16] = q; v[17] = r; v[18] = s; v[19] = t;
}

int main(int argc, char **argv) {
    long runs = argc > 1 ? atol(argv[1]) : 1;
    for (long x = 1; x <= runs; x++) run(x);
    if (argc > 2) printf("t=%.10g\n", v[19]);
    return 0;
}
