/* The logic of rand.qk in C at -O2, N runs: an MT19937 uniform and a polar
 * normal over MT19937 (bench/random_ref.c), the same arithmetic and ROUND's
 * plain form.  Usage: rand_ref N */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

void qkbench_ref_uniforms(int family, double *out, long n);
void qkbench_ref_polar(double *out, long n);

int main(int argc, char **argv) {
    const long n = argc > 1 ? atol(argv[1]) : 1000000;
    double *u = malloc((size_t)n * sizeof *u), *g = malloc((size_t)n * sizeof *g);
    if (!u || !g) return 1;
    qkbench_ref_uniforms(0, u, n);
    qkbench_ref_polar(g, n);
    double sum = 0;
    for (long i = 0; i < n; i++) {
        const double x = u[i] + (double)(i + 1);
        const double y = g[i] * x;
        const double z = floor(y / 0.01 + 0.5) * 0.01;
        if (z > 1e300) printf("z=%g\n", z);
        sum += z;
    }
    /* Printed so that the loop is not left out. */
    printf("%g\n", sum);
    free(u);
    free(g);
    return 0;
}
