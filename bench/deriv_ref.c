/* The value and gradient of the 10-parameter model of deriv_bench.cpp
 * written by hand in C (gcc -O2): f = sum of r_i * r_i with
 * r_i = p_i * t_i + p_(i+1 mod 10) - o_i. */
void qkbench_der_ref(const double *p, const double *t, const double *o, double *f, double *g) {
    double r[10], s = 0;
    for (int i = 0; i < 10; i++) {
        r[i] = p[i] * t[i] + p[(i + 1) % 10] - o[i];
        s += r[i] * r[i];
    }
    for (int i = 0; i < 10; i++) g[i] = 2 * r[i] * t[i] + 2 * r[(i + 9) % 10];
    *f = s;
}
