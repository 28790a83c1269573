/*
 * cmprun.h - running compiled entries on worker threads, and each thread's
 * exception handler.
 *
 * A client runs a generated program (qkcmp_gen) through the QKCMP words:
 * qkcmp_exi (run-time library) prepares a thread, qkcmp_run calls the compiled entry "main_%i"
 * of the request's index on the request's worker thread.  Each worker thread
 * number has its own CMPTHREAD, PDV copies, pool and journals, so several
 * threads may run one program at once; one thread number is run by one
 * caller thread at a time.
 *
 * Exceptions: every run arms a recovery point (sigsetjmp) before it calls
 * generated code.  A hardware exception on the thread (invalid memory
 * access, integer division by zero ...) is turned by the thread's handler
 * into a resumption: inside a host or bridged call at the context generated
 * code saved before that call (the call then reports fbrg_rc 0x7FFFFFFF),
 * otherwise at the run's recovery point, where the run ends with
 * "Run-time exception occurred" in the thread's log and an error counted.
 * Floating-point conditions are not exceptions here: generated code reads
 * them at FP_SYNC (qkcg.h).
 */
#ifndef FRONT_CMPRUN_H
#define FRONT_CMPRUN_H

#include "front/qkcmpobj.h"
#include "qkexc.h"
#include "front/qkrunface.h"
#include "runtime/cmprt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Run request: the caller's record, second argument of every run entry. */
typedef struct CMPRUNREQ {
    int32_t entry;          /* index of the compiled entry; 0 the main program */
    int32_t derlevel;       /* _DER_ of the run */
    int32_t quiet;          /* option byte 6 */
    int32_t quietexc;       /* option byte 7 */
    void *uaddrs;           /* user PDV addresses to bind first, or null */
    int32_t thread;         /* worker thread, 0 to thread count - 1 */
    int32_t addrflags;      /* bits 0 and 1 go to cmp_updvaddrs */
    int32_t errors;         /* out: the thread's run-time error count */
    int32_t count2;         /* out: the thread's second counter */
    QKJournal *logjnl;      /* in/out: null receives the thread's own log journal */
    QKJournal *lstjnl;      /* in/out: the listing journal likewise */
} CMPRUNREQ;

/* Entry function of a compiled segment ("main_%i"): the context, the
 * worker thread's number and its record, &ctx->threads[nthread] (handed in
 * so that the entry reaches it without a multiplication at every run). */
typedef QKStatus (*CMPENTRYFN)(CMPQKGCONTEXT *ctx, int nthread, CMPTHREAD *thread);

int qkcmp_run(QKCMP *obj, CMPRUNREQ *req);
/* Runs the request's entry nruns times on its thread, each run as
 * qkcmp_run, with the recovery point armed once for the series (the
 * contract is the run entries' record, qkrunface.h); the number of runs
 * made. */
int64_t qkcmp_runs(QKCMP *obj, CMPRUNREQ *req, int64_t nruns, int flags, QKRUNDONEFN done, void *arg);
/* The request prepared for qkcmp_runcall, one run each (qkrunface.h); null
 * when it cannot be.  qkcmp_runrelease frees it. */
QKRUNCALL *qkcmp_runprepare(QKCMP *obj, CMPRUNREQ *req);
int qkcmp_runcall(QKRUNCALL *call);
void qkcmp_runrelease(QKRUNCALL *call);
int qkcmp_updvs(QKCMP *obj, CMPRUNREQ *req);
CMPTHREAD *qkcmp_getthread(QKCMP *obj, int thread);
long qkcmp_getthrdnum(QKCMP *obj, CMPTHREAD *t);
int qkcmp_getnumthreads(QKCMP *obj);
QKJournal *qkcmp_getrtjnllog(QKCMP *obj, int thread);
QKJournal *qkcmp_getrtjnllst(QKCMP *obj, int thread);
QKPool *qkcmp_getrtpool(QKCMP *obj, int thread);
void qkcmp_setquiet(QKCMP *obj, int thread);

/* Shared by the run entries of compiled entries and of METHODs. */
/* 1 when the compile status word is set (or there is no compiler): nothing runs. */
int cmprun_statusset(GCMP *ctx);
/* 1 when 0 <= thread < the compiler's thread count. */
int cmprun_inrange(GCMP *ctx, int thread);
/* The thread record of a compiled program, or null. */
CMPTHREAD *cmprun_thread(GCMP *ctx, int thread);
/* Run flags and system variables of a new run (_N_ counts runs of entry 0). */
void cmprun_resetvars(GCMP *ctx, CMPTHREAD *t, const CMPRUNREQ *req);
/* The whole per-run reset: variables, host name, option bytes, journals, handler. */
void cmprun_reset(QKCMP *obj, GCMP *ctx, CMPTHREAD *t, CMPRUNREQ *req);
/* Forgets the context saved before a host or bridged call. */
void cmprun_clearsaved(CMPTHREAD *t);
/* End of an outermost run: forgets the saved context and writes the output
 * line the run left held, if any. */
void cmprun_endrun(CMPTHREAD *t);
/* Calls call(t, arg) with the thread's recovery point armed; after an
 * exception the call is reported ("Run-time exception occurred") and ends.
 * The outer run's recovery point, state byte and stack-trace frame are given
 * back afterwards; newframe 1 starts the call without a stack-trace frame. */
typedef QKStatus (*CMPARMEDCALL)(CMPTHREAD *t, void *arg);
QKStatus cmprun_armed(CMPTHREAD *t, CMPARMEDCALL call, void *arg, int newframe);

/* Exception work areas of every thread (after the compile); 1 when memory runs out. */
int cmpqktExSetup(GCMP *ctx);
/* Registers the thread's handler on the calling thread; 1 when registered now. */
int cmpqktExInstall(CMPTHREAD *t);
void cmpqktExRemove(CMPTHREAD *t);
/* The handler: resumes (does not return) or answers QKEXC_PASS. */
int cmpqktExHandler(QKExcService *svc, void *thread, QKStatus code, void *info);

#ifdef __cplusplus
}
static_assert(sizeof(CMPRUNREQ) == 56 && offsetof(CMPRUNREQ, thread) == 24 && offsetof(CMPRUNREQ, logjnl) == 40);
#endif

#endif /* FRONT_CMPRUN_H */
