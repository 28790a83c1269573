// STRUCT and C declarations (actions 68, 69).
//
// Stand-in until these actions are built: each entry reports that the
// statement is not available and stops the parse, so a program that needs
// it fails to compile with a reason.  The entries are weak, so the real
// routines replace them wherever they are defined.
#include "front/cmpcust.h"

extern "C" {

__attribute__((weak)) int cmpstrc(CMPACTREC *rec, const int16_t *shorts, GCMP *ctx) {
    (void)rec, (void)shorts;
    cmpcus_notavail(ctx, "STRUCT and C declarations are");
    return CMP_ST_SEMANTIC;
}

}  // extern "C"
