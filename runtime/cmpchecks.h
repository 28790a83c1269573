/*
 * cmpchecks.h - the checks of a program after its parse: arrays of
 * variables that become temporary arrays, literal-array element addresses,
 * variables used without a value and functions used but not defined.
 */
#ifndef RUNTIME_CMPCHECKS_H
#define RUNTIME_CMPCHECKS_H

#include <stdint.h>

#include "base/cmpstate.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Converts one array of variables into a temporary array: the symbol, or
 * null when the conversion failed (compile status set).  cs may be null. */
CMPSYM *cmpa2m(CMPSYM *sym, CMPSTATE *cs, GCMP *ctx);
/* Element i of a literal array's storage (or the storage itself). */
void *cmpaddr(CMPSYM *sym, int64_t i, void *unused);
/* Reports variables used without a value and functions used but not
 * defined; the count of variables not defined.  The three out words get
 * the counts of each kind. */
int64_t cmpchck(int lagcheck, int64_t *refnoval, int64_t *nodef, int64_t *nolag, GCMP *ctx);

#ifdef __cplusplus
}
#endif

#endif /* RUNTIME_CMPCHECKS_H */
