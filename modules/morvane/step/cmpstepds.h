/*
 * cmpstepds.h - the DATA= and OUT= data sets of a step (cmpstepds.cpp).
 */
#ifndef MODULES_MORVANE_CMPSTEPDS_H
#define MODULES_MORVANE_CMPSTEPDS_H

#include "modules/morvane/cmpstep.h"
#include "runtime/cmprt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 for a variable of the user's program: not a system variable (_N_,
 * _ERROR_, ...), a compiler temporary or an object; the variables that the
 * data sets and the variables tables take. */
int cmpstep_isuservar(const CMPSYM *s);
/* Opens DATA= for reading; its reader moves one observation at a time into
 * thread 0's variables of the same names.  Null after a reported failure. */
CMPINREADER *cmpstep_openinput(const CMPTEXTREC *data, GCMP *ctx);
/* Reads the variables of the DATA= data set (name, type, length) into the
 * step, for cmpstep_datasym; with null forgets them. */
void cmpstep_datacolumns(const CMPTEXTREC *data, GCMP *ctx);
/* The symbol lookup hook of the step's parse: a name the program has not
 * used yet that is a variable of DATA= becomes the program's variable with
 * that variable's type and length (marked as coming from the data set).
 * Null for every other name, which the library looks up itself. */
CMPSYM *cmpstep_datasym(const char *name, int64_t len, int kind, int type, GCMP *ctx);
/* Slot 11: binds DATA= to the step in place of the input it had, or with
 * null unbinds it: 0, or 1 when the data set cannot be opened (reported). */
int cmpdsv_bind(const CMPTEXTREC *data, GCMP *ctx);
/* DATA= opened for input through the kernel (its variable definitions), or
 * null; the caller closes it. */
void *cmpstep_openinputds(GCMP *ctx);
/* One OUT= row of thread 0's variables: 0; 1 when the row was refused (the
 * cause reported); 2 when a row of the step was refused and reported before. */
int cmpstep_writeoutput(GCMP *ctx);
/* The step's output routine (runtime/cmpoutput.h), run by each executed
 * OUTPUT statement: one OUT= row of the thread's variables.  Without OUT=
 * nothing is written.  0, or 1 when the row was refused (reported, and
 * remembered in the step: the run then ends with return code 1). */
int cmpstep_outputrow(GCMP *ctx, CMPTHREAD *t, CMPSTMT *st);
/* When OUT= names the DATA= data set, warns of the DATA= variables that
 * out (the output data set, its variable list made) does not hold: they
 * are gone once the output replaces the input. */
void cmpstep_warnreplaced(void *out, GCMP *ctx);
/* Closes the step's data sets (the output kept when it closes whole). */
void cmpstep_closeds(CMPSTEP *st);

#ifdef __cplusplus
}
#endif

#endif /* MODULES_MORVANE_CMPSTEPDS_H */
