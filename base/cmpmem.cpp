// Compiler memory: pool allocation with the uniform out-of-memory status,
// the name area, the export byte buffer and the growable pointer lists.
#include "base/cmpmem.h"

#include <cstring>

#include "base/client/qkclient.h"

namespace {

// Status word of the compiler reached through the context; null-safe.
inline int32_t *statusp(GCMP *ctx) { return (ctx && ctx->cs) ? ctx->cs->status : nullptr; }
// A context without a reachable status word counts as not failed, so list calls with a null ctx
// still run, provided the list already has a pool.
inline bool failed(GCMP *ctx) {
    int32_t *s = statusp(ctx);
    return s && *s != 0;
}
inline void setstatus(GCMP *ctx, int32_t v) {
    if (int32_t *s = statusp(ctx)) *s = v;
}

constexpr int64_t kListMin = 16;

// Binds a never-used list to "ZUR Main".
inline void bindpool(CMPLIST *l, GCMP *ctx) {
    // A pool already set stays: cmplstf and append return the item array to l->pool, so it must
    // not change while the list holds items.
    if (!l->pool && ctx && ctx->cs) l->pool = ctx->cs->mainpool;
}

// The list mark is one bit in the symbol itself, shared by all lists. It must be clear between
// calls, and the entries of a list passed to a marking operation must be CMPSYM records or null.
inline bool marked(const CMPSYM *s) { return (s->flag3 & SYM_F3_LISTMARK) != 0; }
inline void mark(CMPSYM *s) { s->flag3 |= SYM_F3_LISTMARK; }
inline void unmark(CMPSYM *s) { s->flag3 &= (uint8_t)~SYM_F3_LISTMARK; }

void markall(CMPLIST *l) {
    for (int64_t i = 0; i < l->count; i++)
        if (l->items[i]) mark((CMPSYM *)l->items[i]);
}
void unmarkfirst(CMPLIST *l, int64_t n) {
    for (int64_t i = 0; i < n && i < l->count; i++)
        if (l->items[i]) unmark((CMPSYM *)l->items[i]);
}

// Makes room for n entries in an emptied list: the growth shared by
// cmplsta2 and the set operations.  False after a failed allocation (the
// status word is then 1 and the capacity 0).
bool reserve(CMPLIST *l, int64_t n, bool minflag, GCMP *ctx) {
    l->count = 0;
    bindpool(l, ctx);
    // An array that is large enough is reused, so refilling a list of similar size costs no
    // allocation.
    if (l->capacity >= n && l->items) return true;
    // The old entries are not wanted, so the array is freed and a new one taken rather than
    // reallocated, which could copy them.
    cmplstf(l);
    if (minflag && n < kListMin) n = kListMin;
    if (n <= 0) return true;
    CMPSTATE *cs = ctx ? ctx->cs : nullptr;
    void **items = l->pool ? (void **)cmpalloc(cs, l->pool, (size_t)n * sizeof(void *), 0, CMPMU_LIST)
                           : nullptr;
    if (!items) {
        // Replaces the 1016 that cmpalloc may just have written, as append does.
        setstatus(ctx, CMP_ST_FAIL);
        l->capacity = 0;
        return false;
    }
    l->items = items;
    l->capacity = n;
    return true;
}

// Appends without looking at the status word; false when growth failed.
bool append(CMPLIST *l, void *p, GCMP *ctx) {
    bindpool(l, ctx);
    if (l->count >= l->capacity || !l->items) {
        if (!l->pool) {
            setstatus(ctx, CMP_ST_FAIL);
            return false;
        }
        CMPSTATE *cs = ctx ? ctx->cs : nullptr;
        // Capacity runs 16, 32, 64 and so on: the 17th append to a fresh list reallocates from 16
        // to 32 entries.
        int64_t ncap = l->capacity > 0 && l->items ? l->capacity * 2 : kListMin;
        void **items;
        if (l->items)
            items = (void **)cmprealloc(cs, l->pool, l->items, (size_t)l->capacity * sizeof(void *),
                                        (size_t)ncap * sizeof(void *), 0, CMPMU_LIST);
        else
            items = (void **)cmpalloc(cs, l->pool, (size_t)ncap * sizeof(void *), 0, CMPMU_LIST);
        if (!items) {
            // The memory routine may have written 1016; lists report 1.
            setstatus(ctx, CMP_ST_FAIL);
            // The list's fields are assigned only after success, so here it still holds its former
            // array, count and capacity.
            return false;
        }
        l->items = items;
        l->capacity = ncap;
    }
    l->items[l->count++] = p;
    return true;
}

// Walks every chain whose head the caller names and calls f on each symbol.
template <class F>
void walkvars(CMPSTATE *cs, F f) {
    // The link is read after f returns, so f must leave s and its chain link intact.
    for (CMPSYM *s = cs->var_head; s; s = s->chain) f(s);
}

}  // namespace

extern "C" {

// A null pool takes the same path as an exhausted one: null is returned and the status word, if
// there is one, is set.
void *cmpalloc(CMPSTATE *cs, QKPool *pool, size_t size, uint32_t flags, int counter) {
    (void)counter;
    void *p = pool ? pool->alloc(pool, size, flags) : nullptr;
    if (!p && cs && cs->status) *cs->status = CMP_ST_NOMEM;
    return p;
}

void *cmprealloc(CMPSTATE *cs, QKPool *pool, void *block, size_t oldsize, size_t newsize,
                 uint32_t flags, int counter) {
    (void)oldsize;
    (void)counter;
    void *p = pool ? pool->realloc(pool, block, newsize, flags) : nullptr;
    if (!p && cs && cs->status) *cs->status = CMP_ST_NOMEM;
    return p;
}

void cmprelease(QKPool *pool, void *block, size_t size, int counter) {
    (void)size;
    (void)counter;
    if (pool && block) pool->free(pool, block);
}

void *cmpsymm(GCMP *ctx, size_t size, uint32_t flags) {
    if (!ctx || !ctx->cs) return nullptr;
    return cmpalloc(ctx->cs, ctx->cs->mainpool, size, flags, CMPMU_SYM);
}

// Carves n bytes off the current name block. Nothing is written to them and no terminator is
// added, so n must include room for one where it is wanted. Names are not released singly.
char *cmpanam(int64_t n, CMPSTATE *cs) {
    if (!cs || n < 0) return nullptr;
    if (n > cs->nameleft || !cs->namenext) {
        // A state of many symbols takes 32 KiB more a block: a statement of
        // 100,000 terms names as many temporaries, and blocks of a few
        // hundred bytes gave each a header and its size class's rounding.
        constexpr int64_t kManySymbols = 1024, kManyNamesBlock = 32 * 1024;
        // For n = 10 the block is 3 * 10 + 256 = 286 bytes, leaving 276 after this name; from 1024
        // symbols on it is 33054. The unused tail of the previous block is given up.
        const int64_t blk = 3 * n + 256 + (cs->nsyms >= kManySymbols ? kManyNamesBlock : 0);
        char *b = (char *)cmpalloc(cs, cs->mainpool, (size_t)blk, 0, CMPMU_NAME);
        if (!b) {
            cs->namenext = nullptr;
            cs->nameleft = 0;
            return nullptr;
        }
        cs->namenext = b;
        cs->nameleft = blk;
    }
    char *p = cs->namenext;
    cs->namenext += n;
    cs->nameleft -= n;
    return p;
}

// Returns 0 when buf holds at least needed bytes, 1 on failure. The pool is the argument, else the
// one in the owner's first word, else the main pool. A buffer must get the same pool each time,
// since its data is reallocated there.
int cmp_growBuffer(GCMP *ctx, void *owner, QKPool *pool, CMPGROWBUF *buf, int64_t needed) {
    if (!buf) return 1;
    CMPSTATE *cs = ctx ? ctx->cs : nullptr;
    if (!pool && owner) pool = *(QKPool **)owner;  // an owner record starts with its pool
    if (!pool && cs) pool = cs->mainpool;
    if (buf->capacity > 0 && buf->capacity >= needed) return 0;
    int64_t ncap;
    char *data;
    if (buf->capacity <= 0) {
        ncap = needed > 128 ? needed : 128;
        data = pool ? (char *)cmpalloc(cs, pool, (size_t)ncap, 0, CMPMU_EXPORT) : nullptr;
    } else {
        int64_t more = needed - buf->capacity;
        // Growth is rounded up to whole steps of 128: from 128 with 300 needed, more is 172, which
        // makes two steps and a capacity of 384.
        ncap = buf->capacity + 128 * ((more + 127) / 128);
        data = pool ? (char *)cmprealloc(cs, pool, buf->data, (size_t)buf->capacity, (size_t)ncap, 0,
                                         CMPMU_EXPORT)
                    : nullptr;
    }
    // The capacity field is an int32_t, so a larger size is refused even when the pool could
    // supply it.
    if (!data || ncap > INT32_MAX) {
        buf->capacity = 0;
        if (ctx && ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, 0x80FFC9E7u);
        return 1;
    }
    buf->data = data;
    buf->capacity = (int32_t)ncap;
    return 0;
}

int64_t *cmpmuse(GCMP *ctx) { return (ctx && ctx->cs) ? ctx->cs->memuse : nullptr; }

void cmplst(CMPLIST *l, void *p, GCMP *ctx) {
    if (!l || failed(ctx)) return;
    append(l, p, ctx);
}

// Membership is by pointer value and found by a scan, so this works for entries that are not
// symbols, at a cost that grows with the list.
void cmplstx(CMPLIST *l, void *p, GCMP *ctx) {
    if (!l || failed(ctx)) return;
    for (int64_t i = 0; i < l->count; i++)
        if (l->items[i] == p) return;
    append(l, p, ctx);
}

void cmplstn(CMPLIST *l, int64_t n, CMPSYM **syms, GCMP *ctx) {
    if (!l || failed(ctx) || n <= 0 || !syms) return;
    // Marking the present members turns each membership test below into a single bit test instead
    // of a scan of the list.
    markall(l);
    for (int64_t i = 0; i < n; i++) {
        CMPSYM *s = syms[i];
        if (s && !marked(s) && !append(l, s, ctx)) break;
    }
    unmarkfirst(l, l->count);
}

void cmplsta2(CMPLIST *l, int64_t n, int minflag, GCMP *ctx) {
    if (!l) return;
    reserve(l, n, minflag != 0, ctx);
}

void cmplsta(CMPLIST *l, int64_t n, GCMP *ctx) { cmplsta2(l, n, 1, ctx); }

// Frees the item array only, not what the entries point to. The pool binding stays, so the list
// can be filled again at once.
void cmplstf(CMPLIST *l) {
    if (!l) return;
    if (l->items && l->pool) l->pool->free(l->pool, l->items);
    l->items = nullptr;
    l->count = 0;
    l->capacity = 0;
}

void cmplstc(CMPLIST *l, CMPLIST *out, GCMP *ctx) {
    if (!l || !out || l == out) return;
    // Reserving comes before the status test, so out is emptied even when the compile has already
    // failed.
    if (!reserve(out, l->count, true, ctx)) return;
    if (failed(ctx)) return;
    if (l->count > 0) std::memcpy(out->items, l->items, (size_t)l->count * sizeof(void *));
    out->count = l->count;
}

// Writes to out the entries of l that are not in syms, in their order; null entries are kept. out
// may be l itself. Each exit after the marking must call clear, or stale marks would mislead the
// next list operation.
void cmplstd(CMPLIST *l, int64_t n, CMPSYM **syms, CMPLIST *out, GCMP *ctx) {
    if (!l || !out) return;
    // Marks left on members are removed first; otherwise a symbol not in syms could be taken for
    // one to drop.
    for (int64_t i = 0; i < l->count; i++)
        if (l->items[i]) unmark((CMPSYM *)l->items[i]);
    for (int64_t i = 0; i < n; i++)
        if (syms && syms[i]) mark(syms[i]);
    int64_t nmarked = 0;
    for (int64_t i = 0; i < l->count; i++)
        if (l->items[i] && marked((CMPSYM *)l->items[i])) nmarked++;
    auto clear = [&] {
        for (int64_t i = 0; i < n; i++)
            if (syms && syms[i]) unmark(syms[i]);
    };
    if (nmarked == 0) {
        clear();
        if (out != l) cmplstc(l, out, ctx);
        return;
    }
    int64_t keep = l->count - nmarked;
    if (out == l) {
        // The result is built in a temporary list so that a failed allocation leaves l unchanged.
        CMPLIST tmp{};
        tmp.pool = l->pool;
        if (!reserve(&tmp, keep, true, ctx) || failed(ctx)) {
            cmplstf(&tmp);
            clear();
            return;
        }
        for (int64_t i = 0; i < l->count; i++)
            if (!l->items[i] || !marked((CMPSYM *)l->items[i])) tmp.items[tmp.count++] = l->items[i];
        // The old array can go only now, after the copy has read it. The new one then passes to l,
        // so tmp must not be freed.
        cmplstf(l);
        l->items = tmp.items;
        l->capacity = tmp.capacity;
        l->count = tmp.count;
    } else {
        cmplstf(out);
        if (!reserve(out, keep, true, ctx) || failed(ctx)) {
            clear();
            return;
        }
        for (int64_t i = 0; i < l->count; i++)
            if (!l->items[i] || !marked((CMPSYM *)l->items[i])) out->items[out->count++] = l->items[i];
    }
    clear();
}

// A selector of 0 or more asks for that exact value, -1 accepts anything, and a lower one accepts
// 1 up to its negation: -3 takes 1, 2 and 3 but neither 0 nor 4.
static bool selects(int sel, int value) {
    if (sel >= 0) return value == sel;
    if (sel == -1) return true;
    return value != 0 && value <= -sel;
}

void cmplstb(CMPLIST *l, int status, int status2, GCMP *ctx) {
    if (!l || !ctx || !ctx->cs || failed(ctx)) return;
    int64_t n = 0;
    // The first walk only counts, so the array is sized once; the second must apply the same two
    // tests to fill it.
    walkvars(ctx->cs, [&](CMPSYM *s) { n += selects(status, s->status) && selects(status2, s->status2); });
    if (n == 0) {
        l->count = 0;
        return;
    }
    if (!reserve(l, n, true, ctx)) return;
    walkvars(ctx->cs, [&](CMPSYM *s) {
        if (selects(status, s->status) && selects(status2, s->status2) && l->count < l->capacity)
            l->items[l->count++] = s;
    });
}

// Adds the variables whose names begin with prefix, ignoring the case of ASCII letters; other
// bytes must match exactly. A plen of 0 matches every variable. Earlier members stay and are not
// added twice.
void cmplstp2(CMPLIST *l, const char *prefix, int64_t plen, GCMP *ctx) {
    if (!l || !ctx || !ctx->cs || failed(ctx) || plen < 0 || (plen > 0 && !prefix)) return;
    markall(l);
    walkvars(ctx->cs, [&](CMPSYM *s) {
        if (marked(s) || s->namelen < plen) return;
        for (int64_t i = 0; i < plen; i++) {
            unsigned char a = (unsigned char)s->name[i], b = (unsigned char)prefix[i];
            if (a >= 'a' && a <= 'z') a -= 32;
            if (b >= 'a' && b <= 'z') b -= 32;
            if (a != b) return;
        }
        // append does not look at the status word, so it is tested here; after a failure the walk
        // goes on but adds nothing.
        if (!failed(ctx) && append(l, s, ctx)) mark(s);
    });
    // New members were marked to keep them single; clear every mark.
    for (int64_t i = 0; i < l->count; i++)
        if (l->items[i]) unmark((CMPSYM *)l->items[i]);
}

void cmplstp(CMPLIST *l, const char *prefix, GCMP *ctx) {
    cmplstp2(l, prefix, prefix ? (int64_t)std::strlen(prefix) : 0, ctx);
}

void cmplste(CMPLIST *l, int bit, GCMP *ctx) {
    if (!l || !ctx || !ctx->cs || failed(ctx) || bit < 0 || bit >= 64) return;
    CMPSTATE *cs = ctx->cs;
    markall(l);
    auto take = [&](CMPSYM *s) {
        // Bits count from the high end of each byte: bit 10 is flag[1] & 0x20, which is
        // SYM_F2_LAG. The range check above keeps the index within the eight flag bytes.
        if (marked(s) || !(s->flag[bit / 8] & (0x80 >> (bit % 8)))) return;
        if (!failed(ctx) && append(l, s, ctx)) mark(s);
    };
    for (CMPSYM *s = cs->var_head; s; s = s->chain) take(s);
    if (cs->derchains)
        for (CMPSYM *s = cs->derchains[0]; s; s = s->chain) take(s);
    for (int64_t i = 0; i < l->count; i++)
        if (l->items[i]) unmark((CMPSYM *)l->items[i]);
}

void cmplstl(CMPLIST *l, int *maxlag, int *flag, GCMP *ctx) {
    // Both results are cleared before any early return, so the caller reads zeros even when
    // nothing is examined. Either pointer may be null.
    if (maxlag) *maxlag = 0;
    if (flag) *flag = 0;
    if (!ctx || !ctx->cs || failed(ctx)) return;
    auto look = [&](CMPSYM *s) {
        if (!s || !s->lag || !s->lag->info) return;
        if (maxlag && s->lag->info->laglen > *maxlag) *maxlag = s->lag->info->laglen;
        if (flag && s->lag->info->exec) *flag = 1;
    };
    if (l) {
        for (int64_t i = 0; i < l->count; i++) look((CMPSYM *)l->items[i]);
    } else {
        // A null list means all variables of the compile state, not an empty selection.
        walkvars(ctx->cs, look);
    }
}

// The caller's array needs room for l->count pointers; null entries give null, so positions match
// the list.
void cmplstg(CMPLIST *l, void **array, GCMP *ctx) {
    if (!l || !array || failed(ctx)) return;
    for (int64_t i = 0; i < l->count; i++) array[i] = l->items[i] ? ((CMPSYM *)l->items[i])->value : nullptr;
}

void cmplsts(CMPLIST *l, char *block, GCMP *ctx) {
    if (!l || failed(ctx)) return;
    for (int64_t i = 0; i < l->count; i++) {
        CMPSYM *s = (CMPSYM *)l->items[i];
        if (!s) continue;
        // The slot follows the list position, also past null entries: the entry at index 2 gets
        // block + 16. The symbols keep pointers into block, so it must outlive their use and hold
        // 8 bytes per entry.
        s->value = block + 8 * i;
        s->sclass = 'a';
    }
}

// These accessors return the ends of the state's own chains, not copies; null means an empty chain
// or no compile state.
CMPSYM *cmplstv(GCMP *ctx) { return (ctx && ctx->cs) ? ctx->cs->var_head : nullptr; }
CMPSYM *cmplstt(GCMP *ctx) { return (ctx && ctx->cs) ? ctx->cs->var_tail : nullptr; }
CMPSYM *cmparyp(GCMP *ctx) { return (ctx && ctx->cs) ? ctx->cs->arr_head : nullptr; }
CMPSYM *cmparyt(GCMP *ctx) { return (ctx && ctx->cs) ? ctx->cs->arr_tail : nullptr; }
CMPSYM *cmpobjp(GCMP *ctx) { return (ctx && ctx->cs) ? ctx->cs->obj_head : nullptr; }
CMPSYM *cmpobjt(GCMP *ctx) { return (ctx && ctx->cs) ? ctx->cs->obj_tail : nullptr; }

}  // extern "C"
