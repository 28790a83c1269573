/*
 * cmprunmacro.h - RUN_MACRO and RUN_QORFILE, the session functions that
 * run a host macro or a host source file through the context's code
 * submission (cmpsubm.h), passing variables both ways as macro variables.
 */
#ifndef MODULES_MORVANE_CMPRUNMACRO_H
#define MODULES_MORVANE_CMPRUNMACRO_H

#include "runtime/cmpinst.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Installs RUN_MACRO, then RUN_QORFILE: 0, or the status of the one that
 * failed (reported with message 166/511). */
int cmpinstall_runmacro(GCMP *ctx);

/* Parse-time checks (0 accepted, 1 reported) and run routines (the result,
 * 0, 1 or the submission's status, stored in the call's result). */
int cmprunmacro_check(QKCMP_INST *inst);
int cmprunqorfile_check(QKCMP_INST *inst);
int cmprunmacro_run(QKCMP_INST *inst);
int cmprunqorfile_run(QKCMP_INST *inst);

#ifdef __cplusplus
}
#endif

#endif /* MODULES_MORVANE_CMPRUNMACRO_H */
