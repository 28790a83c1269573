// POWER(A, k, R): R = A to the integer power k.  EXPMATRIX(A, t, R):
// R = exp(t.A).
//
// A and R are square of one order; a packed R needs a packed A (a power
// or exponential of a symmetric matrix is symmetric).  The exponent is
// truncated toward zero, a missing one taken as 0 (the identity); a
// negative one raises the inverse of A, and a singular A then gives the
// warning INV gives and an all-missing R.  An exponent beyond a 32-bit
// count fails the call with an all-missing R.  EXPMATRIX takes a missing t
// as 0; a missing source element gives an all-missing R, and a failed
// solve or an unbounded scaling fails the call, R all missing.
#include <cmath>
#include <cstring>

#include "base/client/qkclient.h"
#include "matrix/zkernels.h"
#include "matrix/zmatbuiltins.h"
#include "matrix/zmatfw.h"

namespace zmat {

namespace {

int checkSquarePair(const Call &c, bool exponential) {
    const bool compileTime = c.t == nullptr;
    if (c.nargs() != 3) return message(c.ctx, c.t, M_ARGCOUNT, c.name, c.line(), int64_t{3}), 1;
    const Operand a = describe(c, 1), k = describe(c, 2), r = describe(c, 3);
    if (!a.isArray()) return message(c.ctx, c.t, M_NOTARRAY, 1, c.name, c.line()), 1;
    if (!a.numeric) return message(c.ctx, c.t, M_NOTNUMERIC, 1, c.name, c.line()), 1;
    const bool aUnset = a.unset(compileTime);
    if (!aUnset) {
        if (a.ndim != 2) return message(c.ctx, c.t, M_NOT2D, 1, c.name, c.line()), 1;
        if (a.rows != a.cols) return message(c.ctx, c.t, M_NOTSQUARE, 1, c.name, c.line()), 1;
    }
    if (!k.numeric) return message(c.ctx, c.t, M_NOTNUMERIC, 2, c.name, c.line()), 1;
    if (k.isArray()) return message(c.ctx, c.t, M_NOTSCALAR, 2, c.name, c.line()), 1;
    if (!r.isArray()) return message(c.ctx, c.t, M_NOTARRAY, 3, c.name, c.line()), 1;
    if (!r.numeric) return message(c.ctx, c.t, M_NOTNUMERIC, 3, c.name, c.line()), 1;
    if (hasLiteral(r)) return message(c.ctx, c.t, M_LITERAL, 3, c.name, c.line()), 1;
    const bool rUnset = r.unset(compileTime);
    if (!rUnset) {
        if (r.ndim != 2) return message(c.ctx, c.t, M_NOT2D, 3, c.name, c.line()), 1;
        if (r.rows != r.cols) return message(c.ctx, c.t, M_NOTSQUARE, 3, c.name, c.line()), 1;
    }
    if (aUnset || rUnset) return defer(c);
    if (r.packed && !a.packed) return message(c.ctx, c.t, M_PACKEDRESULT, c.name, 3, c.line()), 1;
    if (a.rows != r.rows) return message(c.ctx, c.t, M_ORDER, c.name, c.line()), 1;
    const uint64_t n = a.rows;
    if (n > INT32_MAX || n * n > INT64_MAX / 64) return message(c.ctx, c.t, M_NOMEM), 1;
    // POWER: the two squares of zmpower, then the inverse of A for a
    // negative exponent with its pivots and work vector.
    const uint64_t scratch = exponential ? (n == 1 ? 6 : 4 * n * n) : 3 * n * n + 2 * n;
    if (!request(c, 0, scratch)) return 1;
    if ((a.packed || a.kind == 'a') && !request(c, 1, n * n)) return 1;
    if ((r.packed || r.kind == 'a' || r.sym == a.sym) && !request(c, 3, n * n)) return 1;
    // A large order inverts through LAPACK, on a copy with its work space.
    const bool lapack = !exponential && n >= ZLAPACK_MIN && n <= INT32_MAX / 128;
    return request(c, 2, lapack ? static_cast<uint64_t>(zlapack_inverse_work(static_cast<int64_t>(n))) : 0) ? 0 : 1;
}

int checkPOWER(const Call &c) { return checkSquarePair(c, false); }
int checkEXP(const Call &c) { return checkSquarePair(c, true); }

// The source as a full matrix and the buffer the result is computed in,
// from the areas the check requested; false when they are too small.
bool operands(const Call &c, ZMATWORK *w, const Operand &a, const Operand &r, const double *&src, double *&out,
              bool &missing) {
    const uint64_t nn = a.rows * a.rows;
    double *s = storage(a);
    if (!s) {
        if (w->area[1].allocated < nn) return false;
        s = w->area[1].p;
    }
    missing = gather(c, a, s);
    src = s;
    out = storage(r);
    if (!out || r.sym == a.sym) {
        if (w->area[3].allocated < nn) return false;
        out = w->area[3].p;
    }
    return true;
}

int runPOWER(const Call &c) {
    ZMATWORK *w = begin(c, checkPOWER);
    if (!w) return 1;
    const Operand a = describe(c, 1), k = describe(c, 2), r = describe(c, 3);
    if (!a.numeric || !r.numeric || a.rows != r.rows) return 1;
    const uint64_t n = a.rows, nn = n * n;
    if (w->area[0].allocated < 3 * nn + 2 * n) return 1;
    const double *src;
    double *out;
    bool miss;
    if (!operands(c, w, a, r, src, out, miss)) return 1;
    double e = 0;
    gather(c, k, &e);
    e = std::isnan(e) ? 0 : std::trunc(e);
    if (std::fabs(e) > INT32_MAX) {
        message(c.ctx, c.t, M_EXPONENT, c.name, c.line());
        storeMissing(c, r);
        return 1;
    }
    if (e < 0) {
        // A^-k = (A^-1)^k, the inverse as INV takes it.
        double *inv = w->area[0].p + 2 * nn;
        auto *pivots = reinterpret_cast<int64_t *>(inv + nn);
        std::memcpy(inv, src, nn * sizeof(double));
        double big = 0;
        for (uint64_t i = 0; i < nn; ++i) big = std::fmax(big, std::fabs(inv[i]));
        const auto order = static_cast<int64_t>(n);
        // LAPACK when the order is large and its factorisation finds every
        // pivot; otherwise the own kernels, whose count of failed pivots
        // the message names.
        const bool lapack = order >= ZLAPACK_MIN && order <= INT32_MAX / 128 &&
                            w->area[2].allocated >= static_cast<uint64_t>(zlapack_inverse_work(order)) &&
                            zlapack_inverse(inv, static_cast<int>(order), big * kPivotTolerance, w->area[2].p,
                                            reinterpret_cast<int *>(pivots));
        if (!lapack) {
            const int64_t failed = zludec(order, order, nullptr, inv, pivots, big * kPivotTolerance);
            if (failed != 0) {
                message(c.ctx, c.t, M_SINGULAR, a.sym, failed);
                storeMissing(c, r);
                return 0;
            }
            zluinv(order, order, inv, pivots, inv + nn + n);
        }
        src = inv;
        e = -e;
    }
    zmpower(src, out, w->area[0].p, static_cast<int>(n), static_cast<int32_t>(e));
    store(c, r, out);
    return 0;
}

int runEXP(const Call &c) {
    ZMATWORK *w = begin(c, checkEXP);
    if (!w) return 1;
    const Operand a = describe(c, 1), ts = describe(c, 2), r = describe(c, 3);
    if (!a.numeric || !r.numeric || a.rows != r.rows) return 1;
    const uint64_t n = a.rows;
    if (w->area[0].allocated < (n == 1 ? 6 : 4 * n * n)) return 1;
    const double *src;
    double *out;
    bool miss;
    if (!operands(c, w, a, r, src, out, miss)) return 1;
    if (miss) {
        storeMissing(c, r);
        return 0;
    }
    double t = 0;
    gather(c, ts, &t);
    if (std::isnan(t)) t = 0;
    if (zmexppade(src, out, w->area[0].p, static_cast<int>(n), t) != 0) {
        if (QKJournal *jnl = journalOf(c.ctx, c.t)) qklStatusToJnl(jnl, QK_LVL_ERROR, QKCMP_MAT_EXPERR);
        storeMissing(c, r);
        return 1;
    }
    store(c, r, out);
    return 0;
}

}  // namespace

}  // namespace zmat

extern "C" {

int qkcmp_init_POWER(QKCMP_INST *inst) { return zmat::checkPOWER(zmat::callOf(inst, "POWER", false)); }
int qkcmp_POWER(QKCMP_INST *inst) { return zmat::runPOWER(zmat::callOf(inst, "POWER", true)); }
int qkcmp_init_EXP(QKCMP_INST *inst) { return zmat::checkEXP(zmat::callOf(inst, "EXPMATRIX", false)); }
int qkcmp_EXP(QKCMP_INST *inst) { return zmat::runEXP(zmat::callOf(inst, "EXPMATRIX", true)); }

}  // extern "C"
