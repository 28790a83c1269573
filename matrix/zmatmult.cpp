// MULT(A, B, R): R = A.B for scalars, vectors and matrices.
//
// Two matrices give the matrix product, a vector acts as a row on the left
// of a matrix and as a column on its right, two vectors give their dot
// product (R a scalar or a vector of one element) or their outer product
// (R two-dimensional), and a scalar multiplies element by element.  The
// result's shape must be the product's: a vector-by-matrix product into a
// two-dimensional R must be 1 x cb, a matrix-by-vector product ra x 1, and
// a product of two scalars goes only into a scalar.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "matrix/zkernels.h"
#include "matrix/zmatbuiltins.h"
#include "matrix/zmatfw.h"

namespace zmat {

namespace {

bool isVector(const Operand &o) { return o.isArray() && o.ndim == 1; }

// The extents of an operand as the product sees them (0 taken as 1).
uint64_t one(uint64_t v) { return v == 0 ? 1 : v; }

int refuse(const Call &c, int number, const Operand &r, const Operand &o) {
    message(c.ctx, c.t, number, r.sym, c.name, c.line(), o.sym);
    return 1;
}

// The product's sizes (rows x inner x cols), from the shapes the check
// accepted.
void sizes(const Operand &a, const Operand &b, const Operand &r, int &rows, int &inner, int &cols) {
    inner = static_cast<int>(b.rows);
    if (isVector(a) && isVector(b)) {
        if (r.isArray() && r.ndim == 2) {
            rows = static_cast<int>(a.rows);
            inner = 1;
            cols = static_cast<int>(b.rows);
        } else {
            rows = cols = 1;
        }
    } else if (isVector(a)) {
        rows = 1;
        cols = static_cast<int>(b.cols);
    } else {
        rows = static_cast<int>(a.rows);
        cols = isVector(b) ? 1 : static_cast<int>(b.cols);
    }
}

int checkMULT(const Call &c) {
    const bool compileTime = c.t == nullptr;
    if (c.nargs() != 3) {
        message(c.ctx, c.t, M_ARGCOUNT, c.name, c.line(), int64_t{3});
        return 1;
    }
    const Operand a = describe(c, 1), b = describe(c, 2), r = describe(c, 3);
    if (!a.numeric) return message(c.ctx, c.t, M_NOTNUMERIC, 1, c.name, c.line()), 1;
    if (!b.numeric) return message(c.ctx, c.t, M_NOTNUMERIC, 2, c.name, c.line()), 1;
    if (r.kind == 's') {
        const bool twoScalars = a.kind == 's' && b.kind == 's';
        const bool twoVectors = isVector(a) && isVector(b);
        if (!twoScalars && !twoVectors) return message(c.ctx, c.t, M_NOTARRAY, 3, c.name, c.line()), 1;
        if (r.sym && r.sym->kind == 'l') return message(c.ctx, c.t, M_NOTNUMERIC, 3, c.name, c.line()), 1;
    }
    if (!r.numeric) return message(c.ctx, c.t, M_NOTNUMERIC, 3, c.name, c.line()), 1;
    if (hasLiteral(r)) return message(c.ctx, c.t, M_LITERAL, 3, c.name, c.line()), 1;
    if (a.unset2(compileTime) || b.unset2(compileTime) || r.unset2(compileTime)) return defer(c);
    if (r.packed && !(a.packed && b.packed)) return message(c.ctx, c.t, M_MULTPACKED, c.name, c.line()), 1;
    for (const Operand *o : {&a, &b, &r})
        if (o->isArray() && o->ndim > 2) return message(c.ctx, c.t, M_NDIM, c.name, int64_t{o->ndim}, c.line()), 1;

    const uint64_t rr = one(r.rows), cr = one(r.cols);
    if (isVector(a) && isVector(b)) {
        if (a.rows != b.rows) return refuse(c, M_VECLEN, a, b);
        if (r.kind == 's' || r.ndim == 1) {
            if (rr != 1) return refuse(c, M_ROWS, r, a);
            if (cr != 1) return refuse(c, M_COLS, r, b);
        } else {
            if (r.rows != a.rows) return refuse(c, M_ROWS, r, a);
            if (r.cols != b.rows) return refuse(c, M_COLS, r, b);
        }
    } else if (a.isArray() && b.isArray()) {
        const uint64_t ca = isVector(a) ? a.rows : a.cols;
        if (isVector(a) ? a.rows != b.rows : ca != b.rows) return refuse(c, M_INNER, a, b);
        if (isVector(a)) {
            // A row times B: a vector of cb, or a 1 x cb matrix.
            if (r.kind != 'm' && r.kind != 'a') return message(c.ctx, c.t, M_NOTARRAY, 3, c.name, c.line()), 1;
            if (r.ndim == 2 && r.rows != 1) return refuse(c, M_ROWS, r, a);
            if ((r.ndim == 2 ? r.cols : r.rows) != b.cols) return refuse(c, M_COLS, r, b);
        } else {
            if (r.rows != a.rows) return refuse(c, M_ROWS, r, a);
            const uint64_t cb = isVector(b) ? 1 : b.cols;
            if (r.ndim == 2 ? r.cols != cb : cb != 1) return refuse(c, M_COLS, r, b);
        }
    } else if (a.kind == 's' && b.isArray()) {
        if (!r.isArray() || r.rows != b.rows || r.cols != b.cols) return refuse(c, M_SCALARSHAPE, r, b);
    } else if (a.isArray() && b.kind == 's') {
        if (!r.isArray() || r.rows != a.rows || r.cols != a.cols) return refuse(c, M_SCALARSHAPE, r, a);
    } else if (r.kind != 's') {
        // Two scalars: only a scalar receives their product.
        return refuse(c, M_SCALARSHAPE, r, a);
    }

    for (const Operand *o : {&a, &b, &r})
        if (o->isArray() && (o->rows > INT32_MAX || o->cols > INT32_MAX || o->count > INT32_MAX))
            return message(c.ctx, c.t, M_NOMEM), 1;
    if ((a.packed || a.kind == 'a') && !request(c, 0, a.count)) return 1;
    if ((b.packed || b.kind == 'a') && !request(c, 1, b.count)) return 1;
    const bool aliased = r.sym == a.sym || r.sym == b.sym;
    if (r.isArray() && (r.packed || r.kind == 'a' || aliased) && !request(c, 3, r.count)) return 1;
    return 0;
}

// The operand's values as a full row-major block: in place for a full
// matrix, else gathered into the area.  missing receives whether any
// value is missing.
const double *operandData(const Call &c, const Operand &o, double *area, double &scalar, bool &missing) {
    if (o.kind == 's') {
        missing = gather(c, o, &scalar);
        return &scalar;
    }
    if (double *s = storage(o)) {
        missing = gather(c, o, s);
        return s;
    }
    missing = gather(c, o, area);
    return area;
}

int runMULT(const Call &c) {
    ZMATWORK *w = begin(c, checkMULT);
    if (!w) return 1;
    const Operand a = describe(c, 1), b = describe(c, 2), r = describe(c, 3);
    if (!a.numeric || !b.numeric || !r.numeric) return 1;
    // Every area a gather or the target uses was requested by the check for
    // these very shapes; a smaller one means the shapes changed since.
    if (((a.packed || a.kind == 'a') && w->area[0].allocated < a.count) ||
        ((b.packed || b.kind == 'a') && w->area[1].allocated < b.count))
        return 1;
    double sa = 0, sb = 0;
    bool ma = false, mb = false;
    const double *da = operandData(c, a, w->area[0].p, sa, ma);
    const double *db = b.sym == a.sym ? da : operandData(c, b, w->area[1].p, sb, mb);
    if (b.sym == a.sym) mb = ma;

    const bool aliased = r.sym == a.sym || r.sym == b.sym;
    double result = 0;
    double *target;
    if (r.kind == 's') {
        target = &result;
    } else if (double *s = storage(r); s && !aliased) {
        target = s;
    } else {
        if (w->area[3].allocated < r.count) return 1;
        target = w->area[3].p;
    }
    const uint64_t count = r.kind == 's' ? 1 : r.count;
    bool allMissing = false;
    if (a.isArray() && b.isArray()) {
        if (ma || mb) {
            allMissing = true;
        } else {
            int rows, inner, cols;
            sizes(a, b, r, rows, inner, cols);
            hzmmult(target, da, db, rows, inner, cols);
        }
    } else if (a.kind == 's' && b.kind == 's') {
        allMissing = ma || mb;
        result = sa * sb;
    } else {
        const double f = a.kind == 's' ? sa : sb;
        const double *m = a.kind == 's' ? db : da;
        if (a.kind == 's' ? ma : mb) {
            allMissing = true;
        } else {
            for (uint64_t i = 0; i < count; ++i) target[i] = std::isnan(m[i]) ? missing() : f * m[i];
        }
    }
    if (allMissing) {
        storeMissing(c, r);
        return 0;
    }
    if (r.kind == 's') *r.scalar = result;
    else store(c, r, target);
    return 0;
}

}  // namespace

}  // namespace zmat

extern "C" {

int qkcmp_init_MULT(QKCMP_INST *inst) { return zmat::checkMULT(zmat::callOf(inst, "MULT", false)); }
int qkcmp_MULT(QKCMP_INST *inst) { return zmat::runMULT(zmat::callOf(inst, "MULT", true)); }

}  // extern "C"
