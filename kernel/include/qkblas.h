/*
 * qkblas.h - the kernel's BLAS extension "qkblas": the serial OpenBLAS,
 * opened the first time a client loads this extension (never at process
 * start), and its routines (BLAS, and the LAPACK routines it holds) handed
 * out by address.
 *
 * The routines keep the Fortran interface: every argument by address,
 * matrices column-major.  The library stays mapped for the life of the
 * process once opened, so a client may keep the addresses after it has
 * given its reference back.  A kernel that cannot open the library answers
 * null to the load (traced with QK_KERNEL_TRACE=1); a client then does
 * without BLAS.
 */
#ifndef QKBLAS_H
#define QKBLAS_H

#include <dlfcn.h>

#include "qkkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef double (*QKBlasDdot)(const int *n, const double *x, const int *incx, const double *y, const int *incy);
typedef void (*QKBlasDaxpy)(const int *n, const double *alpha, const double *x, const int *incx, double *y,
                            const int *incy);
typedef void (*QKBlasDgemm)(const char *transa, const char *transb, const int *m, const int *n, const int *k,
                            const double *alpha, const double *a, const int *lda, const double *b, const int *ldb,
                            const double *beta, double *c, const int *ldc);

/* LAPACK's LU factorisation, inverse from the LU factors, solve with the
 * LU factors and Cholesky factorisation, which the same library holds. */
typedef void (*QKLapackDgetrf)(const int *m, const int *n, double *a, const int *lda, int *ipiv, int *info);
typedef void (*QKLapackDgetri)(const int *n, double *a, const int *lda, const int *ipiv, double *work,
                               const int *lwork, int *info);
typedef void (*QKLapackDgetrs)(const char *trans, const int *n, const int *nrhs, const double *a, const int *lda,
                               const int *ipiv, double *b, const int *ldb, int *info);
typedef void (*QKLapackDpotrf)(const char *uplo, const int *n, double *a, const int *lda, int *info);

typedef struct QKBlasInterface {
    QKExtHeader hdr;
    QKBlasDdot ddot;
    QKBlasDaxpy daxpy;
    QKBlasDgemm dgemm;
    /* Null when the library lacks them: a client then keeps its own. */
    QKLapackDgetrf dgetrf;
    QKLapackDgetri dgetri;
    QKLapackDpotrf dpotrf;
    QKLapackDgetrs dgetrs;
} QKBlasInterface;

/* Fills the routines of rec (the header aside) with the symbols of the
 * library handle dl (RTLD_DEFAULT: those already loaded); 1 when the three
 * BLAS routines are there, else 0 with every routine null. */
static inline int qkblasBind(void *dl, QKBlasInterface *rec) {
    rec->ddot = (QKBlasDdot)dlsym(dl, "ddot_");
    rec->daxpy = (QKBlasDaxpy)dlsym(dl, "daxpy_");
    rec->dgemm = (QKBlasDgemm)dlsym(dl, "dgemm_");
    rec->dgetrf = (QKLapackDgetrf)dlsym(dl, "dgetrf_");
    rec->dgetri = (QKLapackDgetri)dlsym(dl, "dgetri_");
    rec->dpotrf = (QKLapackDpotrf)dlsym(dl, "dpotrf_");
    rec->dgetrs = (QKLapackDgetrs)dlsym(dl, "dgetrs_");
    if (rec->ddot && rec->daxpy && rec->dgemm) return 1;
    rec->ddot = 0; rec->daxpy = 0; rec->dgemm = 0;
    rec->dgetrf = 0; rec->dgetri = 0; rec->dpotrf = 0; rec->dgetrs = 0;
    return 0;
}

#ifdef __cplusplus
}
#endif

#endif
