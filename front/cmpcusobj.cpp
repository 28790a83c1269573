// DECLARE HASH and HITER (72), DECLARE OBJECT (74) and DECLARE DICTIONARY (75).
//
// HASH, HITER and OBJECT are stand-ins until those actions are built: each
// reports that the statement is not available and stops the parse, so a
// program that needs it fails to compile with a reason.  Those entries are
// weak, so the real routines replace them wherever they are defined.
#include "front/cmpcust.h"
#include "objects/cmpdnary.h"

extern "C" {

__attribute__((weak)) int cmpcushash(const int16_t *shorts, const int16_t *args, GCMP *ctx) {
    (void)shorts, (void)args;
    cmpcus_notavail(ctx, "HASH and HITER objects are");
    return CMP_ST_SEMANTIC;
}

__attribute__((weak)) int cmpcusobj(const int16_t *shorts, const int16_t *args, GCMP *ctx) {
    (void)shorts, (void)args;
    cmpcus_notavail(ctx, "Language objects are");
    return CMP_ST_SEMANTIC;
}

// DECLARE DICTIONARY name: sub-code 0 makes the pending name a dictionary.
int cmpcusd(const int16_t *shorts, const int16_t *args, GCMP *ctx) {
    (void)shorts;
    if (!ctx || !ctx->cs || !args || args[0] != 0) return 0;
    CMPACTST *as = cmpactst(ctx->cs);
    if (!as || as->pnamelen <= 0) return 0;
    if (!cmpdnary(ctx, as->pname, as->pnamelen, 0)) {
        if (CMPPARSEREC *pr = cmpparserec(ctx->cs)) pr->actstatus = CMP_ST_NOMEM;
        return CMP_ST_NOMEM;
    }
    return 0;
}

}  // extern "C"
