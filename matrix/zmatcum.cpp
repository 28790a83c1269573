// CUMMATRIX(A, R): r[i][j] = a[i][j] + a[i][j+1] + ... + a[i][last], the
// running sums of each row taken from the right.  SEPMATRIX(A, R) undoes
// it: r[i][j] = a[i][j] - a[i][j+1], the last column copied.
//
// A and R have the same shape, of at most two dimensions (a vector is one
// column, so it is copied).  Missing values are not tested: they make the
// sums and differences that include them missing through the arithmetic.
#include <cstring>

#include "matrix/zmatbuiltins.h"
#include "matrix/zmatfw.h"

namespace zmat {

namespace {

void cumulate(const double *in, double *out, uint64_t rows, uint64_t cols) {
    for (uint64_t i = 0; i < rows; ++i) {
        double s = 0;
        for (uint64_t j = cols; j-- > 0;) {
            s += in[i * cols + j];
            out[i * cols + j] = s;
        }
    }
}

void separate(const double *in, double *out, uint64_t rows, uint64_t cols) {
    for (uint64_t i = 0; i < rows; ++i) {
        const double *a = in + i * cols;
        double *r = out + i * cols;
        for (uint64_t j = 0; j + 1 < cols; ++j) r[j] = a[j] - a[j + 1];
        r[cols - 1] = a[cols - 1];
    }
}

int checkRowwise(const Call &c) {
    const bool compileTime = c.t == nullptr;
    if (c.nargs() != 2) return message(c.ctx, c.t, M_ARGCOUNT, c.name, c.line(), int64_t{2}), 1;
    const Operand a = describe(c, 1), r = describe(c, 2);
    if (!a.numeric) return message(c.ctx, c.t, M_NOTNUMERIC, 1, c.name, c.line()), 1;
    if (!r.numeric) return message(c.ctx, c.t, M_NOTNUMERIC, 2, c.name, c.line()), 1;
    if (!a.isArray()) return message(c.ctx, c.t, M_NOTARRAY, 1, c.name, c.line()), 1;
    if (!r.isArray()) return message(c.ctx, c.t, M_NOTARRAY, 2, c.name, c.line()), 1;
    if (hasLiteral(r)) return message(c.ctx, c.t, M_LITERAL, 2, c.name, c.line()), 1;
    if (a.unset2(compileTime) || r.unset2(compileTime)) return defer(c);
    if (r.packed) return message(c.ctx, c.t, M_PACKEDRESULT, c.name, 2, c.line()), 1;
    // The kernels walk rows x columns: more dimensions would leave the
    // further elements of R undefined.
    if (a.ndim > 2 || r.ndim > 2)
        return message(c.ctx, c.t, M_NDIM, c.name, int64_t{a.ndim > 2 ? a.ndim : r.ndim}, c.line()), 1;
    // A packed A is n x n whatever its storage holds.
    const bool same = a.packed ? r.ndim == 2 && r.rows == a.rows && r.cols == a.rows : sameExtents(a, r);
    if (!same) return message(c.ctx, c.t, M_ORDER, c.name, c.line()), 1;
    if (a.count > INT64_MAX / 8) return message(c.ctx, c.t, M_NOMEM), 1;
    if ((a.packed || a.kind == 'a') && !request(c, 0, a.count)) return 1;
    if ((r.kind == 'a' || r.sym == a.sym) && !request(c, 3, r.count)) return 1;
    return request(c, 2, 0) ? 0 : 1;
}

int runRowwise(const Call &c, void (*kernel)(const double *, double *, uint64_t, uint64_t)) {
    ZMATWORK *w = begin(c, checkRowwise);
    if (!w) return 1;
    const Operand a = describe(c, 1), r = describe(c, 2);
    if (!a.numeric || !r.numeric || a.count != r.count) return 1;
    const double *src;
    double *out;
    if (!sourceAndTarget(c, w, a, r, src, out)) return 1;
    const uint64_t cols = r.ndim >= 2 ? r.cols : 1;
    if (cols == 0) return 0;
    kernel(src, out, r.count / cols, cols);
    store(c, r, out);
    return 0;
}

}  // namespace

}  // namespace zmat

extern "C" {

int qkcmp_init_CUM(QKCMP_INST *inst) { return zmat::checkRowwise(zmat::callOf(inst, "CUMMATRIX", false)); }
int qkcmp_CUM(QKCMP_INST *inst) { return zmat::runRowwise(zmat::callOf(inst, "CUMMATRIX", true), zmat::cumulate); }
int qkcmp_init_SEP(QKCMP_INST *inst) { return zmat::checkRowwise(zmat::callOf(inst, "SEPMATRIX", false)); }
int qkcmp_SEP(QKCMP_INST *inst) { return zmat::runRowwise(zmat::callOf(inst, "SEPMATRIX", true), zmat::separate); }

}  // extern "C"
