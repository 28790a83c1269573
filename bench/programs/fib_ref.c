/* fib(27), recursive, once per run: the reference of fib.qk. */
#include <stdio.h>
#include <stdlib.h>

static double fib(double n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

int main(int argc, char **argv) {
    long runs = argc > 1 ? atol(argv[1]) : 1;
    volatile double sink = 0;
    for (long r = 0; r < runs; r++) sink = fib(27 + 0 * sink);
    printf("%g\n", sink);
    return 0;
}
