/* The reference of arraysum.qk: 1000 calls per run of a sum over an array
   whose extent the function reads from its argument, kept out of line
   and opaque to the caller (noipa: otherwise gcc sees it pure and calls it
   once per run). */
#include <stdio.h>
#include <stdlib.h>

__attribute__((noipa)) static double total(const double *x, long n) {
    double s = 0;
    for (long k = 0; k < n; k++) s = s + x[k];
    return s;
}

int main(int argc, char **argv) {
    long runs = argc > 1 ? atol(argv[1]) : 1;
    volatile double c[4] = {1, 0.5, 0.25, 0.125};
    volatile long extent = 4;
    volatile double sink = 0;
    for (long r = 0; r < runs; r++) {
        double x[4] = {c[0], c[1], c[2], c[3]};
        const long n = extent;
        double s = 0;
        for (int i = 1; i <= 1000; i++) s = s + i * 0.001 * total(x, n);
        sink = s;
    }
    printf("%g\n", sink);
    return 0;
}
