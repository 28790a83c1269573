/* nloop.qk written by hand in C: a loop of 10^6 passes that adds the run's
 * number (_N_) at each pass, in the program's order of operations, the sum
 * kept where the program keeps it (a variable of the run). */
#include <stdio.h>
#include <stdlib.h>

double s;

static void run(long nrun) {
    double t = 0;
    for (long i = 1; i <= 1000000; i++) t = t + i * 0.5 + nrun;
    s = t;
}

int main(int argc, char **argv) {
    long runs = argc > 1 ? atol(argv[1]) : 1;
    for (long n = 1; n <= runs; n++) run(n);
    printf("%g\n", s);
    return 0;
}
