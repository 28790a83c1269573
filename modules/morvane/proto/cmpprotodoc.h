/*
 * cmpprotodoc.h - prototype packages of the older document form (tagged
 * documents in catalog entries of type DOVA32) for a step's compile.
 */
#ifndef MODULES_MORVANE_CMPPROTODOC_H
#define MODULES_MORVANE_CMPPROTODOC_H

#include <stdint.h>

#include "base/cmpstate.h"
#include "front/qkcmpobj.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reads the package of the catalog libref.member (trimmed texts) into the
 * compiler's external-function state and registers it: 0 (also when there
 * is no such catalog, or its package was read before), 1 when a document
 * was damaged (reported; nothing of the package is kept), 1016 when memory
 * runs out.  The library's row reader calls it (weakly) for a data set
 * without prototype rows. */
int efn_readLegacy(GCMP *ctx, const char *libref, int64_t libreflen, const char *member, int64_t memberlen);

/* The same for each one- or two-level name of a library list that is no
 * data set. */
void cmpproto_loadlegacy(CMPLIBDESC **names, int64_t count, GCMP *ctx);

#ifdef __cplusplus
}
#endif

#endif /* MODULES_MORVANE_CMPPROTODOC_H */
