/*
 * cmpmacro.h - the shared compiler context of the compiler module (slots
 * 222-226): one context per task identity that outlives procedure steps.
 *
 * Calling order: cmpmacro_gcmp whenever work begins (the slot of a usable
 * context, or null), cmpmacro_findfunc per function, cmpmacro_prepare once
 * before running, cmpmacro_release to give up the context's hold on the
 * function libraries, cmpmacro_term when done.
 */
#ifndef MODULES_MORVANE_CMPMACRO_H
#define MODULES_MORVANE_CMPMACRO_H

#include <stdint.h>

#include "base/cmpstate.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A shared context as the slot of the library extension holds it. */
typedef struct CMPMACROSLOT {
    GCMP *ctx;              /* null until first built */
    uint32_t status;        /* 1 after a failed set-up */
    int32_t status2;
    char identity[32];      /* the task's identity */
} CMPMACROSLOT;

CMPMACROSLOT *cmpmacro_gcmp(void);
void cmpmacro_release(GCMP **pctx);
void *cmpmacro_findfunc(CMPMACROSLOT *slot, const char *name, int64_t len);
int cmpmacro_prepare(CMPMACROSLOT *slot, void *pdvdesc, void *blocks, void *fourth);
void cmpmacro_term(void);
/* The global function-library container a shared context holds, or null
 * (any other context holds none). */
struct CMPGLIB *cmpmacro_container(GCMP *ctx);

#ifdef __cplusplus
}
static_assert(sizeof(CMPMACROSLOT) == 48, "the slot's 48 bytes");
#endif

#endif /* MODULES_MORVANE_CMPMACRO_H */
