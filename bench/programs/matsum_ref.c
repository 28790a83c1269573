/* The reference of matsum.qk: 1000 calls per run of a sum over a matrix
   whose extents the function reads from its argument, row-major, kept out
   of line and opaque to the caller (noipa). */
#include <stdio.h>
#include <stdlib.h>

__attribute__((noipa)) static double total(const double *x, long rows, long cols) {
    double s = 0;
    for (long i = 0; i < rows; i++)
        for (long j = 0; j < cols; j++) s = s + x[i * cols + j];
    return s;
}

int main(int argc, char **argv) {
    long runs = argc > 1 ? atol(argv[1]) : 1;
    volatile long extent = 4;
    volatile double sink = 0;
    for (long r = 0; r < runs; r++) {
        double x[16];
        for (int k = 0; k < 16; k++) x[k] = k + 1;
        const long n = extent;
        double s = 0;
        for (int i = 1; i <= 1000; i++) s = s + i * 0.001 * total(x, n, n);
        sink = s;
    }
    printf("%g\n", sink);
    return 0;
}
