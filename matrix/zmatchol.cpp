// CHOL(X, L) and CHOL(X, L, skip): L receives the lower-triangular
// Cholesky factor of the symmetric positive-definite X, X = L.L'.
//
// A full X is first validated and made exactly symmetric in place (unless
// skip is a non-zero number): a missing element takes its mirror's value,
// two elements within the tolerance become their mean.  The whole matrix
// is validated before anything changes, so a refused X (601, 632) is left
// as it was.  A packed X is symmetric by construction and is not
// validated.  An X that is not positive definite gives an all-missing L
// and no message: it is a property of the data, not a failed call.
#include <cmath>
#include <cstring>

#include "base/cmppacked.h"
#include "matrix/zkernels.h"
#include "matrix/zmatbuiltins.h"
#include "matrix/zmatfw.h"

namespace zmat {

namespace {

// About the square root of half the double epsilon, relative to the
// largest element: the asymmetry rounding can leave in a computed matrix.
constexpr double kSymmetryTolerance = 1.053671212772351e-08;
constexpr double kPivotLimit = 1e-12;

int checkCHOL(const Call &c) {
    const bool compileTime = c.t == nullptr;
    if (c.nargs() < 2) return message(c.ctx, c.t, M_ARGCOUNT, c.name, c.line(), int64_t{2}), 1;
    if (c.nargs() > 3) return message(c.ctx, c.t, M_ARGCOUNT, c.name, c.line(), int64_t{3}), 1;
    if (c.nargs() == 3) {
        const Operand s = describe(c, 3);
        if (s.isArray() || !s.numeric) return message(c.ctx, c.t, M_NOTNUMERIC, 3, c.name, c.line()), 1;
    }
    const Operand x = describe(c, 1), l = describe(c, 2);
    if (!x.isArray()) return message(c.ctx, c.t, M_NOTARRAY, 1, c.name, c.line()), 1;
    if (!x.numeric) return message(c.ctx, c.t, M_NOTNUMERIC, 1, c.name, c.line()), 1;
    if (!l.isArray()) return message(c.ctx, c.t, M_NOTARRAY, 2, c.name, c.line()), 1;
    if (!l.numeric) return message(c.ctx, c.t, M_NOTNUMERIC, 2, c.name, c.line()), 1;
    const bool xUnset = x.unset(compileTime);
    if (!xUnset) {
        if (x.ndim != 2) return message(c.ctx, c.t, M_NOT2D, 1, c.name, c.line()), 1;
        if (x.rows != x.cols) return message(c.ctx, c.t, M_NOTSQUARE, 1, c.name, c.line()), 1;
    }
    if (!(compileTime && l.runtimeDims)) {
        if (hasLiteral(l)) return message(c.ctx, c.t, M_LITERAL, 2, c.name, c.line()), 1;
        if (l.rows != 0) {
            if (l.ndim != 2) return message(c.ctx, c.t, M_NOT2D, 2, c.name, c.line()), 1;
            if (l.rows != l.cols) return message(c.ctx, c.t, M_NOTSQUARE, 2, c.name, c.line()), 1;
        }
    }
    if (xUnset || l.unset(compileTime)) return defer(c);
    if (x.rows != l.rows) return message(c.ctx, c.t, M_ORDER, c.name, c.line()), 1;
    const uint64_t n = x.rows;
    if (n > INT32_MAX || n * n > INT64_MAX / 8) return message(c.ctx, c.t, M_NOMEM), 1;
    if (x.kind == 'a' && !request(c, 0, n * n)) return 1;
    if (!l.packed && !request(c, 3, cmppacked_count(n))) return 1;
    if (n >= ZLAPACK_MIN && !request(c, 1, n * n)) return 1;  // LAPACK's full copy
    return request(c, 2, 0) ? 0 : 1;
}

// Validates the full n x n matrix s: 0, or the message that refuses it
// (632 missing, 601 not symmetric).  Changes nothing.
int validate(const double *s, uint64_t n, double tol) {
    for (uint64_t i = 0; i < n; ++i)
        if (std::isnan(s[i * n + i])) return M_CHOLMISSING;
    for (uint64_t i = 1; i < n; ++i)
        for (uint64_t j = 0; j < i; ++j) {
            const double a = s[i * n + j], b = s[j * n + i];
            if (std::isnan(a) && std::isnan(b)) return M_CHOLMISSING;
            if (!std::isnan(a) && !std::isnan(b) && std::fabs(a - b) > tol) return M_NOTSYMMETRIC;
        }
    return 0;
}

// Makes the validated s exactly symmetric.
void symmetrise(double *s, uint64_t n, double tol) {
    for (uint64_t i = 1; i < n; ++i)
        for (uint64_t j = 0; j < i; ++j) {
            double &a = s[i * n + j], &b = s[j * n + i];
            if (std::isnan(a)) a = b;
            else if (std::isnan(b)) b = a;
            else if (a != b && std::fabs(a - b) <= tol) a = b = (a + b) * 0.5;
        }
}

// The factor of the packed t of a large order through LAPACK, in place:
// false when LAPACK does not serve (the own kernel then does the work).
// The same test of definiteness as the own kernel's: every L(k,k) squared
// above the pivot limit.
bool factorLarge(double *t, uint64_t n, ZMATWORK *w, bool *definite) {
    if (n < ZLAPACK_MIN || w->area[1].allocated < n * n) return false;
    double *full = w->area[1].p;
    for (uint64_t i = 0; i < n; ++i)
        for (uint64_t j = 0; j <= i; ++j) full[i * n + j] = full[j * n + i] = t[cmppacked_pos(i, j)];
    const int info = zlapack_cholesky(full, static_cast<int>(n));
    if (info < 0) return false;
    *definite = info == 0;
    for (uint64_t k = 0; k < n && *definite; ++k) *definite = full[k * n + k] * full[k * n + k] > kPivotLimit;
    if (*definite)
        for (uint64_t i = 0; i < n; ++i) std::memcpy(t + cmppacked_count(i), full + i * n, (i + 1) * sizeof(double));
    return true;
}

int runCHOL(const Call &c) {
    ZMATWORK *w = begin(c, checkCHOL);
    if (!w) return 1;
    const Operand x = describe(c, 1), l = describe(c, 2);
    if (!x.numeric || !l.numeric || x.rows != l.rows) return 1;
    const uint64_t n = x.rows;
    double *t = l.packed ? (l.mat ? l.mat->a : nullptr) : w->area[3].p;
    if (!t || (!l.packed && w->area[3].allocated < cmppacked_count(n))) return 1;

    if (x.packed) {
        const double *xs = x.mat ? x.mat->a : nullptr;
        if (!xs) return 1;
        if (xs != t) std::memcpy(t, xs, cmppacked_count(n) * sizeof(double));
    } else {
        double *s = storage(x);
        if (!s) {
            if (w->area[0].allocated < n * n) return 1;
            s = w->area[0].p;
            gather(c, x, s);
        }
        double skip = 0;
        if (c.nargs() == 3) gather(c, describe(c, 3), &skip);
        if (skip == 0 || std::isnan(skip)) {
            double big = 0;
            for (uint64_t i = 0; i < n * n; ++i)
                if (!std::isnan(s[i])) big = std::fmax(big, std::fabs(s[i]));
            const double tol = big * kSymmetryTolerance;
            if (const int refused = validate(s, n, tol)) {
                message(c.ctx, c.t, refused, c.name);
                return 1;
            }
            symmetrise(s, n, tol);
        }
        for (uint64_t i = 0; i < n; ++i) std::memcpy(t + cmppacked_count(i), s + i * n, (i + 1) * sizeof(double));
    }

    bool definite = true;
    if (!factorLarge(t, n, w, &definite))
        for (uint64_t k = 0; k < n && definite; ++k) definite = zchol(static_cast<int>(k), t, kPivotLimit) > kPivotLimit;
    if (!definite) {
        storeMissing(c, l);
        return 0;
    }
    if (l.packed) return 0;
    for (uint64_t i = 0; i < n; ++i)
        for (uint64_t j = 0; j < n; ++j) setElement(c, l, i * n + j, j <= i ? t[cmppacked_pos(i, j)] : 0.0);
    return 0;
}

}  // namespace

}  // namespace zmat

extern "C" {

int qkcmp_init_CHOL(QKCMP_INST *inst) { return zmat::checkCHOL(zmat::callOf(inst, "CHOL", false)); }
int qkcmp_CHOL(QKCMP_INST *inst) { return zmat::runCHOL(zmat::callOf(inst, "CHOL", true)); }

}  // extern "C"
