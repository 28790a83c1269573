/*
 * cmpfnc.h - the units behind the QKZUND call interface (runtime/cmpzund.h):
 * call handles of user functions, their compile, direct calls on a worker
 * thread, array and matrix moves, and the system values of a thread.
 *
 * cmpfnc, qkcmpfncg, cmpfncd and the array moves run on the thread that
 * compiles; cmpfncn and cmpfncc may run on every worker thread at once, each
 * with its own thread record and parameter block.
 */
#ifndef FRONT_CMPFNC_H
#define FRONT_CMPFNC_H

#include "base/cmpstate.h"
#include "runtime/cmprt.h"
#include "runtime/cmpzund.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QKCMP_FUNC_NOCODEGEN 0x80FFC963u /* No code generated for function %hs. */

/* The call handle of a user function defined in the compiler, made on first
 * use; null when the compile status word is set, the name is unknown, not a
 * defined function or installed, or when the program has been compiled
 * without code for it.  Marks the function referenced, so that a compile
 * after this generates it. */
CMPFNCH *cmpfnc(GCMP *ctx, const char *name, int64_t len);
/* Lays out, generates and compiles the parsed functions, then prepares
 * every worker thread; the compile state, whose status word tells. */
CMPSTATE *qkcmpfncg(GCMP *ctx, void *hookarg, int64_t len);
/* Calls the compiled function on a thread (null: the first block's), with a
 * numeric result (result: a double) or a character one (an X_STRING with
 * room); the function's status, -1 (all ones) without compiled code. */
int cmpfncn(GCMP *ctx, CMPTHREAD *t, CMPFNCH *h, double *result);
int cmpfncc(GCMP *ctx, CMPTHREAD *t, CMPFNCH *h, X_STRING *result, struct QKCMP *obj);
/* Asks, before the compile, for the derivatives of a numeric function's
 * result with respect to its scalar numeric parameters, of orders 1 to
 * order (deriv/cmpderfnc.cpp): the entries join the function's derivative
 * chain (nders, derreqs), whose values a call writes into the derivative
 * array it is handed.  0, or -1 with a message. */
int cmpfncd(GCMP *ctx, CMPFNCH *h, int order);
/* 1 when parameter n (1 to count) is an output argument. */
int cmpfnco(CMPFNCH *h, int n);
void cmpfncx(void);
int cmpfncw(void);
/* An array's (or matrix's) values as a matrix on a thread (null: none), and
 * back; null for any other symbol. */
CMPMAT *cmpfncm(GCMP *ctx, CMPTHREAD *t, CMPMAT *m, CMPSYM *sym);
void cmpfncm2(GCMP *ctx, CMPTHREAD *t, CMPMAT *m, CMPSYM *sym);
/* System values of a thread: thread numbers count from 1 (below 1: the
 * first record); k 1 _ERROR_, 2 _LIST_, 3 _N_, 4 _DELTA_, 5 _DER_, 6 _I_,
 * 7 _EPSILON_, 8 _EPSILON_M1_.  Get answers the missing value for any other
 * k or a thread outside the compiler, 0 for an absent value. */
double cmpfnc_getoption(GCMP *ctx, int thread, int k);
void cmpfnc_setoption(GCMP *ctx, int thread, int k, double value);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* FRONT_CMPFNC_H */
