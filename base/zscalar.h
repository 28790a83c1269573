/*
 * zscalar.h - scalar numeric helpers that several parts of the library call
 * by name: the power routine behind `**`, the special missing values by
 * their letter, and logarithm/exponential forms that keep full precision
 * where the plain formulas lose it.  Each is a pure function of its
 * arguments (zpower also writes a status word); none allocates or keeps
 * state, so any thread may call them.
 */
#ifndef BASE_ZSCALAR_H
#define BASE_ZSCALAR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Status of zpower, written through its first argument.  With a status
 * other than ZPOWER_OK the result is the ordinary missing value. */
enum {
    ZPOWER_OK = 0,
    ZPOWER_OVERFLOW = 1,    /* the result is too large for a double */
    ZPOWER_NEGBASE = 2,     /* negative base, exponent not an integer */
    ZPOWER_ZEROBASE = 3     /* zero base, exponent not positive (0**0 too) */
};

/* x raised to y.  Both operands are numbers (the caller handles missing
 * ones).  Integer exponents of moderate results are computed by repeated
 * squaring, so 2**10 is 1024 exactly and (-2)**3 is -8; an exponent of
 * 2**53 or more in magnitude counts as not an integer; a result below the
 * smallest normal range (log below -708.3964185) is 0. */
double zpower(int *status, double x, double y);

/* The special missing values: entry 0 is 0.0, entry 1 the underscore
 * value ._ (0xFFFFFF0000000000), entry 2 the ordinary missing value
 * (0xFFFFFE0000000000), entries 3 to 28 the letters .A (0xFFFFFD...) down
 * to .Z (0xFFFFE4...).  All are NaNs whose top 16 bits are ones. */
extern const double skmissv_struct[29];

/* The missing value of a missing-value character: '.' the ordinary one,
 * '_' and '-' the underscore one, letters (either case) the lettered ones,
 * any other character the ordinary one. */
double skMissVal(int c);

/* log(1 + x): for |x| above 1/32 the plain logarithm, below it a rational
 * approximation in u = x / (1 + x/2) that keeps full precision near 0. */
double zln1px(double x);

/* log(e^a + e^b) without overflow: the larger operand plus zln1px of the
 * exponential of the difference; a NaN in either operand gives a NaN. */
double zlnSumOfExp(double a, double b);

/* exp(x) - 1, accurate near 0 (a Taylor polynomial for |x| <= 0.01). */
double zexpm1(double x);

#ifdef __cplusplus
}
#endif

#endif /* BASE_ZSCALAR_H */
