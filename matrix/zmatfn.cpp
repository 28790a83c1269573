// Matrix functions over the dense kernels: the integer power by repeated
// squaring, the exponential by scaling and squaring of the diagonal Pade
// approximant of degree 6, and the logarithm by inverse scaling and
// squaring of the Pade approximant of degree 8.  From order ZLAPACK_MIN
// their solves and inverses go to LAPACK; the own LU kernel takes what
// LAPACK's pivots leave in doubt and gives the codes the messages name.
#include <cmath>
#include <cstring>

#include "matrix/zkernels.h"

namespace {

void identity(double *r, int n) {
    std::memset(r, 0, sizeof(double) * static_cast<size_t>(n) * n);
    for (int i = 0; i < n; ++i) r[static_cast<size_t>(i) * n + i] = 1.0;
}

double largest(const double *a, int n) {
    double big = 0;
    for (size_t i = 0, nn = static_cast<size_t>(n) * n; i < nn; ++i) big = std::fmax(big, std::fabs(a[i]));
    return big;
}

// a.x = b (both n x n) through LAPACK from the order where it pays: a is
// overwritten with its factors (the caller keeps or rebuilds it); work
// holds n*n doubles, ipiv n ints.  True when b holds x; false with b as it
// was, for the own kernel to solve.
bool lapackSolve(double *a, double *b, int n, double *work, int *ipiv) {
    return n >= ZLAPACK_MIN && zlapack_solve(a, b, n, n, largest(a, n) * ZLAPACK_PIVOT_MARGIN, work, ipiv) == 1;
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
    // num := den^-1 . num; LAPACK factors a copy of den (in x), writing
    // through f and as, which hold nothing needed any more.
    if (n >= ZLAPACK_MIN) std::memcpy(x, den, nn * sizeof(double));
    if (!lapackSolve(x, num, n, f, reinterpret_cast<int *>(as))) {
        std::memset(as, 0, sizeof(double) * 4 * static_cast<size_t>(n));
        if (int code = zrecsol(den, num, n, n, as, ZRECSOL_SOLVE)) return code;
    }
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

// The logarithm by inverse scaling and squaring: square roots are taken
// until X = A^(1/2^s) is within kLogNear of I in the 1-norm, then
// log(X) = log(I + B) is the degree-8 Pade approximant, summed in its
// partial fractions (the 8-point Gauss-Legendre rule for the integral of
// B (I + tB)^-1 over [0, 1]), and log(A) = 2^s log(X).  Within 0.25 the
// approximant is accurate to the double precision (its bound is 0.34).
constexpr double kLogNear = 0.25;
constexpr int kMaxRoots = 64;       // 2^64 roots bring any finite spectrum to 1
constexpr int kMaxRootSteps = 100;  // Denman-Beavers steps of one root
constexpr double kGaussNodes[8] = {0.019855071751231884158, 0.1016667612931866302,  0.23723379504183550709,
                                   0.40828267875217509753,  0.59171732124782490247, 0.76276620495816449291,
                                   0.8983332387068133698,   0.98014492824876811584};
constexpr double kGaussWeights[8] = {0.050614268145188129576, 0.11119051722668723527, 0.15685332293894364367,
                                     0.18134189168918099148,  0.18134189168918099148, 0.15685332293894364367,
                                     0.11119051722668723527,  0.050614268145188129576};

// The 1-norm of x - I (the largest column sum).
double distanceToIdentity(const double *x, int n) {
    double norm = 0;
    for (int j = 0; j < n; ++j) {
        double col = 0;
        for (int i = 0; i < n; ++i) col += std::fabs(x[static_cast<size_t>(i) * n + j] - (i == j ? 1.0 : 0.0));
        norm = std::fmax(norm, col);
    }
    return norm;
}

// inv := m^-1 and logabs := log |det m| through LAPACK from the order where
// it pays, factoring c (a copy of m); work holds n ints.  False when the
// own kernel is to do it (c then overwritten).
bool lapackInverse(const double *m, double *c, double *inv, double *work, int n, double &logabs) {
    if (n < ZLAPACK_MIN) return false;
    auto *ipiv = reinterpret_cast<int *>(work);
    double parity = 1;
    if (!zlapack_lu(c, n, largest(m, n) * ZLAPACK_PIVOT_MARGIN, ipiv, &parity)) return false;
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += std::log(std::fabs(c[static_cast<size_t>(i) * n + i]));
    if (!zlapack_luinverse(c, ipiv, inv, n)) return false;
    logabs = sum;
    return true;
}

// y = y^(1/2), the principal square root, by the product form of the
// Denman-Beavers iteration with determinant scaling: M = y, then with
// mu = |det M|^(-1/2n), M <- (I + (mu^2 M + mu^-2 M^-1)/2)/2 and
// y <- mu y (I + mu^-2 M^-1)/2 until M = I.  The scaling brings a matrix
// of any magnitude to the quadratic phase in a few steps (unscaled, [1e300]
// would take some 500); it stops once M is near I, where it would only
// slow the last steps.  m, c and inv are n x n scratch.  False when a step
// is singular or the iteration does not settle (an eigenvalue on the
// closed negative real axis).
bool squareRoot(double *y, double *m, double *c, double *inv, double *work, int n) {
    const size_t nn = static_cast<size_t>(n) * n;
    std::memcpy(m, y, nn * sizeof(double));
    double last = HUGE_VAL, d = HUGE_VAL;
    for (int step = 0; step < kMaxRootSteps; ++step) {
        std::memcpy(c, m, nn * sizeof(double));
        double logdet[2];
        if (!lapackInverse(m, c, inv, work, n, logdet[1])) {
            std::memcpy(c, m, nn * sizeof(double));
            if (getLogDeterminant(c, logdet, n, work) != ZRECSOL_OK) return false;
            identity(inv, n);
            zrecsol(c, inv, n, n, work, ZRECSOL_RESOLVE);
        }
        const double mu = d > 1e-2 ? std::exp(-logdet[1] / (2.0 * n)) : 1.0;
        const double mu2 = mu * mu;
        for (size_t i = 0; i < nn; ++i) {
            inv[i] /= mu2;
            m[i] = (mu2 * m[i] + inv[i]) / 4;
            inv[i] /= 2;
        }
        for (int i = 0; i < n; ++i) {
            m[static_cast<size_t>(i) * n + i] += 0.5;
            inv[static_cast<size_t>(i) * n + i] += 0.5;
        }
        hzmmult(c, y, inv, n, n, n);
        for (size_t i = 0; i < nn; ++i) y[i] = mu * c[i];
        d = distanceToIdentity(m, n);
        if (!std::isfinite(d)) return false;
        // Quadratic convergence ends in rounding: done when M is I to a
        // few ulps, or when the distance stops halving once it is small.
        if (d <= 4 * n * 2.220446049250313e-16 || (d < 1e-10 && d > last / 2)) return true;
        last = d;
    }
    return false;
}

}  // namespace

extern "C" int zmlog(const double *a, double *r, double *w, int n) {
    const size_t nn = static_cast<size_t>(n) * n;
    double *x = w, *m = w + nn, *c = w + 2 * nn, *inv = w + 3 * nn, *work = w + 4 * nn;
    std::memcpy(x, a, nn * sizeof(double));
    int roots = 0;
    for (; !(distanceToIdentity(x, n) <= kLogNear); ++roots)
        if (roots == kMaxRoots || !squareRoot(x, m, c, inv, work, n)) return 1;
    // B = X - I; r = the sum over the nodes of w_j (I + t_j B)^-1 B.
    for (int i = 0; i < n; ++i) x[static_cast<size_t>(i) * n + i] -= 1.0;
    std::memset(r, 0, nn * sizeof(double));
    for (int k = 0; k < 8; ++k) {
        for (size_t i = 0; i < nn; ++i) m[i] = kGaussNodes[k] * x[i];
        for (int i = 0; i < n; ++i) m[static_cast<size_t>(i) * n + i] += 1.0;
        std::memcpy(c, x, nn * sizeof(double));
        if (lapackSolve(m, c, n, inv, reinterpret_cast<int *>(work))) {
            for (size_t i = 0; i < nn; ++i) r[i] += kGaussWeights[k] * c[i];
            continue;
        }
        // LAPACK left it to the own kernel: I + t_k B again.
        for (size_t i = 0; i < nn; ++i) m[i] = kGaussNodes[k] * x[i];
        for (int i = 0; i < n; ++i) m[static_cast<size_t>(i) * n + i] += 1.0;
        if (zrecsol(m, c, n, n, work, ZRECSOL_SOLVE) != ZRECSOL_OK) return 1;
        for (size_t i = 0; i < nn; ++i) r[i] += kGaussWeights[k] * c[i];
    }
    const double scale = std::ldexp(1.0, roots);
    for (size_t i = 0; i < nn; ++i) {
        r[i] *= scale;
        if (!std::isfinite(r[i])) return 1;
    }
    return 0;
}
