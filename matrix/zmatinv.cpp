// INV(X, Y): the inverse of the square matrix X into Y (X may be Y).
// DET(X, d): the determinant of the square matrix X into the scalar d.
//
// X may be a full or packed matrix or a two-dimensional array of
// variables.  INV factorises in Y's own storage when Y is a full matrix
// (X = Y is inverted in place), else in a work area; a singular X is a
// warning (307) and a missing result, not a failed call.  Orders from
// ZLAPACK_MIN are factorised by LAPACK where its pivots allow, and by the
// own kernels otherwise, which then give the messages and the counts.
#include <cmath>

#include "matrix/zkernels.h"
#include "matrix/zmatfw.h"
#include "matrix/zmatbuiltins.h"

namespace zmat {

namespace {

// Checks the square source X (argument 1); 1 after a message, 0 when
// usable, -1 when its extents are unset.
int checkSquareSource(const Call &c, const Operand &x, bool compileTime) {
    if (!x.isArray()) {
        message(c.ctx, c.t, M_NOTARRAY, 1, c.name, c.line());
        return 1;
    }
    if (!x.numeric) {
        message(c.ctx, c.t, M_NOTNUMERIC, 1, c.name, c.line());
        return 1;
    }
    if (x.unset(compileTime)) return -1;
    if (x.ndim != 2) {
        message(c.ctx, c.t, M_NOT2D, 1, c.name, c.line());
        return 1;
    }
    if (x.rows != x.cols) {
        message(c.ctx, c.t, M_NOTSQUARE, 1, c.name, c.line());
        return 1;
    }
    return 0;
}

int checkINV(const Call &c) {
    const bool compileTime = c.t == nullptr;
    if (c.nargs() != 2) {
        message(c.ctx, c.t, M_ARGCOUNT, c.name, c.line(), int64_t{2});
        return 1;
    }
    const Operand x = describe(c, 1), y = describe(c, 2);
    const int sx = checkSquareSource(c, x, compileTime);
    if (sx > 0) return 1;
    bool unset = sx < 0;
    if (!y.isArray()) {
        message(c.ctx, c.t, M_NOTARRAY, 2, c.name, c.line());
        return 1;
    }
    if (!y.numeric) {
        message(c.ctx, c.t, M_NOTNUMERIC, 2, c.name, c.line());
        return 1;
    }
    if (!(compileTime && y.runtimeDims)) {
        if (hasLiteral(y)) {
            message(c.ctx, c.t, M_LITERAL, 2, c.name, c.line());
            return 1;
        }
        if (y.rows == 0) {
            unset = true;
        } else {
            if (y.ndim != 2) {
                message(c.ctx, c.t, M_NOT2D, 2, c.name, c.line());
                return 1;
            }
            if (y.rows != y.cols) {
                message(c.ctx, c.t, M_NOTSQUARE, 2, c.name, c.line());
                return 1;
            }
        }
    } else {
        unset = true;
    }
    if (unset) return defer(c);
    if (y.packed && !x.packed) {
        message(c.ctx, c.t, M_PACKEDRESULT, c.name, 2, c.line());
        return 1;
    }
    if (x.rows != y.rows) {
        message(c.ctx, c.t, M_ORDER, c.name, c.line());
        return 1;
    }
    const uint64_t n = x.rows;
    if (!request(c, 0, n) || !request(c, 2, n)) return 1;
    // Large orders go to LAPACK, on a copy with its work space.
    if (n >= ZLAPACK_MIN && n <= INT32_MAX / 128) {
        if (!request(c, 1, static_cast<uint64_t>(zlapack_inverse_work(static_cast<int64_t>(n))))) return 1;
    }
    if (y.packed || y.kind == 'a') {
        uint64_t nn;
        if (__builtin_mul_overflow(n, n, &nn)) {
            message(c.ctx, c.t, M_NOMEM);
            return 1;
        }
        if (!request(c, 3, nn)) return 1;
    }
    return 0;
}

int runINV(const Call &c) {
    ZMATWORK *w = begin(c, checkINV);
    if (!w) return 1;
    const Operand x = describe(c, 1), y = describe(c, 2);
    if (!x.numeric || !y.numeric) return 1;
    const int64_t n = static_cast<int64_t>(y.rows);
    if (static_cast<uint64_t>(n) != x.rows || w->area[0].allocated < y.rows || w->area[2].allocated < y.rows) return 1;
    double *s = storage(y);
    if (!s) {
        if (w->area[3].allocated < y.rows * y.rows) return 1;
        s = w->area[3].p;
    }
    const bool missing = gather(c, x, s);  // X = Y in place: gather copies nothing
    if (missing) {
        storeMissing(c, y);
        return 0;
    }
    double big = 0;
    for (int64_t i = 0; i < n * n; ++i) big = std::fmax(big, std::fabs(s[i]));
    // LAPACK when the order is large and its factorisation finds every
    // pivot; otherwise the own kernels, whose count of failed pivots the
    // message names.
    if (n >= ZLAPACK_MIN && n <= INT32_MAX / 128 &&
        w->area[1].allocated >= static_cast<uint64_t>(zlapack_inverse_work(n)) &&
        zlapack_inverse(s, static_cast<int>(n), big * kPivotTolerance, w->area[1].p,
                        reinterpret_cast<int *>(w->area[2].p))) {
        store(c, y, s);
        return 0;
    }
    auto *pivots = reinterpret_cast<int64_t *>(w->area[2].p);
    const int64_t failed = zludec(n, n, nullptr, s, pivots, big * kPivotTolerance);
    if (failed != 0) {
        message(c.ctx, c.t, M_SINGULAR, x.sym, failed);
        storeMissing(c, y);
        return 0;
    }
    zluinv(n, n, s, pivots, w->area[0].p);
    store(c, y, s);
    return 0;
}

int checkDET(const Call &c) {
    const bool compileTime = c.t == nullptr;
    if (c.nargs() != 2) {
        message(c.ctx, c.t, M_ARGCOUNT, c.name, c.line(), int64_t{2});
        return 1;
    }
    const Operand x = describe(c, 1), d = describe(c, 2);
    const int sx = checkSquareSource(c, x, compileTime);
    if (sx > 0) return 1;
    if (sx < 0) return defer(c);
    if (d.kind != 's' || !d.numeric || (d.sym && d.sym->kind == 'l')) {
        message(c.ctx, c.t, M_NOTNUMERIC, 2, c.name, c.line());
        return 1;
    }
    uint64_t nn;
    if (__builtin_mul_overflow(x.rows, x.rows, &nn) || x.rows > UINT64_MAX / 4) {
        message(c.ctx, c.t, M_NOMEM);
        return 1;
    }
    return request(c, 0, 4 * x.rows) && request(c, 3, nn) ? 0 : 1;
}

int runDET(const Call &c) {
    ZMATWORK *w = begin(c, checkDET);
    if (!w) return 1;
    const Operand x = describe(c, 1), d = describe(c, 2);
    if (!x.numeric || !d.numeric || !d.scalar) return 1;
    const uint64_t n = x.rows;
    if (w->area[3].allocated < n * n || w->area[0].allocated < 4 * n || n > INT32_MAX) return 1;
    double *s = w->area[3].p;
    if (gather(c, x, s)) {
        *d.scalar = missing();
        return 0;
    }
    double det = 0;
    int code = -1;
    if (n >= ZLAPACK_MIN) {
        // LAPACK's partial pivoting when every pivot stands well clear of
        // the largest element; a matrix near singular goes to the own
        // scaled pivoting, which decides what counts as singular (0).
        double big = 0;
        for (uint64_t i = 0; i < n * n; ++i) big = std::fmax(big, std::fabs(s[i]));
        double parity = 1;
        if (zlapack_lu(s, static_cast<int>(n), big * ZLAPACK_PIVOT_MARGIN, reinterpret_cast<int *>(w->area[0].p), &parity))
            code = zdetpivots(s, static_cast<int>(n), parity, &det);
        else
            gather(c, x, s);  // the factorisation may have overwritten it
    }
    if (code < 0) code = zrecsol(s, &det, static_cast<int>(n), 0, w->area[0].p, ZRECSOL_DET);
    *d.scalar = code > ZRECSOL_LASTPIVOT ? missing() : det;
    return 0;
}

}  // namespace

}  // namespace zmat

extern "C" {

int qkcmp_init_INV(QKCMP_INST *inst) { return zmat::checkINV(zmat::callOf(inst, "INV", false)); }
int qkcmp_INV(QKCMP_INST *inst) { return zmat::runINV(zmat::callOf(inst, "INV", true)); }
int qkcmp_init_DET(QKCMP_INST *inst) { return zmat::checkDET(zmat::callOf(inst, "DET", false)); }
int qkcmp_DET(QKCMP_INST *inst) { return zmat::runDET(zmat::callOf(inst, "DET", true)); }

}  // extern "C"
