/* The reference of temparray.qk: per run, each of 10^6 elements set from
   its index and the run's number, then all of them summed; the index a
   double, as the program's is. */
#include <stdio.h>
#include <stdlib.h>

static double a[1000000];

int main(int argc, char **argv) {
    long runs = argc > 1 ? atol(argv[1]) : 1;
    volatile double sink = 0;
    for (long r = 1; r <= runs; r++) {
        for (double i = 1; i <= 1000000; i += 1) a[(long)i - 1] = i * 0.5 + (double)r;
        double s = 0;
        for (double i = 1; i <= 1000000; i += 1) s = s + a[(long)i - 1];
        sink = s;
    }
    printf("%g\n", sink);
    return 0;
}
