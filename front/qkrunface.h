/*
 * qkrunface.h - the run entries a host uses besides the QKCMP words, for a
 * compiler of this library.  The library exports one function,
 * quelix_run_entries, that answers the record; a host finds it in the
 * module that served the extension "quelix" (as the store entries).
 *
 * runSeries runs one entry of a compiled program many times on one worker
 * thread, each run as qkcmp_run runs it (the same reset, the same system
 * values, the same messages and counts), but with the thread's recovery
 * point armed once for the whole series rather than once per run.
 */
#ifndef FRONT_QKRUNFACE_H
#define FRONT_QKRUNFACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QKCMP QKCMP;
typedef struct CMPRUNREQ CMPRUNREQ;

/* Called after each run of a series with what qkcmp_run would have answered
 * for that run and the request, whose error count and second count are that
 * run's.  A nonzero answer ends the series after this run.  The system
 * variables the program does not name (other than _N_ and _ERROR_) are
 * written once for the series: a callback that changed one would find it
 * changed in the next run; the request's levels (derivatives, quiet) are
 * read when the series starts. */
typedef int (*QKRUNDONEFN)(void *arg, int code, CMPRUNREQ *req);

/* Flags of runSeries. */
#define QKRUN_LAGS 1 /* after each run the thread's lags move one place back (lagupdate) */

typedef struct QKRUNFACE {
    int32_t size; /* sizeof(QKRUNFACE) */
    int32_t pad_;
    /* Runs the request's entry on the request's thread nruns times (done
     * may be null); answers the number of runs made. */
    int64_t (*runSeries)(QKCMP *obj, CMPRUNREQ *req, int64_t nruns, int flags, QKRUNDONEFN done, void *arg);
} QKRUNFACE;

const QKRUNFACE *quelix_run_entries(void);

#ifdef __cplusplus
}
static_assert(sizeof(QKRUNFACE) == 16);
#endif

#endif /* FRONT_QKRUNFACE_H */
