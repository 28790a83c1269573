// PDV layout: places every symbol of a program (and of the subroutines it
// calls) into one of seven blocks, allocates one copy of every block per
// worker thread from the pool "CMPPDV", sets up each symbol's storage and
// starting value in every copy, and builds the reset, initial-value and
// derivative lists with which the run-time start resets the variables.
//
// A failure anywhere sets the compile status word (1016 for memory) and
// leaves no half layout behind: the pool is destroyed and the fields
// cleared.
#include <cstring>

#include "base/client/qkclient.h"
#include "base/cmpmem.h"
#include "base/cmpname.h"
#include "base/cmppare.h"
#include "base/qkutf8.h"
#include "codegen/cmppdv.h"
#include "qknls.h"

#define QKCMP_FUNC_REFNODEF 0x80FFC995u /* Function %.*hS referenced but not defined. */

extern "C" {
// The weak references below may resolve to null when the program is linked without their
// definitions, so each one is tested before its call and the step it serves is skipped when it is
// absent.
void cmp_arrcheck(CMPSTATE *cs, GCMP *ctx) __attribute__((weak));
CMPLIST *cmpder_seglist(CMPSTATE *cs, int n) __attribute__((weak));
int cmpcus_retainall(CMPSTATE *cs) __attribute__((weak));
void *cmpfunc_subnext(GCMP *ctx, void *prev, CMPSUBREF *out) __attribute__((weak));
}

namespace {

constexpr int kLagBatch = 32;  // lag records cut from one 768-byte block

// A state without a status word reads as 1, a failure, so callers that go on only at 0 stop for
// it; setstatus on such a state does nothing.
inline int32_t status(CMPSTATE *cs) { return cs && cs->status ? *cs->status : 1; }
inline void setstatus(CMPSTATE *cs, int32_t v) {
    if (cs && cs->status) *cs->status = v;
}
// Rounds up to the next multiple of 8 and leaves a multiple as it is: 65 gives 72, 64 gives 64.
// The mask works for sizes that are not negative.
inline int64_t round8(int64_t n) { return (n + 7) & ~int64_t{7}; }

// The missing value is defined by its bit pattern, so the bits are copied into the double rather
// than converted, which would yield an ordinary number.
double missing() {
    double d;
    uint64_t b = CMP_MISSING_BITS;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

// The value of a matrix symbol points to an array of records, one per thread; the first one speaks
// for all of them. A matrix without records counts as empty.
int64_t matcount(const CMPSYM *sym) {
    auto *m = static_cast<const CMPMAT *>(sym->value);
    return m ? static_cast<int64_t>(m->n) : 0;
}

// Class 'l' alone does not mean earlier values are kept: processvar gives that class to symbols
// that have none, so the lag depth must be positive too.
bool lagged(const CMPSYM *s) { return s->sclass == 'l' && s->maxlag > 0; }

// Answers null when the state has no per-thread memory records; callers must be ready for that.
QKPool *threadpool(CMPSTATE *cs, int64_t t) {
    return cs->execmem ? cs->execmem[t].pool : nullptr;
}

// Forgets the layout without freeing it. Lists, lag records and blocks were cut from the layout's
// pool, so whoever owns the pool must destroy it before the pointer is lost here.
void clearfields(CMPPDVAREA *a) {
    if (!a) return;
    // The user-PDV area and the name counters outlive a layout.
    a->pool = nullptr;
    std::memset(a->base, 0, sizeof a->base);
    std::memset(a->size, 0, sizeof a->size);
    std::memset(a->nelem, 0, sizeof a->nelem);
    std::memset(a->nsyms, 0, sizeof a->nsyms);
    a->nreset = a->ninit = a->nder = a->nlags = 0;
    a->resetlist = nullptr;
    a->initlist = nullptr;
    a->derlist = nullptr;
    a->lags = nullptr;
    std::memset(a->seg, 0, sizeof a->seg);
    std::memset(a->thaddr, 0, sizeof a->thaddr);
    a->nlagresult = 0;
    a->nthreads = 0;
    a->fastlags = nullptr;
    a->nfastlags = a->ringoff = a->nrings = 0;
    a->ringplaces = nullptr;
}

void destroypool(QKPool *p) {
    if (p && p->destroy) p->destroy(p);
}

// The link to the next symbol is read before f runs, so f may change the chain field of the symbol
// it is given.
template <class F> void eachsym(CMPSYM *head, F f) {
    for (CMPSYM *s = head; s;) {
        CMPSYM *next = s->chain;
        f(s);
        s = next;
    }
}

// Walks one statement list; a list that does not exist and null entries in it are passed over.
template <class F> void eachseg(CMPSTATE *cs, int n, F f) {
    CMPLIST *l = cmppdv_seglist(cs, n);
    if (!l) return;
    for (int64_t i = 0; i < l->count; i++)
        if (auto *s = static_cast<CMPSYM *>(l->items[i])) f(s);
}

// A null answer has two meanings: a size of zero or less is a valid empty request and leaves the
// status alone, while a refused request sets the memory status. Callers that need to tell them
// apart look at the status.
void *palloc(CMPSTATE *cs, QKPool *pool, int64_t size) {
    if (size <= 0) return nullptr;
    void *p = pool ? pool->alloc(pool, static_cast<size_t>(size), QK_ZEROFILL) : nullptr;
    if (!p) setstatus(cs, CMP_ST_NOMEM);
    return p;
}

// Subroutines of the context, visited in list order.
template <class F> void eachsub(GCMP *ctx, F f) {
    // f answers false to end the walk. The reference record is cleared between steps so that no
    // field of one subroutine shows through in the next.
    if (!cmpfunc_subnext) return;
    CMPSUBREF ref{};
    for (void *p = cmpfunc_subnext(ctx, nullptr, &ref); p; p = cmpfunc_subnext(ctx, p, &ref)) {
        if (!f(ref)) return;
        ref = CMPSUBREF{};
    }
}

}  // namespace

extern "C" {

// Looks without creating, for readers and for release, where a state that never had an area must
// stay that way.
CMPPDVAREA *cmppdv_area_peek(CMPSTATE *cs) { return cs ? static_cast<CMPPDVAREA *>(cs->pdvext) : nullptr; }

// Creates the area on first use, from the state's main pool rather than the layout's. It therefore
// survives the destruction of a layout and is reused by the next one; null means there was no
// memory or no main pool.
CMPPDVAREA *cmppdv_area(CMPSTATE *cs) {
    if (!cs) return nullptr;
    if (!cs->pdvext && cs->mainpool)
        cs->pdvext = cmpalloc(cs, cs->mainpool, sizeof(CMPPDVAREA), QK_ZEROFILL, CMPMU_PDV);
    return static_cast<CMPPDVAREA *>(cs->pdvext);
}

CMPLIST *cmppdv_seglist(CMPSTATE *cs, int n) {
    if (!cs || n < 0 || n >= CMP_NSTLISTS || !cmpder_seglist) return nullptr;
    return cmpder_seglist(cs, n);
}

// Decides a symbol's block and the list that resets it. Derivatives go to block 4, or to 5 when
// retained or lagged; other symbols go to 3 with a starting value, 2 when lagged or retained, 1
// otherwise, and 0 means no slot. A numeric variable with maxlag 2 and no initial value gets block
// 2, list 2; with an initial value it gets block 3, list 3. Both processvar and allocvar ask, so
// the fields read here must not change between the two passes.
void cmppdv_checksym(CMPSYM *sym, int *block, int *list, CMPSTATE *cs) {
    int b = 0, l = 0;
    if (sym) {
        // This changes the symbol itself: a class 'l' without any depth becomes 'n', and later
        // tests of the class alone, as in the array tables, rely on that.
        if (sym->sclass == 'l' && sym->maxlag <= 0) sym->sclass = 'n';
        bool lag = lagged(sym);
        bool initv, retained, der = false;
        // System variables count as retained and so enter no list. The host name is the one that
        // goes to block 3; the others lie in block 2.
        if (sym->flag6 & SYM_F6_SYSTEM) {
            retained = true;
            lag = false;
            initv = cs && sym == cs->sym_hostname;
        } else {
            initv = (sym->flag1 & SYM_F1_RET) || sym->type == 'c' || (sym->ninit != 0 && sym->info);
            retained = (sym->flag1 & SYM_F1_PROC) || (sym->flag2 & SYM_F2_SPECIAL);
            if ((sym->kind == 'd' || (sym->kind == 'm' && (sym->flag3 & SYM_F3_DER))) && sym->sclass != 'a') {
                der = true;
                b = ((sym->flag1 & SYM_F1_RET) || lag) ? 5 : 4;
            }
        }
        if (!der) {
            if (sym->sclass == 'a') b = 0;
            else if (initv) b = 3;
            else if (lag || retained) b = 2;
            else b = 1;
        }
        // A list is given where the run start has something to reset. Retained symbols are left
        // out so that their values carry over; a class 'a' symbol with initial values enters list
        // 3 although it has no block.
        if (b == 2 && !retained) l = 2;
        else if (b == 3 && !retained) l = 3;
        else if (b == 5 && !(sym->flag1 & SYM_F1_RET)) l = 5;
        else if (sym->sclass == 'a' && initv && !retained) l = 3;
    }
    if (block) *block = b;
    if (list) *list = l;
}

// Bytes of one value for one thread, without earlier values; processvar multiplies by the lag
// depth. A size of 0 is replaced by 8 in the symbol itself, so later readers see 8 as well.
int64_t cmppdv_symsize(CMPSYM *sym, CMPSTATE *cs) {
    (void)cs;
    if (!sym) return 0;
    if (sym->kind == 'o') return CMP_OBJ_SIZE;
    if (sym->size == 0) sym->size = 8;
    int64_t size = sym->size > 0 ? sym->size : 8;
    if (sym->kind == 'm') {
        int64_t n = matcount(sym);
        if (sym->type != 'c') return n * 8;
        // The 57 bytes cover the X_STRING record and the closing NUL of each element. Three
        // elements of size 8 take 65 * 3 = 195 bytes, rounded to 200. Matrices of other subtypes
        // reserve the records alone.
        if (sym->subtype == 64) return round8((size + 57) * n);
        return CMP_XSTR_SIZE * n;
    }
    if (sym->type != 'c') return 8;
    // Temporaries and varying strings hold just the record here, because initchar takes their data
    // from the thread's pool.
    if (sym->kind == 't' || sym->subtype == 128) return CMP_XSTR_SIZE;
    return round8(size + 57);
}

// First pass over a symbol: fixes its class, counts its list entries and assigns its offset, while
// no block exists yet. The counts must match what allocvar later writes, since the list tables are
// cut from them.
void processvar(int extra, CMPPDVLAG **freelist, CMPSYM *sym, CMPSTATE *cs) {
    (void)extra;
    CMPPDVAREA *a = cmppdv_area(cs);
    if (!a || !sym) return;
    if (cmpcus_retainall && cmpcus_retainall(cs)) sym->flag1 |= SYM_F1_RET;
    sym->pdvwords[1] = nullptr;  // a lag ring is given out after the offsets
    // A symbol without a class starts as lagged; checksym turns it into 'n' at once if it has no
    // depth.
    if (sym->sclass == ' ' || sym->sclass == 0) sym->sclass = 'l';
    int block = 0, list = 0;
    cmppdv_checksym(sym, &block, &list, cs);
    if (block) sym->pdv = static_cast<int16_t>(block);
    // A matrix that keeps earlier values lies in block 2: each of its
    // current elements is reset at the start of a run, as block 1 is.
    if (list == 2) a->nreset += sym->kind == 'm' ? matcount(sym) : 1;
    else if (list == 3) a->ninit++;
    else if (list == 5) a->nder++;
    int64_t size = cmppdv_symsize(sym, cs);
    const bool lag = lagged(sym);
    if (lag) {
        // Lag records are cut in batches, so with 32 to a block the 33rd lagged symbol of a state
        // asks for the second block. If the pool refuses, palloc has set the status, the symbol
        // gets no record and pdvmain stops after the offset pass.
        if (freelist && !*freelist) {
            auto *blk = static_cast<CMPPDVLAG *>(palloc(cs, a->pool, kLagBatch * sizeof(CMPPDVLAG)));
            if (blk) {
                for (int i = 1; i < kLagBatch; i++) {
                    blk[i].next = *freelist;
                    *freelist = &blk[i];
                }
                // The first record of the block serves this symbol at once.
                blk[0].next = *freelist;
                *freelist = &blk[0];
            }
        }
        if (freelist && *freelist) {
            CMPPDVLAG *r = *freelist;
            *freelist = r->next;
            r->sym = sym;
            r->word = 0;
            // Records are pushed at the front, so the list runs from the last lagged symbol to the
            // first.
            r->next = a->lags;
            a->lags = r;
            a->nlags++;
        }
        // The current value and its earlier ones lie side by side: a numeric variable with maxlag
        // 2 takes 8 * 3 = 24 bytes.
        size *= sym->maxlag + 1;
    }
    if (block == 0) return;
    // The offset counts from the start of one thread's copy. Thread t finds its value at base +
    // offset + t * block size, with the block size as it stands after the slack is added.
    sym->offset = a->size[block];
    a->size[block] += size;
    a->nsyms[block]++;
    // Elements are counted for blocks 1 and 2 alone. A matrix counts its current elements, without
    // the earlier ones, while a lagged scalar in block 2 counts every value it keeps.
    if (block == 1) a->nelem[1] += sym->kind == 'm' ? matcount(sym) : 1;
    else if (block == 2) a->nelem[2] += sym->kind == 'm' ? matcount(sym) : lag ? sym->maxlag + 1 : 1;
}

// Builds the X_STRING record of a character scalar or temporary in each thread's copy and blanks
// its data. With a base the copies are blocksize apart; without one, sym->value must hold nthreads
// slots back to back.
void initchar(GCMP *ctx, CMPSYM *sym, char *base, int64_t blocksize, int64_t nthreads) {
    if (!ctx || !ctx->cs || !sym) return;
    CMPSTATE *cs = ctx->cs;
    if (sym->subtype == 0) sym->subtype = 64;
    const int64_t slot = cmppdv_symsize(sym, cs);
    const int64_t width = ctx->charwidth > 0 ? ctx->charwidth : 1;
    auto *smh = static_cast<QKStrHandle *>(ctx->strh);
    auto blank = [&](char *p, int64_t n) {
        if (n <= 0) return;
        // A handle with a nonzero encoding class fills in its own way, since a blank there need
        // not be the single byte that memset writes.
        if (smh && smh->blankFill && smh->encClass != 0) smh->blankFill(smh, p, static_cast<size_t>(n));
        else std::memset(p, ' ', static_cast<size_t>(n));
    };
    for (int64_t t = 0; t < nthreads; t++) {
        char *place = base ? base + sym->offset + t * blocksize : static_cast<char *>(sym->value) + t * slot;
        if (!place) return;
        auto *x = reinterpret_cast<X_STRING *>(place);
        int64_t size = sym->size > 0 ? sym->size : 0;
        x->maxlen = x->curlen = x->alloclen = size;
        x->cei = ctx->cei;
        x->smh = ctx->strh;
        x->pool = nullptr;
        QKPool *tp = threadpool(cs, t);
        // A varying string starts empty with room for one character, taken from the thread's own
        // pool together with a NUL. The pool is kept in the record beside the data that came from
        // it.
        if (sym->subtype == 128) {
            x->curlen = 0;
            x->pool = tp;
            x->data = static_cast<char *>(tp ? tp->alloc(tp, static_cast<size_t>(width + 1), 0) : nullptr);
            if (!x->data) {
                setstatus(cs, CMP_ST_NOMEM);
                return;
            }
            x->alloclen = width;
            blank(x->data, width);
            x->data[width] = 0;
            if (sym->kind == 't') {
                // A varying temporary has no declared limit, so the largest 32-bit length serves.
                // With 4-byte characters maxchars becomes 2147483647 / 4 = 536870911. The size
                // written here is read again for the next thread, where it affects just the
                // maximum, as the data request uses width.
                x->maxlen = sym->size = 2147483647;
                sym->maxchars = 2147483647 / width;
            }
            continue;
        }
        if (sym->kind == 't') {
            x->data = static_cast<char *>(tp ? tp->alloc(tp, static_cast<size_t>(size + 1), 0) : nullptr);
            if (!x->data) {
                setstatus(cs, CMP_ST_NOMEM);
                return;
            }
            x->pool = tp;  // the temporary owns its data and may grow it
        } else {
            // The data of a fixed string follows its record inside the block and is not a piece of
            // its own from a pool, so the record's pool stays null.
            x->data = place + CMP_XSTR_SIZE;
        }
        blank(x->data, size);
        x->data[size] = 0;
        if (sym->ninit > 0 && sym->info && sym->info->initvals) {
            const auto *iv = static_cast<const char *>(sym->info->initvals);
            // The initial value is cut to what fits in size bytes and laid over the blanks. With
            // size 8 the value "abc" leaves five blanks behind it, and the current length is still
            // 8.
            int64_t n = qkzsu8Fit(iv, sym->info->initlen, size);
            if (n > 0) std::memcpy(x->data, iv, static_cast<size_t>(n));
            x->curlen = size;
        }
        if (lagged(sym) && sym->kind != 't') {
            // Each earlier value is a full record with its own data, k slots after the current
            // one. They start blank with length 0, and their data pointers must be set here
            // because a zero-filled record points nowhere.
            for (int k = 1; k <= sym->maxlag; k++) {
                auto *xk = reinterpret_cast<X_STRING *>(place + k * slot);
                xk->maxlen = xk->alloclen = size;
                xk->curlen = 0;
                xk->cei = ctx->cei;
                xk->smh = ctx->strh;
                xk->pool = nullptr;
                xk->data = reinterpret_cast<char *>(xk) + CMP_XSTR_SIZE;
                blank(xk->data, size);
                xk->data[size] = 0;
            }
        }
    }
}

// Second pass over a symbol: sets its value pointer, starting value and list entries in the copies
// of all threads. The counters nreset, ninit and nder act here as write positions and must have
// been set to zero after the tables were cut.
void allocvar(int extra, void *data, CMPSYM *sym, CMPSTATE *cs, GCMP *ctx, int64_t nthreads, int64_t resetstride,
              int64_t derstride) {
    (void)extra, (void)data;
    CMPPDVAREA *a = cmppdv_area_peek(cs);
    if (!a || !sym || !ctx) return;
    int block = 0, list = 0;
    cmppdv_checksym(sym, &block, &list, cs);
    if (block == 0) {
        // Storage of its own (a C array of an EXTERNC declaration): no PDV
        // slot, but its initial values are set at the start of a thread.
        if (list == 3 && a->initlist && sym->ninit > 0 && sym->info && sym->info->initvals)
            a->initlist[a->ninit++] = sym;
        return;
    }
    char *base = a->base[block];
    const int64_t bsize = a->size[block];
    // By now a->size holds the slack, so it is the true distance between two thread copies. A
    // block that was not allocated gives null.
    auto addr = [&](int64_t t) -> char * { return base ? base + sym->offset + t * bsize : nullptr; };
    if (addr(0)) {
        if (sym->kind == 'm') {
            auto *mats = static_cast<CMPMAT *>(sym->value);
            for (int64_t t = 0; mats && t < nthreads; t++) {
                CMPMAT *m = &mats[t];
                // Threads after the first may still have empty records; they take their shape from
                // the first before their own data pointer is set.
                if (m->n == 0 && t > 0) *m = mats[0];
                char *place = addr(t);
                if (m->n == 0) {
                    m->a = nullptr;
                    continue;
                }
                if (sym->type != 'c') {
                    m->a = reinterpret_cast<double *>(place);
                    m->eltype = 'n';
                    auto *iv = sym->info ? static_cast<const double *>(sym->info->initvals) : nullptr;
                    // Takes the smaller of the two counts so that surplus initial values cannot
                    // run past the matrix. With 4 elements and 2 initial values, elements 0 and 1
                    // get theirs and 2 and 3 start missing.
                    int64_t k = sym->ninit < static_cast<int64_t>(m->n) ? sym->ninit : static_cast<int64_t>(m->n);
                    if (iv && k > 0) std::memcpy(m->a, iv, static_cast<size_t>(k) * 8);
                    // Elements without an initial value start missing, as
                    // scalars do (a retained matrix is not reset by a run).
                    for (uint64_t j = k > 0 ? static_cast<uint64_t>(k) : 0; j < m->n; j++) m->a[j] = missing();
                    continue;
                }
                // Character matrix: n records, then n data areas of Size + 1
                // bytes each, so that every element keeps its own NUL.
                const int64_t n = static_cast<int64_t>(m->n);
                const int64_t size = sym->size > 0 ? sym->size : 0;
                const char *init = sym->info ? static_cast<const char *>(sym->info->initvals) : nullptr;
                const char *initend = init ? init + sym->info->initlen : nullptr;
                for (int64_t j = 0; j < n; j++) {
                    auto *x = reinterpret_cast<X_STRING *>(place + CMP_XSTR_SIZE * j);
                    x->maxlen = size;
                    x->cei = ctx->cei;
                    x->smh = ctx->strh;
                    if (sym->subtype == 128) {
                        // Varying elements get their data on demand from
                        // the thread's pool.
                        x->curlen = x->alloclen = 0;
                        x->data = nullptr;
                        x->pool = threadpool(cs, t);
                        continue;
                    }
                    // Data areas lie size + 1 bytes apart behind all n records: with n = 3 and
                    // size 4, element 2 has its data 10 bytes after the last record.
                    x->data = place + CMP_XSTR_SIZE * n + j * (size + 1);
                    x->curlen = x->alloclen = size;
                    std::memset(x->data, ' ', static_cast<size_t>(size));
                    x->data[size] = 0;
                    // Initial strings are packed one after another with a NUL between them: "ab",
                    // NUL, "c" gives "ab" to element 0 and "c" to element 1. The search for the
                    // NUL is bounded by the end of the packed data, and once that end is reached
                    // the remaining elements stay blank.
                    if (j < sym->ninit && init && init < initend) {
                        size_t tl = strnlen(init, static_cast<size_t>(initend - init));
                        const auto c = static_cast<size_t>(qkzsu8Fit(init, static_cast<int64_t>(tl), size));
                        std::memcpy(x->data, init, c);
                        init += tl + 1;
                    }
                }
                m->a = reinterpret_cast<double *>(place);
                m->eltype = 'c';
            }
        } else if (sym->type != 'c') {
            // The symbol points at the first thread's copy; other threads are reached by adding
            // the block size.
            sym->value = addr(0);
            if (sym->subtype == 0) sym->subtype = 1;
            double v = missing();
            if (sym->ninit > 0 && sym->info && sym->info->initvals) v = *static_cast<const double *>(sym->info->initvals);
            // An estimate takes precedence over an initial value, and an initial value over
            // missing.
            if (sym->info && sym->info->est) v = sym->info->est->value;
            for (int64_t t = 0; t < nthreads; t++) *reinterpret_cast<double *>(addr(t)) = v;
        } else {
            sym->value = addr(0);
            initchar(ctx, sym, base, bsize, nthreads);
        }
    } else if (sym->kind == 'm') {
        auto *mats = static_cast<CMPMAT *>(sym->value);
        // An empty layout place must not leave a matrix pointing into the blocks of an earlier
        // layout.
        for (int64_t t = 0; mats && t < nthreads; t++) mats[t].a = nullptr;
    }
    if (list == 3 && a->initlist) {
        a->initlist[a->ninit++] = sym;
    } else if (list == 2 && a->resetlist && sym->kind == 'm') {
        // Every current element gets an entry of its own, in step with the matcount that
        // processvar added. Earlier values of a lagged matrix get none.
        const int64_t n = matcount(sym);
        for (int64_t t = 0; t < nthreads; t++)
            for (int64_t i = 0; i < n; i++)
                a->resetlist[t * resetstride + a->nreset + i] = reinterpret_cast<double *>(addr(t)) + i;
        a->nreset += n;
    } else if (list == 2 && a->resetlist) {
        // The table has one row per thread, resetstride entries long. With 3 entries to a row,
        // thread 1 uses positions 3 to 5.
        for (int64_t t = 0; t < nthreads; t++) a->resetlist[t * resetstride + a->nreset] = reinterpret_cast<double *>(addr(t));
        a->nreset++;
    } else if (list == 5 && a->derlist) {
        // A derivative matrix takes a single entry, as it was counted, and that entry refers to
        // the literal zero, or is null when the state has no such literal.
        double *zero = cs->lit_0 ? static_cast<double *>(cs->lit_0->value) : nullptr;
        for (int64_t t = 0; t < nthreads; t++)
            a->derlist[t * derstride + a->nder] = sym->kind == 'm' ? zero : reinterpret_cast<double *>(addr(t));
        a->nder++;
    }
}

// Lays out one state, the program's or a subroutine body's, in a pool that all of them share. Two
// passes visit the symbols in the same order with the same exclusions: the first gives offsets and
// counts, then the blocks and tables are cut, and the second fills them. A symbol visited by one
// pass and not the other would shift the list entries away from the recorded segments.
void pdvmain(int extra, void *data, CMPPDVLAG **freelist, CMPSTATE *cs, QKPool *pool, GCMP *ctx) {
    CMPPDVAREA *a = cmppdv_area(cs);
    if (!a || !ctx) {
        setstatus(cs, CMP_ST_NOMEM);
        return;
    }
    a->pool = pool;
    const int64_t nthreads = ctx->nthreads > 0 ? ctx->nthreads : 1;
    a->nthreads = static_cast<int32_t>(nthreads);
    // Temporaries keep no earlier values and enter no list, so they bypass processvar and just
    // take the next offset of their block.
    auto placetemp = [&](CMPSYM *s) {
        // Character temporaries hold X_STRING records: block 7, never 6.
        int b = s->type == 'c' ? 7 : 6;
        s->offset = a->size[b];
        a->size[b] += cmppdv_symsize(s, cs);
        a->nsyms[b]++;
        s->sclass = 'n';
        s->pdv = static_cast<int16_t>(b);
    };
    // 1-4. Offsets.
    eachsym(cs->var_head, [&](CMPSYM *s) { processvar(extra, freelist, s, cs); });
    for (int n = 0; n < CMP_NSTLISTS; n++) {
        CMPPDVSEG &g = a->seg[n];
        // Notes where the derivatives of this statement list begin in blocks 4 and 5 and in the
        // derivative list; the lengths follow from the growth during the walk. They are taken
        // before the slack is added, so they measure symbols alone.
        g.b4start = a->size[4];
        g.b5start = a->size[5];
        g.dstart = a->nder;
        eachseg(cs, n, [&](CMPSYM *s) {
            if (s->kind == 't') {
                // A dropped derivative temporary gets no offset, and the second pass must skip it
                // by the same test or it would claim the place of another.
                if (!(s->flag6 & SYM_F6_DROPPEDDER)) placetemp(s);
            } else if (s->kind != 'a') {
                processvar(extra, freelist, s, cs);
            }
        });
        g.b4len = a->size[4] - g.b4start;
        g.b5len = a->size[5] - g.b5start;
        g.dlen = a->nder - g.dstart;
    }
    eachsym(cs->oth_head, [&](CMPSYM *s) {
        if (s->kind == 'd' || s->kind == 't') {
            placetemp(s);
        } else if (s->kind == 'm') {
            s->offset = a->size[6];
            a->size[6] += cmppdv_symsize(s, cs);
            a->nsyms[6]++;
            s->sclass = 'n';
        } else if (s->kind == 'f' || s->kind == 'i' || s->kind == 'l' || s->kind == 's') {
            // Class 'a' keeps these symbols, and the literals below, out of the blocks.
            s->sclass = 'a';
        }
    });
    eachsym(cs->lit_head, [&](CMPSYM *s) { s->sclass = 'a'; });
    if (status(cs) != 0) return;
    // While cmppdv lays out subroutine bodies it keeps ctx->outer set, so their states get no
    // address tables. ctx->cs stays the calling program's, which also keeps them from the lag ring
    // step.
    const bool mainpgm = ctx->outer == nullptr;
    if (cs == ctx->cs) cmppdv_lagrings(cs, a);
    // 5-6. Slack and allocation.
    for (int b = 1; b <= 7; b++)
        if (a->size[b] > 0) a->size[b] += CMP_PDV_SLACK;
    // Remembers a refused block so that the message is written once, after the loop, however many
    // blocks fail.
    bool nomem = false;
    for (int b = 1; b <= 7; b++) {
        if (a->size[b] > 0) {
            // A block beyond what a size can say is as unobtainable as one
            // the pool refuses.
            int64_t bytes = 0;
            // The product of block size and thread count is checked before use, because a wrapped
            // product would give a block smaller than the threads address.
            const bool fits = !__builtin_mul_overflow(a->size[b], nthreads, &bytes);
            a->base[b] = static_cast<char *>(fits && pool ? pool->alloc(pool, static_cast<size_t>(bytes), QK_ZEROFILL)
                                                          : nullptr);
            if (!a->base[b]) {
                setstatus(cs, CMP_ST_NOMEM);
                nomem = true;
            }
        }
        // The main program gets a table of thread addresses for each of the seven blocks, even an
        // empty one, whose entries are null.
        if (mainpgm) {
            a->thaddr[b] = static_cast<char **>(pool ? pool->alloc(pool, static_cast<size_t>(nthreads) * sizeof(char *),
                                                                   QK_ZEROFILL)
                                                     : nullptr);
            if (!a->thaddr[b]) setstatus(cs, CMP_ST_NOMEM);
            else
                for (int64_t t = 0; t < nthreads; t++) a->thaddr[b][t] = a->base[b] ? a->base[b] + t * a->size[b] : nullptr;
        }
    }
    if (nomem && ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_UPDV_NOMEMGEN);
    // 7. Block 6 missing; list tables.
    const int64_t nreset = a->nreset, nder = a->nder;
    if (status(cs) == 0) {
        // All thread copies of block 6 are filled in one sweep, slack included, as they lie end to
        // end. Numeric temporaries therefore need no starting value later.
        if (a->base[6]) {
            double m = missing();
            auto *w = reinterpret_cast<double *>(a->base[6]);
            for (int64_t i = 0, n = a->size[6] * nthreads / 8; i < n; i++) w[i] = m;
        }
        // One row of pointers per thread: 4 threads with 3 entries take 4 * 3 * 8 = 96 bytes. The
        // list of initial values has no rows, as it names symbols and not addresses.
        if (nreset > 0) a->resetlist = static_cast<double **>(palloc(cs, pool, nthreads * nreset * 8));
        if (a->ninit > 0 && status(cs) == 0) a->initlist = static_cast<CMPSYM **>(palloc(cs, pool, a->ninit * 8));
        if (nder > 0 && status(cs) == 0) a->derlist = static_cast<double **>(palloc(cs, pool, nthreads * nder * 8));
        if (status(cs) == 0) cmppdv_lagplan(cs, a);
        a->nreset = a->ninit = a->nder = 0;
    }
    // 8. No half layout survives.
    if (status(cs) != 0) {
        // The pool is destroyed here just for the state that ctx holds. A subroutine body shares
        // it with the finished layout of its caller, which releases it. Clearing the fields
        // afterwards drops the pool pointer, so the later release by cmppdv does not destroy it
        // twice.
        if (cs == ctx->cs) destroypool(pool);
        clearfields(a);
        return;
    }
    // 9. Storage of every symbol.
    auto tempvalue = [&](CMPSYM *s) {
        int b = s->type == 'c' ? 7 : 6;
        if (!a->base[b]) return;
        s->value = a->base[b] + s->offset;
        if (s->type == 'c') initchar(ctx, s, a->base[b], a->size[b], nthreads);
    };
    eachsym(cs->var_head, [&](CMPSYM *s) { allocvar(extra, data, s, cs, ctx, nthreads, nreset, nder); });
    for (int n = 0; n < CMP_NSTLISTS; n++) {
        eachseg(cs, n, [&](CMPSYM *s) {
            if (s->kind == 't') {
                if (!(s->flag6 & SYM_F6_DROPPEDDER)) tempvalue(s);
            } else if (s->kind != 'a') {
                allocvar(extra, data, s, cs, ctx, nthreads, nreset, nder);
            }
        });
    }
    eachsym(cs->oth_head, [&](CMPSYM *s) {
        if (s->kind == 't' || s->kind == 'd') tempvalue(s);
    });
    // 10. Element tables of arrays.
    if (status(ctx->cs) != 0) return;
    // Runs after the offsets are final and copies the block number and offset of each member into
    // tables. A null member keeps zeros from the zero-filled tables.
    auto arraytables = [&](CMPSYM *s) {
        auto *d = static_cast<CMPARRAY *>(s->value);
        if (s->kind != 'a' || !d || d->n == 0 || !d->symlist) return;
        d->epdvs = static_cast<int32_t *>(palloc(cs, pool, static_cast<int64_t>(d->n) * 4));
        d->eoffsets = static_cast<uint64_t *>(palloc(cs, pool, static_cast<int64_t>(d->n) * 8));
        if (!d->epdvs || !d->eoffsets) return;
        // An array of two variables and one literal ends with SOMELIT set and ALLLIT clear. nolag
        // looks at the class of the members, while anylag also asks for a positive depth.
        bool all = true, some = false, nolag = true, anylag = false;
        for (uint64_t i = 0; i < d->n; i++) {
            CMPSYM *e = d->symlist[i];
            if (!e) continue;
            d->epdvs[i] = e->pdv;
            d->eoffsets[i] = static_cast<uint64_t>(e->offset);
            if (e->kind == 'l') some = true;
            else all = false;
            if (e->sclass == 'l') nolag = false;
            if (lagged(e)) anylag = true;
        }
        // The three bits are cleared before they are set anew, so that an earlier layout leaves no
        // trace; the other flags pass through.
        uint8_t f = CMPARRAY_PFLAGS(d) & static_cast<uint8_t>(~(CMPARR_ALLLIT | CMPARR_SOMELIT | CMPARR_NOLAG));
        if (all) f |= CMPARR_ALLLIT;
        if (some) f |= CMPARR_SOMELIT;
        if (nolag) f |= CMPARR_NOLAG;
        CMPARRAY_PFLAGS(d) = f;
        if (!anylag && s->maxlag < 1) s->sclass = 'n';
    };
    eachsym(cs->arr_head, arraytables);
    for (int n = 0; n < CMP_NSTLISTS; n++) eachseg(cs, n, [&](CMPSYM *s) {
            if (s->kind == 'a') arraytables(s);
        });
}

// Safe to repeat, since the pool pointer is null after the first call. Subroutine areas hold the
// same pool pointer as the program's, so they are cleared but do not destroy it again.
void cmppdv_release(GCMP *ctx) {
    if (!ctx || !ctx->cs) return;
    CMPPDVAREA *a = cmppdv_area_peek(ctx->cs);
    if (!a) return;
    destroypool(a->pool);
    clearfields(a);
    eachsub(ctx, [&](CMPSUBREF &r) {
        if (r.cs && r.cs != ctx->cs) clearfields(cmppdv_area_peek(r.cs));
        return true;
    });
}

// Lays out the program in ctx and the subroutines it refers to. Derivative optimization and array
// checks come first because they can still change symbols; then any earlier layout is released, a
// new pool made and each state laid out. Success leaves the status at 0 and stores the program's
// own lag count in *nlag when nlag is given.
void cmppdv(int extra, void *data, int64_t *nlag, GCMP *ctx) {
    if (!ctx || !ctx->cs || !ctx->cs->status) return;
    CMPSTATE *cs = ctx->cs;
    if (cs->deroptreq) cmpdoptmz(ctx);
    if (status(cs) != 0) return;
    if (cmp_arrcheck) {
        cmp_arrcheck(cs, ctx);
        eachsub(ctx, [&](CMPSUBREF &r) {
            // Skipped subroutines answer true so that the walk goes on; a nonzero status ends it.
            if (!r.referenced || !r.defined || !r.cs || r.cs == cs || status(cs) != 0) return status(cs) == 0;
            // A body's arrays, and the element variables they give up, are
            // the body's symbols: the body is the compile state while they
            // are checked, as while it is generated.
            CMPSTATE *const savedouter = ctx->outer;
            ctx->outer = cs;
            ctx->cs = r.cs;
            cmp_arrcheck(r.cs, ctx);
            ctx->cs = cs;
            ctx->outer = savedouter;
            // A body may have a status word of its own, and its failure must be carried over or
            // the program would be generated as if all were well.
            if (r.cs->status && *r.cs->status != 0 && r.cs->status != cs->status) setstatus(cs, *r.cs->status);
            return status(cs) == 0;
        });
        if (status(cs) != 0) return;
    }
    cmppdv_release(ctx);
    CMPPDVAREA *a = cmppdv_area(cs);
    QKHandle *h = Exported_QKHandle;
    QKPoolParams params{};
    QKPool *pool = a && h && h->createPool ? h->createPool(h, &params, nullptr, U"CMPPDV") : nullptr;
    if (!pool) {
        setstatus(cs, CMP_ST_NOMEM);
        return;
    }
    a->pool = pool;
    CMPPDVLAG *freelist = nullptr;
    pdvmain(extra, data, &freelist, cs, pool, ctx);
    if (status(cs) == 0) {
        // A nonnull outer marks the states laid out in the walk as bodies. A value already there
        // is kept, and the former one is put back afterwards.
        CMPSTATE *savedouter = ctx->outer;
        if (!ctx->outer) ctx->outer = cs;
        eachsub(ctx, [&](CMPSUBREF &r) {
            // A call to a subroutine without a body cannot be generated, so the whole layout
            // fails, with the name in the message.
            if (r.referenced && !r.defined) {
                setstatus(cs, CMP_ST_FAIL);
                if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_FUNC_REFNODEF, r.namelen, r.name);
            } else if (r.referenced && r.cs && r.cs != cs) {
                // Every body starts with its own list of free lag records.
                CMPPDVLAG *fl = nullptr;
                pdvmain(0, nullptr, &fl, r.cs, pool, ctx);
                if (r.cs->status && *r.cs->status != 0 && r.cs->status != cs->status) setstatus(cs, *r.cs->status);
            }
            return status(cs) == 0;
        });
        ctx->outer = savedouter;
    }
    if (status(cs) != 0) {
        // Destroys the shared pool and clears the program's area and those of all subroutines,
        // also the ones whose layout had succeeded.
        cmppdv_release(ctx);
        return;
    }
    a = cmppdv_area_peek(cs);
    a->pool = pool;
    a->nlagresult = a->nlags;
    if (nlag) *nlag = a->nlags;
    // System variables of every thread.
    if (!cs->execs) return;
    const int64_t nthreads = ctx->nthreads > 0 ? ctx->nthreads : 1;
    for (int64_t t = 0; t < nthreads; t++) {
        CMPEXECS *e = &cs->execs[t];
        // Finds a symbol's place in thread t's copy, or null when the symbol is absent, has no
        // block or its block is empty.
        auto where = [&](CMPSYM *s) -> char * {
            if (!s || s->pdv < 1 || s->pdv > 7 || !a->base[s->pdv]) return nullptr;
            return a->base[s->pdv] + s->offset + t * a->size[s->pdv];
        };
        // With set, the variable starts at 0 instead of the value allocvar gave it; _delta_ and
        // the epsilon pair keep theirs.
        auto num = [&](CMPSYM *s, bool set) -> double * {
            auto *p = reinterpret_cast<double *>(where(s));
            if (p && set) *p = 0;
            return p;
        };
        // Without the system flag the symbol is not taken for the system variable, and the pointer
        // in the thread's record is left as it was.
        bool sysn = cs->sym_n && (cs->sym_n->flag6 & SYM_F6_SYSTEM);
        bool sysl = cs->sym_list && (cs->sym_list->flag6 & SYM_F6_SYSTEM);
        if (sysn) e->_n_ = num(cs->sym_n, true);
        if (sysl) e->_list_ = num(cs->sym_list, true);
        e->_error_ = num(cs->sym_error, true);
        e->_delta_ = num(cs->sym_delta, false);
        e->_der_ = num(cs->sym_der, true);
        e->_i_ = num(cs->sym_i, true);
        e->_nthreads_ = num(cs->sym_nthreads, true);
        e->_threadid_ = num(cs->sym_threadid, true);
        e->_nranks_ = num(cs->sym_nranks, true);
        e->_rankid_ = num(cs->sym_rankid, true);
        e->_nrankthreads_ = num(cs->sym_nrankthreads, true);
        e->_rankthreadid_ = num(cs->sym_rankthreadid, true);
        double *em1 = num(cs->sym_epsilon_m1, false);
        double *eps = num(cs->sym_epsilon, false);
        // When the program has no symbol for these, the pointers refer to buffers inside the
        // record itself, so both can be followed without a null test.
        e->_epsilon_m1_ = em1 ? em1 : &e->_epsilon_m1_buf;
        e->_epsilon_ = eps ? eps : &e->_epsilon_buf;
        e->_hostname_ = reinterpret_cast<X_STRING *>(where(cs->sym_hostname));
        cmpexecs_fillat(e);
    }
}

// Answers 1 with all results zero when there is no layout or the block number is outside 1 to 7.
// The stride is the distance between thread copies, slack included.
int cmppdv_blockinfo(GCMP *ctx, int pdvno, char **base, int64_t *stride, int64_t *count) {
    CMPPDVAREA *a = ctx ? cmppdv_area_peek(ctx->cs) : nullptr;
    if (base) *base = nullptr;
    if (stride) *stride = 0;
    if (count) *count = 0;
    if (!a || !a->pool || pdvno < 1 || pdvno > 7) return 1;
    if (base) *base = a->base[pdvno];
    if (stride) *stride = a->size[pdvno];
    // Blocks 1 and 2 answer the larger of the element and symbol counts: a lone matrix of 6
    // elements gives 6, a lone empty one gives 1. The other blocks count symbols.
    if (count) *count = pdvno <= 2 ? (a->nelem[pdvno] > a->nsyms[pdvno] ? a->nelem[pdvno] : a->nsyms[pdvno])
                                   : a->nsyms[pdvno];
    return 0;
}

int64_t *cmppdv_nlag(GCMP *ctx) {
    CMPPDVAREA *a = ctx ? cmppdv_area_peek(ctx->cs) : nullptr;
    // Points into the area, which outlives a layout, so the address holds while the number behind
    // it returns to 0 on release.
    return a ? &a->nlagresult : nullptr;
}

// --- what the run-time start reads of a layout ---

int cmppdv_stateblock(CMPSTATE *cs, int k, char **base, int64_t *stride) {
    // Takes a state rather than a context, so it serves subroutine bodies too; their areas carry
    // the shared pool pointer and pass the same test.
    CMPPDVAREA *a = cmppdv_area_peek(cs);
    if (base) *base = nullptr;
    if (stride) *stride = 0;
    if (!a || !a->pool || k < 1 || k > 7) return 1;
    if (base) *base = a->base[k];
    if (stride) *stride = a->size[k];
    return 0;
}

int64_t cmppdv_pdvn(CMPSTATE *cs) {
    CMPPDVAREA *a = cmppdv_area_peek(cs);
    return a && a->pool ? a->nelem[1] : 0;
}

double **cmppdv_lagptrs(CMPSTATE *cs, int thread, int64_t *count) {
    CMPPDVAREA *a = cmppdv_area_peek(cs);
    if (count) *count = 0;
    if (!a || !a->resetlist || thread < 0 || thread >= a->nthreads) return nullptr;
    if (count) *count = a->nreset;
    // After the second pass nreset has counted up to the full row length again, so it serves as
    // the stride: with 5 entries, thread 2 starts at position 10.
    return a->resetlist + static_cast<int64_t>(thread) * a->nreset;
}

CMPSYM **cmppdv_initlist(CMPSTATE *cs, int64_t *count) {
    CMPPDVAREA *a = cmppdv_area_peek(cs);
    // The count is that of the entries allocvar wrote, which can be fewer than the table has room
    // for, as a class 'a' symbol without initial values is counted but not entered.
    if (count) *count = a && a->initlist ? a->ninit : 0;
    return a ? a->initlist : nullptr;
}

CMPPDVLAG *cmppdv_laglist(CMPSTATE *cs) {
    CMPPDVAREA *a = cmppdv_area_peek(cs);
    return a ? a->lags : nullptr;
}

}  // extern "C"
