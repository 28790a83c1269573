/*
 * cmpgraph.h - handing out and taking back program-graph nodes.
 *
 * Nodes come from free lists of the compile state, refilled in batches:
 * statement nodes 8 at a time ("ZUR Program"), argument nodes 32 or, in a
 * state that holds many symbols, up to 1024 ("ZUR Parsing"), information
 * and estimate records 16, symbols 16 or, in a state that holds many, up to
 * 256 ("ZUR Main"); operation nodes of 0-3 slots in batches of
 * opbatchdiv/15 + 10 or, in a state that holds many, up to 256, larger
 * ones one at a time and reused only for the same slot count.  Freed nodes go
 * back to the lists; everything dies with its pool.
 */
#ifndef BASE_CMPGRAPH_H
#define BASE_CMPGRAPH_H

#include "base/cmpstate.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Statement node batch, argument batch, symbol-record batch. */
#define CMP_STMT_BATCH 8
#define CMP_ARG_BATCH 32
#define CMP_SYM_BATCH 16

CMPSTMT *cmpst(CMPSTATE *cs);
void cmpstf(CMPSTMT *st, CMPSTATE *cs);
CMPOP *cmpop(int nslots, CMPSTATE *cs);
void cmpopf(CMPOP *first, CMPSTATE *cs);
CMPARG *cmparg(CMPSTATE *cs);
/* Gives one argument node back to the free list. */
void cmpargf(CMPARG *a, CMPSTATE *cs);
CMPSYM *cmpsym(CMPSTATE *cs);
/* n symbol records in one block, each as cmpsym hands it out; null when
 * memory is short.  A record of the block given back (cmpsymf) goes on the
 * free list like any other; the block lives as long as the main pool. */
CMPSYM *cmpsymblock(CMPSTATE *cs, int64_t n);
CMPSYMI *cmpsymi(GCMP *ctx);
CMPSYME *cmpsyme(GCMP *ctx);
CMPARRAY *cmparay(CMPSTATE *cs);
CMPMAT *cmpmtrx(CMPSTATE *cs, GCMP *ctx);
CMPMAT *cmpmtrx2(CMPSTATE *cs, GCMP *ctx, QKPool *pool);
void cmpmtrxf(CMPSTATE *cs, GCMP *ctx, CMPMAT *mats);

CMPSTMT *cmpsts(GCMP *ctx, CMPSYM *sym, int list, CMPSTMT *start);
CMPSTMT *cmpstb(GCMP *ctx, CMPSYM *sym, int list, CMPSTMT *start, CMPSTMT *stop, int forward);
CMPSTMT *cmpstb2(GCMP *ctx, CMPSYM *sym, int list, CMPSTMT *start, CMPSTMT *stop, int forward);
void cmpstm(GCMP *ctx, CMPSTMT *st, CMPSTMT *anchor, int where, int list);
int cmpstt(GCMP *ctx, CMPSTMT *st, char *buf, int64_t size);

/* Model fix-up: after every assignment of the main list whose target X
 * carries User5 and is U[i], inserts the Gauss-Seidel update statement of X
 * (g the convergence symbol or null, P and D the parallel lists, update the
 * ACTUAL test flag).  Stops at the first memory failure. */
void cmpmfix(int64_t *n, CMPSYM *g, CMPSYM **U, CMPSYM **P, CMPSYM **D, int update, GCMP *ctx);

/* The missing value as a double. */
double cmp_missing(void);

#ifdef __cplusplus
}
#endif

#endif /* BASE_CMPGRAPH_H */
