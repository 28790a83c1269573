/*
 * zquant.h - the quantile search: the x at which a distribution function,
 * given only through a callback, takes a target probability.  The search
 * brackets the target by geometric expansion from a start value, then
 * interpolates on the logit scale of the probability.  INVCDF is its
 * caller.
 */
#ifndef MATRIX_ZQUANT_H
#define MATRIX_ZQUANT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* How the caller gives probabilities. */
enum { ZQUANT_PROB = 0, ZQUANT_LOGPROB = 1, ZQUANT_LOGUPPER = 2 };
/* Interpolation in x (either sign) or in log x (x stays positive). */
enum { ZQUANT_LINEAR = 1, ZQUANT_LOGX = 2 };
/* Diagnostic when the search cannot start (a NaN value, a start value
 * below the lower limit). */
enum { ZQUANT_NOSTART = 12345677 };

/* Search record: the caller zero-fills it, sets the fields marked in, and
 * reads those marked out.  It lives on the caller's stack for one search. */
typedef struct ZQUANT {
    int32_t scale;      /* in: ZQUANT_PROB, _LOGPROB or _LOGUPPER */
    int32_t method;     /* in: ZQUANT_LINEAR or ZQUANT_LOGX */
    int32_t diagnostic; /* out: 0 accepted step, 1 limit or breakdown, ZQUANT_NOSTART */
    int32_t given;      /* in: non-zero when the caller gives the bracket */
    double tol;         /* in/out: relative tolerance, raised to 1.053671212772351e-08 */
    double tol2;        /* in: relative tolerance on transformed values */
    double *cell;       /* in: the target on entry; the callback writes F(x) there */
    double clamped;     /* last value after clamping (the target when given) */
    double loValue, hiValue;
    double transformed; /* last value on the logit scale */
    double loTransformed, hiTransformed;
    double ttarget; /* target on the logit scale */
    double target;  /* target on the caller's scale */
    double up, down;  /* in through the start callback: expansion factors */
    double loX, x, hiX; /* bracket and current point; x is the result */
    double start;       /* in through the start callback */
    double lowerLimit;  /* in: a start value below it ends the search */
    void *user;         /* in: for the callbacks */
    uint8_t converged;  /* set when an evaluation met the tolerance */
    int (*startCallback)(struct ZQUANT *); /* may be null; sets start, up, down */
    int (*evalCallback)(struct ZQUANT *);  /* F at x into *cell; non-zero aborts */
    uint8_t safeguard;  /* in: add a bisection safeguard to the refinement */
} ZQUANT;

/* 0 when a quantile was found (in x), 1 otherwise (see diagnostic). */
int zquant(ZQUANT *q);

#ifdef __cplusplus
}
#endif

#endif /* MATRIX_ZQUANT_H */
