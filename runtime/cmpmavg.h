/*
 * cmpmavg.h - the window sum of MOVAVGn over a variable's lag entries,
 * which generated code calls through its address in place of a loop over
 * the window.
 */
#ifndef RUNTIME_CMPMAVG_H
#define RUNTIME_CMPMAVG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Sums the values that are not missing among x[n-1] down to x[0] (oldest
 * first, the order of the generated loop, so the rounding is the same),
 * sets missing[k] to 1 where x[k] is missing and to 0 elsewhere, and
 * stores their count in *count. */
double cmpqkg_mavgsum(const double *x, int n, char *missing, int *count);

/* MOVAVGn over a variable whose earlier values form a ring of length L
 * (runtime/cmplagring.h), lag k (1 to L) at x[places[k]], places the
 * place table at the ring's head: the mean of the values that are not
 * missing among lags `from` to from + n - 1 (lag 0 the current value), or
 * 0.0 when all are missing; summed oldest first as above, missing[j] the
 * mark of lag from + j, *count their count. */
double cmpqkg_mavgringmean(const double *x, const int64_t *places, int64_t L, int from, int n, char *missing,
                           int *count);

#ifdef __cplusplus
}
#endif

#endif /* RUNTIME_CMPMAVG_H */
