// DO, option and lag-bracket actions: DO parts (45) and option keywords (60).
//
// Stand-in until these actions are built: each entry reports that the
// statement is not available and stops the parse, so a program that needs
// it fails to compile with a reason.  The entries are weak, so the real
// routines replace them wherever they are defined.
#include "front/cmpcust.h"

extern "C" {

__attribute__((weak)) int cmpcus4(const int16_t *shorts, const int16_t *args, CMPACTREC *rec, GCMP *ctx) {
    (void)shorts, (void)args, (void)rec;
    // Option keywords of clients' grammars; the statement grammar only
    // uses option 0, which does nothing.
    (void)ctx;
    return 0;
}

__attribute__((weak)) int cmpcus5(const int16_t *args, GCMP *ctx) {
    (void)args;
    cmpcus_notavail(ctx, "Iterative DO statements are");
    return CMP_ST_SEMANTIC;
}

}  // extern "C"
