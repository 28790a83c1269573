// The per-thread matrix work records: the table a compiler holds, the
// requests that checks raise, deferral to run time and the growth of the
// areas before a call computes.
//
// The table lives in the compiler's "ZUR Main" pool (one record per worker
// thread) and is made by the first check that needs it.  Requests only
// grow, areas only grow; at run time a thread touches only its own record.
#include <cstring>

#include "base/client/qkclient.h"
#include "base/cmpmem.h"
#include "matrix/zmatfw.h"

namespace zmat {

namespace {

ZMATTABLE *tableOf(GCMP *ctx) { return ctx ? static_cast<ZMATTABLE *>(ctx->further[ZMAT_GCMP_SLOT]) : nullptr; }

size_t tableSize(int n) { return offsetof(ZMATTABLE, rec) + sizeof(ZMATWORK) * static_cast<size_t>(n); }

// The table with a record for every worker thread, made or grown at
// compile time; null after message 306.
ZMATTABLE *ensureTable(const Call &c) {
    GCMP *ctx = c.ctx;
    if (!ctx || !ctx->cs) return nullptr;
    const int want = ctx->nthreads > 0 ? ctx->nthreads : 1;
    ZMATTABLE *tab = tableOf(ctx);
    if (tab && tab->count >= want) return tab;
    // Growing keeps the existing records (their areas and flags) and
    // zero-fills the new ones.
    const size_t old = tab ? tableSize(tab->count) : 0;
    auto *grown = static_cast<ZMATTABLE *>(tab ? cmprealloc(nullptr, ctx->cs->mainpool, tab, old, tableSize(want),
                                                            QK_ZEROFILL, CMPMU_OTHER)
                                               : cmpalloc(nullptr, ctx->cs->mainpool, tableSize(want), QK_ZEROFILL,
                                                          CMPMU_OTHER));
    if (!grown) {
        message(ctx, c.t, M_NOMEM);
        return nullptr;
    }
    if (tab && grown->rec[0].recheck)
        for (int i = tab->count; i < want; ++i) grown->rec[i].recheck = 1;
    grown->count = want;
    ctx->further[ZMAT_GCMP_SLOT] = grown;
    return grown;
}

}  // namespace

ZMATWORK *threadWork(const Call &c) {
    ZMATTABLE *tab = tableOf(c.ctx);
    if (!tab || !c.t || c.t->threadn < 0 || c.t->threadn >= tab->count) return nullptr;
    return &tab->rec[c.t->threadn];
}

bool request(const Call &c, int k, uint64_t n) {
    if (c.t) {
        ZMATWORK *w = threadWork(c);
        if (!w) return false;
        if (w->area[k].requested < n) w->area[k].requested = n;
        return true;
    }
    ZMATTABLE *tab = ensureTable(c);
    if (!tab) return false;
    for (int i = 0; i < tab->count; ++i)
        if (tab->rec[i].area[k].requested < n) tab->rec[i].area[k].requested = n;
    return true;
}

int defer(const Call &c) {
    if (c.t) {
        message(c.ctx, c.t, M_UNSET, c.name, c.line());
        return 1;
    }
    ZMATTABLE *tab = ensureTable(c);
    if (!tab) return 1;
    for (int i = 0; i < tab->count; ++i) tab->rec[i].recheck = 1;
    return 0;
}

bool allocWorkspaces(const Call &c, ZMATWORK *w) {
    QKPool *pool = c.ctx && c.ctx->cs ? c.ctx->cs->mainpool : nullptr;
    for (ZMATAREA &a : w->area) {
        if (a.requested == 0 || a.requested <= a.allocated) continue;
        // Sizes beyond what a size_t can count fail like an exhausted pool.
        if (a.requested > SIZE_MAX / sizeof(double)) {
            message(c.ctx, c.t, M_NOMEM);
            return false;
        }
        const size_t bytes = a.requested * sizeof(double);
        void *p = a.p ? cmprealloc(nullptr, pool, a.p, a.allocated * sizeof(double), bytes, QK_ZEROFILL, CMPMU_OTHER)
                      : cmpalloc(nullptr, pool, bytes, QK_ZEROFILL, CMPMU_OTHER);
        if (!p) {
            message(c.ctx, c.t, M_NOMEM);
            return false;
        }
        a.p = static_cast<double *>(p);
        a.allocated = a.requested;
        a.requested = 0;
    }
    w->once = 1;
    return true;
}

ZMATWORK *begin(const Call &c, int (*check)(const Call &)) {
    ZMATWORK *w = threadWork(c);
    if (!w) return nullptr;
    if (w->recheck && check(c) != 0) return nullptr;
    if (!allocWorkspaces(c, w)) return nullptr;
    return w;
}

Call callOf(const QKCMP_INST *inst, const char *name, bool runTime) {
    Call c{};
    c.name = name;
    c.op = inst ? inst->op : nullptr;
    c.ctx = cmpinst_context(inst);
    c.t = runTime && inst ? inst->thread : nullptr;
    c.voffset = inst ? inst->nlag : 0;
    // Every run of a call begins with its thread's record, also a call
    // whose check requests no area: the compile-time check makes the table.
    if (!runTime) ensureTable(c);
    return c;
}

}  // namespace zmat
