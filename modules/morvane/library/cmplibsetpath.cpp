// A step's global function-library container and the container's library
// options record, shared by the steps of one CMPLIB= list (cmplibsetpath.h).
#include "modules/morvane/library/cmplibsetpath.h"

#include <cstring>

#include "front/quelix.h"
#include "modules/morvane/cmpstep.h"
#include "modules/morvane/library/cmplibentry.h"
#include "store/cmplib.h"

namespace {

constexpr int kNoMem = 1016;

// Whether glib is the container of the list text: the library path the
// extension keeps for it is that text.
bool containerOf(const CMPGLIB *glib, const char *text, int64_t len) {
    return glib && glib->pool && glib->pathlen == len && len > 0 && glib->path &&
           std::memcmp(glib->path, text, static_cast<size_t>(len)) == 0;
}

}  // namespace

extern "C" {

CMPLIBOPTS *cmplib_setpath(const char *text, int64_t len, GCMP *ctx, int *status) {
    *status = 0;
    CMPSTEP *st = cmpstep_of(ctx);
    if (!st || !ctx->cs || !ctx->cs->mainpool || !text || len <= 0) {
        *status = 1;
        return nullptr;
    }
    // A client session may bind a second list: the record of the first goes.
    cmplib_dropopts(ctx);
    auto *iface = static_cast<QUELIXIFACE *>(st->iface);
    if (iface && iface->setLibraryPath) iface->setLibraryPath(iface, text, static_cast<int32_t>(len));
    // The container of these libraries, held for the step.
    if (!st->container && iface && iface->getGlobalContainer) {
        auto *glib = iface->getGlobalContainer(iface);
        st->container = glib;
        if (glib && !ctx->pgm.further[CMPLIB_PGM_CONTAINER]) ctx->pgm.further[CMPLIB_PGM_CONTAINER] = glib;
    }
    auto *glib = static_cast<CMPGLIB *>(st->container);
    const bool shareable = containerOf(glib, text, len);
    CMPGLIBSET *set = shareable ? cmplib_containerset(glib, 1) : nullptr;
    if (set && set->libopts) {
        // Another step of this list made it: this step's from now on.
        auto *opts = static_cast<CMPLIBOPTS *>(set->libopts);
        opts->ctx = ctx;
        st->libopts = opts;
        st->ownlibopts = 0;
        return opts;
    }
    QKPool *pool = set ? glib->pool : ctx->cs->mainpool;
    auto *opts = static_cast<CMPLIBOPTS *>(pool->alloc(pool, sizeof(CMPLIBOPTS), QK_ZEROFILL));
    if (!opts) {
        *status = kNoMem;
        return nullptr;
    }
    opts->ctx = ctx;
    opts->pool = pool;
    opts->libs = set;
    st->libopts = opts;
    st->ownlibopts = 1;
    *status = cmplibopt_parsetext(opts, text, len, nullptr, nullptr);
    // Only a list whose every item was taken is kept for the later steps.
    if (set && *status == 0) {
        set->libopts = opts;
        st->ownlibopts = 0;
    }
    return opts;
}

void cmplib_dropopts(GCMP *ctx) {
    CMPSTEP *st = cmpstep_of(ctx);
    auto *opts = st ? static_cast<CMPLIBOPTS *>(st->libopts) : nullptr;
    if (!opts) return;
    if (st->ownlibopts)
        cmplibopt_free(opts);
    else if (opts->ctx == ctx)
        opts->ctx = nullptr;
    st->libopts = nullptr;
    st->ownlibopts = 0;
}

}  // extern "C"
