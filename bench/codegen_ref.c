#include <math.h>

/* The 20-statement arithmetic program of codegen_bench.cpp written by hand
 * in C, over a block of doubles standing for the program's variables; built
 * with gcc -O2 as the reference of one run. */
void qkbench_ref_run(double *v) {
    double a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t;
    a = v[20];
    b = a * 2;
    c = a + b;
    d = c * 3;
    e = d - a;
    f = e / 2;
    g = f * f + 1;
    h = g - c * 2;
    i = h / 3 + a;
    j = i * i;
    k = j - h;
    l = k + g * 2;
    m = l / 4;
    n = m * m - k;
    o = n + 1.5;
    p = o * 2 - m;
    q = p / 3;
    r = q + a * b;
    s = r - 1;
    t = s * 2 + q;
    v[0] = a; v[1] = b; v[2] = c; v[3] = d; v[4] = e;
    v[5] = f; v[6] = g; v[7] = h; v[8] = i; v[9] = j;
    v[10] = k; v[11] = l; v[12] = m; v[13] = n; v[14] = o;
    v[15] = p; v[16] = q; v[17] = r; v[18] = s; v[19] = t;
}

/* The 20 statements of stmts20n.qk: the first value the run's number
 * (v[20], counted up at each call as _N_ is), the tenth an IF. */
void qkbench_ref_run20n(double *v) {
    double a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t;
    a = v[20] += 1;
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
    n = m * m - k;
    o = n + 1.5;
    p = o * 2 - m;
    q = p / 3;
    r = q + a * b;
    s = r - 1;
    t = s * 2 + q;
    v[0] = a; v[1] = b; v[2] = c; v[3] = d; v[4] = e;
    v[5] = f; v[6] = g; v[7] = h; v[8] = i; v[9] = j;
    v[10] = k; v[11] = l; v[12] = m; v[13] = n; v[14] = o;
    v[15] = p; v[16] = q; v[17] = r; v[18] = s; v[19] = t;
}

/* The 20 statements with constant powers (kPowers), the powers as products. */
void qkbench_ref_pow(double *v) {
    double a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t;
    a = v[20];
    b = a * a;
    c = b * b / a;
    d = (c / b) * (c / b) * (c / b);
    e = (d - a) * (d - a);
    f = e * e / (d * d * d);
    g = ((f + a) * (f + a)) * ((f + a) * (f + a));
    h = g * g / 1e4;
    i = (h / a) * (h / a) * (h / a);
    j = ((i / 100) * (i / 100)) * ((i / 100) * (i / 100));
    k = j * j / 1e6;
    l = (k + 1) * (k + 1) * (k + 1);
    m = (l / 100) * (l / 100);
    n = (m * m) * (m * m) / 1e3;
    o = (n + a) * (n + a);
    p = o * o * o / 1e9;
    q = (p + 1) * (p + 1);
    r = q * q / 1e3;
    s = (r + a) * (r + a) * (r + a);
    t = s * s / 1e6;
    v[0] = a; v[1] = b; v[2] = c; v[3] = d; v[4] = e;
    v[5] = f; v[6] = g; v[7] = h; v[8] = i; v[9] = j;
    v[10] = k; v[11] = l; v[12] = m; v[13] = n; v[14] = o;
    v[15] = p; v[16] = q; v[17] = r; v[18] = s; v[19] = t;
}

/* The 20 statements with SQRT, EXP and LOG (kMath), through the C library. */
void qkbench_ref_math(double *v) {
    double a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t;
    a = v[20];
    b = sqrt(a) + 1;
    c = exp(b / 10);
    d = log(c + a);
    e = sqrt(d * b);
    f = exp(e / 4) - 1;
    g = log(f + 2) * a;
    h = sqrt(g + e);
    i = exp(-h);
    j = log(i + 1) + h;
    k = sqrt(j * j + 1);
    l = exp(k / 8);
    m = log(l * a);
    n = sqrt(m + 3);
    o = exp(n / 5) - m;
    p = log(o * o + 1);
    q = sqrt(p + n);
    r = exp(q / 9);
    s = log(r + q);
    t = sqrt(s) + r;
    v[0] = a; v[1] = b; v[2] = c; v[3] = d; v[4] = e;
    v[5] = f; v[6] = g; v[7] = h; v[8] = i; v[9] = j;
    v[10] = k; v[11] = l; v[12] = m; v[13] = n; v[14] = o;
    v[15] = p; v[16] = q; v[17] = r; v[18] = s; v[19] = t;
}

/* The element loops of kArrays: v[0..19] is the array, v[20] the sum. */
void qkbench_ref_arrays(double *v) {
    double s = 0, d;
    int i;
    for (i = 0; i < 20; i++) v[i] = (i + 1) * 0.5;
    for (i = 1; i < 20; i++) {
        d = v[i] - v[i - 1];
        s = s + d * d;
        v[i] = v[i] * 0.99 + s / 100;
    }
    v[20] = s;
}

/* The loops over 10^6 elements of kArrayLoop (bench/programs/arrayloop_ref.c):
 * the index a double, as the program's is; the sum into v[20]. */
static double qkbench_big[1000000];
void qkbench_ref_arrayloop(double *v) {
    double i, s = 0;
    for (i = 1; i <= 1000000; i += 1) qkbench_big[(long)i - 1] = i * 0.5;
    for (i = 1; i <= 1000000; i += 1) s = s + qkbench_big[(long)i - 1];
    v[20] = s;
}

/* The loop with a branch of kLoopIf. */
void qkbench_ref_loopif(double *v) {
    double s = 0, t = 0, d = 0;
    int i;
    for (i = 1; i <= 20; i++) {
        d = i * 0.5;
        if (d > 3) s = s + d;
        else s = s - d;
        t = t + s * 2;
    }
    v[0] = s; v[1] = t; v[2] = d; v[3] = i;
}

/* The statements between IFs of kIfGroups. */
void qkbench_ref_ifgroups(double *v) {
    double a, b, c, d, e, f, g, h, i, j, k;
    a = v[20];
    b = a * 3;
    if (b > 5) { c = b - a; d = c * 2; }
    else { c = b + a; d = c / 2; }
    e = c + d;
    if (e > 100) f = e / 10;
    else if (e > 10) f = e - 10;
    else f = e;
    g = f * f + 1;
    if (g > 20) { h = g / 4; if (h > 10) i = h - 10; else i = h; }
    else { h = g; i = 1; }
    j = h + i * 2;
    k = j - e;
    v[0] = a; v[1] = b; v[2] = c; v[3] = d; v[4] = e; v[5] = f;
    v[6] = g; v[7] = h; v[8] = i; v[9] = j; v[10] = k;
}

/* fib(n) by the same recursion as the FUNCTION of backend_bench.cpp. */
double qkbench_ref_fib(double n) { return n < 2 ? n : qkbench_ref_fib(n - 1) + qkbench_ref_fib(n - 2); }
