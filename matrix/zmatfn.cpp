// Matrix functions over the dense kernels: the integer power by repeated
// squaring and the exponential by scaling and squaring of the diagonal
// Pade approximant of degree 6.
#include <cmath>
#include <cstring>

#include "matrix/zkernels.h"

namespace {

void identity(double *r, int n) {
    std::memset(r, 0, sizeof(double) * static_cast<size_t>(n) * n);
    for (int i = 0; i < n; ++i) r[static_cast<size_t>(i) * n + i] = 1.0;
}

}  // namespace

extern "C" void zmpower(const double *s, double *r, double *w, int n, int32_t k) {
    const size_t nn = static_cast<size_t>(n) * n;
    if (k <= 0) {
        identity(r, n);
        return;
    }
    if (k == 1) {
        std::memcpy(r, s, nn * sizeof(double));
        return;
    }
    if (k == 2) {
        hzmmult(r, s, s, n, n, n);
        return;
    }
    double *w1 = w, *w2 = w + nn;
    std::memcpy(w1, s, nn * sizeof(double));
    // Square away the low zero bits; the lowest set bit gives R.
    while (k % 2 == 0) {
        hzmmult(w2, w1, w1, n, n, n);
        std::memcpy(w1, w2, nn * sizeof(double));
        k /= 2;
    }
    std::memcpy(r, w1, nn * sizeof(double));
    if (k == 1) return;
    for (int32_t b = k / 2;; b /= 2) {
        hzmmult(w2, w1, w1, n, n, n);
        std::memcpy(w1, w2, nn * sizeof(double));
        if (b % 2 == 1) {
            std::memcpy(w2, r, nn * sizeof(double));
            hzmmult(r, w2, w1, n, n, n);
        }
        if (b < 2) break;
    }
}

extern "C" int zmexppade(const double *a, double *f, double *w, int n, double t) {
    const size_t nn = static_cast<size_t>(n) * n;
    double *num = w, *den = w + nn, *as = w + 2 * nn, *x = w + 3 * nn;
    if (n == 1) {
        // One element each; the solver's scratch of 4 starts at as.
        num = w;
        den = w + 1;
        as = w + 2;
        x = w + 3;
    }
    for (size_t i = 0; i < nn; ++i) as[i] = t * a[i];
    double norm = 0;
    for (int j = 0; j < n; ++j) {
        double col = 0;
        for (int i = 0; i < n; ++i) col += std::fabs(as[static_cast<size_t>(i) * n + j]);
        norm = std::fmax(norm, col);
    }
    if (norm == 0) {
        identity(f, n);
        return 0;
    }
    // An infinite norm would ask for unbounded squarings.
    if (!std::isfinite(norm)) return ZMEXP_OVERFLOW;
    const double j = std::fmax(0.0, std::floor(std::log2(norm)) + 1);
    const double scale = std::pow(2.0, -j);
    for (size_t i = 0; i < nn; ++i) as[i] *= scale;

    std::memcpy(x, as, nn * sizeof(double));
    double c = 0.5;
    for (size_t i = 0; i < nn; ++i) {
        f[i] = c * x[i];
        num[i] = f[i];
        den[i] = -f[i];
    }
    for (int i = 0; i < n; ++i) {
        num[static_cast<size_t>(i) * n + i] += 1.0;
        den[static_cast<size_t>(i) * n + i] += 1.0;
    }
    for (int k = 2; k <= 6; ++k) {
        hzmmult(f, as, x, n, n, n);
        std::memcpy(x, f, nn * sizeof(double));
        c = c * (7 - k) / (k * (13 - k));
        const double sc = k % 2 == 0 ? c : -c;
        for (size_t i = 0; i < nn; ++i) {
            num[i] = std::fma(c, x[i], num[i]);
            den[i] = std::fma(sc, x[i], den[i]);
        }
    }
    std::memset(as, 0, sizeof(double) * 4 * static_cast<size_t>(n));
    if (int code = zrecsol(den, num, n, n, as, ZRECSOL_SOLVE)) return code;
    if (j < 1) {
        std::memcpy(f, num, nn * sizeof(double));
        return 0;
    }
    for (double m = 1; m <= j; ++m) {
        hzmmult(f, num, num, n, n, n);
        std::memcpy(num, f, nn * sizeof(double));
    }
    return 0;
}

namespace {

constexpr double kLogTermTolerance = 1e-6;
constexpr int kLogTermLimit = 50;  // the last term is B^49 / 49

// The smaller of the 1-norm and the infinity norm of the n x n matrix b.
double smallerNorm(const double *b, int n) {
    double one = 0, inf = 0;
    for (int i = 0; i < n; ++i) {
        double row = 0, col = 0;
        for (int j = 0; j < n; ++j) {
            row += std::fabs(b[static_cast<size_t>(i) * n + j]);
            col += std::fabs(b[static_cast<size_t>(j) * n + i]);
        }
        inf = std::fmax(inf, row);
        one = std::fmax(one, col);
    }
    return std::fmin(one, inf);
}

double largest(const double *v, size_t n) {
    double m = 0;
    for (size_t i = 0; i < n; ++i) m = std::fmax(m, std::fabs(v[i]));
    return m;
}

}  // namespace

extern "C" int zmlog(const double *a, double *r, double *w, int n) {
    const size_t nn = static_cast<size_t>(n) * n;
    double *b = w, *p = w + nn, *t = w + 2 * nn;
    std::memcpy(b, a, nn * sizeof(double));
    for (int i = 0; i < n; ++i) b[static_cast<size_t>(i) * n + i] -= 1.0;
    // Below 1 every eigenvalue of B lies inside the unit circle, where the
    // series converges to the principal logarithm.
    if (!(smallerNorm(b, n) < 1)) return 1;
    std::memcpy(p, b, nn * sizeof(double));
    std::memcpy(r, b, nn * sizeof(double));
    double h = 0;
    for (int j = 2;; ++j) {
        hzmmult(t, p, b, n, n, n);
        std::memcpy(p, t, nn * sizeof(double));
        const double s = j % 2 == 1 ? 1.0 : -1.0;
        for (size_t i = 0; i < nn; ++i) r[i] = s * t[i] / j + r[i];
        h = largest(t, nn) / j;
        if (!(h > kLogTermTolerance) || j + 1 >= kLogTermLimit) break;
    }
    return h > kLogTermTolerance ? 1 : 0;
}
