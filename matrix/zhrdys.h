/*
 * zhrdys.h - integration of a function given through a callback over an
 * interval, a half line or the whole line, by the trapezoidal rule in a
 * transformed variable t on the whole line: samples at equally spaced t in
 * both directions from a centre, sums cut off where the terms have become
 * negligible, and the step halved level by level (each level adds only the
 * new midpoints) until two estimates agree.  LIMMOMENT no longer calls it
 * (its survival-function form needs the adaptive Gauss-Kronrod pair of
 * zgkquad.h, which isolates jumps and reports an unmet tolerance).
 */
#ifndef MATRIX_ZHRDYS_H
#define MATRIX_ZHRDYS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Transforms, with u = c e^t: the whole line (x = c + t), (a, infinity)
 * (x = a + u) and (a, b) (x = (a + b u) / (1 + u)). */
enum { ZHRDYS_LINE = 1, ZHRDYS_HALFLINE = 2, ZHRDYS_INTERVAL = 3 };

/* The integrand: stores f(x) through out and returns 0, or returns
 * non-zero when f(x) cannot be given (the integration fails). */
typedef int (*ZHRDYS_FUNC)(void *user, double *out, double x);

/* Integration record: the caller zero-fills it and sets the fields marked
 * in.  It lives on the caller's stack for one integration. */
typedef struct ZHRDYS {
    double sum;         /* running sum of the first pass */
    double tol;         /* in: relative tolerance */
    double tol3;        /* tol / 3, the cut-off test's */
    double last;        /* last term */
    double ref;         /* reference value of the open-end test */
    double a, b;        /* in: the range's ends (a for transforms 2-3, b for 3) */
    double width;       /* b - a */
    double estimate;    /* out: the integral when zhrdys returns 0 */
    int32_t nneg, npos; /* node counts on each side */
    int32_t abort;      /* set when a sum overflowed */
    int32_t strict;     /* in: an open end reached while terms matter fails */
    double centre;      /* in: a point near which the integrand matters most */
    double step;        /* in: starting step in t */
    double h, offset;   /* current step and offset of the next midpoints */
    int32_t maxLevels;  /* in */
    int32_t level;
    int32_t transform;  /* in: ZHRDYS_LINE, _HALFLINE or _INTERVAL */
    int32_t rule;       /* in: 0 absolute-or-relative, 1 relative stopping */
    double relChange;   /* out: relative change of the last level */
    void *user;         /* in: for the integrand */
    ZHRDYS_FUNC f;      /* in */
    int32_t nodeLimit;  /* in: nodes per side allowed, at least 32767 */
    int32_t precision;  /* in: 1234567 converges to tol^0.75, else tol^0.5 */
    int32_t nodeFlag;   /* out: set when a node could not be evaluated */
    double nodeX, nodeLast;
    double c;           /* the centre parameter: t = 0 falls on the centre */
} ZHRDYS;

/* 0 with the integral in *result (and estimate), or 1 on failure. */
int zhrdys(ZHRDYS *r, double *result);

/* The first pass (first = 1): the estimate at the starting step and how
 * far the sums reach on each side.  0 or 1. */
int shaccum(int first, ZHRDYS *r);

#ifdef __cplusplus
}
#endif

#endif /* MATRIX_ZHRDYS_H */
