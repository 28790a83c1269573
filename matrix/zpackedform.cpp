// Products with a symmetric matrix kept as its packed lower triangle (row
// i's elements 0..i at i(i+1)/2): the product with the lower triangle
// alone, and quadratic forms x^T.S.x of one or several vectors.
#include <cstddef>

#include "matrix/zkernels.h"

namespace {

// Element (i, j), j <= i, of the packed lower triangle.
inline double at(const double *s, size_t i, size_t j) { return s[i * (i + 1) / 2 + j]; }

inline void put(double *out, size_t k, double v, int add) { out[k] = add ? out[k] + v : v; }

}  // namespace

extern "C" {

void zsymvec(const double *l, const double *x, double *y, int n) {
    for (int i = 0; i < n; ++i) y[i] = hzinner(l + cmppacked_count(static_cast<uint64_t>(i)), x, i + 1);
}

void zqform(const double *s, int n, const double *x, int m, double *out, double *tmp, int add) {
    if (m < 1) return;
    const size_t order = n > 0 ? static_cast<size_t>(n) : 0;
    if (m == 1) {
        // Each off-diagonal product counts twice, the diagonal once.
        double form = 0;
        for (size_t i = 0; i < order; ++i) {
            double u = 0;
            for (size_t j = 0; j < i; ++j) u += at(s, i, j) * x[j];
            form += x[i] * ((at(s, i, i) * x[i] + u) + u);
        }
        put(out, 0, form, add);
        return;
    }
    size_t k_out = 0;
    for (int k = 0; k < m; ++k) {
        const double *xk = x + static_cast<size_t>(k) * order;
        // tmp = S.x_k over the whole symmetric matrix: row i's stored part
        // for j <= i, column i's for j > i.
        for (size_t i = 0; i < order; ++i) {
            double t = 0;
            for (size_t j = 0; j <= i; ++j) t += at(s, i, j) * xk[j];
            for (size_t j = i + 1; j < order; ++j) t += at(s, j, i) * xk[j];
            tmp[i] = t;
        }
        for (int i = 0; i <= k; ++i) put(out, k_out++, hzinner(x + static_cast<size_t>(i) * order, tmp, n), add);
    }
}

}  // extern "C"
