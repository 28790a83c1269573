// The function interface record of a compiler context (cmpface.h): filled
// at the step's set-up, emptied at its end; each entry forwards to the
// library's routine.
#include "modules/morvane/step/cmpface.h"

#include <cstring>

#include "base/client/qkclient.h"
#include "modules/morvane/cmpstep.h"
#include "front/grammar/qkquelixg.h"
#include "modules/common/mcn.h"
#include "runtime/cmppdvaddr.h"

// Hands other code a table of entry points held in the step's further[CMPSTEP_FACE] word, which
// must be set before cmpface_init fills it or cmpface_term clears it. Entries that need more than
// a plain forward go through cmpface_callnum and cmpface_prepare. The grammar helpers leave that
// record alone and share the module pool, so cmpgram_free takes only what cmpgram_new allocated.
extern "C" void cmprun_prepare(GCMP *ctx, void *pdvdesc, void *blocks, void *);

namespace {
constexpr uint32_t kModuleFlags = 0x2004;  // the module's kernel memory
constexpr int kNoMemory = 1016;
}  // namespace

extern "C" {

CMPQKFACE *cmpface_of(GCMP *ctx) {
    CMPSTEP *st = cmpstep_of(ctx);
    return st ? static_cast<CMPQKFACE *>(st->further[CMPSTEP_FACE]) : nullptr;
}

int cmpface_prepare(GCMP *ctx, void *, void *, int) {
    if (!ctx || !ctx->cs) return 1;
    cmprun_prepare(ctx, nullptr, nullptr, nullptr);
    // cmprun_prepare returns nothing, so the status word is the only sign of failure.
    return ctx->cs->status ? *ctx->cs->status : 0;
}

int cmpface_callnum(GCMP *ctx, CMPTHREAD *t, CMPFNCH *h, double *result, double *ders) {
    if (h && h->func && h->func->nders > 0 && h->blocks) {
        const long n = t ? t->threadn : 0;
        // With two arguments the thread record is par[3] and ders goes to par[4]. It must be
        // stored before cmpfncn runs the function.
        if (n >= 0 && n < h->nblocks && h->blocks[n]) h->blocks[n]->par[h->nparams + 2].loc.floc = ders;
    }
    return cmpfncn(ctx, t, h, result);
}

QKParseGrammar *cmpgram_new(void *, void *, void *, void *) {
    auto *pool = mcn_hostvec ? static_cast<QKHostPool *>(mcn_hostvec[QKHV_MODPOOL]) : nullptr;
    void *block = pool ? pool->alloc(pool, sizeof(QKParseGrammar), kModuleFlags) : nullptr;
    if (!block) {
        hostSetReturnCode(kNoMemory);
        return nullptr;
    }
    return qkquelixg(static_cast<QKParseGrammar *>(block));
}

void cmpgram_free(QKParseGrammar *rec) {
    auto *pool = mcn_hostvec ? static_cast<QKHostPool *>(mcn_hostvec[QKHV_MODPOOL]) : nullptr;
    if (rec && pool) pool->free(pool, rec);
}

int cmpgram_isstatements(const QKParseGrammar *rec) {
    if (!rec) return 0;
    QKParseGrammar own{};
    qkquelixg(&own);
    // Only these two fields are compared, not the record's address, so a copy matches too; cmppars
    // then keeps the compiler's own grammar.
    return rec->prodList == own.prodList && rec->parseList == own.parseList ? 1 : 0;
}

CMPQKFACE *cmpface_init(GCMP *ctx) {
    CMPQKFACE *f = cmpface_of(ctx);
    if (!f) return nullptr;
    f->ctx = ctx;
    f->outobj = mcn_hostvec ? reinterpret_cast<QKHostOutput *>(hostSvc39_318(1, 0)) : nullptr;
    // The journal is made on the output object: its lines go where the
    // object's go (the session log without one).
    QKHandle *h = Exported_QKHandle;
    QKJournalParams params{};
    params.size = sizeof params;
    params.parent = f->outobj ? f->outobj->jnl : nullptr;
    f->jnl = h && h->createJournal ? h->createJournal(h, &params, nullptr, U"CMPQkFace") : nullptr;
    // outobj is already held here, so cmpface_term must still run to release it.
    if (!f->jnl) return nullptr;
    f->install = cmpinst;
    for (auto &e : f->symaddr) e = cmp_pdvaddr;
    f->findfunc = cmpfnc;
    f->callnum = cmpface_callnum;
    f->callchar = cmpfncc;
    f->deriv = cmpfncd;
    f->prepare = cmpface_prepare;
    return f;
}

void cmpface_term(GCMP *ctx) {
    CMPQKFACE *f = cmpface_of(ctx);
    if (!f) return;
    // The journal goes first because its parent is the output object's journal. Nulling both words
    // makes a second call harmless.
    if (f->jnl && f->jnl->destroy) f->jnl->destroy(f->jnl);
    f->jnl = nullptr;
    if (f->outobj && f->outobj->release) f->outobj->release(f->outobj);
    f->outobj = nullptr;
}

}  // extern "C"
