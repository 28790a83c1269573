// TRANSPOSE(A, R): R = A transposed.  FILLMATRIX(M, v), ZEROMATRIX(M):
// every element of M set to v, or to 0 (blanks of its maximum length for a
// character element).  IDENTITY(M): the identity.
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "base/cmpnode.h"
#include "base/cmppacked.h"
#include "matrix/zmatbuiltins.h"
#include "matrix/zmatfw.h"

extern "C" char *cmp_pdvaddr(CMPSYM *sym, CMPTHREAD *t, int voffset);

namespace zmat {

namespace {

// Subtype of a character matrix whose elements are value records.
constexpr int kCharRecords = 64;

// A character value made blanks of its maximum length (as much of it as
// its buffer holds).
void blankOut(X_STRING *x) {
    if (!x || !x->data || x->maxlen <= 0) return;
    const int64_t n = x->alloclen > 0 ? std::min(x->alloclen, x->maxlen) : x->maxlen;
    std::memset(x->data, ' ', static_cast<size_t>(n));
    x->curlen = n;
}

// The one-argument fill of a character target: each element variable of an
// array, each value record of a character matrix of records; other
// character matrices are left as they are.
void blankTarget(const Call &c, const Operand &m) {
    if (m.kind == 'm') {
        if (!m.mat || !m.mat->a || !m.sym || m.sym->subtype != kCharRecords) return;
        auto *records = reinterpret_cast<X_STRING *>(m.mat->a);
        for (uint64_t i = 0; i < m.mat->n; ++i) blankOut(records + i);
        return;
    }
    if (m.kind != 'a' || !m.arr || !m.arr->symlist || !c.t) return;
    for (uint64_t i = 0; i < m.arr->n; ++i) {
        CMPSYM *e = m.arr->symlist[i];
        if (e && e->kind != 'l') blankOut(reinterpret_cast<X_STRING *>(cmp_pdvaddr(e, c.t, c.voffset)));
    }
}

// The installed name a call was made under (FILLMATRIX and ZEROMATRIX
// share their routines).
const char *installedName(const QKCMP_INST *inst, const char *fallback) {
    auto *f = inst ? static_cast<CMPFUNC *>(inst->function) : nullptr;
    return f && f->name ? f->name : fallback;
}

int checkTRANSPOSE(const Call &c) {
    const bool compileTime = c.t == nullptr;
    if (c.nargs() != 2) return message(c.ctx, c.t, M_ARGCOUNT, c.name, c.line(), int64_t{2}), 1;
    const Operand a = describe(c, 1), r = describe(c, 2);
    if (!a.isArray()) return message(c.ctx, c.t, M_NOTARRAY, 1, c.name, c.line()), 1;
    if (!a.numeric) return message(c.ctx, c.t, M_NOTNUMERIC, 1, c.name, c.line()), 1;
    if (!r.isArray()) return message(c.ctx, c.t, M_NOTARRAY, 2, c.name, c.line()), 1;
    if (!r.numeric) return message(c.ctx, c.t, M_NOTNUMERIC, 2, c.name, c.line()), 1;
    if (hasLiteral(r)) return message(c.ctx, c.t, M_LITERAL, 2, c.name, c.line()), 1;
    if (a.unset(compileTime) || r.unset(compileTime)) return defer(c);
    if (r.packed) return message(c.ctx, c.t, M_PACKEDRESULT, c.name, 2, c.line()), 1;
    if (a.ndim > 2 || r.ndim > 2)
        return message(c.ctx, c.t, M_NDIM, c.name, int64_t{a.ndim > 2 ? a.ndim : r.ndim}, c.line()), 1;
    if (a.cols != r.rows || a.rows != r.cols) return message(c.ctx, c.t, M_TRANSPOSE, r.sym, c.line(), a.sym), 1;
    if (a.kind == 'a' && !request(c, 0, a.count)) return 1;
    if (a.packed && !request(c, 0, a.count)) return 1;
    if (r.kind == 'a' || r.sym == a.sym) return request(c, 3, r.count) ? 0 : 1;
    return 0;
}

int runTRANSPOSE(const Call &c) {
    ZMATWORK *w = begin(c, checkTRANSPOSE);
    if (!w) return 1;
    const Operand a = describe(c, 1), r = describe(c, 2);
    if (!a.numeric || !r.numeric || a.count != r.count) return 1;
    const double *src;
    double *out;
    if (!sourceAndTarget(c, w, a, r, src, out)) return 1;
    // out is rows x cols of R: out[i][j] = A[j][i].
    const uint64_t n = r.rows, m = r.cols;
    if (n == 1 || m == 1) {
        std::memcpy(out, src, r.count * sizeof(double));
    } else {
        for (uint64_t i = 0; i < n; ++i)
            for (uint64_t j = 0; j < m; ++j) out[i * m + j] = src[j * n + i];
    }
    store(c, r, out);
    return 0;
}

int checkFILL(const Call &c) {
    const bool zero = strcasecmp(c.name, "ZEROMATRIX") == 0;
    const Operand m = describe(c, 1);
    if (c.nargs() < 1 || !m.isArray()) return message(c.ctx, c.t, M_FILLTARGET, 1, c.name), 1;
    if (zero && c.nargs() > 1) return message(c.ctx, c.t, M_ZEROARGS, c.name, c.line()), 1;
    if (!zero && c.nargs() > 2) return message(c.ctx, c.t, M_ARGCOUNT, c.name, c.line(), int64_t{2}), 1;
    if (hasLiteral(m)) return message(c.ctx, c.t, M_LITERAL, 1, "FILLMATRIX", c.line()), 1;
    if (c.nargs() == 2) {
        const Operand v = describe(c, 2);
        if (v.kind != 's' || !v.numeric) return message(c.ctx, c.t, M_NOTNUMERIC, 2, "FILLMATRIX", c.line()), 1;
    }
    // A character target takes blanks alone: the fill value, numeric, has
    // no text to copy.
    if (!m.numeric && c.nargs() == 2) return message(c.ctx, c.t, M_NOTNUMERIC, 1, c.name, c.line()), 1;
    return 0;
}

int runFILL(const Call &c) {
    const Operand m = describe(c, 1);
    if (!m.numeric) {
        if (c.nargs() == 1) blankTarget(c, m);
        return 0;
    }
    double v = 0;
    if (c.nargs() == 2) gather(c, describe(c, 2), &v);
    if (m.kind == 'm') {
        if (!m.mat || !m.mat->a) return 0;
        const uint64_t n = m.packed ? cmppacked_count(m.rows) : m.mat->n;
        for (uint64_t i = 0; i < n; ++i) m.mat->a[i] = v;
        return 0;
    }
    for (uint64_t i = 0; i < m.count; ++i) setElement(c, m, i, v);
    return 0;
}

int checkIDENTITY(const Call &c) {
    if (c.nargs() != 1) return message(c.ctx, c.t, M_ARGCOUNT, c.name, c.line(), int64_t{1}), 1;
    const Operand m = describe(c, 1);
    if (!m.isArray()) return message(c.ctx, c.t, M_NOTARRAY, 1, c.name, c.line()), 1;
    if (m.runtimeDims) return 0;
    if (hasLiteral(m)) return message(c.ctx, c.t, M_LITERAL, 1, c.name, c.line()), 1;
    if (m.rows != 0) {
        if (m.ndim != 2) return message(c.ctx, c.t, M_NOT2D, 1, c.name, c.line()), 1;
        if (m.rows != m.cols) return message(c.ctx, c.t, M_NOTSQUARE, 1, c.name, c.line()), 1;
    }
    return 0;
}

int runIDENTITY(const Call &c) {
    const Operand m = describe(c, 1);
    if (!m.numeric || m.ndim != 2) return 0;
    if (m.kind == 'm' && m.packed) {
        if (!m.mat || !m.mat->a) return 0;
        for (uint64_t i = 0; i < m.rows; ++i) {
            double *row = m.mat->a + cmppacked_count(i);
            for (uint64_t j = 0; j < i; ++j) row[j] = 0;
            row[i] = 1;
        }
        return 0;
    }
    for (uint64_t r = 0; r < m.rows; ++r)
        for (uint64_t k = 0; k < m.cols; ++k) setElement(c, m, r * m.cols + k, r == k ? 1.0 : 0.0);
    return 0;
}

}  // namespace

}  // namespace zmat

extern "C" {

int qkcmp_init_TRANSPOSE(QKCMP_INST *inst) { return zmat::checkTRANSPOSE(zmat::callOf(inst, "TRANSPOSE", false)); }
int qkcmp_TRANSPOSE(QKCMP_INST *inst) { return zmat::runTRANSPOSE(zmat::callOf(inst, "TRANSPOSE", true)); }
int qkcmp_init_FILL(QKCMP_INST *inst) {
    return zmat::checkFILL(zmat::callOf(inst, zmat::installedName(inst, "FILLMATRIX"), false));
}
int qkcmp_FILL(QKCMP_INST *inst) { return zmat::runFILL(zmat::callOf(inst, "FILLMATRIX", true)); }
int qkcmp_init_IDENTITY(QKCMP_INST *inst) { return zmat::checkIDENTITY(zmat::callOf(inst, "IDENTITY", false)); }
int qkcmp_IDENTITY(QKCMP_INST *inst) { return zmat::runIDENTITY(zmat::callOf(inst, "IDENTITY", true)); }

}  // extern "C"
