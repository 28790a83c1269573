/*
 * cmpsubprog.h - the compile state of a FUNCTION or SUBROUTINE body.
 *
 * A body is parsed into a compile state of its own, so that its symbols,
 * labels and statements stay apart from the program's and it can be written
 * as a C function of its own.  cmpsbps opens that state when a header is
 * read: the context's current state becomes the body's and the program's is
 * kept in ctx->outer.  cmpsbpp closes it at ENDSUB: the body's statements
 * are merged into its own lists, the state is handed to the function entry
 * being defined (CMPFUNC.body) and the program's state is current again.
 * One body at a time per compiler; only the parsing thread uses these.
 */
#ifndef RUNTIME_CMPSUBPROG_H
#define RUNTIME_CMPSUBPROG_H

#include "runtime/cmpfunc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Buckets of a body's symbol hash table. */
#define CMP_SUBSYMHASH_BUCKETS 101

/* 0 when a body state is open and current; 1 when one was open already or
 * memory ran out (then the compile status word is 1016 and nothing is left
 * open). */
int cmpsbps(GCMP *ctx);
/* Closes the open body and returns the entry that owns it; null when none
 * was open.  A failure of the body's statements fails the program. */
CMPFUNC *cmpsbpp(GCMP *ctx);
/* Drops an open body after a failed parse: the program's state is current
 * again, the routine is removed and the program's compile fails. */
void cmpsbp_abandon(GCMP *ctx);
/* 1 while a body is open. */
int cmpsbp_open(GCMP *ctx);

#ifdef __cplusplus
}
#endif

#endif /* RUNTIME_CMPSUBPROG_H */
