/*
 * cmpprotohdr.h - headers-only loads of prototype packages: the package
 * headers and load modules of the libraries a caller names, read into an
 * external-function state of the caller's own, apart from any compiler's.
 * No function, structure or enumeration is declared and nothing is
 * registered with a compile: the caller learns which packages and modules
 * the libraries hold.
 */
#ifndef MODULES_MORVANE_CMPPROTOHDR_H
#define MODULES_MORVANE_CMPPROTOHDR_H

#include <stdint.h>

#include "external/efnmodel.h"
#include "front/qkcmpobj.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What a headers-only load built: the holder is a block of the caller's
 * pool; its state has a pool of its own ("CMPEFNC"), which holds every
 * record of the state and goes with cmpproto_freeheaders. */
typedef struct CMPPROTOHDRS {
    QKPool *pool;           /* the caller's pool, which the holder came from */
    void *docctx;           /* the document context of the older form, bound on first need */
    EFNSTATE state;         /* skip flag set: headers and load modules only */
} CMPPROTOHDRS;

/* Loads the package headers and load modules of the libraries names[0..
 * count) (LIB.MEMBER, any further level ignored) into the holder *holder,
 * made from pool when null; loading again adds the libraries not held
 * yet.  Each library is read as a compile reads it: the rows of owner PROTO
 * of its data set, else (unless CMPMODEL=XML) the documents of type DOVA32
 * in the catalog of its name; a name of one level ends the load (the names
 * after it are not read).  The modules are bound unless the CMPLIB option
 * holds _NOLOADEXTERNC_; GENERIC keeps their paths out of the messages.
 * 0 (also for a count of 0 or less, when nothing is done); 1016 when the
 * holder cannot be made or memory runs out; 1 when the state's pool cannot
 * be made; a package document that was refused gives 1 (reported) and ends
 * the load.  A library whose rows cannot all be read is reported (673/496)
 * and the load goes on. */
int cmpproto_loadheaders(CMPLIBDESC **names, int64_t count, QKPool *pool, CMPPROTOHDRS **holder);

/* Ends what cmpproto_loadheaders built: the state's load modules are
 * unloaded (but those marked NoUnload), its pool destroyed, the holder given
 * back to its pool and *holder cleared.  Nothing when *holder is null. */
void cmpproto_freeheaders(CMPPROTOHDRS **holder);

#ifdef __cplusplus
}
#endif

#endif /* MODULES_MORVANE_CMPPROTOHDR_H */
