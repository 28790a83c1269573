/*
 * cmplistder.h - listings over dataflow and differentiation results: the
 * derivative table (QKCMP word 180) and a symbol's dependency sets in the
 * symbol table (word 181).
 */
#ifndef LISTING_CMPLISTDER_H
#define LISTING_CMPLISTDER_H

#include "base/cmpstate.h"
#include "base/cmptext.h"

#ifdef __cplusplus
extern "C" {
#endif

struct QKCMP;
struct CMPDERREQ;

/* Appends the dependency sets of sym from the last dataflow analysis of cs:
 * "  rhs:" with the variables sym depends on now, then " L: " and those it
 * depends on through lags; "   lhs:" likewise with the variables that
 * depend on sym.  A side whose two sets are empty is left out; nothing
 * without an analysis or for a symbol that has no dependency index. */
void cmplist_depsets(CMPTEXT *t, CMPSTATE *cs, CMPSYM *sym);

/* Writes the derivative table of a request that qkcmp_der answered to the
 * journal (the compiler's error journal when jnl is null): the heading
 * "|  WRT  |  OBJ  |  DER  ", then a line per derivative entry. */
void qkcmp_pder(struct QKCMP *obj, struct CMPDERREQ *req, QKJournal *jnl);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* LISTING_CMPLISTDER_H */
