/*
 * cmpinit.h - compile session set-up and tear-down.
 *
 * qkcmp_init builds a compiler in a context: pools "ZUR Main", "ZUR Parsing",
 * "ZUR Program", one "CMPQKG Runtime Pool" per worker thread, the error
 * journal, the encoding handles, the symbol hash, the literal and system
 * symbols.  Success or failure shows in the set-up record's status word and in
 * whether the context has a compile state.  qkcmp_purge_program releases one
 * program (with reset: also its symbols, recreating the literals);
 * qkcmp_purg releases the whole compiler, "ZUR Main" last, and leaves the
 * context all zero.
 */
#ifndef FRONT_CMPINIT_H
#define FRONT_CMPINIT_H

#include "base/cmpstate.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QKCMP_INIT_NOCOM 0x80FFCA37u /* compiling environment failed to initialize */
#define QKCMP_INIT_OPS   0x80FFCA38u /* options structure */
#define QKCMP_INIT_PARS  0x80FFCA39u /* parsing environment */
#define QKCMP_INIT_FMT   0x80FFCA3Bu /* formatting environment */

void qkcmp_init(CMPSETUP *setup, CMPOPTBLK *opts, GCMP *ctx, int light, void *owner);
void qkcmp_initfailed(CMPSETUP *setup, GCMP *ctx, int light, QKStatus code);
void qkcmpTerm(void *iface, void *qkcmp);
void qkcmp_purg(GCMP *ctx);
void qkcmp_purge_program(GCMP *ctx, int reset);

/* Recreates the literal symbols "0", "1", "2", "." and " " of a compile state. */
void qkcmp_makelits(GCMP *ctx);

#ifdef __cplusplus
}
#endif

#endif /* FRONT_CMPINIT_H */
