// Linear systems and determinants by LU with scaled partial pivoting
// (zrecsol, getLogDeterminant), and the determinant from the pivots of
// another factorisation (zdetpivots).  Rows never move: a row-order vector says
// which stored row plays the role of row k, and the factors stay in the
// stored rows.  A solve-only call reuses the factors and the order that an
// earlier call left in the matrix and the work vector.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "base/zscalar.h"
#include "matrix/zkernels.h"

namespace {

// A scaled pivot below this is no pivot (2^-44).
constexpr double kPivotTiny = 5.684341886080804e-14;
constexpr double kDoubleMax = 1.7976931348623157e308;

// The work vector: [0, n) solution, [n, 2n) right-hand side, [2n, 3n) row
// scales, from 3n the row order as 32-bit integers.
struct Work {
    double *x, *rhs, *scale;
    int32_t *order;
    Work(double *w, int n)
        : x(w), rhs(w + n), scale(w + 2 * static_cast<size_t>(n)),
          order(reinterpret_cast<int32_t *>(w + 3 * static_cast<size_t>(n))) {}
};

// Factorises a in place; parity receives +1 or -1 for the row exchanges.
int factorise(double *a, int n, const Work &w, double &parity) {
    const size_t s = static_cast<size_t>(n);
    bool zeroRow = false;
    parity = 1;
    for (int i = 0; i < n; ++i) {
        w.order[i] = i;
        double big = 0;
        const double *row = a + i * s;
        for (int j = 0; j < n; ++j) {
            const double v = std::fabs(row[j]);
            if (v > big) big = v;  // a NaN never compares larger
        }
        if (big == 0) zeroRow = true;
        w.scale[i] = big == 0 ? 0 : 1 / big;
    }
    for (int k = 0; k + 1 < n; ++k) {
        int bestPos = k;
        double best = -1;
        for (int l = k; l < n; ++l) {
            const int r = w.order[l];
            const double v = std::fabs(a[r * s + k]) * w.scale[r];
            if (v > best) {
                best = v;
                bestPos = l;
            }
        }
        if (!(best >= kPivotTiny)) return ZRECSOL_NOPIVOT;
        if (bestPos != k) {
            std::swap(w.order[k], w.order[bestPos]);
            parity = -parity;
        }
        const double *pivotRow = a + w.order[k] * s;
        const int tail = n - k - 1;
        for (int l = k + 1; l < n; ++l) {
            double *row = a + w.order[l] * s;
            const double f = row[k] / pivotRow[k];
            row[k] = f;
            hzvaxpy(row + k + 1, row + k + 1, pivotRow + k + 1, tail, -f);
        }
    }
    const int last = w.order[n - 1];
    if (!(std::fabs(a[last * s + (n - 1)]) * w.scale[last] >= kPivotTiny)) return ZRECSOL_LASTPIVOT;
    if (zeroRow) return ZRECSOL_ZEROROW;
    return ZRECSOL_OK;
}

void solve(const double *a, double *b, int n, int m, const Work &w) {
    const size_t s = static_cast<size_t>(n);
    for (int c = 0; c < m; ++c) {
        for (int i = 0; i < n; ++i) w.rhs[i] = b[i * static_cast<size_t>(m) + c];
        for (int i = 0; i < n; ++i) {
            const double *row = a + w.order[i] * s;
            w.x[i] = w.rhs[w.order[i]] - hzinner(row, w.x, i);
        }
        for (int i = n - 1; i >= 0; --i) {
            const double *row = a + w.order[i] * s;
            w.x[i] = (w.x[i] - hzinner(row + i + 1, w.x + i + 1, n - i - 1)) / row[i];
        }
        for (int i = 0; i < n; ++i) b[i * static_cast<size_t>(m) + c] = w.x[i];
    }
}

// The product of the pivots is kept as a mantissa in [0.5, 1) and a power
// of two apart, so that pivots of 1e-200 and 1e200 give 1 and a single
// pivot of 1e-160 gives 1e-160: only the determinant itself can leave the
// double range, beyond which it overflows (above) or rounds to 0 (below).
template <class Pivot>
int pivotProduct(int n, double parity, Pivot pivot, double *out) {
    double mantissa = parity;
    long exponent = 0;
    for (int i = 0; i < n; ++i) {
        int e = 0, m = 0;
        const double f = std::frexp(pivot(i), &e);
        mantissa = std::frexp(mantissa * f, &m);
        exponent += e + m;
    }
    if (exponent > 1024) {
        *out = kDoubleMax;
        return ZRECSOL_OVERFLOW;
    }
    *out = std::ldexp(mantissa, static_cast<int>(exponent < -2000 ? -2000 : exponent));
    return ZRECSOL_OK;
}

int determinant(const double *a, double *out, int n, const Work &w, double parity) {
    const size_t s = static_cast<size_t>(n);
    return pivotProduct(n, parity, [&](int i) { return a[w.order[i] * s + i]; }, out);
}

}  // namespace

extern "C" {

int zrecsol(double *a, double *b, int n, int m, double *work, int mode) {
    if (n <= 0) return ZRECSOL_OK;
    const Work w(work, n);
    double parity = 1;
    if (mode == ZRECSOL_SOLVE || mode == ZRECSOL_DET) {
        const int code = factorise(a, n, w, parity);
        if (code != ZRECSOL_OK) {
            if (mode == ZRECSOL_DET) *b = 0;
            return code;
        }
        if (mode == ZRECSOL_DET) return determinant(a, b, n, w, parity);
    }
    solve(a, b, n, m, w);
    return ZRECSOL_OK;
}

int zdetpivots(const double *lu, int n, double parity, double *out) {
    const size_t s = static_cast<size_t>(n);
    return pivotProduct(n, parity, [&](int i) { return lu[i * s + i]; }, out);
}

int getLogDeterminant(double *a, double *out, int n, double *work) {
    if (n <= 0) {
        out[0] = 1;
        out[1] = 0;
        return ZRECSOL_OK;
    }
    const Work w(work, n);
    double parity = 1;
    const int code = factorise(a, n, w, parity);
    if (code != ZRECSOL_OK) {
        out[0] = 0;
        out[1] = skMissVal('M');
        return code;
    }
    const size_t s = static_cast<size_t>(n);
    double sum = 0, sign = 1;
    for (int i = 0; i < n; ++i) {
        const double v = a[w.order[i] * s + i];
        sum += std::log(std::fabs(v));
        if (v < 0) sign = -sign;
    }
    out[0] = parity * sign;
    out[1] = sum;
    return ZRECSOL_OK;
}

}  // extern "C"
