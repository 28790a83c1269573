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

/* The same over a variable whose earlier values form a ring
 * (runtime/cmplagring.h): the places of lags `from` to from + n - 1 of x
 * (lag 0 the current value), with head h and length L; missing[j] is the
 * mark of lag from + j. */
double cmpqkg_mavgring(const double *x, int64_t h, int64_t L, int from, int n, char *missing, int *count);

#ifdef __cplusplus
}
#endif

#endif /* RUNTIME_CMPMAVG_H */
