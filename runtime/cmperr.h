/*
 * cmperr.h - run-time errors, missing results and the missing-value tally.
 *
 * Generated code calls CMPERR (cmpqkg_err) when an operation failed and
 * CMPFUNCERR (cmpqkg_instferr) when an installed function returned a
 * nonzero code; run-time routines call CMPERR themselves.  An error never
 * stops a run: the message is written (up to the error limit of the compile
 * state), captured as an error record, or suppressed; the statement's
 * results become missing (or zero) and the event is counted in the thread's
 * missing-value tally.  Everything touches only the calling thread's records.
 */
#ifndef RUNTIME_CMPERR_H
#define RUNTIME_CMPERR_H

#include "runtime/cmprt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Run-time status codes: message n of group 25 is 0x80FFC800 + n. */
#define QKCMP_RTMSG(n) (0x80FFC800u + (uint32_t)(n))
#ifndef QKCMP_RTERR_EXCEPTION
#define QKCMP_RTERR_EXCEPTION    0x80FFC801u
#endif
#define QKCMP_RTERR_RC           QKCMP_RTMSG(3)
#define QKCMP_RTERR_FUNCMISS     QKCMP_RTMSG(5)
#define QKCMP_RTERR_DUNVMEM      QKCMP_RTMSG(8)
#define QKCMP_RTERR_STOVERFLOW   QKCMP_RTMSG(9)
#define QKCMP_RTERR_INVEXP       QKCMP_RTMSG(10)
#define QKCMP_RTERR_INVFUNCARG   QKCMP_RTMSG(11)
#define QKCMP_RTERR_SPINVFUNCARG QKCMP_RTMSG(12)
#define QKCMP_RTERR_RSEEDLARGE   QKCMP_RTMSG(19)
#define QKCMP_RTERR_LINKDEPTH    QKCMP_RTMSG(21)
#define QKCMP_RTERR_MISSING      QKCMP_RTMSG(24)
#define QKCMP_RTERR_ZERODIVIDE   QKCMP_RTMSG(34)
#define QKCMP_RTERR_PROCFUNC     QKCMP_RTMSG(42)
#define QKCMP_STERROR            QKCMP_RTMSG(45) /* in statement number %li at line %li column %li. */
#define QKCMP_STLOC              QKCMP_RTMSG(46) /* %5li     (%li:%li) */
#define QKCMP_STWAS              QKCMP_RTMSG(47) /*        The statement was: */
#define QKCMP_MAXERR             QKCMP_RTMSG(48)
#define QKCMP_FUNCERROR          QKCMP_RTMSG(50) /* in function '%.*hS' */

/* Host-function codes the error routine maps. */
#define CMPERR_HOST_MISSING 0x0001D801u
#define CMPERR_HOST_INVARG  0x0001D804u
#define CMPERR_HOST_SILENT  0x8001D84Au

/* Results kinds of CMPERR. */
enum { RSLTS_NONE = 0, RSLTS_OP = 1, RSLTS_ALL = 2 };

/* No element index (2^53). */
#define CMPERR_NOELEM 9007199254740992ull

/* One operand value of an error record. */
typedef struct CMPERRVAL {
    CMPSYM *sym;
    union {
        double num;
        X_STRING *str;  /* a copy: header followed by its data */
    } v;
} CMPERRVAL;

/* Error record (thread pool, zeroed; room for count values). */
typedef struct CMPERRREC {
    struct CMPERRREC *next;
    int32_t code;
    int32_t pad_;
    CMPSTMT *st;
    CMPOP *op;
    int16_t count;
    int16_t room;       /* values the record has room for (reuse from the free chain) */
    int32_t pad2_;
    CMPERRVAL vals[1];
} CMPERRREC;

/* Missing-value tally entry (16 to a 512-byte block). */
typedef struct CMPTALLY {
    struct CMPTALLY *next;
    int64_t stnum;
    int64_t srcpos;     /* line * 256 + column of the operation */
    int64_t count;
} CMPTALLY;

/* The thread's execution record (CMPEXECMEM) as the error routines see it:
 * after the members the run driver uses, the error records and the tally. */
typedef struct CMPEXECERR {
    QKPool *pool;
    int32_t rc;         /* run status word */
    int32_t nerrors;    /* error count of the run (cleared by qkcmp_run) */
    int32_t count2;
    int32_t pad_;
    CMPERRREC *errhead, *errtail, *errfree;
    int64_t nrecords;   /* error records made in this thread */
    CMPTALLY *misshead, *misstail, *missfree;
    int64_t misstotal;  /* missing-value events since the last full start */
    char further[240 - 88];
} CMPEXECERR;

static inline CMPEXECERR *cmperr_exec(CMPTHREAD *t) { return (CMPEXECERR *)(void *)t->m; }

/* Optional run-time error callback: (statement, operation, thread). */
typedef void (*CMPERRCALLBACK)(CMPSTMT *st, CMPOP *op, CMPTHREAD *t);

void cmpqkg_err(CMPTHREAD *t, QKStatus code, int voffset, CMPSTMT *st, CMPOP *op, int rslts, int missonly);
void cmpqkg_instferr(void *func, CMPSTMT *st, CMPOP *op, GCMP *ctx, CMPTHREAD *t, int voffset);
/* Writes the message lines of an error (arg: the message's argument). */
void printExceptionError(CMPTHREAD *t, QKStatus code, int64_t arg);
void printExceptionErrorProc(CMPTHREAD *t);
/* Sets one result missing (or zero); elem CMPERR_NOELEM for none. */
void setMissSym(CMPTHREAD *t, int voffset, CMPOP *op, CMPSYM *sym, uint64_t elem);
/* Counts one missing-value event. */
CMPTALLY *cmpqkg_exmiss(CMPTHREAD *t, CMPSTMT *st, CMPOP *op);
/* Empties the tally (full run start). */
void cmperr_tallyreset(CMPTHREAD *t);

#ifdef __cplusplus
}  /* extern "C" */
static_assert(sizeof(CMPEXECERR) == sizeof(CMPEXECMEM) && offsetof(CMPEXECERR, nerrors) == offsetof(CMPEXECRT, nerrors) &&
              offsetof(CMPEXECERR, count2) == offsetof(CMPEXECRT, count2) && offsetof(CMPEXECERR, rc) == offsetof(CMPEXECRT, rc));
static_assert(sizeof(CMPTALLY) == 32 && sizeof(CMPERRVAL) == 16 && offsetof(CMPERRREC, vals) == 40);
#endif

#endif /* RUNTIME_CMPERR_H */
