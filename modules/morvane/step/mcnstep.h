/*
 * mcnstep.h - the pieces of a step context the module's own files share:
 * its end (the compiler, the task entry, the extension) and its release.
 */
#ifndef MODULES_MORVANE_MCNSTEP_H
#define MODULES_MORVANE_MCNSTEP_H

#include "modules/morvane/cmpstep.h"
#include "qkhostvec.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The library build's compiler object of a context, or null. */
struct QKCMP *mcn_qkcmp(GCMP *ctx);
/* Ends the compiler of a step (the context is gone afterwards). */
void mcn_stepend(GCMP *ctx, CMPSTEP *st);
/* Frees the step record and what it holds beside the compiler. */
void mcn_stepfree(CMPSTEP *st, QKHostPool *pool);

/* Loads the kernel extension of each user keyword of CMPLIB= that the
 * kernel's allow-list names (never under lock-down) and hands it the
 * context; every keyword that loads nothing is reported as a warning. */
struct CMPLIBOPTS;
void cmpstep_loadkeywords(GCMP *ctx, struct CMPLIBOPTS *opts);
/* Binds the function libraries of a library list (the CMPLIB= form) to a
 * context whose set-up succeeded: those that exist are read in. */
void cmpstep_bindlibs(GCMP *ctx, const char *text, int64_t len);

#ifdef __cplusplus
}
#endif

#endif /* MODULES_MORVANE_MCNSTEP_H */
