// The per-context record of the run-time objects (cmpobjctx.h).
#include "objects/cmpobjctx.h"

#include <initializer_list>
#include <new>

#include "base/client/qkclient.h"
#include "base/cmpstate.h"

// Creates a zeroed record on first use and keeps it in the context's slot, where the loader caches
// its extension until the end call releases them and frees the record.
CMPOBJCTX *cmpobjctx(GCMP *ctx) {
    if (!ctx) return nullptr;
    auto *r = static_cast<CMPOBJCTX *>(ctx->further[CMPOBJ_GCMP_SLOT]);
    if (!r && (r = new (std::nothrow) CMPOBJCTX{})) ctx->further[CMPOBJ_GCMP_SLOT] = r;
    return r;
}

QKBtreeInterface *cmpobjctx_btree(GCMP *ctx) {
    CMPOBJCTX *r = cmpobjctx(ctx);
    if (!r) return nullptr;
    if (!r->btree) {
        QKHandle *h = Exported_QKHandle;
        // The length 7 counts the characters of the name; a failed load leaves the field null, so
        // the next call tries again.
        if (h && h->loadExtension)
            r->btree = static_cast<QKBtreeInterface *>(h->loadExtension(h, U"qkbtree", 7, ctx->errjnl));
    }
    return r->btree;
}

void cmpobjctx_end(GCMP *ctx) {
    if (!ctx) return;
    auto *r = static_cast<CMPOBJCTX *>(ctx->further[CMPOBJ_GCMP_SLOT]);
    if (!r) return;
    for (QKExtHeader *e : {r->btree ? &r->btree->hdr : nullptr, r->eaa ? &r->eaa->hdr : nullptr,
                           r->eai ? &r->eai->hdr : nullptr})
        if (e && e->release) e->release(e);
    delete r;
    // With the slot cleared, a repeated end call returns early and a later lookup builds a fresh
    // record.
    ctx->further[CMPOBJ_GCMP_SLOT] = nullptr;
}
