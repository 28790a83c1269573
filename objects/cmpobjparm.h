// DICTIONARY, HASH and HITER parameters of FUNCTION and SUBROUTINE blocks.
//
// A parameter is an object symbol of the function with placeholder
// instances.  For the length of a call, the parameter's slot of the calling
// thread holds the caller's instance (shared, counted as one more
// reference), so the methods called in the body act on the caller's
// object; the call's end puts the placeholder back.  A recursive call saves
// and restores the slot the same way, frame by frame.
#pragma once

#include "base/cmpstate.h"
#include "runtime/cmprt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Makes the argument `sym` just named in a header a parameter of the kind
 * of its prefix or suffix: 15 HASH, 16 HITER, 19 DICTIONARY.  0, or a
 * compile status (1016, 3000). */
int cmpobjparm_declare(GCMP *ctx, CMPSYM *sym, int kind);

/* Puts the caller's instance of `actual` into the thread's slot of the
 * parameter `formal`; *saved receives what the slot held.  0 done, 1 the
 * two are not objects of the same kind (nothing changed). */
int cmpobjparm_enter(CMPSYM *actual, CMPSYM *formal, CMPTHREAD *t, void **saved);

/* Ends a call: the slot gets `saved` back and gives up its reference to
 * what it held. */
void cmpobjparm_leave(CMPSYM *formal, CMPTHREAD *t, void *saved);

/* Copies a DICTIONARY, HASH or HITER variable: `dst`'s slot of the thread
 * shares `src`'s instance (one more reference) and gives up its own.  0
 * done, 1 the two are not objects of the same such kind (nothing changed). */
int cmpobjparm_share(CMPSYM *src, CMPSYM *dst, CMPTHREAD *t);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
/* The mark of a parameter's node (bit 0 of its marks). */
inline bool cmpobjparm_isparam(const CMPOBJINST *node) { return node && (node->marks & 1); }
inline void cmpobjparm_mark(CMPOBJINST *node) { node->marks |= 1; }
#endif
