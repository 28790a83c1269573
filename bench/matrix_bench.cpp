// The matrix kernels at n = 500 on one thread against the LAPACK and BLAS
// routines of OpenBLAS that do the same work: the LU inverse against
// dgetrf + dgetri, the determinant factorisation against dgetrf, the
// Cholesky rows against dpotrf, a solve with n right-hand sides against
// dgetrf + dgetrs, the product against dgemm, and the matrix
// exponential (degree-6 Pade with scaling and squaring) against the same
// steps written over dgemm and dgesv.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "matrix/zkernels.h"

extern "C" {
void dgetrf_(const int *m, const int *n, double *a, const int *lda, int *ipiv, int *info);
void dgetri_(const int *n, double *a, const int *lda, const int *ipiv, double *work, const int *lwork, int *info);
void dgetrs_(const char *trans, const int *n, const int *nrhs, const double *a, const int *lda, const int *ipiv,
             double *b, const int *ldb, int *info);
void dpotrf_(const char *uplo, const int *n, double *a, const int *lda, int *info);
void dgemm_(const char *ta, const char *tb, const int *m, const int *n, const int *k, const double *alpha,
            const double *a, const int *lda, const double *b, const int *ldb, const double *beta, double *c,
            const int *ldc);
void dgesv_(const int *n, const int *nrhs, double *a, const int *lda, int *ipiv, double *b, const int *ldb,
            int *info);
}

namespace {

constexpr int kN = 500;

std::vector<double> randomMatrix(unsigned seed) {
    std::mt19937_64 g(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> a(static_cast<size_t>(kN) * kN);
    for (auto &v : a) v = u(g);
    for (int i = 0; i < kN; ++i) a[static_cast<size_t>(i) * kN + i] += 4;
    return a;
}

// A positive definite matrix: B B^T + n I.
std::vector<double> spdMatrix() {
    auto b = randomMatrix(3);
    std::vector<double> bt(b.size()), a(b.size());
    for (int i = 0; i < kN; ++i)
        for (int j = 0; j < kN; ++j) bt[static_cast<size_t>(j) * kN + i] = b[static_cast<size_t>(i) * kN + j];
    hzmmult(a.data(), b.data(), bt.data(), kN, kN, kN);
    for (int i = 0; i < kN; ++i) a[static_cast<size_t>(i) * kN + i] += kN;
    return a;
}

void BM_Inverse_zludec_zluinv(benchmark::State &st) {
    const auto src = randomMatrix(1);
    std::vector<double> a;
    std::vector<int64_t> piv(kN);
    std::vector<double> work(kN);
    for (auto _ : st) {
        a = src;
        zludec(kN, kN, nullptr, a.data(), piv.data(), 0.0);
        zluinv(kN, kN, a.data(), piv.data(), work.data());
        benchmark::DoNotOptimize(a.data());
    }
}

void BM_Inverse_dgetrf_dgetri(benchmark::State &st) {
    const auto src = randomMatrix(1);
    std::vector<double> a;
    std::vector<int> ipiv(kN);
    int n = kN, info = 0, lwork = 64 * kN;
    std::vector<double> work(lwork);
    for (auto _ : st) {
        a = src;
        dgetrf_(&n, &n, a.data(), &n, ipiv.data(), &info);
        dgetri_(&n, a.data(), &n, ipiv.data(), work.data(), &lwork, &info);
        benchmark::DoNotOptimize(a.data());
    }
}

// The inverse as INV takes it at this order: LAPACK on a copy, with the
// check of every pivot against the tolerance.
void BM_Inverse_zlapack_inverse(benchmark::State &st) {
    const auto src = randomMatrix(1);
    std::vector<double> a, copy(static_cast<size_t>(zlapack_inverse_work(kN)));
    std::vector<int> ipiv(kN);
    for (auto _ : st) {
        a = src;
        if (!zlapack_inverse(a.data(), kN, 1e-12, copy.data(), ipiv.data())) st.SkipWithError("no LAPACK");
        benchmark::DoNotOptimize(a.data());
    }
}

void BM_Determinant_zrecsol(benchmark::State &st) {
    const auto src = randomMatrix(2);
    std::vector<double> a, work(zrecsol_work(kN));
    double det;
    for (auto _ : st) {
        a = src;
        zrecsol(a.data(), &det, kN, 0, work.data(), ZRECSOL_DET);
        benchmark::DoNotOptimize(det);
    }
}

void BM_Determinant_dgetrf(benchmark::State &st) {
    const auto src = randomMatrix(2);
    std::vector<double> a;
    std::vector<int> ipiv(kN);
    int n = kN, info = 0;
    for (auto _ : st) {
        a = src;
        dgetrf_(&n, &n, a.data(), &n, ipiv.data(), &info);
        benchmark::DoNotOptimize(a.data());
    }
}

// The determinant as DET takes it at this order: the largest element,
// LAPACK's factors with the check of every pivot, their product.
void BM_Determinant_zlapack_lu(benchmark::State &st) {
    const auto src = randomMatrix(2);
    std::vector<double> a;
    std::vector<int> ipiv(kN);
    double det = 0;
    for (auto _ : st) {
        a = src;
        double big = 0, parity = 1;
        for (double v : a) big = std::fmax(big, std::fabs(v));
        if (!zlapack_lu(a.data(), kN, big * ZLAPACK_PIVOT_MARGIN, ipiv.data(), &parity)) st.SkipWithError("no LAPACK");
        zdetpivots(a.data(), kN, parity, &det);
        benchmark::DoNotOptimize(det);
    }
}

void BM_Cholesky_zchol(benchmark::State &st) {
    const auto full = spdMatrix();
    std::vector<double> packed, l;
    for (int i = 0; i < kN; ++i)
        for (int j = 0; j <= i; ++j) packed.push_back(full[static_cast<size_t>(i) * kN + j]);
    for (auto _ : st) {
        l = packed;
        for (int k = 0; k < kN; ++k) zchol(k, l.data(), 1e-12);
        benchmark::DoNotOptimize(l.data());
    }
}

void BM_Cholesky_dpotrf(benchmark::State &st) {
    const auto src = spdMatrix();
    std::vector<double> a;
    int n = kN, info = 0;
    for (auto _ : st) {
        a = src;
        dpotrf_("U", &n, a.data(), &n, &info);
        benchmark::DoNotOptimize(a.data());
    }
}

void BM_Product_hzmmult(benchmark::State &st) {
    const auto x = randomMatrix(4), y = randomMatrix(5);
    std::vector<double> out(x.size());
    for (auto _ : st) {
        hzmmult(out.data(), x.data(), y.data(), kN, kN, kN);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_Product_dgemm(benchmark::State &st) {
    const auto x = randomMatrix(4), y = randomMatrix(5);
    std::vector<double> out(x.size());
    const int n = kN;
    const double one = 1, zero = 0;
    for (auto _ : st) {
        dgemm_("N", "N", &n, &n, &n, &one, y.data(), &n, x.data(), &n, &zero, out.data(), &n);
        benchmark::DoNotOptimize(out.data());
    }
}

// A system of order n with n right-hand sides, as EXPMATRIX's Pade step and
// LOGMATRIX's partial fractions solve it: the own kernel, the library's
// LAPACK path (the largest element, the pivot check, b laid out for
// LAPACK and back), and dgetrf + dgetrs directly on column-major storage.
void BM_Solve_zrecsol(benchmark::State &st) {
    const auto src = randomMatrix(7), rhs = randomMatrix(8);
    std::vector<double> a, b, work(zrecsol_work(kN));
    for (auto _ : st) {
        a = src;
        b = rhs;
        zrecsol(a.data(), b.data(), kN, kN, work.data(), ZRECSOL_SOLVE);
        benchmark::DoNotOptimize(b.data());
    }
}

void BM_Solve_zlapack_solve(benchmark::State &st) {
    const auto src = randomMatrix(7), rhs = randomMatrix(8);
    std::vector<double> a, b, work(zlapack_solve_work(kN, kN));
    std::vector<int> ipiv(kN);
    for (auto _ : st) {
        a = src;
        b = rhs;
        double big = 0;
        for (double v : a) big = std::fmax(big, std::fabs(v));
        if (!zlapack_solve(a.data(), b.data(), kN, kN, big * ZLAPACK_PIVOT_MARGIN, work.data(), ipiv.data()))
            st.SkipWithError("no LAPACK");
        benchmark::DoNotOptimize(b.data());
    }
}

void BM_Solve_dgetrf_dgetrs(benchmark::State &st) {
    const auto src = randomMatrix(7), rhs = randomMatrix(8);
    std::vector<double> a, b;
    std::vector<int> ipiv(kN);
    int n = kN, info = 0;
    for (auto _ : st) {
        a = src;
        b = rhs;
        dgetrf_(&n, &n, a.data(), &n, ipiv.data(), &info);
        dgetrs_("N", &n, &n, a.data(), &n, ipiv.data(), b.data(), &n, &info);
        benchmark::DoNotOptimize(b.data());
    }
}

// exp(t.A) with t = 1 for a matrix of 1-norm about 250 (eight squarings).
std::vector<double> expSource() {
    auto a = randomMatrix(6);
    for (auto &v : a) v *= 0.5;
    return a;
}

void BM_Exponential_zmexppade(benchmark::State &st) {
    const auto a = expSource();
    std::vector<double> f(a.size()), w(4 * a.size());
    for (auto _ : st) {
        if (zmexppade(a.data(), f.data(), w.data(), kN, 1.0) != 0) st.SkipWithError("zmexppade failed");
        benchmark::DoNotOptimize(f.data());
    }
}

// The same steps with OpenBLAS doing the products and the solve: scale by
// 2^-j, the Pade numerator and denominator from the powers of the scaled
// matrix, solve, square j times.
void padeReference(const std::vector<double> &a, std::vector<double> &f, std::vector<double> &num,
                   std::vector<double> &den, std::vector<double> &as, std::vector<double> &x, std::vector<int> &ipiv) {
    const int n = kN;
    const size_t nn = a.size();
    const double one = 1, zero = 0;
    double norm = 0;
    for (int j = 0; j < n; ++j) {
        double col = 0;
        for (int i = 0; i < n; ++i) col += std::fabs(a[static_cast<size_t>(i) * n + j]);
        norm = std::fmax(norm, col);
    }
    const double j = std::fmax(0.0, std::floor(std::log2(norm)) + 1);
    const double scale = std::pow(2.0, -j);
    for (size_t i = 0; i < nn; ++i) as[i] = a[i] * scale;
    double c = 0.5;
    for (size_t i = 0; i < nn; ++i) {
        x[i] = as[i];
        num[i] = c * x[i];
        den[i] = -c * x[i];
    }
    for (int i = 0; i < n; ++i) {
        num[static_cast<size_t>(i) * n + i] += 1;
        den[static_cast<size_t>(i) * n + i] += 1;
    }
    for (int k = 2; k <= 6; ++k) {
        dgemm_("N", "N", &n, &n, &n, &one, as.data(), &n, x.data(), &n, &zero, f.data(), &n);
        x.swap(f);
        c = c * (7 - k) / (k * (13 - k));
        const double sc = k % 2 == 0 ? c : -c;
        for (size_t i = 0; i < nn; ++i) {
            num[i] += c * x[i];
            den[i] += sc * x[i];
        }
    }
    int info = 0;
    dgesv_(&n, &n, den.data(), &n, ipiv.data(), num.data(), &n, &info);
    for (double m = 1; m <= j; ++m) {
        dgemm_("N", "N", &n, &n, &n, &one, num.data(), &n, num.data(), &n, &zero, f.data(), &n);
        num.swap(f);
    }
    f.swap(num);
}

void BM_Exponential_dgemm_dgesv(benchmark::State &st) {
    const auto a = expSource();
    std::vector<double> f(a.size()), num(a.size()), den(a.size()), as(a.size()), x(a.size());
    std::vector<int> ipiv(kN);
    for (auto _ : st) {
        padeReference(a, f, num, den, as, x, ipiv);
        benchmark::DoNotOptimize(f.data());
    }
}

}  // namespace

BENCHMARK(BM_Inverse_zludec_zluinv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Inverse_dgetrf_dgetri)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Inverse_zlapack_inverse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Determinant_zrecsol)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Determinant_dgetrf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Determinant_zlapack_lu)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cholesky_zchol)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cholesky_dpotrf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Product_hzmmult)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Product_dgemm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Solve_zrecsol)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Solve_zlapack_solve)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Solve_dgetrf_dgetrs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Exponential_zmexppade)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Exponential_dgemm_dgesv)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
