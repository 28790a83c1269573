// ROWSUM(X, Y): Y receives the sum of each row of the two-dimensional X.
// COLSUM(X, Y): Y receives the sum of each column.
//
// Y is a vector (one dimension, or two with one extent 1) of as many
// elements as there are sums.  A sum adds its elements in order from the
// first; the first missing element ends it and becomes its value, with its
// own bit pattern, so a special missing value passes through.
#include <cmath>
#include <cstring>

#include "matrix/zmatbuiltins.h"
#include "matrix/zmatfw.h"

namespace zmat {

namespace {

// Columns of an operand as the sums count them: the second extent, or 1
// for a vector.
uint64_t columnsOf(const Operand &o) {
    if (o.ndim >= 2 && o.mat) return o.mat->dim[1] == 0 && o.rows != 0 ? 1 : o.mat->dim[1];
    if (o.ndim >= 2 && o.arr) return o.arr->dim[1] == 0 && o.rows != 0 ? 1 : o.arr->dim[1];
    return o.rows != 0 ? 1 : 0;
}

int checkSum(const Call &c, bool columns) {
    const bool compileTime = c.t == nullptr;
    if (c.nargs() != 2) return message(c.ctx, c.t, M_ARGCOUNT, c.name, c.line(), int64_t{2}), 1;
    const Operand x = describe(c, 1), y = describe(c, 2);
    if (!x.numeric) return message(c.ctx, c.t, M_NOTNUMERIC, 1, c.name, c.line()), 1;
    if (!x.isArray()) return message(c.ctx, c.t, M_NOTARRAY, 1, c.name, c.line()), 1;
    if (!(compileTime && x.runtimeDims) && x.ndim != 0 && x.ndim != 2)
        return message(c.ctx, c.t, M_NOT2D, 1, c.name, c.line()), 1;
    if (!y.isArray()) return message(c.ctx, c.t, M_NOTARRAY, 2, c.name, c.line()), 1;
    if (!y.numeric) return message(c.ctx, c.t, M_NOTNUMERIC, 2, c.name, c.line()), 1;
    if (hasLiteral(y)) return message(c.ctx, c.t, M_LITERAL, 2, c.name, c.line()), 1;
    const uint64_t xcols = columnsOf(x), ycols = columnsOf(y);
    if (x.unset(compileTime) || y.unset(compileTime)) return defer(c);
    if (y.packed) return message(c.ctx, c.t, M_PACKEDRESULT, c.name, 2, c.line()), 1;
    if (y.ndim > 2 || (y.rows > 1 && ycols > 1)) return message(c.ctx, c.t, M_SUMSHAPE, y.sym, x.sym, c.name, c.line()), 1;
    if ((columns ? xcols : x.rows) != y.rows * ycols)
        return message(c.ctx, c.t, M_SUMSHAPE, y.sym, x.sym, c.name, c.line()), 1;
    // No work areas, but the run needs the thread's work record.
    return request(c, 0, 0) ? 0 : 1;
}

int checkROWSUM(const Call &c) { return checkSum(c, false); }
int checkCOLSUM(const Call &c) { return checkSum(c, true); }

int runSum(const Call &c, bool columns) {
    ZMATWORK *w = begin(c, columns ? checkCOLSUM : checkROWSUM);
    if (!w) return 1;
    const Operand x = describe(c, 1), y = describe(c, 2);
    const uint64_t rows = x.rows, cols = columnsOf(x);
    const uint64_t sums = columns ? cols : rows, terms = columns ? rows : cols;
    if (!x.numeric || !y.numeric || sums != y.count) return 1;
    // Y is never X's storage in a way that matters: a sum reads only its
    // own row or column, and Y's element k is written after sum k is done.
    for (uint64_t k = 0; k < sums; ++k) {
        double s = 0;
        for (uint64_t t = 0; t < terms; ++t) {
            const double v = columns ? valueAt(c, x, t, k) : valueAt(c, x, k, t);
            if (std::isnan(v)) {
                s = v;
                break;
            }
            s += v;
        }
        setElement(c, y, k, s);
    }
    return 0;
}

}  // namespace

}  // namespace zmat

extern "C" {

int qkcmp_init_ROWSUM(QKCMP_INST *inst) { return zmat::checkROWSUM(zmat::callOf(inst, "ROWSUM", false)); }
int qkcmp_ROWSUM(QKCMP_INST *inst) { return zmat::runSum(zmat::callOf(inst, "ROWSUM", true), false); }
int qkcmp_init_COLSUM(QKCMP_INST *inst) { return zmat::checkCOLSUM(zmat::callOf(inst, "COLSUM", false)); }
int qkcmp_COLSUM(QKCMP_INST *inst) { return zmat::runSum(zmat::callOf(inst, "COLSUM", true), true); }

}  // extern "C"
