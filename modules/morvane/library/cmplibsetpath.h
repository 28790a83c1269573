/*
 * cmplibsetpath.h - binds a step to the global function-library container
 * of its CMPLIB= list and to the container's library options record.
 *
 * The options record of a list is made once per container: the first step
 * that holds the container of the list parses the list into a record in the
 * container's pool and leaves it in the container's function-library record
 * (CMPGLIBSET.libopts); every later step that holds the same container takes
 * that record as it is, without parsing the list again, and points it at its
 * own context.  The record goes with the container's pool: when the list or
 * a library of it changes and the container is replaced, or the last user of
 * a retired container gives it back.
 *
 * A list with an item refused (its message written, the step fails) leaves
 * no record in the container: the next step parses it again and says why.
 * A step that holds a container of another list (a client session's second
 * list) parses into a record of its own.  Records of a step's own are freed
 * when the step ends (cmplib_dropopts).
 */
#ifndef MODULES_MORVANE_CMPLIBSETPATH_H
#define MODULES_MORVANE_CMPLIBSETPATH_H

#include <stdint.h>

#include "modules/morvane/library/cmplibopt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Hands text to the library extension as the library path, takes the
 * current container for ctx's step when it holds none yet, and binds the
 * step to the library options record of text (the step's libopts).
 * *status: 0, or the status of the first item refused (1016 when memory ran
 * out).  Null when the step has no compile state or no record can be made. */
CMPLIBOPTS *cmplib_setpath(const char *text, int64_t len, GCMP *ctx, int *status);

/* The end of ctx's step with its record: a record of the step's own is
 * freed, the container's is left to the container and no longer points at
 * ctx.  Called before the step gives the container back. */
void cmplib_dropopts(GCMP *ctx);

#ifdef __cplusplus
}
#endif

#endif /* MODULES_MORVANE_CMPLIBSETPATH_H */
