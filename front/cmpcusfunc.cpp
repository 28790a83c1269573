// FUNCTION and SUBROUTINE declarations (66) and package statements (67).
//
// Stand-in until these actions are built: each entry reports that the
// statement is not available and stops the parse, so a program that needs
// it fails to compile with a reason.  The entries are weak, so the real
// routines replace them wherever they are defined.
#include "front/cmpcust.h"

extern "C" {

__attribute__((weak)) int cmpcusg(const int16_t *shorts, const int16_t *args, GCMP *ctx) {
    (void)shorts, (void)args;
    cmpcus_notavail(ctx, "FUNCTION and SUBROUTINE statements are");
    return CMP_ST_SEMANTIC;
}

__attribute__((weak)) int cmpcush(const int16_t *shorts, const int16_t *args, GCMP *ctx) {
    (void)shorts, (void)args;
    cmpcus_notavail(ctx, "Package statements are");
    return CMP_ST_SEMANTIC;
}

}  // extern "C"
