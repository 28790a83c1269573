/*
 * cmpbridgetab.h - the bridge table of a step's compiler (the children
 * that run functions declared BRIDGE).
 */
#ifndef MODULES_MORVANE_CMPBRIDGETAB_H
#define MODULES_MORVANE_CMPBRIDGETAB_H

#include "base/cmpstate.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Installs "__DvkExtBridge" with a table of its own for the compiler (one
 * record per possible worker thread): 0 (also when it cannot be installed:
 * bridged calls then report that the bridge is not installed). */
int cmpbridge_install(GCMP *ctx);
/* Ends every child of the compiler's table and releases the table. */
void cmpbridge_end(GCMP *ctx);

#ifdef __cplusplus
}
#endif

#endif /* MODULES_MORVANE_CMPBRIDGETAB_H */
