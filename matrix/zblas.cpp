// The BLAS bridge: dot product, scaled addition and matrix product, handed
// to BLAS (ddot, daxpy, dgemm) from the sizes where the call pays off, and
// computed by the library's own loops below them.  These are the only
// callers of BLAS in the library.
#include <cstddef>

#include "matrix/zkernels.h"

extern "C" {
// Fortran interfaces: every argument by address.
double ddot_(const int *n, const double *x, const int *incx, const double *y, const int *incy);
void daxpy_(const int *n, const double *alpha, const double *x, const int *incx, double *y, const int *incy);
void dgemm_(const char *transa, const char *transb, const int *m, const int *n, const int *k, const double *alpha,
            const double *a, const int *lda, const double *b, const int *ldb, const double *beta, double *c,
            const int *ldc);
}

// The library links the serial OpenBLAS (CMakeLists.txt): BLAS runs in the
// calling worker thread, one BLAS thread per worker, so no result depends on
// how many workers run and no BLAS thread pool competes with them.

extern "C" {

double hzinner(const double *x, const double *y, int n) {
    if (n <= 0) return 0;
    if (n >= ZBLAS_DDOT_MIN) {
        const int one = 1;
        return ddot_(&n, x, &one, y, &one);
    }
    // Four partial sums let the loop vectorise and hide the add latency.
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += x[i] * y[i];
        s1 += x[i + 1] * y[i + 1];
        s2 += x[i + 2] * y[i + 2];
        s3 += x[i + 3] * y[i + 3];
    }
    for (; i < n; ++i) s0 += x[i] * y[i];
    return (s0 + s1) + (s2 + s3);
}

void hzvaxpy(double *z, const double *x, const double *y, int n, double alpha) {
    if (n <= 0) return;
    if (n >= ZBLAS_DAXPY_MIN && z == x) {
        const int one = 1;
        daxpy_(&n, &alpha, y, &one, z, &one);
        return;
    }
    for (int i = 0; i < n; ++i) z[i] = x[i] + alpha * y[i];
}

void hzmmult(double *out, const double *x, const double *y, int rows, int inner, int cols) {
    if (rows <= 0 || inner <= 0 || cols <= 0) return;
    if (rows >= ZBLAS_DGEMM_MIN && inner >= ZBLAS_DGEMM_MIN && cols >= ZBLAS_DGEMM_MIN) {
        // The row-major operands read as column-major are their transposes:
        // out^T = y^T . x^T, which is the row-major x . y.
        const double one = 1.0, zero = 0.0;
        dgemm_("N", "N", &cols, &rows, &inner, &one, y, &cols, x, &inner, &zero, out, &cols);
        return;
    }
    const size_t c = static_cast<size_t>(cols);
    for (int i = 0; i < rows; ++i) {
        double *o = out + i * c;
        for (size_t j = 0; j < c; ++j) o[j] = 0;
        const double *xi = x + static_cast<size_t>(i) * inner;
        for (int k = 0; k < inner; ++k) {
            const double f = xi[k];
            const double *yk = y + k * c;
            for (size_t j = 0; j < c; ++j) o[j] += f * yk[j];
        }
    }
}

void zsymvecp(const double *l, const double *v, double *out, const int64_t *index, int n) {
    for (int i = 0; i < n; ++i) out[index[i]] = hzinner(l + cmppacked_count(static_cast<uint64_t>(i)), v, i + 1);
}

}  // extern "C"
