/*
 * zln1px.h - log(1 + x) without loss of precision for small x, a scalar
 * helper of the numeric kernels (its first user is the GEOMETRIC variate).
 */
#ifndef BASE_ZLN1PX_H
#define BASE_ZLN1PX_H

#ifdef __cplusplus
extern "C" {
#endif

/* log(1 + x): for |x| above 1/32 the plain logarithm, below it a rational
 * approximation in u = x / (1 + x/2) that keeps full precision near 0. */
double zln1px(double x);

#ifdef __cplusplus
}
#endif

#endif /* BASE_ZLN1PX_H */
