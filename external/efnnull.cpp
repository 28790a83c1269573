// The symbol _NULL_: a C null pointer that programs hand to pointer
// parameters of external functions.  It is the one member of a structure
// variable of its own (type and variable "__externc", a void pointer at
// offset 0 that nothing ever sets), declared once per compiler when its
// first package of external functions is registered.
#include <cstring>

#include "base/cmpsym.h"
#include "external/efnmodel.h"

extern "C" int cmplib_declareSymbolNull(GCMP *ctx) {
    if (!ctx || !ctx->cs) return 1;
    if (cmpsyms("_NULL_", 6, ctx)) return 0;
    CMPSTRTABLE *t = cmpstr_table(ctx, 1);
    CMPSTRMEMD m{};
    m.code = EFN_VOID;
    m.flags[0] = EFN_M0_PTR;
    char name[] = "_NULL_";
    const CMPSTRNAME member{7, 6, name};
    void *offset = nullptr;
    if (!t || cmpinss("__externc", 9, 1, &m, &member, &offset, 8, ctx, 0, nullptr, nullptr) != 0 ||
        !cmpstri("__externc", 9, "__externc", 9, 1, 1, ctx)) {
        if (ctx->cs->status) *ctx->cs->status = 1016;
        return 1;
    }
    t->externcount++;
    // The system's own symbol: never a column of an output data set.
    if (CMPSYM *null = cmpsyms("_NULL_", 6, ctx)) null->flag1 |= SYM_F1_DROP | SYM_F1_NODS;
    return 0;
}
