// The shared compiler context (slots 222-226): a compiler context that
// outlives procedure steps, for callers that compile functions once and run
// them from many steps.
//
// One context is kept per task identity, under a lock, so that two tasks
// never share one context; the slot that the library extension keeps
// (getMacrosGCmp) holds the context of the task that asked last, in the
// layout its contract gives it (context, status word, second word, 32
// bytes of identity).  A context is validated against the library's
// current global function-library container: the count that the comparison
// takes is given back at once, and the count a context holds is given back
// when it is released or rebuilt, with its reference cleared.
//
// The functions a caller asks for are marked wanted on the container's
// library entries (cmplibentry.h); a rebuild carries the marks to the new
// container and marks those functions of the new context as used again.
#include <cstring>
#include <mutex>

#include "base/client/qkclient.h"
#include "front/quelix.h"
#include "modules/common/mcn.h"
#include "modules/morvane/library/cmplibentry.h"
#include "modules/morvane/session/cmpmacro.h"
#include "modules/morvane/cmpstep.h"
#include "modules/morvane/mcnhost.h"
#include "modules/morvane/step/mcnstep.h"
#include "front/cmpfnc.h"
#include "runtime/cmpfunc.h"
#include "runtime/cmpzund.h"
#include "store/cmplib.h"

extern "C" {
GCMP *cmpctx_newpool(CMPSTEPREQ *req, QKHostPool *pool);
void cmpctx_term(GCMP *ctx);
void cmprun_prepare(GCMP *ctx, void *pdvdesc, void *blocks, void *fourth);
}

namespace {

constexpr QKChar kQuelix[] = U"quelix";
constexpr int kEntries = 16;

// One shared context: the slot's layout, then what the module keeps.
struct Entry {
    CMPMACROSLOT slot;
    CMPGLIB *container;  // the container the context holds one count of
    bool used;
    bool noidentity;     // kept for callers whose task has no identity
};

struct Shared {
    std::recursive_mutex mu;  // the tear-down of a context unhooks it under the same lock
    Entry entries[kEntries];
    QKHostPool gpool{};  // the extension's global pool, as a host pool
    QKPool *kpool = nullptr;
};
Shared gShared;

QUELIXIFACE *loadQuelix() {
    QKHandle *h = Exported_QKHandle;
    return h && h->loadExtension ? static_cast<QUELIXIFACE *>(h->loadExtension(h, kQuelix, 6, nullptr)) : nullptr;
}
void release(QUELIXIFACE *iface) {
    if (iface && iface->hdr.release) iface->hdr.release(iface);
}

// The current task's identity as 32 characters; false when there is none
// (all callers then share one context).
bool taskIdentity(char out[32]) {
    QKHostTask *t = mcn_task();
    if (!t || !mcn_hostvec) return false;
    return hostSvc206_22(static_cast<void *>(&t->words[0]), out, static_cast<int64_t>(32)) == 0;
}

Entry *findEntry(const char id[32], bool haveId) {
    Entry *free = nullptr;
    for (Entry &e : gShared.entries) {
        if (e.used && (haveId ? std::memcmp(e.slot.identity, id, 32) == 0 : e.noidentity)) return &e;
        if (!e.used && !free) free = &e;
    }
    if (!free) return nullptr;
    *free = Entry{};
    free->used = true;
    if (haveId) std::memcpy(free->slot.identity, id, 32);
    else free->noidentity = true;
    return free;
}

void giveBack(QUELIXIFACE *iface, Entry *e) {
    if (e->container && iface && iface->returnGlobalContainer) iface->returnGlobalContainer(iface, e->container);
    e->container = nullptr;
    if (e->slot.ctx) e->slot.ctx->pgm.further[CMPLIB_PGM_CONTAINER] = nullptr;
}

void endContext(QUELIXIFACE *iface, Entry *e) {
    giveBack(iface, e);
    if (e->slot.ctx) cmpctx_term(e->slot.ctx);
    e->slot.ctx = nullptr;
}

// The extension's global pool as the host pool a step set-up allocates from.
QKHostPool *globalHostPool(QUELIXIFACE *iface) {
    QKPool *kp = iface && iface->getGlobalPool ? iface->getGlobalPool(iface) : nullptr;
    if (!kp) return nullptr;
    gShared.kpool = kp;
    gShared.gpool.kernel_private = kp;
    gShared.gpool.alloc = [](QKHostPool *self, size_t size, uint32_t) -> void * {
        QKPool *p = static_cast<QKPool *>(self->kernel_private);
        return p->alloc(p, size, QK_ZEROFILL);
    };
    gShared.gpool.free = [](QKHostPool *self, void *block) {
        QKPool *p = static_cast<QKPool *>(self->kernel_private);
        p->free(p, block);
    };
    return &gShared.gpool;
}

// A function wanted before a rebuild is used by the new context too.
void markUsed(void *ctx, const char *name, int64_t len) {
    auto *f = static_cast<CMPFUNC *>(cmpfuns(name, len, static_cast<GCMP *>(ctx)));
    if (f) f->flags1 |= CMPFN_F1_REFERENCED;
}

bool rebuild(QUELIXIFACE *iface, Entry *e) {
    // The old container keeps its count until its marks are carried over.
    CMPGLIB *old = e->container;
    e->container = nullptr;
    endContext(iface, e);
    struct GiveBack {
        QUELIXIFACE *iface;
        CMPGLIB *glib;
        ~GiveBack() {
            if (glib && iface && iface->returnGlobalContainer) iface->returnGlobalContainer(iface, glib);
        }
    } oldhold{iface, old};
    CMPSTEPREQ req{};
    req.status = &e->slot.status;
    req.status2 = &e->slot.status2;
    req.count = 1;
    QKHostPool *pool = globalHostPool(iface);
    GCMP *ctx = pool ? cmpctx_newpool(&req, pool) : nullptr;
    if (!ctx || e->slot.status != 0) {
        if (ctx) cmpctx_term(ctx);
        e->slot.status = 1;
        return false;
    }
    e->slot.ctx = ctx;
    e->container = iface->getGlobalContainer ? iface->getGlobalContainer(iface) : nullptr;
    // The context's package lookups search the container's entries too.
    ctx->pgm.further[CMPLIB_PGM_CONTAINER] = e->container;
    cmplib_carrymarks(old, e->container, markUsed, ctx);
    return true;
}

Entry *entryOf(const GCMP *ctx) {
    for (Entry &e : gShared.entries)
        if (e.used && ctx && e.slot.ctx == ctx) return &e;
    return nullptr;
}

}  // namespace

extern "C" {

CMPMACROSLOT *cmpmacro_gcmp(void) {
    QUELIXIFACE *iface = loadQuelix();
    if (!iface) return nullptr;
    void **slot = iface->getMacrosGCmp ? iface->getMacrosGCmp(iface) : nullptr;
    if (!slot) {
        release(iface);
        return nullptr;
    }
    char id[32];
    const bool haveId = taskIdentity(id);
    std::lock_guard<std::recursive_mutex> lock(gShared.mu);
    Entry *e = findEntry(id, haveId);
    if (!e) {
        release(iface);
        return nullptr;
    }
    bool usable = false;
    if (e->slot.ctx) {
        // The comparison's own count goes back at once.
        CMPGLIB *now = iface->getGlobalContainer ? iface->getGlobalContainer(iface) : nullptr;
        usable = now == e->container;
        if (now && iface->returnGlobalContainer) iface->returnGlobalContainer(iface, now);
    }
    if (!usable && !rebuild(iface, e)) {
        release(iface);
        return nullptr;
    }
    std::memcpy(slot, &e->slot, sizeof(CMPMACROSLOT));
    release(iface);
    return &e->slot;
}

void cmpmacro_release(GCMP **pctx) {
    if (!pctx || !*pctx) return;
    QUELIXIFACE *iface = loadQuelix();
    std::lock_guard<std::recursive_mutex> lock(gShared.mu);
    for (Entry &e : gShared.entries)
        if (e.used && e.slot.ctx == *pctx) giveBack(iface, &e);
    release(iface);
}

void *cmpmacro_findfunc(CMPMACROSLOT *slot, const char *name, int64_t len) {
    if (!slot || !slot->ctx || !name) return nullptr;
    std::lock_guard<std::recursive_mutex> lock(gShared.mu);
    Entry *e = entryOf(slot->ctx);
    // A compiled program without this function predates it: the context is
    // built again (the wanted functions keep their marks) before it is
    // compiled with the function.
    if (e && slot->ctx->program) {
        auto *f = static_cast<CMPFUNC *>(cmpfuns(name, len, slot->ctx));
        if (f && !(f->flags1 & CMPFN_F1_REFERENCED)) {
            QUELIXIFACE *iface = loadQuelix();
            const bool ok = iface && rebuild(iface, e);
            release(iface);
            if (!ok) return nullptr;
        }
    }
    GCMP *ctx = e ? e->slot.ctx : slot->ctx;
    CMPFNCH *h = cmpfnc(ctx, name, len);
    if (h && e) {
        if (CMPGLIBFN *g = cmplib_entryin(e->container, h->func, 1)) g->flags1 |= CMPGLIBFN_WANTED;
    }
    return h;
}

CMPGLIB *cmpmacro_container(GCMP *ctx) {
    std::lock_guard<std::recursive_mutex> lock(gShared.mu);
    Entry *e = entryOf(ctx);
    return e ? e->container : nullptr;
}

void cmpctx_unhook(GCMP *ctx) {
    if (!ctx || !ctx->selfref) return;
    std::lock_guard<std::recursive_mutex> lock(gShared.mu);
    if (Entry *e = entryOf(ctx)) giveBack(static_cast<QUELIXIFACE *>(ctx->selfref), e);
}

int cmpmacro_prepare(CMPMACROSLOT *slot, void *pdvdesc, void *blocks, void *fourth) {
    if (!slot || !slot->ctx || !slot->ctx->cs) return 1;
    GCMP *ctx = slot->ctx;
    if (ctx->program) return 0;
    cmprun_prepare(ctx, pdvdesc, blocks, fourth);
    return ctx->cs->status ? *ctx->cs->status : 1;
}

void cmpmacro_term(void) {
    QUELIXIFACE *iface = loadQuelix();
    if (!iface) return;
    char id[32];
    const bool haveId = taskIdentity(id);
    {
        std::lock_guard<std::recursive_mutex> lock(gShared.mu);
        for (Entry &e : gShared.entries) {
            if (!e.used) continue;
            if (haveId ? std::memcmp(e.slot.identity, id, 32) != 0 : !e.noidentity) continue;
            endContext(iface, &e);
            e.used = false;
        }
        if (void **slot = iface->getMacrosGCmp ? iface->getMacrosGCmp(iface) : nullptr)
            std::memset(slot, 0, sizeof(CMPMACROSLOT));
    }
    release(iface);
}

}  // extern "C"
