// Vector kernels of the matrix functions: the largest magnitude (contiguous
// or strided), a scaled copy, and the Euclidean norm taken without overflow
// or underflow by scaling with the largest magnitude.
#include <cmath>
#include <cstdint>

#include "matrix/zkernels.h"

extern "C" {

double zvamx(const double *v, int64_t n) {
    double big = 0;
    for (int64_t i = 0; i < n; ++i) big = std::fmax(big, std::fabs(v[i]));
    return big;
}

double zvamxj(const double *v, int64_t stride, int64_t n) {
    double big = 0;
    for (int64_t k = 0; k < n; ++k) big = std::fmax(big, std::fabs(v[k * stride]));
    return big;
}

double zvscls(const double *src, double *dst, int64_t n, double s) {
    for (int64_t i = 0; i < n; ++i) dst[i] = s * src[i];
    return s;
}

// Each element is divided by the largest magnitude c, so the squares sum
// to at most n.  An element too small to change e (sqrt(c) above 1, c
// itself below) contributes nothing, nor does a quotient too small to
// change 1 when squared and added: neither moves the sum, and skipping
// them keeps the divisions from underflowing.
double zvenorm(int64_t n, int64_t stride, const double *v) {
    if (n < 1) return 0;
    const double c = stride == 1 ? zvamx(v, n) : zvamxj(v, stride, n);
    if (c == 0) return 0;
    const double e = c > 1 ? std::sqrt(c) : c;
    double f = 0;
    for (int64_t k = 0; k < n; ++k) {
        const double x = v[k * stride];
        const double t = e + std::fabs(x) == e ? 0 : x / c;
        if (t + 1 != 1) f += t * t;
    }
    return c * std::sqrt(f);
}

}  // extern "C"
