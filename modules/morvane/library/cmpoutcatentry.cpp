// Slot 208: the compile state current in a context written as a binary
// entry into a catalog entry its caller opened for writing.  When that
// compile state is the body of one of the context's FUNCTION or SUBROUTINE
// blocks (a client made it current for the call), the body is written as
// a package's CMPSUB entry is; otherwise the program is.  The entry's
// version text (V701, or V802 for a hidden program) is set too.
#include "modules/common/mcn.h"
#include "modules/morvane/library/cmpcatchan.h"
#include "modules/morvane/mcnhost.h"
#include "runtime/cmpfunc.h"
#include "store/cmpbin.h"

extern "C" {

// 0 when written; the open status when the caller's open failed; else the
// writer's result (the caller closes the entry and discards it then).
int64_t cmpoutcat_entry(QKCatEntry *member, GCMP *ctx, int64_t openStatus) {
    if (QK_FAILED(static_cast<QKStatus>(openStatus))) return openStatus;
    if (!member || !ctx || !ctx->cs) return CMPBIN_W_FAILED;
    // The table as it stands (cmpfun_table would start a new one for a
    // compile state that is not the main one).
    auto *t = static_cast<CMPFUNCTAB *>(ctx->funcs);
    CMPFUNC *body = nullptr;
    for (CMPFUNC *f = t ? t->head : nullptr; f && !body; f = f->next)
        if (f->body == ctx->cs) body = f;
    CmpCatChannel ch{member, {}};
    const CMPBINIO io = ch.io();
    int version = CMPBIN_V701;
    int rc;
    if (body) {
        // The body is written from the main compile state, as a package's
        // bodies are after a step's parse.
        CMPSTATE *cs = ctx->cs, *outer = ctx->outer;
        ctx->cs = outer ? outer : static_cast<CMPSTATE *>(t->further[0]);
        ctx->outer = nullptr;
        rc = ctx->cs ? cmpoutbin_body(ctx, body, &io, &version) : CMPBIN_W_FAILED;
        ctx->cs = cs;
        ctx->outer = outer;
    } else {
        rc = cmpoutbin(ctx, &io, 0, &version);
    }
    if (rc != CMPBIN_W_OK) return rc;
    if (hostSvc48_136(nullptr, member, QKCAT_ATTR_VERSION, version == CMPBIN_V802 ? "V802" : "V701") != 0)
        return CMPBIN_W_WRITE;
    return 0;
}

}  // extern "C"
