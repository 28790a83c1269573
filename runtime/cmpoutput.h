/*
 * cmpoutput.h - the OUTPUT statement of programs compiled for a procedure
 * step.  The step installs its output routine in the compiler context
 * before generation; each OUTPUT statement then becomes a call of the
 * run-time routine OUTPUT, which hands the running thread to that routine
 * (the step writes one OUT= row from the thread's variables).  Without an
 * installed routine the generator looks for the function "_OUTPUT_".
 */
#ifndef RUNTIME_CMPOUTPUT_H
#define RUNTIME_CMPOUTPUT_H

#include "runtime/cmprt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The word of GCMP.further that holds the step's output routine. */
#define CMPOUTPUT_GCMP_SLOT 11

/* A step's output routine: 0 when the row was written, non-zero after a
 * reported failure (the run then ends with return code 2). */
typedef int (*CMPOUTPUTFN)(GCMP *ctx, CMPTHREAD *t, CMPSTMT *st);

/* Installs (or, with null, removes) the output routine of ctx. */
void cmprun_setoutput(GCMP *ctx, CMPOUTPUTFN fn);
/* The installed output routine, or null. */
CMPOUTPUTFN cmprun_outputfn(GCMP *ctx);
/* OUTPUT as generated code calls it: runs the output routine of the
 * thread's compiler; its status (0 without a routine). */
int cmpqkg_output(CMPTHREAD *t, CMPSTMT *st);

#ifdef __cplusplus
}
#endif

#endif /* RUNTIME_CMPOUTPUT_H */
