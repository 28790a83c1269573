// End and release of a step context (mcnstep.h).
#include "modules/morvane/step/mcnstep.h"

#include "dataset/cmpdsx.h"
#include "front/cmpinit.h"
#include "front/qkcmpobj.h"
#include "front/quelix.h"
#include "modules/morvane/step/cmpstepds.h"

extern "C" {

QKCMP *mcn_qkcmp(GCMP *ctx) {
    CMPSTEP *st = cmpstep_of(ctx);
    return st ? static_cast<QKCMP *>(st->qkcmp) : nullptr;
}

void mcn_stepend(GCMP *ctx, CMPSTEP *st) {
    if (!st) return;
    auto *iface = static_cast<QUELIXIFACE *>(st->iface);
    auto *obj = static_cast<QKCMP *>(st->qkcmp);
    cmpstep_closeds(st);
    cmpdsx_keepEnd(static_cast<CMPDSXKEEP *>(st->dskeep));
    st->dskeep = nullptr;
    // A step writes its profile through slot 252 when OUTTIME= asks; the
    // compiler's end must not write a second one.
    if (ctx) ctx->profile = 0;
    if (iface && ctx && iface->cmpTaskRemove) iface->cmpTaskRemove(iface, ctx);
    if (obj) qkcmpTerm(iface, obj);
}

void mcn_stepfree(CMPSTEP *st, QKHostPool *pool) {
    if (!st) return;
    auto *iface = static_cast<QUELIXIFACE *>(st->iface);
    if (pool) {
        if (st->qkcmp) pool->free(pool, st->qkcmp);
        if (st->procopts && st->ownprocopts) pool->free(pool, st->procopts);
    }
    st->qkcmp = nullptr;
    st->procopts = nullptr;
    st->libopts = nullptr;
    st->iface = nullptr;
    if (iface && iface->hdr.release) iface->hdr.release(iface);
    if (pool) pool->free(pool, st);
}

}  // extern "C"
