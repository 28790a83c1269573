/*
 * cmpgfunc.h - generation of user FUNCTION and SUBROUTINE blocks: one C
 * function per referenced, defined block ("_" + its C identifier), its stub
 * ("__" + identifier) bound to the run-time call routines, and the stack PDV
 * that holds a call's variables ("PDV_" + identifier, the local `pdv`).
 *
 * While a function is written the context's current compile state is its
 * body state, ctx->outer the program's, and the generator state remembers
 * the entry (cmpqkg_curfunc).  After the unit is compiled cmpqkg_bindfuncs
 * finds each function's entry point and sets the offsets of its stack PDV
 * members in their symbols.
 */
#ifndef CODEGEN_CMPGFUNC_H
#define CODEGEN_CMPGFUNC_H

#include "codegen/cmpgen.h"
#include "runtime/cmpfunc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Writes every user function of the program; 0, or 1 with the compile
 * status word set. */
int cmpqkg_guserfunc(GCMP *ctx);
/* Gives an entry its C identifier unless it has one (status 1 on failure). */
void cmpqkg_funcname(GCMP *ctx, CMPFUNC *f);
/* The epilogue of the function being written, at the current place. */
void cmpqkg_gretfunc(GCMP *ctx, CMPSTMT *st);
/* The function being written, or null. */
CMPFUNC *cmpqkg_curfunc(GCMP *ctx);
/* After compiling: entry points and stack offsets; 0 or 1 (reported). */
int cmpqkg_bindfuncs(GCMP *ctx);

/* --- the stack PDV (cmpstackpdv.cpp) --- */
/* 1 when a symbol of a body gets a member of the stack PDV. */
int cmpqkg_stackeligible(GCMP *ctx, CMPSYM *sym);
/* Numbers the body's symbols for the function: members PDV 10, parameters
 * 11 with their position, plain numeric literals none. */
void cmpqkg_funcsyminit(GCMP *ctx, CMPFUNC *f);
void cmpqkg_funcstackvars(GCMP *ctx, void *func);
void init_stacksym(CMPSYM *sym, GCMP *ctx, CMPFUNC *f);
/* 1 when the elements of the numeric array arr of f's body are members of
 * the stack PDV declared one after another as doubles: C then lays them out
 * as one C array of doubles. */
int cmpqkg_stackrun(GCMP *ctx, CMPFUNC *f, const CMPSYM *arr);
/* An upper bound of the bytes of the function's stack PDV. */
int64_t cmpqkg_stackbytes(GCMP *ctx, CMPFUNC *f);
/* Writes the initialisation of every member. */
void cmpqkg_initstack(GCMP *ctx, CMPFUNC *f);
/* Releases the character buffers a call allocated (in every epilogue). */
void cmpqkg_stackrelease(GCMP *ctx, CMPFUNC *f);
void gen_offsetfunc(GCMP *ctx, CMPFUNC *f);
int cmpqkg_setfuncoffsets(GCMP *ctx, CMPFUNC *f, QKCGInterface *cg, QKCGImage *image);
/* Visits the body's symbols in the order of the structure. */
void cmpqkg_eachbodysym(CMPSTATE *body, void (*fn)(CMPSYM *, void *), void *arg);

#ifdef __cplusplus
}
#endif

#endif /* CODEGEN_CMPGFUNC_H */
