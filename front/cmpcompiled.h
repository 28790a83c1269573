/*
 * cmpcompiled.h - the compiled program as its runner reads it: the entry
 * point of a segment with the thread record that runs it, whether the
 * program has an image, a name looked up in the image, memory that lives
 * as long as the program, whether its code names system values beyond _N_
 * and _ERROR_, and a run's derivative pointers.  The runner of compiled
 * entries (cmprun.cpp, cmprunmeth.cpp), the direct calls of user functions
 * (cmpfnc.cpp) and the words that reach a program's values
 * (qkcmpvalues.cpp) read the program through these routines alone, so the
 * generator's record of the program (codegen/cmpgen.h) and its PDV layout
 * (codegen/cmppdv.h) stay the generator's.  The generator provides them
 * (codegen/cmpcompiled.cpp); the run-time context of the program is
 * cmpqkg_rtcontext (runtime/cmppdvlayout.h).
 */
#ifndef FRONT_CMPCOMPILED_H
#define FRONT_CMPCOMPILED_H

#include <stddef.h>

#include "base/cmpstate.h"
#include "runtime/cmprt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The record of worker thread `thread` of ctx's compiled program, or null
 * (no program, or a thread outside it); *entry, when given, receives the
 * code address of program segment `segment` (null: no such segment, or no
 * code for it). */
CMPTHREAD *cmpqkg_runthread(GCMP *ctx, int thread, int segment, void **entry);
/* 1 when ctx's program was compiled into an image and has its threads. */
int cmpqkg_compiled(GCMP *ctx);
/* The compiled image (its identity: a new compile makes a new one), or
 * null; the address of name in it, or null. */
void *cmpqkg_image(GCMP *ctx);
void *cmpqkg_imagesym(GCMP *ctx, const char *name);
/* size zero-filled bytes that live as long as the compiled program, or
 * null (no program, no memory). */
void *cmpqkg_pgmalloc(GCMP *ctx, size_t size);
/* 1 when the program's code names a system value other than _N_ and
 * _ERROR_, or an array holding one (a series of runs then writes them all
 * before every run). */
int cmpqkg_namessysvalues(GCMP *ctx);
/* Sets to zero, for worker thread `thread`, the derivatives of program
 * segment `segment` that a run with derivatives starts from: those its
 * pointer list names (the ones that point at the literal 0 stay as they
 * are) and its range of PDV block 4. */
void cmppdv_zeroders(CMPSTATE *cs, int thread, int segment);
/* Moves every lag of the thread one place back after a run
 * (codegen/cmplagstore.cpp). */
void qkcmpupdatelags(GCMP *ctx, int thread);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* FRONT_CMPCOMPILED_H */
