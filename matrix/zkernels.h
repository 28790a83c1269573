/*
 * zkernels.h - the dense linear-algebra kernels behind the matrix built-ins.
 *
 * Full storage is row by row: element (i, j) of an n x n matrix with leading
 * dimension ld is a[i*ld + j].  Packed storage of a symmetric matrix keeps
 * its lower triangle row by row (base/cmppacked.h, zisub).  The kernels
 * allocate nothing: every buffer, work vector and pivot vector comes from
 * the caller.  They report failure by return code and never write a
 * message.  They are pure functions of their arguments, so any number of
 * threads may call them at once on separate buffers.
 *
 * hzinner, hzvaxpy and hzmmult hand large problems to BLAS (ddot, daxpy,
 * dgemm) and run their own loops below the thresholds, where the call
 * overhead does not pay; zlapack_inverse, zlapack_lu, zlapack_solve and
 * zlapack_cholesky hand large orders to LAPACK.  Results of the two paths differ by rounding only.
 */
#ifndef MATRIX_ZKERNELS_H
#define MATRIX_ZKERNELS_H

#include <stdint.h>

#include "base/cmppacked.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sizes from which the primitives call BLAS. */
enum {
    ZBLAS_DDOT_MIN = 500,  /* hzinner: n >= 500 */
    ZBLAS_DAXPY_MIN = 250, /* hzvaxpy: n >= 250, in place (z is x) */
    ZBLAS_DGEMM_MIN = 10   /* hzmmult: rows, inner and cols all >= 10 */
};

/* Sum of x[i]*y[i] for i < n; 0 when n <= 0. */
double hzinner(const double *x, const double *y, int n);

/* z[i] = x[i] + alpha*y[i] for i < n; nothing when n <= 0.  z may be x. */
void hzvaxpy(double *z, const double *x, const double *y, int n, double alpha);

/* out (rows x cols) = x (rows x inner) . y (inner x cols), all row-major;
 * nothing when a size is <= 0.  out overlaps neither x nor y. */
void hzmmult(double *out, const double *x, const double *y, int rows, int inner, int cols);

/* LU factorisation with partial pivoting in place.  pivots[k] receives the
 * row exchanged with row k at step k; a pivot at or below tol in magnitude
 * is counted and its column left alone.  det, when given, receives the
 * determinant as (mantissa, power of ten).  Returns the count of failed
 * pivots (0: success). */
int64_t zludec(int64_t n, int64_t ld, double *det, double *a, int64_t *pivots, double tol);

/* The inverse from the factors and pivots of a successful zludec, in place;
 * work holds n doubles.  Returns 0. */
int64_t zluinv(int64_t n, int64_t ld, double *a, const int64_t *pivots, double *work);

/* Order from which the inverse and the Cholesky factor go to LAPACK; below
 * it the own kernels are faster than the call. */
enum { ZLAPACK_MIN = 64 };

/* Smallest pivot, relative to the largest element of the matrix, that the
 * determinant, solves and inverses of the matrix functions take from
 * LAPACK (2^-30), well above the own kernel's scaled limit (2^-44): near
 * that limit the own kernel answers, so what counts as singular stays its
 * decision. */
#define ZLAPACK_PIVOT_MARGIN 9.313225746154785e-10

/* Doubles of zlapack_inverse's copy: the matrix and LAPACK's work space. */
static inline int64_t zlapack_inverse_work(int64_t n) { return n * n + 64 * n; }

/* a (n x n, row-major) := its inverse through LAPACK (dgetrf, dgetri),
 * when LAPACK is there, n >= ZLAPACK_MIN and every pivot of the
 * factorisation is above tol in magnitude.  copy holds
 * zlapack_inverse_work(n) doubles, ipiv n ints.  Returns 1 when a holds
 * the inverse; 0 when a is as it was (zludec and zluinv then decide, and
 * give the counts the messages name). */
int zlapack_inverse(double *a, int n, double tol, double *copy, int *ipiv);

/* The LU factors of the n x n matrix a (row-major) through LAPACK's dgetrf,
 * in place, when LAPACK is there, n >= ZLAPACK_MIN and every pivot is above
 * tol in magnitude: returns 1 with the pivots on a's diagonal and parity
 * +1 or -1 for the row exchanges (ipiv holds n ints); 0 otherwise, a then
 * possibly overwritten. */
int zlapack_lu(double *a, int n, double tol, int *ipiv, double *parity);

/* Doubles of zlapack_solve's work: the columns of b laid out for LAPACK. */
static inline int64_t zlapack_solve_work(int64_t n, int64_t m) { return n * m; }

/* Solves a.x = b for the m columns of b (n x m, row-major; x replaces b)
 * through LAPACK (dgetrf, dgetrs), when LAPACK is there, n >= ZLAPACK_MIN
 * and every pivot of the factorisation is above tol in magnitude.  a is
 * overwritten with its factors; work holds zlapack_solve_work(n, m)
 * doubles, ipiv n ints.  Returns 1 when b holds x; 0 with b as it was and
 * a possibly overwritten (zrecsol then decides, on a copy of a the caller
 * kept or rebuilt, and gives the codes the messages name). */
int zlapack_solve(double *a, double *b, int n, int m, double tol, double *work, int *ipiv);

/* inv (n x n, row-major) := the inverse of the matrix whose factors and
 * pivots a successful zlapack_lu left in lu and ipiv (dgetrs on the
 * identity): 1, or 0 with inv untouched when LAPACK lacks dgetrs. */
int zlapack_luinverse(const double *lu, const int *ipiv, double *inv, int n);

/* The determinant from n pivots on the diagonal of lu (n x n) and the
 * parity of the row exchanges, as zrecsol's mode 2 forms it (exact in the
 * double range however large or small the single pivots): ZRECSOL_OK, or
 * ZRECSOL_OVERFLOW with *out the largest double. */
int zdetpivots(const double *lu, int n, double parity, double *out);

/* The Cholesky factor of the symmetric n x n matrix a (full row-major
 * storage) through LAPACK's dpotrf: on 0 the lower triangle of a holds L
 * (a = L.L^T; the upper triangle is left as it was); k > 0: the leading
 * minor of order k is not positive definite (a is then partly overwritten);
 * -1: LAPACK is not there or n < ZLAPACK_MIN (a untouched). */
int zlapack_cholesky(double *a, int n);

/* Codes of zrecsol and getLogDeterminant. */
enum {
    ZRECSOL_OK = 0,
    ZRECSOL_ZEROROW = 1,   /* a row of zeros */
    ZRECSOL_NOPIVOT = 2,   /* no usable pivot before the last column */
    ZRECSOL_LASTPIVOT = 3, /* last pivot too small */
    ZRECSOL_OVERFLOW = 100 /* determinant beyond the double range (mode 2) */
};

/* Modes of zrecsol: factorise and solve, factorise and take the
 * determinant; any other mode solves with the factors and row order that
 * an earlier call left in a and work. */
enum { ZRECSOL_SOLVE = 0, ZRECSOL_DET = 2, ZRECSOL_RESOLVE = 1 };

/* Work vector of zrecsol and getLogDeterminant, in doubles, for order n. */
static inline int64_t zrecsol_work(int64_t n) { return 4 * n; }

/* LU with scaled partial pivoting and an indirect row order (rows never
 * move).  Mode 0 solves a.x = b for the m columns of b (n x m, row-major),
 * x replacing b; mode 2 stores the determinant in b[0].  a is overwritten
 * with the factors.  Returns a ZRECSOL_ code; after codes 1-3 b is not
 * solved (mode 2 stores a determinant of 0). */
int zrecsol(double *a, double *b, int n, int m, double *work, int mode);

/* The same factorisation; out receives (sign of the determinant, log of
 * its magnitude), or (0, .M) with codes 1-3. */
int getLogDeterminant(double *a, double *out, int n, double *work);

/* Row k of the Cholesky factor of a packed symmetric matrix, rows 0..k-1
 * already done, in place.  Returns the value d_k whose square root became
 * L(k,k); a d_k at or below tol makes L(k,k) 0. */
double zchol(int k, double *l, double tol);

/* out[index[i]] = row i of the packed lower triangle L (its i+1 elements)
 * dotted with v[0..i], for i < n; nothing when n <= 0. */
void zsymvecp(const double *l, const double *v, double *out, const int64_t *index, int n);

/* y[i] = row i of the packed lower triangle L (its i+1 elements) dotted
 * with x[0..i], for i < n: the product with the lower triangle only.
 * Nothing when n < 1. */
void zsymvec(const double *l, const double *x, double *y, int n);

/* Quadratic forms of the symmetric s of order n (packed lower triangle)
 * at the m vectors of n doubles held one after the other in x.  m = 1:
 * out[0] = x's form.  m >= 2: out holds the packed lower triangle of
 * X^T.S.X row by row, m(m+1)/2 values.  tmp holds n doubles.  With add
 * nonzero each value is added to what out holds, else it replaces it.
 * Nothing when m < 1. */
void zqform(const double *s, int n, const double *x, int m, double *out, double *tmp, int add);

/* The Euclidean norm of v[0], v[stride], ... (n elements), scaled by the
 * largest magnitude so that it neither overflows nor underflows where the
 * norm itself does not; 0 when n < 1 or every element is 0. */
double zvenorm(int64_t n, int64_t stride, const double *v);

/* dst[i] = s.src[i] for i < n (dst may be src); returns s. */
double zvscls(const double *src, double *dst, int64_t n, double s);

/* The largest |v[i]| for i < n; 0 when n < 1. */
double zvamx(const double *v, int64_t n);

/* The largest |v[k.stride]| for k < n; n >= 1. */
double zvamxj(const double *v, int64_t stride, int64_t n);

/* r (n x n) = s to the power k by repeated squaring; k <= 0 gives the
 * identity.  w holds 2n*n doubles; r overlaps neither s nor w. */
void zmpower(const double *s, double *r, double *w, int n, int32_t k);

/* Code of zmexppade when the norm of t.a is not finite. */
enum { ZMEXP_OVERFLOW = 101 };

/* f (n x n) = exp(t.a) by scaling and squaring with the degree-6 Pade
 * approximant.  w holds 4n*n doubles (6 for n = 1).  Returns 0, a zrecsol
 * code when the denominator is singular, or ZMEXP_OVERFLOW; f is then not
 * finished. */
int zmexppade(const double *a, double *f, double *w, int n, double t);

/* r (n x n) = log(a), the principal logarithm, by inverse scaling and
 * squaring: square roots (Denman-Beavers) until a^(1/2^s) is within 0.25
 * of I, the degree-8 Pade approximant of log(I + B) there, times 2^s.  w
 * holds 4n*n + 4n doubles.  Returns 0, or 1 when a has no principal
 * logarithm that the method can reach (a singular a, an eigenvalue on the
 * negative real axis) or the result is not finite (r then holds no
 * result). */
int zmlog(const double *a, double *r, double *w, int n);

#ifdef __cplusplus
}
#endif

#endif /* MATRIX_ZKERNELS_H */
