/*
 * cmphostcall.h - calls of compiled user functions through their stubs
 * (cmpqkg_qorfuncn for numeric functions and subroutines, cmpqkg_qorfuncc for
 * character functions), with the arguments marshalled into the parameter
 * block and output arguments copied back; and the generic dispatcher of
 * host functions that take wide text (cmpqkg_qorfunct).
 *
 * A compiled function is int f(FNCPAR *block, void *result): result is a
 * double * for numeric functions and subroutines, an X_STRING * for
 * character functions.  Elements 1 to n of the block are the arguments,
 * n + 1 the caller's CMPTHREAD, n + 2 its derivative array.
 */
#ifndef RUNTIME_CMPHOSTCALL_H
#define RUNTIME_CMPHOSTCALL_H

#include "runtime/cmperr.h"
#include "runtime/cmpfunc.h"
#include "runtime/cmprt.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QKCMP_ARRAY_CHANGE   0x80FFC9D9u /* Array definition changed by function '%.*hS'. ... */
#define QKCMP_INST_NOMEMEXE  0x80FFC970u /* Not enough memory to execute subroutine %.*hS. */
/* An array argument smaller than its parameter's declared bounds (the
 * compiler refuses one it can see; a call refuses one that comes through a
 * parameter declared with "*" or a dynamic array).  Arguments: the
 * argument's number, the function's name, the bound (2 for ARRDIM). */
#define QKCMP_FUNCARG_DIM1   0x80FFC8D1u /* Array argument %i to the subroutine %.*hS must have a first dimension of at least %i. */
#define QKCMP_FUNCARG_ARRDIM 0x80FFC8D2u /* Array argument %i to the subroutine %.*hS must have at least %i dimensions. */
#define QKCMP_FUNCARG_DIM2   0x80FFC8D3u /* Array argument %i to the subroutine %.*hS must have a second dimension of at least %i. */

/* The rule both the compiler (an actual whose extents it sees) and the call
 * (one whose extents come with it) apply to an array argument of a
 * parameter declared with extents dm: each extent declared (not "*", not
 * 0) needs the argument to have that dimension and one at least as large.
 * Answers 0 when the argument of ndim dimensions dim fits, else the status
 * of the first extent it misses with its bound in *bound: QKCMP_FUNCARG_DIM1
 * (the first extent), QKCMP_FUNCARG_ARRDIM (too few dimensions: the bound
 * is the count needed), QKCMP_FUNCARG_DIM2 (the second extent), and
 * QKCMP_RTERR_ARRBOUNDS for a third or later extent, for which no message
 * names the extent: the body would index past the argument. */
QKStatus cmpqkg_argextents(const CMPMAT *dm, int64_t ndim, const uint64_t *dim, uint64_t *bound);

typedef int (*CMPFUNCENTRY)(FNCPAR *block, void *result);

double cmpqkg_qorfuncn(CMPTHREAD *t, CMPSTMT *st, CMPOP *op, void *func, int mode, int voffset, FNCPAR *block,
                       double *nums, X_STRING *chars, double *ders);
double cmpqkg_qorfuncc(CMPTHREAD *t, CMPSTMT *st, CMPOP *op, void *func, int mode, int voffset, FNCPAR *block,
                       double *nums, X_STRING *chars, double *ders);
int intoFunction(CMPTHREAD *t, FNCPAR *block, CMPOP *op, CMPFUNC *f, int n, int voffset, double *nums,
                 X_STRING *chars, int *failed);
int intoVarargFunction(CMPTHREAD *t, FNCPAR *block, CMPOP *op, CMPFUNC *f, int voffset, double *nums,
                       X_STRING *chars, int *failed);
void outofFunction(CMPTHREAD *t, FNCPAR *block, CMPOP *op, CMPFUNC *f, int n, int voffset);
void outofVarargFunction(CMPTHREAD *t, FNCPAR *block, CMPOP *op, CMPFUNC *f, int voffset);
/* The lean path of calls whose arguments are all numeric scalars.  A call
 * site asks once whether its call fits (cmpqkg_leanfits: a compiled body,
 * no variable argument list, every argument a numeric scalar that is no
 * structure member, no output parameter); a call that fits then goes
 * through cmpqkg_leancall, which does what cmpqkg_qorfuncn does for it but
 * reads argument i through from[i - 1], an address the caller found once
 * (cmp_pdvaddr) for as long as it stays valid (null: missing). */
int cmpqkg_leanfits(const CMPOP *op, const CMPFUNC *f);
double cmpqkg_leancall(CMPTHREAD *t, CMPOP *op, CMPFUNC *f, int mode, FNCPAR *block, double *nums,
                       double *const *from, double *ders);
QKStatus cmpqkg_qorfunct(CMPTHREAD *t, CMPOP *op, void *hostfn, FNCPAR *block, void *result);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* RUNTIME_CMPHOSTCALL_H */
