// LOGMATRIX(A, R): R = log(A), the principal logarithm, by inverse scaling
// and squaring (zmlog): repeated square roots bring A near I, where a Pade
// approximant of log(I + B) is accurate to the double precision.
//
// A matrix without a principal logarithm the method can reach (a singular
// one, one with an eigenvalue on the negative real axis) is a warning (359)
// and an all-missing R.
#include <cmath>
#include <cstring>

#include "matrix/zkernels.h"
#include "matrix/zmatbuiltins.h"
#include "matrix/zmatfw.h"

namespace zmat {

namespace {

int checkLOG(const Call &c) {
    const bool compileTime = c.t == nullptr;
    if (c.nargs() != 2) return message(c.ctx, c.t, M_ARGCOUNT, c.name, c.line(), int64_t{2}), 1;
    const Operand a = describe(c, 1), r = describe(c, 2);
    if (!a.isArray()) return message(c.ctx, c.t, M_NOTARRAY, 1, c.name, c.line()), 1;
    if (!a.numeric) return message(c.ctx, c.t, M_NOTNUMERIC, 1, c.name, c.line()), 1;
    const bool aUnset = a.unset(compileTime);
    if (!aUnset) {
        if (a.ndim != 2) return message(c.ctx, c.t, M_NOT2D, 1, c.name, c.line()), 1;
        if (a.rows != a.cols) return message(c.ctx, c.t, M_NOTSQUARE, 1, c.name, c.line()), 1;
    }
    if (!r.isArray()) return message(c.ctx, c.t, M_NOTARRAY, 2, c.name, c.line()), 1;
    if (!r.numeric) return message(c.ctx, c.t, M_NOTNUMERIC, 2, c.name, c.line()), 1;
    if (hasLiteral(r)) return message(c.ctx, c.t, M_LITERAL, 2, c.name, c.line()), 1;
    const bool rUnset = r.unset(compileTime);
    if (!rUnset) {
        if (r.ndim != 2) return message(c.ctx, c.t, M_NOT2D, 2, c.name, c.line()), 1;
        if (r.rows != r.cols) return message(c.ctx, c.t, M_NOTSQUARE, 2, c.name, c.line()), 1;
    }
    if (aUnset || rUnset) return defer(c);
    if (r.packed) return message(c.ctx, c.t, M_PACKEDRESULT, c.name, 2, c.line()), 1;
    if (a.rows != r.rows) return message(c.ctx, c.t, M_ORDER, c.name, c.line()), 1;
    const uint64_t n = a.rows;
    if (n > INT32_MAX || n * n > INT64_MAX / 64) return message(c.ctx, c.t, M_NOMEM), 1;
    if (!request(c, 0, 4 * n * n + 4 * n)) return 1;
    if ((a.packed || a.kind == 'a') && !request(c, 1, n * n)) return 1;
    if ((r.kind == 'a' || r.sym == a.sym) && !request(c, 3, n * n)) return 1;
    return request(c, 2, 0) ? 0 : 1;
}

int runLOG(const Call &c) {
    ZMATWORK *w = begin(c, checkLOG);
    if (!w) return 1;
    const Operand a = describe(c, 1), r = describe(c, 2);
    if (!a.numeric || !r.numeric || a.rows != r.rows) return 1;
    const uint64_t n = a.rows, nn = n * n;
    if (w->area[0].allocated < 4 * nn + 4 * n) return 1;
    double *src = storage(a);
    if (!src) {
        if (w->area[1].allocated < nn) return 1;
        src = w->area[1].p;
    }
    const bool miss = gather(c, a, src);
    double *out = storage(r);
    if (!out || r.sym == a.sym) {
        if (w->area[3].allocated < nn) return 1;
        out = w->area[3].p;
    }
    if (miss) {
        storeMissing(c, r);
        return 0;
    }
    if (zmlog(src, out, w->area[0].p, static_cast<int>(n)) != 0) {
        message(c.ctx, c.t, M_LOGSERIES, a.sym);
        storeMissing(c, r);
        return 0;
    }
    store(c, r, out);
    return 0;
}

}  // namespace

}  // namespace zmat

extern "C" {

int qkcmp_init_LOG(QKCMP_INST *inst) { return zmat::checkLOG(zmat::callOf(inst, "LOGMATRIX", false)); }
int qkcmp_LOG(QKCMP_INST *inst) { return zmat::runLOG(zmat::callOf(inst, "LOGMATRIX", true)); }

}  // extern "C"
