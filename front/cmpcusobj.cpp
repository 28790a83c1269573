// DECLARE HASH and HITER (72), DECLARE OBJECT (74) and DECLARE DICTIONARY (75).
//
// Stand-in until these actions are built: each entry reports that the
// statement is not available and stops the parse, so a program that needs
// it fails to compile with a reason.  The entries are weak, so the real
// routines replace them wherever they are defined.
#include "front/cmpcust.h"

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

__attribute__((weak)) int cmpcusd(const int16_t *shorts, const int16_t *args, GCMP *ctx) {
    (void)shorts, (void)args;
    cmpcus_notavail(ctx, "DICTIONARY objects are");
    return CMP_ST_SEMANTIC;
}

}  // extern "C"
