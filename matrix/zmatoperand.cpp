// Operands of the matrix built-ins: what a check needs of an argument, and
// the moves between an operand's storage and a full row-major buffer.
//
// A matrix (kind 'm') keeps one CMPMAT per worker thread (index 0 at
// compile time); its elements are row-major, or the packed lower triangle
// for type 's' and 'x'.  An array of variables (kind 'a') has one symbol
// per element, each with its own value location in the thread's PDV.
#include <bit>
#include <cmath>
#include <cstring>

#include "base/cmppacked.h"
#include "matrix/zmatfw.h"

extern "C" char *cmp_pdvaddr(CMPSYM *sym, CMPTHREAD *t, int voffset);
extern "C" CMPMAT *cmp_pdvmtrx(CMPSYM *sym, CMPTHREAD *t, int lag);

namespace zmat {

namespace {

constexpr int kPdvStack = 10;     // a local of a running user function
constexpr int kPdvStackFnc = 11;  // a parameter of a running user function

// The running thread's record (a user function's local matrix lives in the
// call's frame, a parameter the caller's); the template without a thread.
CMPMAT *matOf(const Call &c, CMPSYM *s) {
    if (!s || !s->value) return nullptr;
    if (c.t && (s->pdv == kPdvStack || s->pdv == kPdvStackFnc)) return cmp_pdvmtrx(s, c.t, 0);
    return static_cast<CMPMAT *>(s->value) + (c.t ? c.t->threadn : 0);
}

double *valueOf(const Call &c, CMPSYM *s) {
    if (!s) return nullptr;
    if (s->kind == 'l') return static_cast<double *>(s->value);
    if (!c.t) return nullptr;
    return reinterpret_cast<double *>(cmp_pdvaddr(s, c.t, c.voffset));
}

}  // namespace

double missing() { return std::bit_cast<double>(CMP_MISSING_BITS); }

Operand describe(const Call &c, int i) {
    Operand o;
    CMPSYM *s = c.arg(i);
    o.sym = s;
    if (!s) return o;
    o.numeric = s->type == 'n';
    if (s->kind == 'm') {
        o.kind = 'm';
        o.mat = matOf(c, s);
        if (!o.mat) return o;
        o.numeric = o.numeric && o.mat->eltype != 'c';
        o.packed = o.mat->type == 's' || o.mat->type == 'x';
        o.runtimeDims = o.mat->type == 'd' || o.mat->type == 'x';
        o.ndim = o.mat->ndim;
        o.rows = o.mat->dim[0];
        // A matrix left without dimensions (a dynamic array whose storage
        // could not be had) has no columns either: its extents are unset.
        o.cols = o.ndim >= 2 ? o.mat->dim[1] : o.ndim == 1 ? 1 : 0;
        o.count = o.packed ? o.rows * o.rows : o.mat->n;
    } else if (s->kind == 'a') {
        o.kind = 'a';
        o.arr = static_cast<CMPARRAY *>(s->value);
        if (!o.arr) return o;
        o.numeric = o.numeric && o.arr->type != 'c';
        o.ndim = o.arr->ndim;
        o.rows = o.arr->dim[0];
        o.cols = o.ndim >= 2 ? o.arr->dim[1] : 1;
        o.count = o.arr->n;
    } else {
        o.kind = 's';
        o.rows = o.cols = o.count = 1;
        o.scalar = valueOf(c, s);
    }
    return o;
}

bool hasLiteral(const Operand &o) {
    if (o.kind != 'a' || !o.arr || !o.arr->symlist) return false;
    for (uint64_t i = 0; i < o.arr->n; ++i)
        if (o.arr->symlist[i] && o.arr->symlist[i]->kind == 'l') return true;
    return false;
}

bool sameExtents(const Operand &a, const Operand &b) {
    const uint64_t *da = a.mat ? a.mat->dim : a.arr ? a.arr->dim : nullptr;
    const uint64_t *db = b.mat ? b.mat->dim : b.arr ? b.arr->dim : nullptr;
    if (!da || !db || a.ndim != b.ndim || a.ndim < 0 || a.ndim > 6) return false;
    for (int k = 0; k < a.ndim; ++k)
        if (da[k] != db[k]) return false;
    return true;
}

double valueAt(const Call &c, const Operand &o, uint64_t i, uint64_t j) {
    if (o.kind == 'm') {
        const double *a = o.mat ? o.mat->a : nullptr;
        if (!a) return missing();
        return o.packed ? a[cmppacked_pos(i, j)] : a[i * o.cols + j];
    }
    if (o.kind == 'a') {
        const uint64_t k = i * o.cols + j;
        CMPSYM *e = o.arr && o.arr->symlist && k < o.arr->n ? o.arr->symlist[k] : nullptr;
        const double *v = valueOf(c, e);
        return v ? *v : missing();
    }
    return o.scalar ? *o.scalar : missing();
}

double *storage(const Operand &o) { return o.kind == 'm' && o.mat && !o.packed ? o.mat->a : nullptr; }

bool sourceAndTarget(const Call &c, ZMATWORK *w, const Operand &a, const Operand &r, const double *&src, double *&out) {
    src = storage(a);
    if (!src) {
        if (w->area[0].allocated < a.count) return false;
        gather(c, a, w->area[0].p);
        src = w->area[0].p;
    }
    out = storage(r);
    if (!out || r.sym == a.sym) {
        if (w->area[3].allocated < r.count) return false;
        out = w->area[3].p;
    }
    return true;
}

bool gather(const Call &c, const Operand &o, double *dst) {
    bool miss = false;
    if (o.kind == 's') {
        const double v = o.scalar ? *o.scalar : missing();
        dst[0] = v;
        return std::isnan(v);
    }
    if (o.kind == 'm') {
        const double *a = o.mat ? o.mat->a : nullptr;
        if (!a) return true;
        if (o.packed) {
            const uint64_t n = o.rows;
            for (uint64_t i = 0; i < n; ++i) {
                const double *row = a + cmppacked_count(i);
                for (uint64_t j = 0; j <= i; ++j) {
                    const double v = row[j];
                    dst[i * n + j] = v;
                    dst[j * n + i] = v;
                    miss |= std::isnan(v);
                }
            }
            return miss;
        }
        if (dst != a) std::memcpy(dst, a, o.count * sizeof(double));
        for (uint64_t i = 0; i < o.count; ++i) miss |= std::isnan(dst[i]);
        return miss;
    }
    for (uint64_t i = 0; i < o.count; ++i) {
        const double *v = o.arr && o.arr->symlist ? valueOf(c, o.arr->symlist[i]) : nullptr;
        dst[i] = v ? *v : missing();
        miss |= std::isnan(dst[i]);
    }
    return miss;
}

void store(const Call &c, const Operand &o, const double *src) {
    if (o.kind == 's') {
        if (o.scalar) *o.scalar = src[0];
        return;
    }
    if (o.kind == 'm') {
        double *a = o.mat ? o.mat->a : nullptr;
        if (!a) return;
        if (o.packed) {
            const uint64_t n = o.rows;
            for (uint64_t i = 0; i < n; ++i) std::memcpy(a + cmppacked_count(i), src + i * n, (i + 1) * sizeof(double));
            return;
        }
        if (a != src) std::memmove(a, src, o.count * sizeof(double));
        return;
    }
    for (uint64_t i = 0; i < o.count; ++i) {
        CMPSYM *e = o.arr && o.arr->symlist ? o.arr->symlist[i] : nullptr;
        if (!e || e->kind == 'l') continue;
        if (double *v = valueOf(c, e)) *v = src[i];
    }
}

void setElement(const Call &c, const Operand &o, uint64_t i, double v) {
    if (o.kind == 'm') {
        if (o.mat && o.mat->a) o.mat->a[i] = v;
        return;
    }
    CMPSYM *e = o.kind == 'a' && o.arr && o.arr->symlist && i < o.arr->n ? o.arr->symlist[i] : nullptr;
    if (!e || e->kind == 'l') return;
    if (double *p = valueOf(c, e)) *p = v;
}

void storeMissing(const Call &c, const Operand &o) {
    const double m = missing();
    if (o.kind == 's') {
        if (o.scalar) *o.scalar = m;
        return;
    }
    if (o.kind == 'm') {
        double *a = o.mat ? o.mat->a : nullptr;
        if (!a) return;
        const uint64_t n = o.packed ? cmppacked_count(o.rows) : o.count;
        for (uint64_t i = 0; i < n; ++i) a[i] = m;
        return;
    }
    for (uint64_t i = 0; i < o.count; ++i) {
        CMPSYM *e = o.arr && o.arr->symlist ? o.arr->symlist[i] : nullptr;
        if (!e || e->kind == 'l') continue;
        if (double *v = valueOf(c, e)) *v = m;
    }
}

}  // namespace zmat
