// Values that a client of the call interface exchanges with a compiled
// program besides the call itself: an array's values as a matrix and back
// (cmpfncm, cmpfncm2), and the system values of a thread
// (cmpfnc_getoption, cmpfnc_setoption).
#include <cstring>

#include "front/cmpfnc.h"
#include "runtime/cmppdvaddr.h"
#include "runtime/cmppdvlayout.h"

namespace {

double missing() {
    const uint64_t bits = CMP_MISSING_BITS;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

QKPool *poolfor(GCMP *ctx, CMPTHREAD *t) {
    if (t && t->m && t->m->pool) return t->m->pool;
    return ctx && ctx->cs ? ctx->cs->pgmpool : nullptr;
}

// The system value k of a record, or null when k names none.
double *sysvalue(CMPEXECS *s, int k) {
    switch (k) {
    case 1: return s->_error_;
    case 2: return s->_list_;
    case 3: return s->_n_;
    case 4: return s->_delta_;
    case 5: return s->_der_;
    case 6: return s->_i_;
    case 7: return s->_epsilon_;
    case 8: return s->_epsilon_m1_;
    default: return nullptr;
    }
}

// Thread numbers count from 1; a number below 1 means the first record.
// Null for a number past the compiler's threads.
CMPEXECS *recordof(GCMP *ctx, int thread) {
    if (!ctx || !ctx->cs || !ctx->cs->execs) return nullptr;
    const int n = ctx->nthreads > 0 ? ctx->nthreads : 1;
    const int idx = thread < 1 ? 0 : thread - 1;
    return idx < n ? &ctx->cs->execs[idx] : nullptr;
}

}  // namespace

extern "C" {

CMPMAT *cmpfncm(GCMP *ctx, CMPTHREAD *t, CMPMAT *m, CMPSYM *sym) {
    if (!sym || (sym->kind != 'a' && sym->kind != 'm') || !sym->value) return nullptr;
    QKPool *pool = poolfor(ctx, t);
    if (!m) {
        m = pool ? static_cast<CMPMAT *>(pool->alloc(pool, sizeof(CMPMAT), QK_ZEROFILL)) : nullptr;
        if (!m) return nullptr;
        m->type = 'n';
    }
    if (sym->kind == 'm') {
        // The thread's record; a user function's local matrix lives in the
        // running call's frame.
        const bool frame = t && (sym->pdv == PDV_STACK || sym->pdv == PDV_STACKFNC);
        const CMPMAT *src = frame ? cmp_pdvmtrx(sym, t, 0) : static_cast<CMPMAT *>(sym->value) + (t ? t->threadn : 0);
        if (!src) return nullptr;
        m->n = src->n;
        m->ndim = src->ndim;
        std::memcpy(m->dim, src->dim, sizeof m->dim);
        std::memcpy(m->mult, src->mult, sizeof m->mult);
        m->dimprod = src->dimprod;
        m->a = src->a;
        m->cptrs = src->cptrs;
        m->eltype = src->eltype ? src->eltype : 'n';
        return m;
    }
    const auto *arr = static_cast<CMPARRAY *>(sym->value);
    const bool chr = sym->type == 'c';
    const size_t esz = chr ? sizeof(X_STRING) : sizeof(double);
    // The value area is reused while it holds as many elements.
    if (!m->a || m->n < arr->n || (m->eltype == 'c') != chr) {
        m->a = pool ? static_cast<double *>(pool->alloc(pool, esz * (arr->n ? arr->n : 1), QK_ZEROFILL)) : nullptr;
        if (!m->a) return nullptr;
    }
    m->n = arr->n;
    m->ndim = arr->ndim;
    std::memcpy(m->dim, arr->dim, sizeof m->dim);
    std::memcpy(m->mult, arr->mult, sizeof m->mult);
    m->dimprod = arr->dimprod;
    m->eltype = chr ? 'c' : 'n';
    for (uint64_t k = 0; k < arr->n; k++) {
        char *e = t && arr->symlist && arr->symlist[k] ? cmp_pdvaddr(arr->symlist[k], t, 0) : nullptr;
        if (chr) {
            auto *x = reinterpret_cast<X_STRING *>(m->a) + k;
            if (e) *x = *reinterpret_cast<X_STRING *>(e);
            else *x = X_STRING{};
        } else {
            m->a[k] = e ? *reinterpret_cast<double *>(e) : missing();
        }
    }
    return m;
}

void cmpfncm2(GCMP *, CMPTHREAD *t, CMPMAT *m, CMPSYM *sym) {
    if (!t || !m || !m->a || !sym || sym->kind != 'a' || !sym->value) return;
    const auto *arr = static_cast<CMPARRAY *>(sym->value);
    const bool chr = sym->type == 'c';
    if (chr != (m->eltype == 'c')) return;
    for (uint64_t k = 0; k < arr->n && k < m->n; k++) {
        char *e = arr->symlist && arr->symlist[k] ? cmp_pdvaddr(arr->symlist[k], t, 0) : nullptr;
        if (!e) continue;
        if (!chr) {
            *reinterpret_cast<double *>(e) = m->a[k];
            continue;
        }
        auto *dst = reinterpret_cast<X_STRING *>(e);
        const auto *src = reinterpret_cast<const X_STRING *>(m->a) + k;
        if (!dst->data || dst == src) continue;
        const int64_t len = src->data && src->curlen > 0 ? (src->curlen < dst->maxlen ? src->curlen : dst->maxlen) : 0;
        if (len > 0) std::memmove(dst->data, src->data, static_cast<size_t>(len));
        if (dst->maxlen > len) std::memset(dst->data + len, ' ', static_cast<size_t>(dst->maxlen - len));
        dst->curlen = len;
    }
}

double cmpfnc_getoption(GCMP *ctx, int thread, int k) {
    CMPEXECS *s = recordof(ctx, thread);
    if (!s || k < 1 || k > 8) return missing();
    const double *v = sysvalue(s, k);
    return v ? *v : 0;
}

void cmpfnc_setoption(GCMP *ctx, int thread, int k, double value) {
    CMPEXECS *s = recordof(ctx, thread);
    if (double *v = s ? sysvalue(s, k) : nullptr) *v = value;
}

}  // extern "C"
