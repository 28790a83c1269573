/*
 * efnrows.h - prototype packages of a function library's rows: the rows of
 * owner PROTO of an XML record data set, one package per key, read as
 * record streams by the package reader (external/efnmodel.h).
 */
#ifndef STORE_EFNROWS_H
#define STORE_EFNROWS_H

#include <stdint.h>

#include "base/cmpstate.h"
#include "external/efnmodel.h"
#include "store/cmpxml.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Which packages a read takes: non-zero for the package key (len bytes). */
typedef int (*EFNROWSWANT)(void *arg, const char *key, int64_t len);

/* Reads the packages of x's rows (from where x stands to its end) that
 * want asks for (every one without a want) into ctx's external-function
 * state (made with the first row) and registers each with ctx.  0; 1 when
 * a package was damaged or refused (reported to ctx's journal) or the rows
 * could not all be read; 1016 when memory runs out. */
int efn_readPackages(GCMP *ctx, CMPXML *x, EFNROWSWANT want, void *arg);

/* The same into the caller's state into (ctx then may be null: a damaged
 * package is then left out unreported): the packages join into, nothing is
 * registered with a compiler, and their load modules are bound only as the
 * package reader binds them for ctx (none without ctx).  into null: as
 * efn_readPackages. */
int efn_readPackagesInto(GCMP *ctx, EFNSTATE *into, CMPXML *x, EFNROWSWANT want, void *arg);

#ifdef __cplusplus
}
#endif

#endif /* STORE_EFNROWS_H */
