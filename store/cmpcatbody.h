/*
 * cmpcatbody.h - the compiled body of a catalog package's function (its
 * CMPSUB entry, store/cmpbin.h) read into the function's own compile state.
 *
 * The compiler module reads a body when a reference needs it (its package's
 * declarations gave the arguments); a host without the module hands each
 * function of a package with its argument names and body before the
 * program is parsed (QKSTOREFACE.loadCatalogFunction).
 */
#ifndef STORE_CMPCATBODY_H
#define STORE_CMPCATBODY_H

#include <stdint.h>

#include "base/cmpstate.h"
#include "runtime/cmpfunc.h"
#include "store/cmpbin.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reads the records after the header (read and checked by the caller) into
 * fn's compile state (opened when fn has none), with its result variable
 * made again as the declaration says, and closes the body as the parser
 * closes a FUNCTION block.  With argnames (nargs of them) the body's
 * symbols of those names become fn's parameters, in that order.  The
 * compile state the caller had is current again afterwards.  0
 * (CMPBIN_R_OK), or gencmpfun's result (reported), or CMPBIN_R_GRAPH when
 * the body failed to close, an argument is not among its symbols, or the
 * body keeps its parameters (CMPBIN_PARAMS) in another order than the
 * declaration's.  Every refusal is reported naming the function, its
 * package (fn->pkgname) and the entry (what). */
int cmplib_readbody(GCMP *ctx, CMPFUNC *fn, const CMPBINIO *io, int version, const char *what,
                    const char *const *argnames, int64_t nargs);

#ifdef __cplusplus
}
#endif

#endif /* STORE_CMPCATBODY_H */
