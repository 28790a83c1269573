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
 *
 * prepareCall, runCall and releaseCall are the same series spread over
 * separate calls, for a host that runs one request again and again between
 * work of its own (a filter that runs a program once per record):
 * prepareCall does once what qkcmp_run checks and sets up for every run;
 * runCall then makes one run as qkcmp_run makes it and answers what
 * qkcmp_run would have answered.  Between prepareCall and releaseCall the
 * contract of a series holds: the request is not changed (its entry,
 * thread, levels and journals are read when the call is prepared) and the
 * system variables the program does not name (other than _N_ and _ERROR_)
 * are written once.  A run started from inside a running program, or one
 * of a compiler whose status is set, goes through qkcmp_run itself.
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

/* A prepared call (prepareCall): what every run of one request repeats. */
typedef struct QKRUNCALL QKRUNCALL;

/* Flags of runSeries. */
#define QKRUN_LAGS 1 /* after each run the thread's lags move one place back (lagupdate) */

typedef struct QKRUNFACE {
    int32_t size; /* sizeof(QKRUNFACE) */
    int32_t pad_;
    /* Runs the request's entry on the request's thread nruns times (done
     * may be null); answers the number of runs made. */
    int64_t (*runSeries)(QKCMP *obj, CMPRUNREQ *req, int64_t nruns, int flags, QKRUNDONEFN done, void *arg);
    /* The request prepared for runCall; null when it cannot be (no such
     * program, entry or thread, no memory): the host then calls qkcmp_run.
     * The request must stay where it is until releaseCall. */
    QKRUNCALL *(*prepareCall)(QKCMP *obj, CMPRUNREQ *req);
    /* One run of the prepared request: what qkcmp_run answers, with the
     * request's error count and second count set as qkcmp_run sets them. */
    int (*runCall)(QKRUNCALL *call);
    void (*releaseCall)(QKRUNCALL *call);
} QKRUNFACE;

const QKRUNFACE *quelix_run_entries(void);

#ifdef __cplusplus
}
static_assert(sizeof(QKRUNFACE) == 40);
#endif

#endif /* FRONT_QKRUNFACE_H */
