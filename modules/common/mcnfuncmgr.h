/*
 * mcnfuncmgr.h - binding of the kernel's function-manager appendage
 * "QORFM   " (id 0x30048, sub-table 72), through which the storage routines
 * of function declarations, the function-library index and prototype
 * packages open their kernel members.  Every procedure module that stores
 * such members carries these two routines (they live in mcncommon).
 */
#ifndef MODULES_COMMON_MCNFUNCMGR_H
#define MODULES_COMMON_MCNFUNCMGR_H

#include <stdint.h>

#include "modules/common/mcn.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Number of words of the callback table handed to the appendage. */
#define MCN_FUNCMGR_CALLBACKS 69

/* A short name: 16-bit length, then the bytes ("ZUR", "EFNC"). */
typedef struct McnShortName {
    uint16_t len;
    char text[30];
} McnShortName;

/* Binds the appendage, has it open the member (72/16) and registers the
 * callback table (mcn_regcallbacks); then finishes through 72/110 with the
 * registration's status.  Returns 0 on success.  A failed bind returns the
 * bind's status as it stands: the kernel may have no sub-table 72 to finish
 * with, so 72/110 is never called then.  A failure of 72/16 is returned at
 * once, without registration and without 72/110. */
MCN_HIDDEN intptr_t mcn_bindfuncmgr(const char *a, const char *b, intptr_t c, intptr_t d, intptr_t e, intptr_t f,
                                    intptr_t g, const McnShortName *h, intptr_t i, void *j);

/* Hands the bound appendage the table of kernel services it calls back
 * through (MCN_FUNCMGR_CALLBACKS words, null where no service is listed)
 * and registers one further callback whose handle goes into word 47 of the
 * appendage's target record.  0, or the failing status after it was
 * reported. */
MCN_HIDDEN intptr_t mcn_regcallbacks(void);

/* The callback table as mcn_regcallbacks builds it (for tests). */
MCN_HIDDEN void mcn_funcmgr_table(void *table[MCN_FUNCMGR_CALLBACKS]);

#ifdef __cplusplus
}
#endif

#endif /* MODULES_COMMON_MCNFUNCMGR_H */
