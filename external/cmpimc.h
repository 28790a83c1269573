/*
 * cmpimc.h - the in-memory C compile handle: the kernel's compiler extension
 * "qkcg", the compile unit it made and the image of the last compile.
 *
 * The program generator keeps one handle per generated program (in the
 * compiled-program record); the external-function code keeps a second one
 * of its own that it reloads for each piece of C text.  A handle that a pool
 * holds dies with the pool; cmpimcDestroy releases only what the handle
 * refers to (image, unit, extension) and tolerates every half-built state.
 */
#ifndef EXTERNAL_CMPIMC_H
#define EXTERNAL_CMPIMC_H

#include <stdint.h>

#include "qkcg.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CMPIMC {
    QKCGInterface *cg;      /* the extension "qkcg" */
    QKCGUnit *unit;         /* the code generator: text and bindings go here */
    QKCGImage *image;       /* the last successful compile, or null */
    QKPool *pool;           /* pool the handle and the unit's bookkeeping come from */
    QKJournal *jnl;         /* load failures are reported here (null: silently) */
} CMPIMC;

/* A handle from pool with a fresh unit; null (reported to jnl when given)
 * when the record, the extension or the unit cannot be had. */
CMPIMC *cmpimcLoad(QKPool *pool, QKJournal *jnl);
/* The same into a caller's record (zero-filled first): 0 or 1. */
int cmpimcOpen(CMPIMC *imc, QKPool *pool, QKJournal *jnl);
/* Drops the image and the unit and makes a fresh unit, keeping the
 * extension: 0, or 1 for a null handle or when no unit can be made. */
int cmpimcReload(CMPIMC *imc);
/* Compiles the unit's text as unitname (dumpfd >= 0: the text is written
 * there first); the image replaces the handle's.  0, or 1 without image. */
int cmpimcCompile(CMPIMC *imc, int dumpfd, const char *unitname);
/* Releases image, unit and extension (each only when present); 0. */
int cmpimcDestroy(CMPIMC *imc);

#ifdef __cplusplus
}
#endif

#endif /* EXTERNAL_CMPIMC_H */
