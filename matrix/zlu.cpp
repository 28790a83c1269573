// LU factorisation with partial pivoting (zludec) and the inverse built
// from its factors (zluinv), in place on row-major storage.
//
// The factorisation is the classical column-oriented elimination: at step k
// the pivot row's elements from column k on are exchanged with row k's (the
// multipliers of earlier steps stay where they are), the multipliers below
// the pivot are stored negated, and the trailing rows are updated.  The
// loops here run along rows (scaled row additions through hzvaxpy, dot
// products through hzinner), so large matrices reach BLAS and every loop
// walks contiguous memory; each element sees the same operations as in the
// column order.
#include <cmath>
#include <cstddef>
#include <utility>

#include "matrix/zkernels.h"

namespace {

// A magnitude at or below this makes the determinant mantissa 0.
constexpr double kDetTiny = 2.225073858507202e-308;

void determinant(double *det, int64_t n, int64_t ld, const double *a, const int64_t *pivots, int64_t fails) {
    double mant = 1, power = 0;
    if (fails != 0) {
        mant = 0;
    } else {
        for (int64_t i = 0; i < n; ++i) {
            if (pivots[i] != i) mant = -mant;
            mant *= a[i * ld + i];
            if (std::fabs(mant) <= kDetTiny) {
                mant = 0;
                power = 1;
                break;
            }
            while (std::fabs(mant) < 1) {
                mant *= 10;
                power -= 1;
            }
            while (std::fabs(mant) >= 10) {
                mant /= 10;
                power += 1;
            }
        }
    }
    det[0] = mant;
    det[1] = power;
}

}  // namespace

extern "C" {

int64_t zludec(int64_t n, int64_t ld, double *det, double *a, int64_t *pivots, double tol) {
    int64_t fails = 0;
    if (n <= 0) return 0;
    const size_t s = static_cast<size_t>(ld);
    for (int64_t k = 0; k + 1 < n; ++k) {
        double *rowk = a + k * s;
        int64_t p = k;
        double best = std::fabs(rowk[k]);
        for (int64_t i = k + 1; i < n; ++i) {
            const double v = std::fabs(a[i * s + k]);
            if (v > best) {  // strictly larger: the upper of equal rows wins
                best = v;
                p = i;
            }
        }
        pivots[k] = p;
        if (best <= tol) {
            ++fails;
            continue;
        }
        if (p != k) {
            double *rowp = a + p * s;
            for (int64_t j = k; j < n; ++j) std::swap(rowp[j], rowk[j]);
        }
        const double r = -1 / rowk[k];
        const int tail = static_cast<int>(n - k - 1);
        for (int64_t i = k + 1; i < n; ++i) {
            double *rowi = a + i * s;
            rowi[k] *= r;
            hzvaxpy(rowi + k + 1, rowi + k + 1, rowk + k + 1, tail, rowi[k]);
        }
    }
    pivots[n - 1] = n - 1;
    if (std::fabs(a[(n - 1) * s + (n - 1)]) <= tol) ++fails;
    if (det) determinant(det, n, ld, a, pivots, fails);
    return fails;
}

int64_t zluinv(int64_t n, int64_t ld, double *a, const int64_t *pivots, double *work) {
    if (n <= 0) return 0;
    const size_t s = static_cast<size_t>(ld);
    // inverse(U) in place, row k at step k: the multipliers of column k
    // scale row k's old tail into each row above it.
    for (int64_t k = 0; k < n; ++k) {
        double *rowk = a + k * s;
        const double d = 1 / rowk[k];
        rowk[k] = d;
        const int tail = static_cast<int>(n - k - 1);
        for (int64_t j = k + 1; j < n; ++j) {
            work[j] = rowk[j];
            rowk[j] = d * work[j];
        }
        for (int64_t i = 0; i < k; ++i) {
            double *rowi = a + i * s;
            rowi[k] *= -d;
            hzvaxpy(rowi + k + 1, rowi + k + 1, work + k + 1, tail, rowi[k]);
        }
    }
    // inverse(U) . inverse(L), column k from the right: column k gains the
    // later columns weighted by L's multipliers, which a dot product along
    // each row computes.
    for (int64_t k = n - 2; k >= 0; --k) {
        const int tail = static_cast<int>(n - k - 1);
        for (int64_t i = k + 1; i < n; ++i) {
            work[i] = a[i * s + k];
            a[i * s + k] = 0;
        }
        for (int64_t r = 0; r < n; ++r) {
            double *row = a + r * s;
            row[k] += hzinner(row + k + 1, work + k + 1, tail);
        }
        const int64_t p = pivots[k];
        if (p != k)
            for (int64_t r = 0; r < n; ++r) std::swap(a[r * s + k], a[r * s + p]);
    }
    return 0;
}

}  // extern "C"
