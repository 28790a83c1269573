// Slot 81: the extended derivative request as client modules reach it.
// Their calls carry the request's fields in the library's order without
// the guard flag, so the derivative code runs unguarded (guard flag 0).
#include "deriv/cmpder.h"

extern "C" void mcnv_cmpderx2(CMPDERRES *res, CMPLIST *ofvars, CMPLIST *wrtvars, int exclstatus, CMPLIST *inter,
                              CMPLIST *select, int segment, int set, GCMP *ctx) {
    cmpderx2(res, ofvars, wrtvars, exclstatus, inter, select, segment, set, 0, ctx);
}
