// The LAPACK and BLAS routines of OpenBLAS that the kernel tests compare
// against (column-major, arguments by address), and a seeded matrix maker.
#ifndef TESTS_UNIT_MATRIX_LAPACK_REF_H
#define TESTS_UNIT_MATRIX_LAPACK_REF_H

#include <cstdint>
#include <random>
#include <vector>

extern "C" {
void dgetrf_(const int *m, const int *n, double *a, const int *lda, int *ipiv, int *info);
void dgetri_(const int *n, double *a, const int *lda, const int *ipiv, double *work, const int *lwork, int *info);
void dpotrf_(const char *uplo, const int *n, double *a, const int *lda, int *info);
void dgesv_(const int *n, const int *nrhs, double *a, const int *lda, int *ipiv, double *b, const int *ldb,
            int *info);
}

namespace matrixtest {

// An n x n matrix of uniform (-1, 1) values with a dominant diagonal shift,
// row-major, reproducible from the seed.
inline std::vector<double> randomMatrix(int n, unsigned seed, double shift = 0) {
    std::mt19937_64 g(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> a(static_cast<size_t>(n) * n);
    for (auto &v : a) v = u(g);
    for (int i = 0; i < n; ++i) a[static_cast<size_t>(i) * n + i] += shift;
    return a;
}

inline std::vector<double> transpose(const std::vector<double> &a, int n) {
    std::vector<double> t(a.size());
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) t[static_cast<size_t>(j) * n + i] = a[static_cast<size_t>(i) * n + j];
    return t;
}

}  // namespace matrixtest

#endif
