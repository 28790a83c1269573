// ADDMATRIX(A, B, R), SUBTRACTMATRIX(A, B, R), ELEMMULT(A, B, R): R
// receives A + B, A - B or A * B element by element.  Either operand may
// be a scalar, which then meets every element of the other.
//
// Two arrays or matrices pass a missing element on unchanged (the first
// operand's when both are missing); with a scalar operand a missing value
// gives the standard missing value.  Two scalars go only into a scalar:
// an array result would have all but one element undefined.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "matrix/zmatbuiltins.h"
#include "matrix/zmatfw.h"

namespace zmat {

namespace {

enum class ElemOp { Add, Subtract, Multiply };

double apply(ElemOp op, double a, double b) {
    switch (op) {
    case ElemOp::Add:
        return a + b;
    case ElemOp::Subtract:
        return a - b;
    case ElemOp::Multiply:
        return a * b;
    }
    return a;
}

// Rows and columns as the element-wise rules compare them: a scalar is
// 0 x 0, a vector of n elements n x 1.
uint64_t rowsOf(const Operand &o) { return o.isArray() ? o.rows : 0; }
uint64_t colsOf(const Operand &o) {
    if (!o.isArray()) return 0;
    if (o.ndim < 2) return o.rows != 0 ? 1 : 0;
    const uint64_t c = o.mat ? o.mat->dim[1] : o.arr ? o.arr->dim[1] : 0;
    return c == 0 && o.rows != 0 ? 1 : c;
}

int refuse(const Call &c, int number, const Operand &r, const Operand &o) {
    message(c.ctx, c.t, number, r.sym, c.name, c.line(), o.sym);
    return 1;
}

int checkELEM(const Call &c) {
    const bool compileTime = c.t == nullptr;
    if (c.nargs() != 3) return message(c.ctx, c.t, M_ARGCOUNT, c.name, c.line(), int64_t{3}), 1;
    const Operand a = describe(c, 1), b = describe(c, 2), r = describe(c, 3);
    if (!a.numeric) return message(c.ctx, c.t, M_NOTNUMERIC, 1, c.name, c.line()), 1;
    if (!b.numeric) return message(c.ctx, c.t, M_NOTNUMERIC, 2, c.name, c.line()), 1;
    if (r.kind == 's') {
        const int na = a.isArray() ? a.ndim : 0, nb = b.isArray() ? b.ndim : 0;
        if (na > 1 || nb > 1 || na != nb) return message(c.ctx, c.t, M_NOTARRAY, 3, c.name, c.line()), 1;
        if (r.sym && r.sym->kind == 'l') return message(c.ctx, c.t, M_NOTNUMERIC, 3, c.name, c.line()), 1;
    }
    if (!r.numeric) return message(c.ctx, c.t, M_NOTNUMERIC, 3, c.name, c.line()), 1;
    if (hasLiteral(r)) return message(c.ctx, c.t, M_LITERAL, 3, c.name, c.line()), 1;
    if (a.unset2(compileTime) || b.unset2(compileTime) || r.unset2(compileTime)) return defer(c);
    if (r.packed && !(a.packed && b.packed)) return message(c.ctx, c.t, M_MULTPACKED, c.name, c.line()), 1;

    if (!a.isArray() || !b.isArray()) {
        if (a.isArray() && (rowsOf(a) != rowsOf(r) || colsOf(a) != colsOf(r))) return refuse(c, M_SCALARSHAPE, r, a);
        if (b.isArray() && (rowsOf(b) != rowsOf(r) || colsOf(b) != colsOf(r))) return refuse(c, M_SCALARSHAPE, r, b);
        // Two scalars: only a scalar receives the result.
        if (!a.isArray() && !b.isArray() && r.isArray()) return refuse(c, M_SCALARSHAPE, r, a);
    } else {
        if (rowsOf(a) != rowsOf(r)) return refuse(c, M_ROWS, r, a);
        if (rowsOf(b) != rowsOf(r)) return refuse(c, M_ROWS, r, b);
        if (colsOf(a) != colsOf(r)) return refuse(c, M_COLS, r, a);
        if (colsOf(b) != colsOf(r)) return refuse(c, M_COLS, r, b);
    }
    // Beyond two dimensions every extent must agree, else the element
    // counts differ and the loop would run past the smaller operand.
    for (const Operand *o : {&a, &b})
        if (o->isArray() && r.isArray() && (o->ndim > 2 || r.ndim > 2) && !sameExtents(*o, r))
            return refuse(c, M_SCALARSHAPE, r, *o);

    for (const Operand *o : {&a, &b, &r})
        if (o->isArray() && o->count > INT64_MAX / 8) return message(c.ctx, c.t, M_NOMEM), 1;
    if ((a.packed || a.kind == 'a') && !request(c, 0, a.count)) return 1;
    if ((b.packed || b.kind == 'a') && !request(c, 1, b.count)) return 1;
    if ((r.packed || r.kind == 'a') && !request(c, 3, r.count)) return 1;
    return request(c, 2, 0) ? 0 : 1;
}

// The operand's values as a full row-major block: in place for a full
// matrix, else gathered into the area (a scalar into `scalar`).
const double *operandData(const Call &c, const Operand &o, double *area, double &scalar) {
    if (o.kind == 's') {
        gather(c, o, &scalar);
        return &scalar;
    }
    if (double *s = storage(o)) return s;
    gather(c, o, area);
    return area;
}

int runELEM(const Call &c, ElemOp op, int (*check)(const Call &)) {
    ZMATWORK *w = begin(c, check);
    if (!w) return 1;
    const Operand a = describe(c, 1), b = describe(c, 2), r = describe(c, 3);
    if (!a.numeric || !b.numeric || !r.numeric) return 1;
    if (((a.packed || a.kind == 'a') && w->area[0].allocated < a.count) ||
        ((b.packed || b.kind == 'a') && w->area[1].allocated < b.count) ||
        ((r.packed || r.kind == 'a') && w->area[3].allocated < r.count))
        return 1;
    double sa = 0, sb = 0;
    const double *da = operandData(c, a, w->area[0].p, sa);
    const double *db = b.sym == a.sym ? da : operandData(c, b, w->area[1].p, sb);

    if (!r.isArray()) {
        const double v = std::isnan(*da) || std::isnan(*db) ? missing() : apply(op, *da, *db);
        if (r.scalar) *r.scalar = v;
        return 0;
    }
    double *target = storage(r);
    if (!target) target = w->area[3].p;
    const uint64_t count = r.count;
    if (a.isArray() && b.isArray()) {
        // In place is safe: element i is read before it is written.
        for (uint64_t i = 0; i < count; ++i) {
            const double x = da[i], y = db[i];
            target[i] = std::isnan(x) ? x : std::isnan(y) ? y : apply(op, x, y);
        }
    } else {
        const double s = a.isArray() ? *db : *da;
        if (std::isnan(s)) {
            storeMissing(c, r);
            return 0;
        }
        const double *m = a.isArray() ? da : db;
        for (uint64_t i = 0; i < count; ++i)
            target[i] = std::isnan(m[i]) ? missing() : a.isArray() ? apply(op, m[i], s) : apply(op, s, m[i]);
    }
    store(c, r, target);
    return 0;
}

}  // namespace

}  // namespace zmat

extern "C" {

int qkcmp_init_ADD(QKCMP_INST *inst) { return zmat::checkELEM(zmat::callOf(inst, "ADDMATRIX", false)); }
int qkcmp_ADD(QKCMP_INST *inst) {
    return zmat::runELEM(zmat::callOf(inst, "ADDMATRIX", true), zmat::ElemOp::Add, zmat::checkELEM);
}
int qkcmp_init_SUBTRACT(QKCMP_INST *inst) { return zmat::checkELEM(zmat::callOf(inst, "SUBTRACTMATRIX", false)); }
int qkcmp_SUBTRACT(QKCMP_INST *inst) {
    return zmat::runELEM(zmat::callOf(inst, "SUBTRACTMATRIX", true), zmat::ElemOp::Subtract, zmat::checkELEM);
}
int qkcmp_init_ELEMMULT(QKCMP_INST *inst) { return zmat::checkELEM(zmat::callOf(inst, "ELEMMULT", false)); }
int qkcmp_ELEMMULT(QKCMP_INST *inst) {
    return zmat::runELEM(zmat::callOf(inst, "ELEMMULT", true), zmat::ElemOp::Multiply, zmat::checkELEM);
}

}  // extern "C"
