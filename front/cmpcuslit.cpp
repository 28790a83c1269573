// Literal actions, initial-value lists and SUBMIT blocks (action 61).
//
// Stand-in until these actions are built: each entry reports that the
// statement is not available and stops the parse, so a program that needs
// it fails to compile with a reason.  The entries are weak, so the real
// routines replace them wherever they are defined.
#include "front/cmpcust.h"

extern "C" {

__attribute__((weak)) int cmpcusl(const int16_t *shorts, const int16_t *args, GCMP *ctx) {
    (void)shorts, (void)args;
    cmpcus_notavail(ctx, "Constants are");
    return CMP_ST_SEMANTIC;
}

}  // extern "C"
