/*
 * cmparrayio.h - the built-in functions of the compiler module's build:
 * the array data-set functions READ_ARRAY, WRITE_ARRAY and APPEND_ARRAY
 * (cmparrayio.cpp) and the pointer functions (cmpahlp2.cpp), which its
 * compilers install in place of the library's READ_ARRAY and pointer
 * functions.
 */
#ifndef MODULES_MORVANE_CMPARRAYIO_H
#define MODULES_MORVANE_CMPARRAYIO_H

#include "runtime/cmpinst.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Installs READ_ARRAY, WRITE_ARRAY and APPEND_ARRAY in this order: 0, or
 * the status of the first that failed (reported with message 166/511). */
int cmpinstall_arrayio(GCMP *ctx);

/* Parse-time checks: column names given as literals (1 to 32 characters,
 * no blank) and the array argument.  0 accepted, 1 reported. */
int cmpInitWriteArrayDS(CMPFUNC *f, CMPSTMT *st, CMPOP *op, GCMP *ctx);
int cmpInitAppendArrayDS(CMPFUNC *f, CMPSTMT *st, CMPOP *op, GCMP *ctx);
int qkcmpInitWriteArrayDS(QKCMP_INST *inst);
int qkcmpInitAppendArrayDS(QKCMP_INST *inst);
/* Run routines: the value also stored into rc (0 every row written). */
int qkcmpWriteArrayDS(QKCMP_INST *inst);
int qkcmpAppendArrayDS(QKCMP_INST *inst);

/* The five pointer functions with cmpchlp2 as their run routine: the sum
 * of the five install statuses. */
int cmpahlp2(GCMP *ctx);
int cmpchlp2(QKCMP_INST *inst);

/* Every built-in function of the module's build: the library's special
 * functions with the array data-set functions, then the pointer functions
 * (the compiler set-up's installer, QKCMPINIT.installers). */
int mcn_installall(GCMP *ctx);

#ifdef __cplusplus
}
#endif

#endif /* MODULES_MORVANE_CMPARRAYIO_H */
