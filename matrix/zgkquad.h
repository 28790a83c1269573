/*
 * zgkquad.h - globally adaptive integration of a function given through a
 * callback over a set of intervals by the 7-point Gauss and 15-point
 * Kronrod pair: each interval's error is the difference of the two rules,
 * and the interval with the largest error is halved until the errors add
 * up to the relative tolerance.  Discontinuities (a step distribution
 * function) are isolated by the halving; what cannot reach the tolerance
 * within the evaluation budget is a failure, never a result.  LIMMOMENT is
 * its caller.
 */
#ifndef MATRIX_ZGKQUAD_H
#define MATRIX_ZGKQUAD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The integrand: stores f(x) through out and returns 0, or returns
 * non-zero when f(x) cannot be given (the integration fails). */
typedef int (*ZGKQUAD_FUNC)(void *user, double *out, double x);

/* Codes of zgkquad. */
enum {
    ZGKQUAD_OK = 0,
    ZGKQUAD_CALLBACK = 1, /* the integrand failed, or gave a NaN */
    ZGKQUAD_BUDGET = 2,   /* the tolerance was not met within the evaluations allowed */
    ZGKQUAD_NOMEM = 3     /* no room for the intervals */
};

/* The integral of f over the n intervals [ends[i], ends[i+1]], i < n (the
 * ends in either order), to the relative tolerance tol of the whole: the
 * estimate in *result and its error bound in *error.  *evals counts the
 * evaluations made; at most maxevals are made.  Returns a ZGKQUAD_ code. */
int zgkquad(ZGKQUAD_FUNC f, void *user, const double *ends, int n, double tol, int64_t maxevals, double *result,
            double *error, int64_t *evals);

#ifdef __cplusplus
}
#endif

#endif /* MATRIX_ZGKQUAD_H */
