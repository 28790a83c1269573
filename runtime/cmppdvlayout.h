/*
 * cmppdvlayout.h - the PDV layout as the run time reads it: the block
 * numbers, the lag list and the layout's accessors that the run-time start
 * (runtime/cmpexi.cpp) reads a thread's initial state through, and the
 * run-time context of a compiled program.  The layout itself
 * (codegen/cmppdv.h) and the generator provide them.
 */
#ifndef RUNTIME_CMPPDVLAYOUT_H
#define RUNTIME_CMPPDVLAYOUT_H

#include "base/cmpstate.h"
#include "runtime/cmprt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* PDV numbers. */
enum {
    PDV_NONE = 0, PDV_N = 1, PDV_L = 2, PDV_3 = 3, PDV_4 = 4, PDV_5 = 5, PDV_T = 6, PDV_C = 7,
    PDV_A = 8, PDV_S = 9, PDV_STACK = 10, PDV_STACKFNC = 11, PDV_USER = 12
};

/* Lag record of a lagged variable (24 bytes). */
typedef struct CMPPDVLAG {
    struct CMPPDVLAG *next;
    CMPSYM *sym;
    int64_t word;
} CMPPDVLAG;

/* What the run-time start reads (runtime/cmpexi.h): block k's thread-0 base
 * and stride (0, or 1 without a layout); the doubles of block 1; a
 * thread's row of the reset list; the initial-value list; the lag list
 * (a CMPPDVLAG starts like the run time's CMPLAGNODE: next, symbol). */
int cmppdv_stateblock(CMPSTATE *cs, int k, char **base, int64_t *stride);
int64_t cmppdv_pdvn(CMPSTATE *cs);
double **cmppdv_lagptrs(CMPSTATE *cs, int thread, int64_t *count);
CMPSYM **cmppdv_initlist(CMPSTATE *cs, int64_t *count);
CMPPDVLAG *cmppdv_laglist(CMPSTATE *cs);
/* Puts every ring of a block 2 at b2 (a thread's, or a copy of one) into
 * the plain order, lag k at place k, with its head at 0. */
void cmppdv_ringunwind(CMPSTATE *cs, char *b2);
/* The run-time context of a context's compiled program (its worker
 * threads), or null when no program was generated (codegen/cmpgen2.cpp). */
CMPQKGCONTEXT *cmpqkg_rtcontext(GCMP *ctx);

#ifdef __cplusplus
}  /* extern "C" */
static_assert(sizeof(CMPPDVLAG) == 24);
#endif

#endif /* RUNTIME_CMPPDVLAYOUT_H */
