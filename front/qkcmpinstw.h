/*
 * qkcmpinstw.h - the QKCMP words that install functions and those that run
 * routines of installed functions call with their instance (QKCMP_INST):
 * arguments, the user word, the function's name, and character results
 * (instf_symsetc over qkcmp_symsetc).
 */
#ifndef FRONT_QKCMPINSTW_H
#define FRONT_QKCMPINSTW_H

#include "front/qkcmpobj.h"
#include "runtime/cmpinst.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Installation: 0, or 1 when it fails. */
int installfunc(QKCMP *obj, QKCMP_INSTREC *rec);
int installobjfunc(QKCMP *obj, void *objtype, QKCMP_INSTREC *rec);
/* Marks the installed output function ("_OUTPUT_") as used when a client
 * installed one: called for each OUTPUT statement parsed. */
void cmpfunc_markoutput(GCMP *ctx);
/* Installs the record as "_OUTPUT_" (result C type int, flags and spare
 * cleared) and gives the record back its own name, result and flags. */
int install_outputfunc(QKCMP *obj, QKCMP_INSTREC *rec);

/* The instance accessors. */
int instf_numargs(QKCMP_INST *inst);
CMPSYM *instf_getarg(QKCMP_INST *inst, int n);
void instf_setuserarg(QKCMP_INST *inst, void *word);
void *instf_getuserarg(QKCMP_INST *inst);
void instf_setobjuserarg(QKCMP_INST *inst, void *word);
void *instf_getobjuserarg(QKCMP_INST *inst);
/* The function's name as (length, length, text): 0, or 1 without function
 * or descriptor. */
int instf_getfuncname(QKCMP_INST *inst, CMPSTRDESC *out);
/* Sets a character symbol on the instance's thread at its lag offset. */
int instf_symsetc(QKCMP_INST *inst, CMPSYM *sym, const X_STRING *value);

/* Sets the character value of a symbol on a thread: a varying symbol (or a
 * temporary) grows to the new length; a fixed one takes at most its
 * maximum and is blank-padded to it.  0, or 1 when the symbol has no value
 * on that thread; a null symbol is nothing to do. */
int qkcmp_symsetc(QKCMP *obj, CMPSYM *sym, const X_STRING *value, CMPTHREAD *thread, int index);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* FRONT_QKCMPINSTW_H */
