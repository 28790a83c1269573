/*
 * cmpctxterm.h - the end and the reset of a step's compiler context.
 *
 * cmpctx_term (slot 59) gives back everything the context holds, in a fixed
 * order (the module's records, then the compiler, "ZUR Main" last); a
 * second call finds no step record and does nothing.  cmpctx_reset makes
 * the context ready for the next program of the step.
 */
#ifndef MODULES_MORVANE_CMPCTXTERM_H
#define MODULES_MORVANE_CMPCTXTERM_H

#include "base/cmpstate.h"

#ifdef __cplusplus
extern "C" {
#endif

void cmpctx_term(GCMP *ctx);
void cmpctx_reset(GCMP *ctx);

/* Test seam: while set, cmpctx_term reports each of its steps (number and
 * what it releases) as it reaches it. */
typedef void (*CMPCTXTRACE)(int step, const char *what);
void cmpctx_settrace(CMPCTXTRACE trace);
/* Steps 18-26 of the end, reported by the library's tear-down. */
void cmpctx_termstep(int step, const char *what);

#ifdef __cplusplus
}
#endif

#endif /* MODULES_MORVANE_CMPCTXTERM_H */
