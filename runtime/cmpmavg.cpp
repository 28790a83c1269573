// The window sum of MOVAVGn: generated code compiled by the in-memory
// compiler keeps every variable in memory, so the window loop of a moving
// average over a plain variable runs here instead.
#include "runtime/cmpmavg.h"

extern "C" double cmpqkg_mavgsum(const double *x, int n, char *missing, int *count) {
    double sum = 0;
    int c = 0;
    for (int k = n - 1; k >= 0; k--) {
        const double v = x[k];
        const bool absent = v != v;  // the missing test of generated code
        missing[k] = absent ? 1 : 0;
        if (!absent) {
            sum += v;
            c++;
        }
    }
    *count = c;
    return sum;
}
