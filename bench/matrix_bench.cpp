// The matrix kernels at n = 500 on one thread against the LAPACK and BLAS
// routines of OpenBLAS that do the same work: the LU inverse against
// dgetrf + dgetri, the determinant factorisation against dgetrf, the
// Cholesky rows against dpotrf and the product against dgemm.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "matrix/zkernels.h"

extern "C" {
void dgetrf_(const int *m, const int *n, double *a, const int *lda, int *ipiv, int *info);
void dgetri_(const int *n, double *a, const int *lda, const int *ipiv, double *work, const int *lwork, int *info);
void dpotrf_(const char *uplo, const int *n, double *a, const int *lda, int *info);
void dgemm_(const char *ta, const char *tb, const int *m, const int *n, const int *k, const double *alpha,
            const double *a, const int *lda, const double *b, const int *ldb, const double *beta, double *c,
            const int *ldc);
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

}  // namespace

BENCHMARK(BM_Inverse_zludec_zluinv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Inverse_dgetrf_dgetri)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Determinant_zrecsol)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Determinant_dgetrf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cholesky_zchol)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cholesky_dpotrf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Product_hzmmult)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Product_dgemm)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
