// Python objects: the object type "python".  A program declares one, gives
// it source (a SUBMIT INTO block, INFILE, RTINFILE, APPEND), publishes it
// with PUBLISH and calls its functions with CALL; the outputs land in a
// dictionary (the member "results" or one given to CALL).  The code runs in
// the kernel's scoring service "qkkubsf" (embedded Python), in a module of
// its own per object and worker thread.
#pragma once

#include "base/cmpstate.h"
#include "objects/cmpobj.h"
#include "qkkubsf.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Installs the type once per compile state: 0, or the installer's status. */
int cmppy(GCMP *ctx);
int cmpinstall_py_object(GCMP *ctx);

/* Appends UTF-8 text to the source of the object's instance of a thread. */
QKStatus cmp_storeSubmitPy(GCMP *ctx, CMPSYM *sym, int thread, const char *text, int64_t len);
/* The object type name of an object variable, or null. */
const char *cmpobj_typename(GCMP *ctx, CMPSYM *sym);

/* The whole text file as UTF-8, empty lines dropped, every line ended by a
 * line feed, zero-terminated, from the pool; null after a message. */
char *cmp_readInfile(GCMP *ctx, QKJournal *jnl, const QKChar *path, int64_t len, QKPool *pool, int64_t *outlen);

/* The service of a compile state (started once), and its end. */
QKStatus cmp_startKub(GCMP *ctx);
QKStatus cmp_termKub(GCMP *ctx);

/* One output value as the service gives it, converted as stored: scalar
 * codes 2, 4, 6, 8, 10, 12, 14 to a number (*num); 1 when converted, 0 for
 * a code that is not a scalar number. */
int cmppy_scalar(int32_t code, int64_t ivalue, double dvalue, double *num);
/* An integer array element of codes 3, 5, 9, 11, 13, 15 as stored. */
double cmppy_element(int32_t code, int64_t ivalue);

#ifdef __cplusplus
}
#endif
