// The symbols of a client session's program split by their flags (slot
// 106): what the program assigns, what it only reads and, inside a
// sub-program, what it reads from outside.
#include "base/cmpmem.h"
#include "modules/morvane/cmpstep.h"

extern "C" int cmpsym_listsplit(GCMP **ctxp, CMPLIST *first, CMPLIST *second, CMPLIST *third) {
    GCMP *ctx = ctxp ? *ctxp : nullptr;
    CMPSTATE *cs = ctx ? ctx->cs : nullptr;
    if (!cs) return 0;
    // A sub-program (function or method) is open while the context's
    // current compile state is not its outer one.
    const bool sub = ctx->outer && ctx->outer != cs;
    constexpr uint8_t kDef = SYM_F1_DEF, kRef = SYM_F1_REF, kData = SYM_F1_DATA;
    for (CMPSYM *s = cs->var_head; s; s = s->chain) {
        const uint8_t f = s->flag1;
        CMPLIST *to = nullptr;
        if (!sub) {
            to = (f & kDef) ? first : (f & kRef) ? second : nullptr;
        } else if ((f & kDef) && (f & kData)) {
            to = first;
        } else if ((f & kRef) && (f & kData)) {
            to = second;
        } else if ((f & kRef) && !(f & kDef)) {
            to = third;
        }
        if (to) cmplst(to, s, ctx);
    }
    return 0;
}
