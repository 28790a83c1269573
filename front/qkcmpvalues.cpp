// QKCMP words that reach a compiled program's values on a worker thread
// (numbers, characters, array elements, matrices), define arrays and their
// elements from a client, and keep a client's pointer on a matrix or array
// value.  Addresses are those of the PDV routines (cmp_pdvaddr,
// cmp_pdvmtrx): a thread record outside the layout addresses nothing.
#include <algorithm>
#include <cstring>

#include "base/cmpgraph.h"
#include "base/cmpmem.h"
#include "base/cmpsym.h"
#include "front/cmpcompiled.h"
#include "front/qkcmpobj.h"
#include "runtime/cmppdvaddr.h"
#include "runtime/cmppdvlayout.h"
#include "runtime/cmpelem.h"
#include "special/cmpspecial.h"

extern "C" CMPSYM *cmpa2m(CMPSYM *sym, CMPSTATE *cs, GCMP *ctx);

namespace {

GCMP *gcmp(QKCMP *obj) { return obj ? obj->gcmp : nullptr; }

// Symbol mark (Flag5) of a variable that is an element of an array.
constexpr uint8_t kArrayElement = 0x02;

double missing() {
    const uint64_t bits = CMP_MISSING_BITS;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Sets a matrix value's shape: two dimensions (r, c), or one (r) when c is 0.
void shape(CMPMAT *m, int64_t r, int64_t c) {
    m->ndim = c != 0 ? 2 : 1;
    for (uint64_t &d : m->dim) d = 0;
    for (uint64_t &k : m->mult) k = 0;
    m->dim[0] = static_cast<uint64_t>(r);
    if (c != 0) {
        m->dim[1] = static_cast<uint64_t>(c);
        m->mult[0] = static_cast<uint64_t>(c);
    }
    m->n = m->dimprod = static_cast<uint64_t>(c != 0 ? r * c : r);
}

void *elemfn(const CMPSYM *s) {
    if (s->flag3 & SYM_F3_STRUCT) return reinterpret_cast<void *>(&cmpmatt);
    return s->type == 'c' ? reinterpret_cast<void *>(&cmpmatc) : reinterpret_cast<void *>(&cmpmatn);
}

// Makes the symbol a matrix with per-thread values (an array with an array
// value is converted): false when the values cannot be made.
bool makematrix(GCMP *ctx, CMPSYM *sym) {
    if (sym->kind == 'a' && sym->value) return cmpa2m(sym, ctx->cs, ctx) != nullptr;
    if (sym->kind == 'm' && sym->value) return true;
    sym->kind = 'm';
    sym->value = cmpmtrx(ctx->cs, ctx);
    return sym->value != nullptr;
}

// Copies n client values into a matrix's elements: doubles, or for a
// character matrix X_STRING values, each cut to the element's maximum.
void copyin(const CMPSYM *sym, CMPMAT *m, const void *values) {
    if (sym->type != 'c') {
        std::memcpy(m->a, values, static_cast<size_t>(m->n) * sizeof(double));
        return;
    }
    auto *to = reinterpret_cast<X_STRING *>(m->a);
    auto *from = static_cast<const X_STRING *>(values);
    for (uint64_t i = 0; i < m->n; i++) {
        if (!to[i].data) continue;
        const int64_t len = std::min(from[i].data ? std::max<int64_t>(from[i].curlen, 0) : 0, to[i].maxlen);
        if (len > 0) std::memcpy(to[i].data, from[i].data, static_cast<size_t>(len));
        to[i].curlen = len;
    }
}

// One character value into a fixed-length element: at most the element's
// maximum, the rest blank.
void copychar(X_STRING *to, const X_STRING *from) {
    if (!to || !to->data) return;
    const int64_t len = from && from->data ? std::min(std::max<int64_t>(from->curlen, 0), to->maxlen) : 0;
    if (len > 0) std::memmove(to->data, from->data, static_cast<size_t>(len));
    if (to->maxlen > len) std::memset(to->data + len, ' ', static_cast<size_t>(to->maxlen - len));
    to->curlen = to->maxlen;
}

// The storage records of a matrix made dynamic (qkcmp_creatematrix), or null.
CMPDYNREC *dynrecords(const CMPSYM *sym) {
    auto *mats = sym && sym->kind == 'm' ? static_cast<CMPMAT *>(sym->value) : nullptr;
    return mats ? static_cast<CMPDYNREC *>(mats[0].further2[1]) : nullptr;
}

// Gives the thread's instance of a dynamic matrix the shape (r, c), or (r)
// when c is 0, through the dynamic-array storage; with `overwritten` its
// old values are not initialised, since the caller writes every element.
// The matrix value, or null when the shape cannot be had.
CMPMAT *reshape(GCMP *ctx, CMPSYM *sym, CMPTHREAD *t, int index, uint64_t r, uint64_t c, bool overwritten) {
    CMPDYNREC *recs = dynrecords(sym);
    if (!recs || r == 0) return nullptr;
    if (c != 0 && r > (uint64_t{1} << 53) / c) return nullptr;
    const uint64_t dims[2] = {r, c};
    const int flags = overwritten ? 0x80 : 0;
    if (cmpdynarr2(ctx, t, sym, 0, recs, c != 0 ? 2 : 1, dims, index, "qkcmp_setmatrix", &flags) != 0)
        return nullptr;
    CMPMAT *m = cmp_pdvmtrx(sym, t, index);
    return m && m->a && m->n == (c != 0 ? r * c : r) ? m : nullptr;
}

bool sameshape(const CMPMAT *m, uint64_t r, uint64_t c, uint64_t n) {
    return m->a && m->dim[0] == r && (c == 0 ? m->ndim == 1 : m->ndim == 2 && m->dim[1] == c) && m->n == n;
}

}  // namespace

extern "C" {

// --- values on a thread ---

void *qkcmp_symgetn(QKCMP *, CMPSYM *sym, CMPTHREAD *t, int index) { return cmp_pdvaddr(sym, t, index); }

void *qkcmp_symgetc(QKCMP *, CMPSYM *sym, CMPTHREAD *t, int index) {
    return sym && sym->type == 'c' ? cmp_pdvaddr(sym, t, index) : nullptr;
}

void *qkcmp_symgetm(QKCMP *, CMPSYM *sym, CMPTHREAD *t, int index) {
    return sym && sym->kind == 'm' ? cmp_pdvaddr(sym, t, index) : nullptr;
}

void *qkcmp_symgeta(QKCMP *, CMPSYM *sym, CMPTHREAD *t, int index) {
    return sym && sym->kind == 'a' ? cmp_pdvaddr(sym, t, index) : nullptr;
}

// Element k of an array value: through the element table of the layout
// when the element lives in a numbered block, else its symbol's address.
void *qkcmp_arrgetelemn(CMPARRAY *a, int64_t k, CMPTHREAD *t, int index) {
    if (!a || !a->symlist || k < 0 || static_cast<uint64_t>(k) >= a->n || !t) return nullptr;
    CMPSYM *s = a->symlist[k];
    const int e = a->epdvs ? a->epdvs[k] : PDV_NONE;
    if (e == PDV_NONE || e == PDV_S || e == PDV_STACKFNC || !a->eoffsets || e < 0 || e > PDV_USER)
        return cmp_pdvaddr(s, t, index);
    char *base = nullptr;
    if (e == PDV_STACK) base = t->stack_trace ? t->stack_trace->stack_pdv : nullptr;
    else base = t->pdvs ? t->pdvs[e] : nullptr;
    if (!base) return nullptr;
    char *p = base + a->eoffsets[k] + 8 * static_cast<int64_t>(index);
    if (s && (s->flag5 & SYM_F5_INDIRECT)) return *reinterpret_cast<char **>(p);
    return p;
}

void *qkcmp_arrgetelemc(CMPARRAY *a, int64_t k, CMPTHREAD *t, int index) {
    if (!a || !a->symlist || k < 0 || static_cast<uint64_t>(k) >= a->n) return nullptr;
    return cmp_pdvaddr(a->symlist[k], t, index);
}

// A client that wrote the value of a structure member hands it on to the
// member's C storage.
int qkcmp_syncstrce(QKCMP *obj, CMPSYM *sym, int thread, void *, double *value, int) {
    GCMP *ctx = gcmp(obj);
    if (!ctx || !sym || !(sym->flag3 & SYM_F3_STRUCT)) return 0;
    CMPTHREAD *t = cmpqkg_runthread(ctx, thread, -1, nullptr);
    if (!t) return 1;
    cmppdv_sync(sym, t, value, 1);
    return 0;
}

// --- matrices ---

// The symbol becomes a matrix of r x c (r when c is 0) on every thread;
// its elements are the client's to place (a user PDV, qkcmp_setmatrix2).
int qkcmp_creatematrix2(QKCMP *obj, CMPSYM *sym, int64_t r, int64_t c) {
    GCMP *ctx = gcmp(obj);
    if (!ctx || !ctx->cs || !sym || r < 0 || c < 0) return 1;
    if (c != 0 && r > (int64_t{1} << 53) / c) return 1;
    if (!makematrix(ctx, sym)) return 1;
    auto *mats = static_cast<CMPMAT *>(sym->value);
    const int n = ctx->nthreads > 0 ? ctx->nthreads : 1;
    for (int t = 0; t < n; t++) {
        CMPMAT &m = mats[t];
        shape(&m, r, c);
        m.type = 'n';
        m.eltype = sym->type == 'c' ? 'c' : 'n';
        m.elemfn = elemfn(sym);
    }
    return 0;
}

// Copies n values into the matrix on the thread: doubles, or for a
// character matrix X_STRING values, each cut to the element's maximum.
int qkcmp_setmatrix2(QKCMP *, CMPSYM *sym, CMPTHREAD *t, int index, const void *values) {
    CMPMAT *m = sym && sym->kind == 'm' ? cmp_pdvmtrx(sym, t, index) : nullptr;
    if (!m || !m->a || !values) return 1;
    copyin(sym, m, values);
    return 0;
}

// The symbol becomes a matrix whose storage each thread sizes at run time
// (qkcmp_setmatrix, qkcmp_setmatrixsym), over the dynamic-array storage:
// one storage record per thread, reached from the matrix values.  Values
// that already have elements get storage for them at once, numeric ones
// missing, character ones blank.
int qkcmp_creatematrix(QKCMP *obj, CMPSYM *sym) {
    GCMP *ctx = gcmp(obj);
    if (!ctx || !ctx->cs || !sym || !makematrix(ctx, sym)) return 1;
    auto *mats = static_cast<CMPMAT *>(sym->value);
    if (mats[0].further2[1]) return 0;  // made dynamic before
    const int nth = ctx->nthreads > 0 ? ctx->nthreads : 1;
    CMPSTATE *cs = ctx->cs;
    auto *recs = static_cast<CMPDYNREC *>(
        cmpalloc(cs, cs->mainpool, sizeof(CMPDYNREC) * static_cast<size_t>(nth), QK_ZEROFILL, CMPMU_PROGRAM));
    if (!recs) return 1;
    sym->sclass = 'a';
    sym->flag3 |= SYM_F3_IGNORE;
    // Storage made now comes from a thread's run pool once the program's
    // threads exist, else from the compiler's pool.
    const bool chars = sym->type == 'c';
    const int64_t length = chars ? (sym->size > 0 ? sym->size : 8) : 0;
    for (int i = 0; i < nth; i++) {
        CMPMAT &m = mats[i];
        m.type = 'd';
        m.eltype = chars ? 'c' : 'n';
        m.elemfn = elemfn(sym);
        m.further2[1] = recs;
        CMPDYNREC &r = recs[i];
        if (m.n == 0) {
            m.dimprod = 0;
            m.ndim = 1;
            m.a = nullptr;
            continue;
        }
        const uint64_t count = m.dimprod ? m.dimprod : m.n;
        const uint64_t elsize = chars ? sizeof(X_STRING) + static_cast<uint64_t>(length) : sizeof(double);
        uint64_t bytes = 0;
        CMPTHREAD *t = cmpqkg_runthread(ctx, i, -1, nullptr);
        QKPool *pool = t && t->m ? t->m->pool : nullptr;
        void *block = nullptr;
        if (!__builtin_mul_overflow(count, elsize, &bytes) && count <= (uint64_t{1} << 53))
            block = pool ? pool->alloc(pool, static_cast<size_t>(bytes), 0)
                         : cmpalloc(cs, cs->mainpool, static_cast<size_t>(bytes), 0, CMPMU_PROGRAM);
        if (!block) {
            m.n = m.dimprod = 0;
            for (uint64_t &d : m.dim) d = 0;
            m.a = nullptr;
            return 1;
        }
        r.block = block;
        r.capacity = count;
        r.runpool = pool ? 1 : 0;
        r.ndim = m.ndim;
        for (int k = 0; k < 6; k++) r.dims[k] = k < m.ndim ? m.dim[k] : 0;
        m.a = static_cast<double *>(block);
        m.n = m.dimprod = count;
        if (!chars) {
            std::fill(m.a, m.a + count, missing());
            continue;
        }
        auto *xs = static_cast<X_STRING *>(block);
        char *text = static_cast<char *>(block) + count * sizeof(X_STRING);
        if (length > 0) std::memset(text, ' ', static_cast<size_t>(count * static_cast<uint64_t>(length)));
        for (uint64_t e = 0; e < count; e++) {
            xs[e] = X_STRING{};
            xs[e].maxlen = xs[e].curlen = xs[e].alloclen = length;
            xs[e].data = text + e * static_cast<uint64_t>(length);
        }
    }
    return 0;
}

// The thread's instance of a dynamic matrix becomes r x c (r when c is 0)
// and, when values are given, takes them; the storage is kept when the
// shape is the same.  1 when the shape is too large or cannot be had.
int qkcmp_setmatrix(QKCMP *obj, CMPSYM *sym, CMPTHREAD *t, int index, int64_t r, int64_t c, const void *values) {
    GCMP *ctx = gcmp(obj);
    if (!ctx || !sym || sym->kind != 'm' || !t || r < 0 || c < 0) return 1;
    if (c != 0 && r > (int64_t{1} << 53) / c) return 1;
    const auto rows = static_cast<uint64_t>(r), cols = static_cast<uint64_t>(c);
    CMPMAT *m = cmp_pdvmtrx(sym, t, index);
    if (!m) return 1;
    if (!values || !sameshape(m, rows, cols, c != 0 ? rows * cols : rows)) {
        m = reshape(ctx, sym, t, index, rows, cols, values != nullptr);
        if (!m) return 1;
    }
    if (values && (sym->type != 'c' || sym->subtype == 64)) copyin(sym, m, values);
    return 0;
}

// The thread's instance of a dynamic matrix takes the shape and values of
// another matrix or of an array of the same type.
int qkcmp_setmatrixsym(QKCMP *obj, CMPSYM *target, CMPTHREAD *t, int index, CMPSYM *source) {
    GCMP *ctx = gcmp(obj);
    if (!ctx || !target || !source || !t) return 1;
    if (target == source) return 0;
    if (target->type != source->type || target->kind != 'm') return 1;
    CMPMAT *from = nullptr;
    CMPARRAY *arr = nullptr;
    uint64_t rows = 0, cols = 0, count = 0;
    if (source->kind == 'm') {
        from = cmp_pdvmtrx(source, t, index);
        if (!from || (from->n && !from->a)) return 1;
        rows = from->dim[0];
        cols = from->ndim >= 2 ? from->dim[1] : 0;
        count = from->n;
    } else if (source->kind == 'a' && source->value) {
        arr = static_cast<CMPARRAY *>(source->value);
        rows = arr->dim[0];
        cols = arr->ndim >= 2 ? arr->dim[1] : 0;
        count = arr->n;
    } else {
        return 1;
    }
    CMPMAT *m = cmp_pdvmtrx(target, t, index);
    if (!m) return 1;
    if (!sameshape(m, rows, cols, count)) {
        m = reshape(ctx, target, t, index, rows, cols, true);
        if (!m || m->n != count) return 1;
    }
    if (target->type != 'c') {
        if (from) {
            std::memmove(m->a, from->a, static_cast<size_t>(count) * sizeof(double));
            return 0;
        }
        for (uint64_t k = 0; k < count; k++) {
            auto *p = static_cast<double *>(qkcmp_arrgetelemn(arr, static_cast<int64_t>(k), t, index));
            m->a[k] = p ? *p : missing();
        }
        return 0;
    }
    if (target->subtype != 64) return 0;
    auto *to = reinterpret_cast<X_STRING *>(m->a);
    for (uint64_t k = 0; k < count; k++) {
        const X_STRING *v = from ? reinterpret_cast<const X_STRING *>(from->a) + k
                                 : static_cast<X_STRING *>(qkcmp_arrgetelemc(arr, static_cast<int64_t>(k), t, index));
        copychar(&to[k], v);
    }
    return 0;
}

int qkcmp_resetmatrix2(QKCMP *, CMPSYM *sym, CMPTHREAD *t, int index) {
    CMPMAT *m = sym && sym->kind == 'm' ? cmp_pdvmtrx(sym, t, index) : nullptr;
    if (!m || !m->a) return 0;
    if (sym->type != 'c') {
        std::fill(m->a, m->a + m->n, missing());
        return 0;
    }
    auto *x = reinterpret_cast<X_STRING *>(m->a);
    for (uint64_t i = 0; i < m->n; i++) {
        if (sym->subtype == 128) {  // varying length
            x[i].curlen = 0;
        } else if (x[i].data) {
            std::memset(x[i].data, ' ', static_cast<size_t>(x[i].maxlen));
            x[i].curlen = x[i].maxlen;
        }
    }
    return 0;
}

// A client's own pointer, kept on a matrix or array value.
void qkcmp_setmatuptr(QKCMP *, CMPMAT *m, void *p) {
    if (m) m->further2[0] = p;
}
void *qkcmp_getmatuptr(QKCMP *, CMPMAT *m) { return m ? m->further2[0] : nullptr; }
void qkcmp_setarruptr(QKCMP *, CMPARRAY *a, void *p) {
    if (a) a->further2 = p;
}
void *qkcmp_getarruptr(QKCMP *, CMPARRAY *a) { return a ? a->further2 : nullptr; }

// --- arrays ---

// The symbol becomes an array of n x m (n when m is 0) elements whose
// symbols the client gives one by one (qkcmp_elemarray).
int qkcmp_definearray(QKCMP *obj, CMPSYM *sym, int64_t n, int64_t m) {
    GCMP *ctx = gcmp(obj);
    if (!ctx || !ctx->cs || !sym || n <= 0 || m < 0) return 1;
    const int64_t count = m != 0 ? n * m : n;
    if (m != 0 && n > (int64_t{1} << 40) / m) return 1;
    if (!sym->value || sym->kind != 'a') {
        sym->value = cmparay(ctx->cs);
        if (!sym->value) return 1;
    }
    sym->kind = 'a';
    auto *a = static_cast<CMPARRAY *>(sym->value);
    auto *slots = static_cast<CMPSYM **>(
        cmpalloc(ctx->cs, ctx->cs->mainpool, static_cast<size_t>(count) * sizeof(CMPSYM *), QK_ZEROFILL, CMPMU_ARRAY));
    if (!slots) return 1;
    a->ndim = m != 0 ? 2 : 1;
    for (uint64_t &d : a->dim) d = 0;
    for (uint64_t &k : a->mult) k = 0;
    a->dim[0] = static_cast<uint64_t>(n);
    a->dim[1] = static_cast<uint64_t>(m);
    if (m != 0) a->mult[0] = static_cast<uint64_t>(m);
    a->n = a->dimprod = static_cast<uint64_t>(count);
    a->type = sym->type == 'c' ? 'c' : 'n';
    a->symlist = slots;
    return 0;
}

// Element `index` of the array becomes the variable of that name (made
// when it does not exist).  A negative index asks whether any slot is
// still empty (1) or all are filled (0).
int qkcmp_elemarray(QKCMP *obj, CMPSYM *arr, const char *name, int64_t len, int64_t index) {
    GCMP *ctx = gcmp(obj);
    auto *a = arr && arr->kind == 'a' ? static_cast<CMPARRAY *>(arr->value) : nullptr;
    if (!ctx || !ctx->cs || !a || !a->symlist) return 1;
    if (index < 0) {
        for (uint64_t i = 0; i < a->n; i++)
            if (!a->symlist[i]) return 1;
        return 0;
    }
    if (static_cast<uint64_t>(index) >= a->n || !name || len <= 0 || len > CMP_NAME_MAX) return 1;
    CMPSYM *s = cmpsyms(name, len, ctx);
    if (!s) s = cmpsymd(name, len, 'v', a->type == 'c' ? 'c' : 'n', ctx);
    if (!s) return 1;
    s->flag5 |= kArrayElement;
    a->symlist[index] = s;
    return 0;
}

int qkcmp_arraynoconv(QKCMP *, CMPSYM *sym) {
    if (!sym || sym->kind != 'a' || !sym->value) return 1;
    CMPARRAY_PFLAGS(static_cast<CMPARRAY *>(sym->value)) |= CMPARR_NOCONV;
    return 0;
}

}  // extern "C"
