/* lags.qk written by hand in C: R observations (the first argument) of ten
 * variables, each with a ring buffer of its last 12 values, LAG12 of each
 * and MOVAVG12 of the first (missing values left out of the mean, 0 when
 * the window holds none).  With a second argument 0 the lags are left out
 * (lags_none.qk), so the difference of the two is the cost of the lags per
 * observation.  The observation number is read through a volatile so that
 * gcc cannot fold the loop away, and the last result is printed. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#define NVARS 10
#define DEPTH 12

static volatile double step = 1;

int main(int argc, char **argv) {
    long runs = argc > 1 ? atol(argv[1]) : 1;
    int withlags = argc > 2 ? atoi(argv[2]) : 1;
    double ring[NVARS][DEPTH];
    int head = 0;   /* place of the value DEPTH observations back */
    double s = 0;
    for (int v = 0; v < NVARS; v++)
        for (int k = 0; k < DEPTH; k++) ring[v][k] = NAN;
    for (long n = 1; n <= runs; n++) {
        double x[NVARS], l[NVARS], m;
        for (int v = 0; v < NVARS; v++) x[v] = (double)n * step * (v + 1.5);
        if (withlags) {
            for (int v = 0; v < NVARS; v++) l[v] = ring[v][head];
            /* MOVAVG12: the current value and the 11 before it. */
            double sum = isnan(x[0]) ? 0 : x[0];
            int count = isnan(x[0]) ? 0 : 1;
            for (int k = 1; k < DEPTH; k++) {
                double y = ring[0][(head + DEPTH - k) % DEPTH];
                if (!isnan(y)) sum += y, count++;
            }
            m = count ? sum / count : 0.0;
            for (int v = 0; v < NVARS; v++) ring[v][head] = x[v];
            head = (head + 1) % DEPTH;
        } else {
            for (int v = 0; v < NVARS; v++) l[v] = x[v];
            m = x[0];
        }
        s = m;
        for (int v = 0; v < NVARS; v++) s += l[v];
    }
    printf("%.17g\n", s);
    return 0;
}
