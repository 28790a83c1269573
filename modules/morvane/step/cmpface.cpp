// The function interface record of a compiler context (cmpface.h): filled
// at the step's set-up, emptied at its end; each entry forwards to the
// library's routine.
#include "modules/morvane/step/cmpface.h"

#include <cstring>

#include "base/client/qkclient.h"
#include "modules/morvane/cmpstep.h"
#include "runtime/cmppdvaddr.h"

extern "C" void cmprun_prepare(GCMP *ctx, void *pdvdesc, void *blocks, void *);

extern "C" {

CMPQKFACE *cmpface_of(GCMP *ctx) {
    CMPSTEP *st = cmpstep_of(ctx);
    return st ? static_cast<CMPQKFACE *>(st->further[CMPSTEP_FACE]) : nullptr;
}

int cmpface_prepare(GCMP *ctx, void *, void *, int) {
    if (!ctx || !ctx->cs) return 1;
    cmprun_prepare(ctx, nullptr, nullptr, nullptr);
    return ctx->cs->status ? *ctx->cs->status : 0;
}

CMPQKFACE *cmpface_init(GCMP *ctx) {
    CMPQKFACE *f = cmpface_of(ctx);
    if (!f) return nullptr;
    f->ctx = ctx;
    // The stand-in kernel has no output object for the record: its journal
    // writes to the session log.
    f->outobj = nullptr;
    QKHandle *h = Exported_QKHandle;
    QKJournalParams params{};
    f->jnl = h && h->createJournal ? h->createJournal(h, &params, nullptr, U"CMPQkFace") : nullptr;
    if (!f->jnl) return nullptr;
    f->install = cmpinst;
    for (auto &e : f->symaddr) e = cmp_pdvaddr;
    f->findfunc = cmpfnc;
    f->callnum = cmpfncn;
    f->callchar = cmpfncc;
    f->deriv = cmpfncd;
    f->prepare = cmpface_prepare;
    return f;
}

void cmpface_term(GCMP *ctx) {
    CMPQKFACE *f = cmpface_of(ctx);
    if (!f) return;
    if (f->jnl && f->jnl->destroy) f->jnl->destroy(f->jnl);
    f->jnl = nullptr;
    f->outobj = nullptr;
}

}  // extern "C"
