// Declaration and attribute actions: arrays (54), attributes (55) and symbol lists (58, 78).
//
// Stand-in until these actions are built: each entry reports that the
// statement is not available and stops the parse, so a program that needs
// it fails to compile with a reason.  The entries are weak, so the real
// routines replace them wherever they are defined.
#include "front/cmpcust.h"

extern "C" {

__attribute__((weak)) int cmpcus1(const int16_t *args, GCMP *ctx) {
    (void)args;
    cmpcus_notavail(ctx, "ARRAY declarations are");
    return CMP_ST_SEMANTIC;
}

__attribute__((weak)) int cmpcus2(const int16_t *shorts, const int16_t *args, GCMP *ctx) {
    (void)shorts, (void)args;
    cmpcus_notavail(ctx, "Attribute statements are");
    return CMP_ST_SEMANTIC;
}

__attribute__((weak)) int cmpcus3(const int16_t *shorts, const int16_t *args, GCMP *ctx) {
    (void)shorts, (void)args;
    cmpcus_notavail(ctx, "Variable declarations are");
    return CMP_ST_SEMANTIC;
}

}  // extern "C"
