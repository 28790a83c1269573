// Expression actions: operands, operator frames and function names (actions 48-53).
//
// Stand-in until these actions are built: the start of an expression
// statement (48) and the end of a value that needs no check (49 without a
// subcode) are carried out, so that statements without expressions (RETURN;
// PUT;) compile; every other expression action reports that expressions are
// not available and stops the parse.  The entry is weak, so the real routine
// replaces it wherever it is defined.
#include "base/cmpmem.h"
#include "front/cmpcust.h"

extern "C" {

__attribute__((weak)) int cmpcuso(const int16_t *shorts, const int16_t *args, GCMP *ctx) {
    CMPSTATE *cs = ctx->cs;
    CMPACTST *as = cmpactst(cs);
    if (!as) return CMP_ST_NOMEM;
    int code = shorts[0];
    int argc = shorts[1];
    if (code == 48) {
        // Frames of the last statement go back to the free list.
        while (CMPFRAME *f = as->frametop) {
            as->frametop = f->below;
            f->below = as->framefree;
            as->framefree = f;
        }
        as->ophead = as->optail = nullptr;
        if (argc >= 1 && args[0] != 0) return 0;
        for (CMPARG *a = as->arg2head; a;) {
            CMPARG *next = a->next;
            a->next = as->arg2free;
            as->arg2free = a;
            a = next;
        }
        as->arg2head = as->arg2tail = nullptr;
        as->arg2count = 0;
        as->listpos = nullptr;
        return 0;
    }
    if (code == 49 && argc == 0 && !as->argtail) return 0;  // no value was built
    cmpcus_notavail(ctx, "Expressions are");
    return CMP_ST_SEMANTIC;
}

}  // extern "C"
