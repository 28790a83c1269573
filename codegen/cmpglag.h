/*
 * cmpglag.h - the lag generator: the C text of LAG, ZLAG, XLAG, DIF, ZDIF
 * (cmpglag.cpp), of LAG and ZLAG with an offset known only at run time
 * (cmpgvlag.cpp) and of MOVAVG (cmpgmavg.cpp), with their derivative forms.
 *
 * A lagged variable (storage class 'l', MaxLag above 0) holds MaxLag + 1
 * values in its PDV block, the current one first.  The generator reads
 * them in two ways:
 *  - statically: CMPQKGSTATE.shift (the static lag offset) is added to the
 *    place index of every lagged reference written while it is not 0;
 *  - at run time: while CMPQKGSTATE.voffset (the shift depth) is not 0,
 *    lagged references read "[place+voffset]" and the generated code moves
 *    the local `voffset` (a moving-average loop, a variable offset).
 * Every statement starts and ends with voffset at 0 in the generated code,
 * error exits included.
 */
#ifndef CODEGEN_CMPGLAG_H
#define CODEGEN_CMPGLAG_H

#include "codegen/cmppdv.h"
#include "codegen/cmpgstmt.h"

namespace cmplag {

/* A symbol needs a missing test unless it is a numeric literal whose value
 * is not missing. */
bool needtest(const CMPSYM *s);
/* A symbol's value: with cur the current value, else the value the static
 * offset or voffset selects. */
void ref(GCMP *ctx, CMPSYM *s, bool cur);
/* "(ZMISS(a) ? 0. : w)", with b tested too when given (the zero-missing
 * form); a symbol without a test is left out of it. */
void zmisszero(GCMP *ctx, CMPSYM *a, CMPSYM *b, CMPSYM *w, bool cur);
/* The generator's lag counters (codegen/cmppdv.h, CMPLOCALSTATE). */
CMPLOCALSTATE &counters(CMPQKGPGM *p);

/* cmpgvlag.cpp: LAG and ZLAG with a variable offset, @VZLAG; and the
 * shift pair linked to one of them. */
void print_vlag(CMPOP *op, GCMP *ctx);
void print_dvzlag(CMPOP *op, GCMP *ctx);
void vlag_bshift(CMPSHIFTREC *r, GCMP *ctx);
void vlag_fshift(CMPSHIFTREC *r, GCMP *ctx);

/* cmpgmavg.cpp: MOVAVG and @MOVAVG written where they stand, and the
 * shift pair linked to one (its loop). */
void movavg_here(CMPOP *op, GCMP *ctx);
void movavg_bshift(CMPSHIFTREC *r, GCMP *ctx);
void movavg_fshift(CMPSHIFTREC *r, GCMP *ctx);

}  // namespace cmplag

#endif /* CODEGEN_CMPGLAG_H */
