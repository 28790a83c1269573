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

/* The same into st, a state of no compiler: the package joins st unless st
 * holds one of that library already, nothing is registered and no load
 * module bound; *docslot keeps the document context (bound on first
 * need). */
int efn_readLegacyInto(struct EFNSTATE *st, void **docslot, const char *libref, int64_t libreflen,
                       const char *member, int64_t memberlen);

/* 1 when prototype packages of the library named by ref (LIB.MEMBER,
 * MEMBER of WORK, or LIB.MEMBER.PACKAGE: its first two levels; any case)
 * are in the compiler's external-function state, read from the library's
 * data set or from its catalog's documents, or in the state kept from an
 * earlier step that the context took over; else 0 (also without either). */
int cmpproto_isloaded(GCMP *ctx, const char *ref, int64_t len);

/* The context takes over the external-function state an earlier step kept
 * (null: none): its packages are not read again, and unless the step's
 * CMPLIB= list holds _NOLOADEXTERNC_ their load modules are bound again
 * (cmpproto_reloadmodules).  The kept state stays its keeper's. */
void cmpproto_takeover(GCMP *ctx, struct EFNSTATE *kept);

/* At the start of a step: the state the container glib keeps from an
 * earlier step becomes the compiler's own (taken over: its packages are not
 * read again, its load modules bound again, its functions and structures
 * registered with this compile); without one the compiler's state is made
 * in the container's pool, so that the container can keep it. */
void cmpproto_reuse(GCMP *ctx, struct CMPGLIB *glib);

/* At the end of the step: the compiler's state, made in glib's pool, goes
 * back to glib (its load modules unloaded, its compiled C released, its
 * declarations kept) for the next step of the same libraries. */
void cmpproto_keep(GCMP *ctx, struct CMPGLIB *glib);

/* Keeps the library (and so its containers and the states they keep)
 * loaded until the kernel stops: once, at the first state kept. */
void cmpproto_holdlibrary(void);

/* Binds again every load module of every package of the state whose link
 * entry has no module handle, a journal "EFNCJnl" per package taking the
 * binding's messages (the state's quiet flag applies).  The lock-down policy
 * of `policy` (the step that binds them; null: none) decides where modules
 * may load from. */
void cmpproto_reloadmodules(struct EFNSTATE *st, GCMP *policy);

/* The error of a library whose prototype rows could not all be read
 * (673/496, naming LIBREF.MEMBER); the package reader named the damaged
 * package before it. */
void cmpproto_readfailnote(const char *libref, int64_t reflen, const char *member, int64_t memberlen);

/* The same for each one- or two-level name of a library list that is no
 * data set. */
void cmpproto_loadlegacy(CMPLIBDESC **names, int64_t count, GCMP *ctx);

#ifdef __cplusplus
}
#endif

#endif /* MODULES_MORVANE_CMPPROTODOC_H */
