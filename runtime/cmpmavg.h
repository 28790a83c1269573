/*
 * cmpmavg.h - the window sum of MOVAVGn over a variable's lag entries,
 * which generated code calls through its address in place of a loop over
 * the window.
 */
#ifndef RUNTIME_CMPMAVG_H
#define RUNTIME_CMPMAVG_H

#ifdef __cplusplus
extern "C" {
#endif

/* Sums the values that are not missing among x[n-1] down to x[0] (oldest
 * first, the order of the generated loop, so the rounding is the same),
 * sets missing[k] to 1 where x[k] is missing and to 0 elsewhere, and
 * stores their count in *count. */
double cmpqkg_mavgsum(const double *x, int n, char *missing, int *count);

#ifdef __cplusplus
}
#endif

#endif /* RUNTIME_CMPMAVG_H */
