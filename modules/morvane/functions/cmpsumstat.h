/*
 * cmpsumstat.h - GET_SUMMARY_STAT and GET_FREQUENCY_STAT, installed on a
 * host procedure's request (slot 216): a statistic of a data set's
 * variable computed by the host through the context's code submission.
 */
#ifndef MODULES_MORVANE_CMPSUMSTAT_H
#define MODULES_MORVANE_CMPSUMSTAT_H

#include "runtime/cmpinst.h"

#ifdef __cplusplus
extern "C" {
#endif

/* CMPSTEP.further[CMPSTEP_SUMSTAT]: the state of the context's call sites. */
#define CMPSTEP_SUMSTAT 4

/* Installs GET_SUMMARY_STAT, then GET_FREQUENCY_STAT: 0, or the status of
 * the one that failed (reported with message 166/511). */
int cmpsumstat_install(GCMP *ctx);
/* Parse-time checks (0 accepted, 1 reported) and run routines (the
 * statistic, or the missing value, in the call's result). */
int cmpsumstat_check(QKCMP_INST *inst);
int cmpfreqstat_check(QKCMP_INST *inst);
int cmpsumstat_run(QKCMP_INST *inst);
int cmpfreqstat_run(QKCMP_INST *inst);
/* Frees the call-site state of a context (at its end). */
void cmpsumstat_free(GCMP *ctx);

#ifdef __cplusplus
}
#endif

#endif /* MODULES_MORVANE_CMPSUMSTAT_H */
