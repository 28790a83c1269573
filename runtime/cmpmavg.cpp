// The window sum of MOVAVGn: generated code compiled by the in-memory
// compiler keeps every variable in memory, so the window loop of a moving
// average over a plain variable runs here instead.
#include "runtime/cmpmavg.h"

#include "runtime/cmplagring.h"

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

extern "C" double cmpqkg_mavgring(const double *x, int64_t h, int64_t L, int from, int n, char *missing, int *count) {
    double sum = 0;
    int c = 0;
    // From the oldest lag of the window down: each younger lag lies one
    // place before it in the ring, place L following place 1.
    int64_t place = cmp_lagplace(h, from + n - 1, L);
    for (int j = n - 1; j >= 0; j--) {
        const int k = from + j;
        double v;
        if (k > 0 && k <= L) {
            v = x[place];
            place = place > 1 ? place - 1 : L;
        } else {
            v = x[k];  // the current value (outside the ring)
            place = cmp_lagplace(h, k - 1, L);
        }
        const bool absent = v != v;
        missing[j] = absent ? 1 : 0;
        if (!absent) {
            sum += v;
            c++;
        }
    }
    *count = c;
    return sum;
}
