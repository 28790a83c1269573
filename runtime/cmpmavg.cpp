// The window of MOVAVGn: generated code compiled by the in-memory compiler
// keeps every variable in memory, so the window loop of a moving average
// over a plain variable runs here instead (over a history ring it gives
// the mean itself).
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

namespace {

// One value of a window: its mark, and its part of the sum and the count
// where it is there.
inline void take(double v, char *mark, double &sum, int &count) {
    const bool absent = v != v;  // the missing test of generated code
    *mark = absent ? 1 : 0;
    if (!absent) {
        sum += v;
        count++;
    }
}

}  // namespace

extern "C" double cmpqkg_mavgringmean(const double *x, const int64_t *places, int64_t L, int from, int n,
                                      char *missing, int *count) {
    double sum = 0;
    int c = 0;
    if (n > 0 && from >= 0 && static_cast<int64_t>(from) + n - 1 <= L) {
        // Oldest first: lags from + n - 1 down to 1 (or to `from`) through
        // the place table, then the current value, which is outside the
        // ring.
        const int young = from > 0 ? 0 : 1;
        for (int j = n - 1; j >= young; j--) take(x[places[from + j]], &missing[j], sum, c);
        if (young) take(x[0], &missing[0], sum, c);
    } else {
        // A window reaching past the ring: each lag by itself, as the
        // address routine finds it (k beyond L at its plain place).
        const int64_t h = places[L] == L ? 0 : places[L];
        for (int j = n - 1; j >= 0; j--) take(x[cmp_lagplace(h, from + j, L)], &missing[j], sum, c);
    }
    *count = c;
    return c == 0 ? 0.0 : sum / static_cast<double>(c);
}
