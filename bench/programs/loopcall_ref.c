/* The reference of loopcall.qk: 1000 calls per run of a polynomial of
   degree 8 by Horner's rule in a loop, the function kept out of line and
   its degree not known to it. */
#include <stdio.h>
#include <stdlib.h>

__attribute__((noinline, noclone)) static double horner(double p, double n) {
    double s = 0;
    for (double k = 1; k <= n; k += 1) s = s * p + k;
    return s;
}

int main(int argc, char **argv) {
    long runs = argc > 1 ? atol(argv[1]) : 1;
    volatile double degree = 8;
    volatile double sink = 0;
    for (long r = 0; r < runs; r++) {
        const double n = degree;
        double s = 0;
        for (int i = 1; i <= 1000; i++) s = s + horner(i * 0.001, n);
        sink = s;
    }
    printf("%g\n", sink);
    return 0;
}
