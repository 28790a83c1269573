/* The reference of arraycall.qk: 1000 calls of a polynomial whose
   coefficients come as an array, per run. */
#include <stdio.h>
#include <stdlib.h>

__attribute__((noinline)) static double poly(double p, const double *x) {
    return x[0] + p * (x[1] + p * (x[2] + p * x[3]));
}

int main(int argc, char **argv) {
    long runs = argc > 1 ? atol(argv[1]) : 1;
    volatile double c[4] = {1, 0.5, 0.25, 0.125};
    volatile double sink = 0;
    for (long r = 0; r < runs; r++) {
        double x[4] = {c[0], c[1], c[2], c[3]};
        double s = 0;
        for (int i = 1; i <= 1000; i++) s = s + poly(i * 0.001, x);
        sink = s;
    }
    printf("%g\n", sink);
    return 0;
}
