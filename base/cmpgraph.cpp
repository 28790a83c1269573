// Program-graph nodes: free lists refilled in batches, descriptors of arrays
// and matrices, and the small statement-list operations kept for clients.
#include "base/cmpgraph.h"

#include <cstring>
#include <initializer_list>

#include "base/cmpcolumn.h"
#include "base/cmpmem.h"
#include "base/cmpname.h"
#include "base/cmpops.h"
#include "base/cmpsttext.h"
#include "base/cmpsym.h"
#include "qkeaa.h"

namespace {

inline void setstatus(CMPSTATE *cs, int32_t v) {
    if (cs && cs->status) *cs->status = v;
}

// Carves a batch of n records of the given size into a chain
// through each record's first word and returns its head.
template <class T>
T *batch(CMPSTATE *cs, QKPool *pool, int n, size_t size, int counter, T *T::*link) {
    // Not zero-filled: every record is cleared when it is taken from the list.
    char *blk = (char *)cmpalloc(cs, pool, size * (size_t)n, 0, counter);
    if (!blk) return nullptr;
    for (int i = 0; i < n; i++) {
        T *r = (T *)(blk + size * (size_t)i);
        r->*link = i + 1 < n ? (T *)(blk + size * (size_t)(i + 1)) : nullptr;
    }
    return (T *)blk;
}

// Symbol records come CMP_SYM_BATCH at a time while a state holds few, then
// in batches of an eighth of what it holds, at most kSymBatchMax: a
// block of 16 records is rounded up to the pool's next block size and given
// a header (with 200-byte records that was 25 bytes more per symbol), and a
// statement of 100,000 terms makes a symbol for each temporary.  Larger
// batches make that overhead a fraction of a byte, and the records a batch
// holds unused stay below an eighth of the state's.
constexpr int64_t kSymBatchMax = 256;  // 40,960 bytes
int symbatch(const CMPSTATE *cs) {
    const int64_t n = cs->nsyms / 8;
    return static_cast<int>(n < CMP_SYM_BATCH ? CMP_SYM_BATCH : n > kSymBatchMax ? kSymBatchMax : n);
}

// Operation records of 0-3 slots come opbatchdiv/15 + 10 at a time, and
// once the state's operations take more, an eighth of their count at a
// time, at most kOpBatchMax: a batch of 8 records of 72 bytes is a pool
// block of 640 with a header, and a statement of 100,000 terms has an
// operation per term.  Argument nodes likewise grow with the state's
// symbols (one per compiler temporary), at most kArgBatchMax.
constexpr int64_t kOpBatchMax = 256;   // 18,432 bytes of three-slot records
constexpr int64_t kArgBatchMax = 1024; // 24,576 bytes
int opbatch(const CMPSTATE *cs, size_t size) {
    const int64_t least = cs->opbatchdiv / 15 + 10;
    const int64_t eighth = cs->memuse[CMPMU_OP] / 8 / static_cast<int64_t>(size);
    const int64_t n = eighth > least ? (eighth < kOpBatchMax ? eighth : kOpBatchMax) : least;
    return static_cast<int>(n < 1 ? 1 : n);
}
int argbatch(const CMPSTATE *cs) {
    const int64_t n = cs->nsyms / 8;
    return static_cast<int>(n < CMP_ARG_BATCH ? CMP_ARG_BATCH : n > kArgBatchMax ? kArgBatchMax : n);
}

inline CMPSTMT *&listhead(CMPSTATE *cs, int list) { return cs->sthead[list]; }
inline CMPSTMT *&listtail(CMPSTATE *cs, int list) { return cs->sttail[list]; }
inline bool validlist(GCMP *ctx, int list) {
    return ctx && ctx->cs && ctx->cs->sthead && list >= 0 && list < ctx->cs->nstlists;
}

// The statement assigns the symbol through its last operation's result.
inline bool lastdefines(const CMPSTMT *st, const CMPSYM *sym) {
    return st->lastop && st->lastop->slot[0] == sym;
}

inline bool uses(const CMPSTMT *st, const CMPSYM *sym) {
    for (CMPOP *op = st->firstop; op; op = op->next) {
        for (uint32_t i = 1; i <= op->nargs && i <= op->nslots; i++)
            if (op->slot[i] == sym) return true;
        if (op == st->lastop) break;
    }
    return false;
}

template <class P>
CMPSTMT *search(GCMP *ctx, int list, CMPSTMT *start, CMPSTMT *stop, int forward, P pred) {
    if (!validlist(ctx, list)) return nullptr;
    if (forward) {
        for (CMPSTMT *st = start; st; st = st->next) {
            if (pred(st)) return st;
            if (st == stop) break;
        }
        return nullptr;
    }
    CMPSTMT *st = listhead(ctx->cs, list);
    for (; st && st != start; st = st->next)
        if (pred(st)) return st;
    for (st = stop ? stop->next : nullptr; st; st = st->next)
        if (pred(st)) return st;
    return nullptr;
}

// A zeroed record made ready as cmpsym hands it out.
inline void blanksym(CMPSYM *s) {
    s->kind = ' ';
    s->type = ' ';
    s->sclass = ' ';
}

}  // namespace

extern "C" {

double cmp_missing(void) {
    uint64_t bits = CMP_MISSING_BITS;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

CMPSTMT *cmpst(CMPSTATE *cs) {
    if (!cs) return nullptr;
    if (!cs->freest) {
        cs->freest = batch<CMPSTMT>(cs, cs->pgmpool, CMP_STMT_BATCH, sizeof(CMPSTMT), CMPMU_STMT,
                                    &CMPSTMT::next);
        if (!cs->freest) return nullptr;
    }
    CMPSTMT *st = cs->freest;
    cs->freest = st->next;
    std::memset(st, 0, sizeof *st);
    return st;
}

void cmpstf(CMPSTMT *st, CMPSTATE *cs) {
    if (!st || !cs) return;
    if (st->prev && st->prev->next == st) st->prev->next = st->next;
    if (st->next && st->next->prev == st) st->next->prev = st->prev;
    if (st->clabel.text) cmprelease(cs->pgmpool, st->clabel.text, (size_t)st->clabel.capacity, CMPMU_STMT);
    st->clabel = CMPLABEL{};
    cmpopf(st->firstop, cs);
    st->firstop = st->lastop = nullptr;
    cmplstf(&st->lhs);
    st->w3[0] = st->w3[1] = st->w3[2] = nullptr;
    st->prev = nullptr;
    st->next = cs->freest;
    cs->freest = st;
}

CMPOP *cmpop(int nslots, CMPSTATE *cs) {
    if (!cs || nslots < 0 || nslots > 0xFFFF) return nullptr;
    size_t size = CMPOP_SIZE(nslots);
    CMPOP *op = nullptr;
    if (nslots <= 3) {
        CMPOP *&fl = cs->freeop[nslots];
        if (!fl) {
            int n = opbatch(cs, size);
            fl = batch<CMPOP>(cs, cs->pgmpool, n, size, CMPMU_OP, &CMPOP::next);
            if (!fl) return nullptr;
            cs->memuse[CMPMU_OP] += (int64_t)(size * (size_t)n);
        }
        op = fl;
        fl = op->next;
    } else {
        for (CMPOP **pp = &cs->freeopbig; *pp; pp = &(*pp)->next) {
            if ((*pp)->nslots == (uint32_t)nslots) {
                op = *pp;
                *pp = op->next;
                break;
            }
        }
        if (!op) op = (CMPOP *)cmpalloc(cs, cs->pgmpool, size, QK_ZEROFILL, CMPMU_OP);
        if (!op) return nullptr;
    }
    std::memset(op, 0, size);
    op->nslots = (uint32_t)nslots;
    op->nargs = (uint16_t)nslots;
    return op;
}

void cmpopf(CMPOP *first, CMPSTATE *cs) {
    if (!cs) return;
    CMPOP *op = first;
    while (op) {
        CMPOP *next = op->next;
        uint32_t s = op->nslots;
        // An IN list's membership table sits in the slot after the operands.
        if (op->code >= 56 && op->code <= 59 && op->nargs + 1u <= s && op->slot[op->nargs + 1]) {
            CMPINTABLE *t = (CMPINTABLE *)op->slot[op->nargs + 1];
            if (t->container) {
                // The container's third word releases it (qkeaa.h).
                auto release = static_cast<QKEaaRelease **>(t->container)[2];
                if (release) release(t->container);
            }
            cmprelease(cs->pgmpool, t->keybufs, 0, CMPMU_OP);
            cmprelease(cs->pgmpool, t->results, 0, CMPMU_OP);
            cmprelease(cs->pgmpool, t, sizeof *t, CMPMU_OP);
            op->slot[op->nargs + 1] = nullptr;
        }
        op->nargs = (uint16_t)s;
        if (s <= 3) {
            op->next = cs->freeop[s];
            cs->freeop[s] = op;
        } else {
            op->next = cs->freeopbig;
            cs->freeopbig = op;
        }
        op = next;
    }
}

CMPARG *cmparg(CMPSTATE *cs) {
    if (!cs) return nullptr;
    if (!cs->freearg) {
        cs->freearg = batch<CMPARG>(cs, cs->parsepool, argbatch(cs), sizeof(CMPARG), CMPMU_ARG,
                                    &CMPARG::next);
        if (!cs->freearg) return nullptr;
    }
    CMPARG *a = cs->freearg;
    cs->freearg = a->next;
    *a = CMPARG{};
    return a;
}

void cmpargf(CMPARG *a, CMPSTATE *cs) {
    if (!a || !cs) return;
    a->sym = nullptr;
    a->mark = 0;
    a->next = cs->freearg;
    cs->freearg = a;
}

CMPSYM *cmpsym(CMPSTATE *cs) {
    if (!cs) return nullptr;
    if (!cs->freesym) {
        cs->freesym = batch<CMPSYM>(cs, cs->mainpool, symbatch(cs), sizeof(CMPSYM), CMPMU_SYM, &CMPSYM::chain);
        if (!cs->freesym) {
            setstatus(cs, CMP_ST_FAIL);
            return nullptr;
        }
    }
    CMPSYM *s = cs->freesym;
    cs->freesym = s->chain;
    std::memset(s, 0, sizeof *s);
    blanksym(s);
    return s;
}

CMPSYM *cmpsymblock(CMPSTATE *cs, int64_t n) {
    if (!cs || n <= 0 || (uint64_t)n > SIZE_MAX / sizeof(CMPSYM)) return nullptr;
    // Zero-filled as one block: a block of a megabyte or more is a mapping
    // of its own in huge pages, so a million records cost a few hundred page
    // faults rather than one per 4 KiB.
    auto *b = (CMPSYM *)cmpalloc(cs, cs->mainpool, sizeof(CMPSYM) * (size_t)n, QK_ZEROFILL, CMPMU_SYM);
    if (!b) {
        setstatus(cs, CMP_ST_FAIL);
        return nullptr;
    }
    for (int64_t i = 0; i < n; i++) blanksym(&b[i]);
    return b;
}

CMPSYMI *cmpsymi(GCMP *ctx) {
    if (!ctx || !ctx->cs) return nullptr;
    CMPSTATE *cs = ctx->cs;
    if (!cs->freesymi) {
        cs->freesymi = batch<CMPSYMI>(cs, cs->mainpool, CMP_SYM_BATCH, sizeof(CMPSYMI), CMPMU_SYMI,
                                      &CMPSYMI::next_free);
        if (!cs->freesymi) return nullptr;
    }
    CMPSYMI *i = cs->freesymi;
    cs->freesymi = i->next_free;
    std::memset(i, 0, sizeof *i);
    return i;
}

CMPSYME *cmpsyme(GCMP *ctx) {
    if (!ctx || !ctx->cs) return nullptr;
    CMPSTATE *cs = ctx->cs;
    if (!cs->freesyme) {
        cs->freesyme = batch<CMPSYME>(cs, cs->mainpool, CMP_SYM_BATCH, sizeof(CMPSYME), CMPMU_SYME,
                                      &CMPSYME::next_free);
        if (!cs->freesyme) return nullptr;
    }
    CMPSYME *e = cs->freesyme;
    cs->freesyme = e->next_free;
    std::memset(e, 0, sizeof *e);
    e->value = e->std = e->t = e->prob = cmp_missing();
    std::memset(e->type, ' ', sizeof e->type);
    return e;
}

CMPARRAY *cmparay(CMPSTATE *cs) {
    if (!cs) return nullptr;
    CMPARRAY *a = (CMPARRAY *)cmpalloc(cs, cs->mainpool, sizeof(CMPARRAY), QK_ZEROFILL, CMPMU_ARRAY);
    if (!a) return nullptr;
    a->dimprod = 1;
    a->type = 'n';
    a->elemlen = 8;
    return a;
}

CMPMAT *cmpmtrx2(CMPSTATE *cs, GCMP *ctx, QKPool *pool) {
    if (!ctx || !pool) return nullptr;
    int n = ctx->nthreads > 0 ? ctx->nthreads : 1;
    CMPMAT *m = (CMPMAT *)cmpalloc(cs, pool, sizeof(CMPMAT) * (size_t)n, QK_ZEROFILL, CMPMU_ARRAY);
    if (!m) return nullptr;
    for (int i = 0; i < n; i++) {
        m[i].type = 'n';
        m[i].eltype = 'n';
        m[i].dimprod = 1;
    }
    return m;
}

CMPMAT *cmpmtrx(CMPSTATE *cs, GCMP *ctx) {
    if (!ctx) return nullptr;
    if (!cs) cs = ctx->cs;
    if (!cs) return nullptr;
    return cmpmtrx2(cs, ctx, cs->mainpool);
}

void cmpmtrxf(CMPSTATE *cs, GCMP *ctx, CMPMAT *mats) {
    if (!mats) return;
    if (!cs && ctx) cs = ctx->cs;
    if (!cs) return;
    cmprelease(cs->mainpool, mats, 0, CMPMU_ARRAY);
}

CMPSTMT *cmpsts(GCMP *ctx, CMPSYM *sym, int list, CMPSTMT *start) {
    if (!validlist(ctx, list) || !sym) return nullptr;
    for (CMPSTMT *st = start ? start : listhead(ctx->cs, list); st; st = st->next) {
        if (st->kind == 3) {
            if (st->dorecs && st->target == sym) return st;
        } else if (lastdefines(st, sym)) {
            return st;
        }
    }
    return nullptr;
}

CMPSTMT *cmpstb(GCMP *ctx, CMPSYM *sym, int list, CMPSTMT *start, CMPSTMT *stop, int forward) {
    if (!sym) return nullptr;
    return search(ctx, list, start, stop, forward, [&](CMPSTMT *st) { return lastdefines(st, sym); });
}

CMPSTMT *cmpstb2(GCMP *ctx, CMPSYM *sym, int list, CMPSTMT *start, CMPSTMT *stop, int forward) {
    if (!sym) return nullptr;
    return search(ctx, list, start, stop, forward, [&](CMPSTMT *st) { return uses(st, sym); });
}

void cmpstm(GCMP *ctx, CMPSTMT *st, CMPSTMT *anchor, int where, int list) {
    if (!validlist(ctx, list) || !st || st == anchor) return;
    CMPSTATE *cs = ctx->cs;
    CMPSTMT *&head = listhead(cs, list);
    CMPSTMT *&tail = listtail(cs, list);
    // Take the statement out of the list first.
    if (st->prev) st->prev->next = st->next;
    if (st->next) st->next->prev = st->prev;
    if (head == st) head = st->next;
    if (tail == st) tail = st->prev;
    st->next = st->prev = nullptr;
    if (where == -1) {
        CMPSTMT *a = anchor ? anchor : head;
        if (!a) {
            head = tail = st;
            return;
        }
        st->next = a;
        st->prev = a->prev;
        if (a->prev) a->prev->next = st;
        a->prev = st;
        if (head == a) head = st;
    } else {
        CMPSTMT *a = anchor ? anchor : tail;
        if (!a) {
            head = tail = st;
            return;
        }
        st->prev = a;
        st->next = a->next;
        if (a->next) a->next->prev = st;
        a->next = st;
        if (tail == a) tail = st;
    }
}

int cmpstt(GCMP *ctx, CMPSTMT *st, char *buf, int64_t size) {
    if (!st) return 1;
    const int64_t len = cmpqk_sttextlen(st);
    if (size < len || (len > 0 && !buf)) return 1;
    if (len > 0 && cmpqk_sttextat(ctx, st, 0, buf, (size_t)len) != (size_t)len) return 1;
    return 0;
}

}  // extern "C"

// Operation codes the model fix-up writes.
enum { OP_ASSIGN = 1, OP_DIV = 31, OP_SUB = 33, OP_AND = 60, OP_IF = 62, OP_NMISS = 163 };

namespace {

// Appends an operation "result = code(operands)" to the statement; false when
// no node could be had.
bool emit(CMPSTATE *cs, CMPSTMT *t, int code, CMPSYM *result, std::initializer_list<CMPSYM *> args) {
    int nargs = (int)args.size();
    CMPOP *op = cmpop(cmpopn(code, nargs), cs);
    if (!op) return false;
    op->code = (int16_t)code;
    op->nargs = (uint16_t)nargs;
    op->flags = 0x80;
    op->slot[0] = result;
    int i = 1;
    for (CMPSYM *a : args) op->slot[i++] = a;
    if (t->lastop) t->lastop->next = op;
    else t->firstop = op;
    t->lastop = op;
    return true;
}

// The symbol named prefix followed by the name of x.
CMPSYM *prefixed(GCMP *ctx, const char *prefix, CMPSYM *x, int kind) {
    size_t pl = std::strlen(prefix);
    if (pl + x->namelen > CMP_NAME_MAX) return nullptr;
    char buf[CMP_NAME_MAX + 1];
    std::memcpy(buf, prefix, pl);
    std::memcpy(buf + pl, x->name, x->namelen);
    return cmpsymd(buf, (int64_t)(pl + x->namelen), kind, 'n', ctx);
}

// t = NMISS(ACTUAL.X); t = t & g.  The temporary, or null.
CMPSYM *actualtest(GCMP *ctx, CMPSTMT *t, CMPSYM *x, CMPSYM *g) {
    CMPSYM *tmp = cmptemp(ctx);
    CMPSYM *actual = prefixed(ctx, "ACTUAL.", x, 'v');
    if (!tmp || !actual) return nullptr;
    tmp->flag1 |= SYM_F1_GENNED;
    if (!emit(ctx->cs, t, OP_NMISS, tmp, {actual}) || !emit(ctx->cs, t, OP_AND, tmp, {tmp, g})) return nullptr;
    return tmp;
}

}  // namespace

extern "C" void cmpmfix(int64_t *n, CMPSYM *g, CMPSYM **U, CMPSYM **P, CMPSYM **D, int update, GCMP *ctx) {
    if (!n || *n <= 0 || !U || !ctx || !ctx->cs || !ctx->cs->sthead) return;
    CMPSTATE *cs = ctx->cs;
    for (CMPSTMT *s = cs->sthead[0]; s; s = s->next) {
        CMPSYM *x = s->target;
        if (s->kind != 1 || !x || !(x->flag4 & SYM_F4_USER5) || !s->lastop) continue;
        int64_t i = 0;
        while (i < *n && U[i] != x) i++;
        if (i == *n) continue;
        CMPSTMT *t = cmpst(cs);
        if (!t) return;
        t->kind = 1;
        t->stflags = 0x28;
        std::memcpy(t->name, "assign\0#", 8);
        t->number = s->number;
        t->srcpos = s->srcpos;
        cmpstmt_setwidecol(t, cmpstmt_widecol(s));
        t->target = t->target2 = x;
        cmpstm(ctx, t, s, 1, 0);
        CMPSYM *v = s->lastop->nargs >= 1 ? s->lastop->slot[1] : nullptr;
        CMPSYM *p = P ? P[i] : nullptr, *d = D ? D[i] : nullptr;
        bool ok;
        if (!g) {
            ok = emit(cs, t, OP_ASSIGN, x, {v});
        } else if (d && p) {
            CMPSYM *sx = prefixed(ctx, "_seidel.", x, 't');
            ok = sx != nullptr;
            if (ok) sx->flag1 |= SYM_F1_GENNED;
            ok = ok && emit(cs, t, OP_DIV, sx, {x, d}) && emit(cs, t, OP_SUB, sx, {sx, p});
            CMPSYM *cond = g;
            if (ok && update) ok = (cond = actualtest(ctx, t, x, g)) != nullptr;
            ok = ok && emit(cs, t, OP_IF, p, {cond, sx, p});
        } else {
            CMPSYM *cond = g;
            ok = true;
            if (update) ok = (cond = actualtest(ctx, t, x, g)) != nullptr;
            ok = ok && emit(cs, t, OP_IF, x, {cond, v, x});
        }
        if (t->lastop) t->lastop->srcpos = s->srcpos;
        if (!ok) return;
        s = t;  // go on after the inserted statement
    }
}
