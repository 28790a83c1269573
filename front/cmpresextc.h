// cmpresextc.h - type agreement of the arguments of external C functions,
// checked when a call is bound (resolve_user).
#ifndef FRONT_CMPRESEXTC_H
#define FRONT_CMPRESEXTC_H

#include "base/cmpstate.h"
#include "cstruct/cmpstruct.h"
#include "runtime/cmpfunc.h"

/* Whether actual argument A (1-based number I) agrees with the C type D that
 * the prototype of external function F declares for it: array element types,
 * constants for pointers, structures and their members.  False after an
 * error naming the argument and the function; true when they agree.  TAIL:
 * A is in the variable part of a VARARGS call. */
bool cmpres_externArgAgrees(GCMP *ctx, const CMPFUNC *f, int i, const CMPSTRMEMD &d, const CMPSYM *a, bool tail);

#endif
