// PDV addresses and the run-time access routines that generated code calls
// by name: CMPADDR (a symbol's value in a thread's PDV), CMPSUB, CMPSUBL,
// CMPMATI and CMPMATS (elements with bounds checks), CMPDIM (DIM, HBOUND,
// LBOUND), CMPCARRAY (arrays handed to external C functions) and
// CMPSTRUCTSYNC (variables that live in C structures).
//
// Every routine works on one thread's PDV copies and may run on all worker
// threads at once.  A failure is reported through CMPERR and answered with
// the routine's failure value (2^53 for an index, missing for a number,
// 1 for a refused store); an address routine never hands back an address
// outside the value it was asked for.
#include <cmath>
#include <cstring>

#include "codegen/cmppdv.h"
#include "base/cmppacked.h"
#include "base/cmpstr.h"
#include "cstruct/cmpstruct.h"
#include "runtime/cmplagring.h"

extern "C" {
void cmpqkg_err(CMPTHREAD *thread, int code, int offset, CMPSTMT *st, CMPOP *op, int kind, int flag)
    __attribute__((weak));
}

namespace {

constexpr unsigned long kBadIndex = 9007199254740992ul;  // 2^53

double missing() {
    double d;
    uint64_t b = CMP_MISSING_BITS;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

void report(CMPTHREAD *t, QKStatus code, CMPSTMT *st, CMPOP *op) {
    if (!t) return;
    if (st) t->st = st;
    if (cmpqkg_err) cmpqkg_err(t, static_cast<int>(code), 0, st, op, 0, 0);
}

// Highest PDV number a thread's table holds.
int64_t maxpdv(CMPTHREAD *t) {
    CMPSTATE *cs = t && t->ctx && t->ctx->gcmp ? t->ctx->gcmp->cs : nullptr;
    CMPPDVAREA *a = cmppdv_area_peek(cs);
    return 12 + (a && a->nuser > 0 ? a->nuser : 0);
}

char *stackpdv(CMPTHREAD *t) { return t && t->stack_trace ? t->stack_trace->stack_pdv : nullptr; }

// The PDV table entry of block p for a thread, or null.
char *block(CMPTHREAD *t, int p) {
    if (p == PDV_STACK || p == PDV_STACKFNC) return stackpdv(t);
    if (!t || !t->pdvs || p < 1 || p > maxpdv(t)) return nullptr;
    return t->pdvs[p];
}

// Parameter k of the running user function.
char *param(CMPTHREAD *t, int64_t k) {
    char *stack = stackpdv(t);
    auto *fnc = stack ? *reinterpret_cast<FNCPAR **>(stack) : nullptr;
    if (!fnc || k < 0) return nullptr;
    return reinterpret_cast<char *>(fnc->par[k].loc.uloc);
}

int64_t slotsize(CMPSYM *s) { return s->type == 'n' ? 8 : cmppdv_symsize(s, nullptr); }

CMPSTRUCTMEM *memberof(CMPSYM *s) {
    return s && s->info ? static_cast<CMPSTRUCTMEM *>(s->info->structlink) : nullptr;
}

void refresh(CMPTHREAD *t, CMPMAT *m, CMPSYM *s) {
    if (!m) return;
    // A C array in a structure held through a pointer (a user PDV's
    // structure pointer bp: bp.d), or in the structure a structure's pointer
    // member points at (w.bp.a), lies where the pointer designates now,
    // nowhere (null) while it is null.
    const CMPSTRUCTMEM *mem = memberof(s);
    if (mem && mem->base && mem->base != s && ((mem->base->flag5 & SYM_F5_INDIRECT) || cmpstr_behindpointer(s))) {
        m->a = reinterpret_cast<double *>(cmppdv_strctaddr(s, t));
        return;
    }
    if (m->pdv < PDV_USER) return;
    char *b = block(t, m->pdv);
    if (!b) return;
    char *p = b + m->offset;
    m->a = (s->flag5 & SYM_F5_INDIRECT) ? *reinterpret_cast<double **>(p) : reinterpret_cast<double *>(p);
}

// Reads subscript operand i of an operation as a double, or missing.
double subval(CMPTHREAD *t, CMPOP *op, int i) {
    if (!op || i < 0 || i > static_cast<int>(op->nslots)) return missing();
    CMPSYM *s = op->slot[i];
    auto *p = s ? reinterpret_cast<double *>(cmp_pdvaddr(s, t, 0)) : nullptr;
    return p ? *p : missing();
}

// 1 <= v <= bound, truncated; false for missing and out of range.
bool subscript(double v, uint64_t bound, uint64_t *out) {
    if (std::isnan(v) || !(v >= 1.0) || !(v < static_cast<double>(bound) + 1.0)) return false;
    *out = static_cast<uint64_t>(v);
    return *out >= 1 && *out <= bound;
}

// Extents and multipliers of a matrix or array symbol on a thread.
struct Shape {
    uint64_t n = 0;
    int ndim = 0;
    const uint64_t *dim = nullptr;
    const uint64_t *mult = nullptr;
    bool packed = false;  // symmetric matrix in packed storage
};

bool shape(CMPTHREAD *t, CMPSYM *s, Shape &sh) {
    if (!s) return false;
    if (s->kind == 'm') {
        CMPMAT *m = cmp_pdvmtrx(s, t, 0);
        if (!m) return false;
        sh = {m->n, m->ndim, m->dim, m->mult, m->type == 's' || m->type == 'x'};
    } else {
        auto *d = static_cast<CMPARRAY *>(s->value);
        if (!d) return false;
        sh = {d->n, d->ndim, d->dim, d->mult, false};
    }
    if (sh.ndim < 0) sh.ndim = 0;
    if (sh.ndim > 6) sh.ndim = 6;
    return true;
}

thread_local double t_scratch;  // target of a refused element address

// The place of lag k of a variable of block 2 at `block`: through its ring
// when its history is one (runtime/cmplagring.h), else k itself.
int64_t lagplace(const CMPSYM *s, const char *block, int k) {
    const int64_t head = cmppdv_laghead(s);
    if (!head || k <= 0) return k;
    return cmp_lagplace(*reinterpret_cast<const int64_t *>(block + head), k, s->maxlag);
}

// The element an operation's subscripts name (its place in storage order),
// or kBadIndex when the array has no shape or a subscript is out of range.
unsigned long packedindex(CMPTHREAD *thread, const Shape &sh, CMPOP *op) {
    if (sh.ndim < 2) return kBadIndex;
    // Subscripts follow the array operand, as for CMPMATI: from operand 1
    // for the numeric stores 300 and 302 (the array is the result), from
    // operand 2 otherwise (301 stores its character value in operand 1).
    const int first = (op->code == 300 || op->code == 302) ? 1 : 2;
    uint64_t r, c;
    if (!subscript(subval(thread, op, first), sh.dim[0], &r) || !subscript(subval(thread, op, first + 1), sh.dim[1], &c))
        return kBadIndex;
    return cmppacked_pos(r - 1, c - 1);
}

unsigned long elementindex(CMPTHREAD *thread, CMPSYM *sym, CMPOP *op) {
    Shape sh;
    if (!op || !shape(thread, sym, sh)) return kBadIndex;
    const int nsubs = static_cast<int>(op->nargs) - 1;
    const int first = (op->code == 300 || op->code == 302) ? 1 : 2;
    if (nsubs < 1 || nsubs > 6 || (nsubs > 1 && nsubs > sh.ndim)) return kBadIndex;
    if (sh.packed && nsubs == 2) return packedindex(thread, sh, op);
    uint64_t index = 0;
    for (int k = nsubs - 1; k >= 0; k--) {
        // A single subscript addresses the elements in storage order.
        uint64_t bound = nsubs == 1 ? sh.n : sh.dim[k];
        uint64_t s;
        if (!subscript(subval(thread, op, first + k), bound, &s)) return kBadIndex;
        index += k == nsubs - 1 ? s - 1 : (s - 1) * (k < 5 ? sh.mult[k] : 1);
    }
    return index;
}

// The place of a plain variable of a fixed block (not indirect, lagged, a
// structure's member or a function's result): its offset in the thread's
// copy of the block, where generated code reads it.  Null for any other
// symbol, and when the thread has no such copy.
char *plainplace(const CMPSYM *s, CMPTHREAD *t) {
    const int p = s->pdv;
    const bool plain = p > PDV_NONE && p < PDV_USER && p != PDV_S && p != PDV_STACKFNC && s->kind != 'a' &&
                       s->kind != 'm' && s->sclass != 'l' && !(s->flag5 & SYM_F5_INDIRECT) &&
                       !(s->flag3 & SYM_F3_STRUCT) && !(p == PDV_STACK && (s->flag1 & SYM_F1_RET));
    if (!plain) return nullptr;
    char *b = p == PDV_STACK ? stackpdv(t) : t->pdvs[p];
    return b ? b + s->offset : nullptr;
}

}  // namespace

extern "C" {

char *cmppdv_elemaddr(CMPSYM *sym, CMPTHREAD *thread) {
    if (sym && thread && thread->pdvs && thread->threadn >= 0)
        if (char *r = plainplace(sym, thread)) return r;
    return cmp_pdvaddr(sym, thread, 0);
}

// cmp_pdvaddr's place; fromc: a structure member's working value is
// first read from its C storage.
static char *pdvplace(CMPSYM *sym, CMPTHREAD *thread, int lag, bool fromc) {
    if (!sym) return nullptr;
    char *v = static_cast<char *>(sym->value);
    if (!thread || !thread->pdvs) {
        if (v && sym->sclass == 'l' && sym->kind != 'a') v += lagplace(sym, v - sym->offset, lag) * slotsize(sym);
        return v;
    }
    // A thread number outside the layout's copies addresses nothing.
    if (thread->threadn < 0) return nullptr;
    {
        CMPSTATE *cs = thread->ctx && thread->ctx->gcmp ? thread->ctx->gcmp->cs : nullptr;
        CMPPDVAREA *a = cmppdv_area_peek(cs);
        if (a && a->nthreads > 0 && thread->threadn >= a->nthreads) return nullptr;
    }
    if (char *r = plainplace(sym, thread)) return r;
    const int p = sym->pdv;
    char *res;
    if (p == PDV_NONE) {
        if (sym->kind == 'f' || sym->kind == 'i' || sym->kind == 'l') return v;
        if (!v) return nullptr;
        const int64_t slot = slotsize(sym);
        if (sym->sclass == 'l' && sym->kind != 'a')
            res = v + slot * (thread->threadn * (sym->maxlag + 1) + lag);
        else
            res = v + slot * thread->threadn;
    } else if (p == PDV_STACKFNC) {
        return param(thread, sym->offset);
    } else {
        char *b = block(thread, p);
        if (!b) return nullptr;
        char *slot = b + sym->offset;
        if (sym->kind == 'a' && p == PDV_STACK) return v;
        if (sym->kind == 'a' || sym->kind == 'm') {
            char *ptr = *reinterpret_cast<char **>(slot);
            if (sym->kind == 'm') refresh(thread, reinterpret_cast<CMPMAT *>(ptr), sym);
            return ptr;
        }
        if (sym->sclass == 'l') res = slot + lagplace(sym, b, lag) * slotsize(sym);
        else if (p == PDV_S || (sym->flag5 & SYM_F5_INDIRECT) || (p == PDV_STACK && (sym->flag1 & SYM_F1_RET)))
            res = *reinterpret_cast<char **>(slot);
        else res = slot;
    }
    // The current value of a structure member comes from its C storage; an
    // earlier one is the member's own history, which the copy would clobber.
    if (fromc && (sym->flag3 & SYM_F3_STRUCT) && res && lag == 0)
        cmppdv_sync(sym, thread, reinterpret_cast<double *>(res), 0);
    return res;
}

char *cmp_pdvaddr(CMPSYM *sym, CMPTHREAD *thread, int lag) { return pdvplace(sym, thread, lag, true); }

void cmppdv_memberout(CMPSYM *sym, CMPTHREAD *thread) {
    if (!sym || !(sym->flag3 & SYM_F3_STRUCT) || sym->kind != 'v') return;
    if (char *res = pdvplace(sym, thread, 0, false)) cmppdv_sync(sym, thread, reinterpret_cast<double *>(res), 1);
}

int cmppdv_memberstore(CMPSYM *sym, CMPTHREAD *thread) {
    if (!sym || !(sym->flag3 & SYM_F3_STRUCT) || sym->kind != 'v') return 0;
    char *res = pdvplace(sym, thread, 0, false);
    if (!res) return 0;
    if (sym->type != 'n') {
        cmppdv_sync(sym, thread, reinterpret_cast<double *>(res), 1);
        return 0;
    }
    return cmppdv_sput(sym, thread, *reinterpret_cast<double *>(res));
}

char *cmppdva(CMPSYM *sym, CMPTHREAD *thread, int lag) { return cmp_pdvaddr(sym, thread, lag); }

CMPMAT *cmp_pdvmtrx(CMPSYM *sym, CMPTHREAD *thread, int lag) {
    if (!sym) return nullptr;
    auto *mats = static_cast<CMPMAT *>(sym->value);
    if (!thread || !thread->pdvs) {
        if (mats && sym->sclass == 'l') mats += lag;
        return mats;
    }
    const int p = sym->pdv;
    if (p == PDV_STACKFNC) return reinterpret_cast<CMPMAT *>(param(thread, sym->offset));
    if (p == PDV_A || p == PDV_S || p == PDV_STACK || p >= PDV_USER) {
        char *b = block(thread, p);
        if (!b) return nullptr;
        auto *m = *reinterpret_cast<CMPMAT **>(b + sym->offset);
        refresh(thread, m, sym);
        return m;
    }
    // Not numbered for generated code (yet): the thread's own record.
    if (!mats) return nullptr;
    CMPSTATE *cs = thread->ctx && thread->ctx->gcmp ? thread->ctx->gcmp->cs : nullptr;
    CMPPDVAREA *a = cmppdv_area_peek(cs);
    if (thread->threadn < 0 || (a && a->nthreads > 0 && thread->threadn >= a->nthreads)) return nullptr;
    return &mats[thread->threadn];
}

double *cmppdv_sub(CMPTHREAD *thread, CMPSYM *sym, int lag, unsigned long index) {
    if (sym && sym->kind == 'a') {
        auto *d = static_cast<CMPARRAY *>(sym->value);
        if (d && d->symlist && index < d->n) {
            auto *p = reinterpret_cast<double *>(cmp_pdvaddr(d->symlist[index], thread, lag));
            if (p) return p;
        }
    } else if (sym) {
        // A matrix read back in time keeps its earlier copies right after
        // its current elements (lag k at k times its size); one kept by
        // a run-time storage record has none.
        CMPMAT *m = cmp_pdvmtrx(sym, thread, lag);
        const bool history = sym->sclass == 'l' && lag <= sym->maxlag && !(m && m->further2[1]);
        if (m && m->a && index < m->n && (lag == 0 || (lag > 0 && history))) return m->a + lag * m->n + index;
    }
    report(thread, QKCMP_RTERR_ARRBOUNDS, thread ? thread->st : nullptr, nullptr);
    t_scratch = missing();
    return &t_scratch;
}

int cmppdv_subl(CMPTHREAD *thread, CMPSTMT *st, CMPOP *op, CMPSYM *sym, unsigned long index) {
    auto *d = sym ? static_cast<CMPARRAY *>(sym->value) : nullptr;
    if (!d || !d->symlist || index >= d->n) {
        report(thread, QKCMP_RTERR_ARRBOUNDS, st, op);
        return 1;
    }
    CMPSYM *e = d->symlist[index];
    if (e && e->kind == 'l') {
        report(thread, QKCMP_RTERR_ASSNCONST, st, op);
        return 1;
    }
    return 0;
}

unsigned long cmppdv_mati(CMPTHREAD *thread, CMPSYM *sym, CMPSTMT *st, CMPOP *op) {
    const unsigned long index = elementindex(thread, sym, op);
    if (index == kBadIndex) report(thread, QKCMP_RTERR_ARRBOUNDS, st, nullptr);
    return index;
}

unsigned long cmppdv_matiquiet(CMPTHREAD *thread, CMPSYM *sym, CMPOP *op) { return elementindex(thread, sym, op); }

unsigned long cmppdv_mats(CMPTHREAD *thread, CMPSYM *sym, CMPSTMT *st, CMPOP *op) {
    Shape sh;
    const unsigned long index = op && shape(thread, sym, sh) ? packedindex(thread, sh, op) : kBadIndex;
    if (index == kBadIndex) report(thread, QKCMP_RTERR_ARRBOUNDS, st, nullptr);
    return index;
}

double cmppdv_dim(CMPTHREAD *thread, CMPSTMT *st, CMPOP *op) {
    Shape sh;
    if (!op || op->nargs < 1 || !shape(thread, op->slot[1], sh)) {
        report(thread, QKCMP_RTERR_INVFUNCARG, st, op);
        return missing();
    }
    const int code = op->code;
    auto fail = [&]() {
        report(thread, QKCMP_RTERR_INVFUNCARG, st, op);
        return missing();
    };
    auto extent = [&](int n) -> double {
        if (n < 1 || n > sh.ndim) return fail();
        return static_cast<double>(sh.dim[n - 1]);
    };
    if (code >= 304 && code <= 309) return extent(code - 303);
    if (code >= 311 && code <= 316) return extent(code - 310);
    if (code >= 318 && code <= 323) return code - 317 <= sh.ndim ? 1.0 : fail();
    if (code == 303 || code == 310 || code == 317) {
        if (op->nargs < 2) return code == 317 ? 1.0 : extent(1);
        double k = subval(thread, op, 2);
        uint64_t kk;
        if (!subscript(k, static_cast<uint64_t>(sh.ndim), &kk)) return fail();
        return code == 317 ? 1.0 : extent(static_cast<int>(kk));
    }
    return 0;
}

uint64_t cmppdv_length(CMPTHREAD *thread, CMPSYM *sym) {
    if (!sym) return 0;
    if (sym->kind == 'a') {
        auto *d = static_cast<CMPARRAY *>(sym->value);
        return d ? d->dimprod : 0;
    }
    CMPMAT *m = cmp_pdvmtrx(sym, thread, 0);
    return m ? m->dimprod : 0;
}

// --- C structure members ---

int cmppdv_isMappedMiss(const CMPMISSMAP *map, const CMPCTYPE *type) {
    if (!map || !type) return 0;
    const bool u = type->mod[0] & 0x40;
    uint16_t bit = 0;
    switch (type->code) {
    case 2: bit = 0x10; break;
    case 4: bit = u ? 0x80 : 0x04; break;
    case 5: bit = u ? 0x40 : 0x02; break;
    case 6: case 9: bit = u ? 0x100 : 0x08; break;
    default: return 0;
    }
    return (map->flags & bit) ? 1 : 0;
}

namespace {
double replacement(const CMPMISSMAP *map, const CMPCTYPE *type) {
    const bool u = type->mod[0] & 0x40;
    switch (type->code) {
    case 4: return map->repl[u ? 4 : 0];
    case 5: return map->repl[u ? 5 : 1];
    case 6: case 9: return map->repl[u ? 6 : 2];
    default: return map->repl[3];
    }
}
}  // namespace

void cmppdv_scval(char *place, const CMPCTYPE *type, const CMPMISSMAP *map, double value) {
    if (!place || !type) return;
    const bool miss = std::isnan(value);
    if ((type->mod[0] & 0x02) && !miss) value -= 21916;
    if (miss) {
        if (!cmppdv_isMappedMiss(map, type)) return;
        value = replacement(map, type);
    }
    const bool u = type->mod[0] & 0x40;
    // Conversions of values outside a type's range go through the widest
    // integer first, so that none of them is undefined.
    auto wide = [](double v) -> int64_t {
        if (std::isnan(v)) return 0;
        if (v >= 9.2233720368547758e18) return INT64_MAX;
        if (v <= -9.2233720368547758e18) return INT64_MIN;
        return static_cast<int64_t>(v);
    };
    auto uwide = [&](double v) -> uint64_t {
        if (std::isnan(v) || v <= -1.0) return static_cast<uint64_t>(wide(v));
        if (v >= 1.8446744073709552e19) return UINT64_MAX;
        return static_cast<uint64_t>(v);
    };
    switch (type->code) {
    case 2: std::memcpy(place, &value, 8); break;
    case 4: {
        uint16_t s = static_cast<uint16_t>(wide(value));
        std::memcpy(place, &s, 2);
        break;
    }
    case 5: {
        uint32_t i = u ? static_cast<uint32_t>(uwide(value)) : static_cast<uint32_t>(wide(value));
        std::memcpy(place, &i, 4);
        break;
    }
    case 6: {
        uint64_t l = u ? uwide(value) : static_cast<uint64_t>(wide(value));
        std::memcpy(place, &l, 8);
        break;
    }
    case 9: {
        float f = static_cast<float>(value);
        std::memcpy(place, &f, 4);
        break;
    }
    default: break;
    }
}

double cmppdv_gcval(const char *place, const CMPCTYPE *type, const CMPMISSMAP *map, int64_t index) {
    if (!place || !type || index < 0) return missing();
    const bool u = type->mod[0] & 0x40;
    double v;
    switch (type->code) {
    case 2: std::memcpy(&v, place + index * 8, 8); break;
    case 4: {
        uint16_t s;
        std::memcpy(&s, place + index * 2, 2);
        v = u ? static_cast<double>(s) : static_cast<double>(static_cast<int16_t>(s));
        break;
    }
    case 5: {
        uint32_t i;
        std::memcpy(&i, place + index * 4, 4);
        v = u ? static_cast<double>(i) : static_cast<double>(static_cast<int32_t>(i));
        break;
    }
    case 6: {
        uint64_t l;
        std::memcpy(&l, place + index * 8, 8);
        v = u ? static_cast<double>(l) : static_cast<double>(static_cast<int64_t>(l));
        break;
    }
    case 9: {
        float f;
        std::memcpy(&f, place + index * 4, 4);
        v = static_cast<double>(f);
        break;
    }
    default: return missing();
    }
    if (cmppdv_isMappedMiss(map, type) && v == replacement(map, type)) return missing();
    if ((type->mod[0] & 0x02) && !std::isnan(v)) v += 21916;
    return v;
}

int cmppdv_structinslot(const CMPSYM *sym) {
    return sym && sym->pdv >= PDV_USER && !(sym->flag5 & SYM_F5_INDIRECT) ? 1 : 0;
}

char *cmppdv_strctaddr(CMPSYM *sym, CMPTHREAD *thread) {
    CMPSTRUCTMEM *m = memberof(sym);
    if (!m || !m->base) return nullptr;
    CMPSYM *b = m->base;
    const int64_t off = m->offset ? *m->offset : 0;
    char *res;
    if (b != sym && cmpstr_behindpointer(sym)) {
        // A member of the structure a pointer member points at (w.bp.k):
        // where the pointer points now, nowhere while it is null.
        char *holder = cmppdv_strctaddr(b, thread);
        char *s = holder ? *reinterpret_cast<char **>(holder) : nullptr;
        if (!s) return nullptr;
        res = s + off;
    } else if (thread && thread->pdvs) {
        char *blk = block(thread, b->pdv);
        if (!blk) return nullptr;
        char *slot = blk + b->offset;
        if (sym == b) return slot;
        // A structure held in a user PDV's block lies in the slot itself;
        // elsewhere (and in a block of pointers) the slot points at it.
        const bool inline_ = cmppdv_structinslot(b) != 0;
        char *s = inline_ ? slot : *reinterpret_cast<char **>(slot);
        if (!s) return nullptr;
        res = s + off;
    } else {
        auto *d = static_cast<CMPARRAY *>(b->value);
        char *data = d ? static_cast<char *>(d->instblock) : nullptr;
        if (!data) return nullptr;
        res = data + off;
    }
    if (sym->flag5 & SYM_F5_INDIRECT) res = *reinterpret_cast<char **>(res);
    return res;
}

namespace {
int typesize(const CMPCTYPE *t) {
    switch (t->code) {
    case 2: case 6: return 8;
    case 4: return 2;
    case 5: case 9: return 4;
    default: return 0;
    }
}
}  // namespace

void cast_array(CMPTHREAD *thread, CMPSYM *sym, char *carray, double *values, int64_t count, int direction) {
    (void)thread;
    CMPSTRUCTMEM *m = memberof(sym);
    if (!m || !m->ctype || !values || count <= 0) return;
    const CMPCTYPE *t = m->ctype;
    char *p = carray;
    if (p && (t->mod[0] & 0x10)) p = *reinterpret_cast<char **>(p);
    if (p && !(t->mod[0] & 0x08)) p = *reinterpret_cast<char **>(p);
    if (!p || typesize(t) == 0) return;
    for (int64_t i = 0; i < count; i++) {
        if (direction == 1) cmppdv_scval(p + i * typesize(t), t, nullptr, values[i]);
        else values[i] = cmppdv_gcval(p, t, nullptr, i);
    }
}

namespace {

// Stores value at p as one value of the C type t: 0, or 1 for a missing
// value the type cannot hold, 2 for a value outside its range (p then
// keeps what it held).
int checkedstore(char *p, const CMPCTYPE *t, const CMPMISSMAP *map, double value) {
    const bool mapped = cmppdv_isMappedMiss(map, t);
    if (std::isnan(value)) {
        if (t->code == 2 && !mapped) {
            std::memcpy(p, &value, 8);
            return 0;
        }
        if (!mapped) return 1;
        cmppdv_scval(p, t, map, value);
        return 0;
    }
    const bool u = t->mod[0] & 0x40;
    const double v = std::trunc((t->mod[0] & 0x02) ? value - 21916 : value);
    bool ok = true;
    switch (t->code) {
    case 2: break;
    case 4: ok = u ? (v >= 0 && v <= 65535.0) : (v >= -32768.0 && v <= 32767.0); break;
    case 5: ok = u ? (v >= 0 && v <= 4294967295.0) : (v >= -2147483648.0 && v <= 2147483647.0); break;
    case 6: ok = u ? (v >= 0 && v < 18446744073709551616.0) : (v >= -9223372036854775808.0 && v < 9223372036854775808.0); break;
    case 9: ok = !std::isfinite(value) || std::fabs(value) <= 3.4028234663852886e38; break;
    default: return 2;
    }
    if (!ok) return 2;
    cmppdv_scval(p, t, map, value);
    return 0;
}

}  // namespace

int cmppdv_sput(CMPSYM *sym, CMPTHREAD *thread, double value) {
    CMPSTRUCTMEM *mem = memberof(sym);
    if (!mem || !mem->ctype) return 3;
    const CMPCTYPE *t = mem->ctype;
    char *p = cmppdv_strctaddr(sym, thread);
    if (p && (t->mod[0] & 0x20)) p = *reinterpret_cast<char **>(p);
    if (p && (t->mod[0] & 0x10)) p = *reinterpret_cast<char **>(p);
    if (!p) return 3;
    return checkedstore(p, t, mem->map, value);
}

int cmppdv_seput(CMPSYM *sym, void *element, double value) {
    CMPSTRUCTMEM *mem = memberof(sym);
    if (!mem || !mem->ctype || !element) return 3;
    // One element: the member's C type without its array marks.
    CMPCTYPE one = *mem->ctype;
    one.mod[0] &= 0x42;  // unsigned, date
    one.dim1 = one.dim2 = 0;
    return checkedstore(static_cast<char *>(element), &one, mem->map, value);
}

char *cmpsta(CMPSYM *sym, CMPTHREAD *thread) { return cmppdv_strctaddr(sym, thread); }

double cmpstst(CMPSYM *sym, double value) {
    cmppdv_sync(sym, nullptr, &value, 1);
    return value;
}

double cmpgtst(CMPSYM *sym) {
    double v = missing();
    if (sym && sym->type == 'n' && sym->kind == 'v') cmppdv_sync(sym, nullptr, &v, 0);
    return v;
}

char *cmppdv_sync(CMPSYM *sym, CMPTHREAD *thread, double *value, int direction) {
    if (!sym || sym->kind == 'a') return nullptr;
    CMPSTRUCTMEM *mem = memberof(sym);
    if (!mem || !mem->ctype) return nullptr;
    char *place = cmppdv_strctaddr(sym, thread);
    if (!place) {
        if (direction != 1 && value && sym->type == 'n' && sym->kind != 'm') *value = missing();
        return nullptr;
    }
    const CMPCTYPE *t = mem->ctype;
    const uint8_t f = t->mod[0];
    if (sym->kind == 'm') {
        CMPMAT *mat = cmp_pdvmtrx(sym, thread, 0);
        if (!mat) return place;
        // Behind a structure pointer the elements are the C array itself,
        // wherever the pointer points now (never a copy of it).
        if (cmpstr_behindpointer(sym)) {
            mat->a = reinterpret_cast<double *>(place);
            return place;
        }
        const size_t n = static_cast<size_t>(mat->n);
        if (t->code == 2) {
            if (f & 0x08) {
                if (direction == 1) {
                    if (mat->a && mat->a != reinterpret_cast<double *>(place)) std::memcpy(place, mat->a, n * 8);
                } else if (!mat->a) {
                    mat->a = reinterpret_cast<double *>(place);
                } else if (mat->a != reinterpret_cast<double *>(place)) {
                    std::memcpy(mat->a, place, n * 8);
                }
            } else {
                char *pp = (f & 0x10) ? *reinterpret_cast<char **>(place) : place;
                if (pp) {
                    if (direction == 1) *reinterpret_cast<double **>(pp) = mat->a;
                    else mat->a = *reinterpret_cast<double **>(pp);
                }
            }
        } else if (mat->a) {
            cast_array(thread, sym, place, mat->a, static_cast<int64_t>(n), direction);
        }
        return place;
    }
    if (sym->type != 'c') {
        char *p = place;
        if (f & 0x20) p = p ? *reinterpret_cast<char **>(p) : nullptr;
        if (f & 0x10) p = p ? *reinterpret_cast<char **>(p) : nullptr;
        if (!value) return place;
        if (direction == 1) {
            if (p) cmppdv_scval(p, t, mem->map, *value);
        } else {
            *value = p ? cmppdv_gcval(p, t, mem->map, 0) : missing();
        }
        return place;
    }
    auto *x = reinterpret_cast<X_STRING *>(value);
    if (!x || !x->data) return place;
    char *p = (f & 0x10) ? *reinterpret_cast<char **>(place) : place;
    if (!p) return place;
    // As the generator's own exchange (gen_structCharFix): C texts end at
    // their first NUL, the working value is blank-padded, a char * member is
    // pointed at the NUL-terminated copy kept after the working value.
    if ((f & 0x08) || (f & 0x20)) {
        const bool pointer = !(f & 0x08);
        const int64_t declared = t->dim1 > 0 ? t->dim1 : 1;
        int64_t n = pointer || x->maxlen < declared ? x->maxlen : declared;
        if (n < 0) n = 0;
        if (direction == 1) {
            int64_t len = n;
            while (len > 0 && x->data[len - 1] == ' ') len--;
            if (pointer) {
                // The copy lies past the room made for the value (alloclen,
                // the member's length).
                if (len > x->alloclen) len = x->alloclen;
                char *copy = x->data + x->alloclen + 1;
                std::memcpy(copy, x->data, static_cast<size_t>(len));
                copy[len] = 0;
                *reinterpret_cast<char **>(p) = copy;
            } else {
                std::memcpy(p, x->data, static_cast<size_t>(len));
                if (len < declared) std::memset(p + len, 0, static_cast<size_t>(declared - len));
            }
        } else {
            const char *from = pointer ? *reinterpret_cast<char **>(p) : p;
            int64_t len = 0;
            if (from)
                while (len < n && from[len]) len++;
            if (pointer && from && len > 0)
                while (len > 0 && (static_cast<unsigned char>(from[len]) & 0xC0) == 0x80) len--;
            if (len) std::memmove(x->data, from, static_cast<size_t>(len));
            if (x->maxlen > len) std::memset(x->data + len, ' ', static_cast<size_t>(x->maxlen - len));
        }
    } else if (direction == 1) {
        *p = x->data[0];
    } else {
        x->data[0] = *p ? *p : ' ';
        x->curlen = x->maxlen = 1;
    }
    return place;
}

char *cmppdvs(CMPSYM *sym, CMPTHREAD *thread, double *value, int direction) {
    return cmppdv_sync(sym, thread, value, direction);
}

double *cmppdv_carray(CMPTHREAD *thread, CMPSTMT *st, CMPOP *op, int lag, double *data, CMPSYM *sym, int direction) {
    (void)st, (void)op;
    if (!thread || !sym) return nullptr;
    CMPSTATE *cs = thread->ctx && thread->ctx->gcmp ? thread->ctx->gcmp->cs : nullptr;
    CMPPDVAREA *area = cmppdv_area_peek(cs);
    if (thread->threadn < 0 || (area && area->nthreads > 0 && thread->threadn >= area->nthreads)) return nullptr;
    const bool chr = sym->type == 'c';
    if (sym->kind == 'a') {
        auto *d = static_cast<CMPARRAY *>(sym->value);
        if (!d || !d->symlist) return nullptr;
        const uint64_t n = d->n;
        if (!chr) {
            auto *buf = static_cast<double *>(d->instblock);
            if (!buf) return nullptr;
            double *c = buf + thread->threadn * n;
            for (uint64_t i = 0; i < n; i++) {
                // A FUNCTION's own variables (block PDV_STACK) lie in the
                // running call's frame, where their symbols say; the table
                // was made before the function's variables were numbered.
                const CMPSYM *e = d->symlist[i];
                const int p = e && e->pdv == PDV_STACK ? PDV_STACK : d->epdvs ? d->epdvs[i] : 0;
                double *place;
                if (p == 0 || p == PDV_S || p == PDV_STACK || p == PDV_STACKFNC) {
                    place = reinterpret_cast<double *>(cmp_pdvaddr(d->symlist[i], thread, lag));
                } else {
                    char *b = block(thread, p);
                    place = b ? reinterpret_cast<double *>(b + d->eoffsets[i]) + lag : nullptr;
                    if (place && d->symlist[i] && (d->symlist[i]->flag5 & SYM_F5_INDIRECT))
                        place = *reinterpret_cast<double **>(place);
                }
                if (!place) continue;
                if (direction == 1) c[i] = *place;
                else *place = c[i];
            }
            return c;
        }
        auto **tbl = static_cast<char **>(d->further1);
        if (!tbl) return nullptr;
        char **c = tbl + thread->threadn * n;
        for (uint64_t i = 0; i < n; i++) {
            auto *x = reinterpret_cast<X_STRING *>(cmp_pdvaddr(d->symlist[i], thread, lag));
            if (!x || !x->data) continue;
            if (direction == 1) {
                c[i] = x->data;
                int64_t e = x->maxlen;
                while (e > 0 && x->data[e - 1] == ' ') e--;
                if (e < x->maxlen) x->data[e] = 0;
            } else if (c[i] == x->data) {
                size_t l = strnlen(x->data, static_cast<size_t>(x->maxlen));
                std::memset(x->data + l, ' ', static_cast<size_t>(x->maxlen) - l);
            } else if (c[i]) {
                qkcmp_stringmove(c[i], static_cast<int>(std::strlen(c[i])), x->data, static_cast<int>(x->maxlen));
            }
        }
        return reinterpret_cast<double *>(c);
    }
    CMPMAT *m = cmp_pdvmtrx(sym, thread, lag);
    if (!m) return nullptr;
    if (!chr) {
        if (direction == 0 && data && data != m->a && m->a) std::memcpy(m->a, data, static_cast<size_t>(m->n) * 8);
        return m->a;
    }
    if (!m->cptrs) {
        QKPool *pool = thread->m ? thread->m->pool : nullptr;
        m->cptrs = static_cast<char **>(pool ? pool->alloc(pool, static_cast<size_t>(m->n ? m->n : 1) * sizeof(char *),
                                                           QK_ZEROFILL)
                                             : nullptr);
        if (!m->cptrs) return nullptr;
    }
    auto *xs = reinterpret_cast<X_STRING *>(m->a);
    for (uint64_t i = 0; xs && i < m->n; i++) {
        X_STRING *x = &xs[i];
        if (!x->data) continue;
        if (direction == 1) {
            m->cptrs[i] = x->data;
            int64_t e = x->maxlen;
            while (e > 0 && x->data[e - 1] == ' ') e--;
            if (e < x->maxlen) x->data[e] = 0;
        } else if (m->cptrs[i] == x->data) {
            size_t l = strnlen(x->data, static_cast<size_t>(x->maxlen));
            std::memset(x->data + l, ' ', static_cast<size_t>(x->maxlen) - l);
        } else if (m->cptrs[i]) {
            qkcmp_stringmove(m->cptrs[i], static_cast<int>(std::strlen(m->cptrs[i])), x->data, static_cast<int>(x->maxlen));
        }
    }
    return reinterpret_cast<double *>(m->cptrs);
}

}  // extern "C"
