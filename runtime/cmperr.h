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
/* The run-time status codes, messages 1 to 44 (hexadecimal, so that a
 * header that names some of them the same way may be included beside this one). */
#ifndef QKCMP_RTERR_EXCEPTION
#define QKCMP_RTERR_EXCEPTION 0x80FFC801u
#endif
#ifndef QKCMP_RTERR_PROCSIGNAL
#define QKCMP_RTERR_PROCSIGNAL 0x80FFC802u
#endif
#ifndef QKCMP_RTERR_RC
#define QKCMP_RTERR_RC 0x80FFC803u
#endif
#ifndef QKCMP_RTERR_GENFUNC
#define QKCMP_RTERR_GENFUNC 0x80FFC804u
#endif
#ifndef QKCMP_RTERR_FUNCMISS
#define QKCMP_RTERR_FUNCMISS 0x80FFC805u
#endif
#ifndef QKCMP_RTERR_FUNCLOAD
#define QKCMP_RTERR_FUNCLOAD 0x80FFC806u
#endif
#ifndef QKCMP_RTERR_FUNCNOLOC
#define QKCMP_RTERR_FUNCNOLOC 0x80FFC807u
#endif
#ifndef QKCMP_RTERR_DUNVMEM
#define QKCMP_RTERR_DUNVMEM 0x80FFC808u
#endif
#ifndef QKCMP_RTERR_STOVERFLOW
#define QKCMP_RTERR_STOVERFLOW 0x80FFC809u
#endif
#ifndef QKCMP_RTERR_INVEXP
#define QKCMP_RTERR_INVEXP 0x80FFC80Au
#endif
#ifndef QKCMP_RTERR_INVFUNCARG
#define QKCMP_RTERR_INVFUNCARG 0x80FFC80Bu
#endif
#ifndef QKCMP_RTERR_SPINVFUNCARG
#define QKCMP_RTERR_SPINVFUNCARG 0x80FFC80Cu
#endif
#ifndef QKCMP_RTERR_EXTREMEOP1
#define QKCMP_RTERR_EXTREMEOP1 0x80FFC80Du
#endif
#ifndef QKCMP_RTERR_EXTREMEOP2
#define QKCMP_RTERR_EXTREMEOP2 0x80FFC80Eu
#endif
#ifndef QKCMP_RTERR_N_TO_C
#define QKCMP_RTERR_N_TO_C 0x80FFC80Fu
#endif
#ifndef QKCMP_RTERR_C_TO_N
#define QKCMP_RTERR_C_TO_N 0x80FFC810u
#endif
#ifndef QKCMP_RTERR_ARRBOUNDS
#define QKCMP_RTERR_ARRBOUNDS 0x80FFC811u
#endif
#ifndef QKCMP_RTERR_ASSNCONST
#define QKCMP_RTERR_ASSNCONST 0x80FFC812u
#endif
#ifndef QKCMP_RTERR_RSEEDLARGE
#define QKCMP_RTERR_RSEEDLARGE 0x80FFC813u
#endif
#ifndef QKCMP_RTERR_INVINTERVAL
#define QKCMP_RTERR_INVINTERVAL 0x80FFC814u
#endif
#ifndef QKCMP_RTERR_LINKDEPTH
#define QKCMP_RTERR_LINKDEPTH 0x80FFC815u
#endif
#ifndef QKCMP_RTERR_NULLPTR
#define QKCMP_RTERR_NULLPTR 0x80FFC816u
#endif
#ifndef QKCMP_RTERR_CASTMISS
#define QKCMP_RTERR_CASTMISS 0x80FFC817u
#endif
#ifndef QKCMP_RTERR_MISSING
#define QKCMP_RTERR_MISSING 0x80FFC818u
#endif
#ifndef QKCMP_RTERR_CAST
#define QKCMP_RTERR_CAST 0x80FFC819u
#endif
#ifndef QKCMP_RTERR_INITDO
#define QKCMP_RTERR_INITDO 0x80FFC81Au
#endif
#ifndef QKCMP_RTERR_TODO
#define QKCMP_RTERR_TODO 0x80FFC81Bu
#endif
#ifndef QKCMP_RTERR_BY0DO
#define QKCMP_RTERR_BY0DO 0x80FFC81Cu
#endif
#ifndef QKCMP_RTERR_BYDO
#define QKCMP_RTERR_BYDO 0x80FFC81Du
#endif
#ifndef QKCMP_RTERR_SELECTNONE
#define QKCMP_RTERR_SELECTNONE 0x80FFC81Eu
#endif
#ifndef QKCMP_RTERR_ACCVIO
#define QKCMP_RTERR_ACCVIO 0x80FFC81Fu
#endif
#ifndef QKCMP_RTERR_DOMAIN
#define QKCMP_RTERR_DOMAIN 0x80FFC820u
#endif
#ifndef QKCMP_RTERR_ILLINST
#define QKCMP_RTERR_ILLINST 0x80FFC821u
#endif
#ifndef QKCMP_RTERR_ZERODIVIDE
#define QKCMP_RTERR_ZERODIVIDE 0x80FFC822u
#endif
#ifndef QKCMP_RTERR_FPOVERFLOW
#define QKCMP_RTERR_FPOVERFLOW 0x80FFC823u
#endif
#ifndef QKCMP_RTERR_UNDERFLOW
#define QKCMP_RTERR_UNDERFLOW 0x80FFC824u
#endif
#ifndef QKCMP_RTERR_NAN
#define QKCMP_RTERR_NAN 0x80FFC825u
#endif
#ifndef QKCMP_RTERR_GENERIC
#define QKCMP_RTERR_GENERIC 0x80FFC826u
#endif
#ifndef QKCMP_RTERR_UNKNOWN
#define QKCMP_RTERR_UNKNOWN 0x80FFC827u
#endif
#ifndef QKCMP_RTERR_NOTTHREADED
#define QKCMP_RTERR_NOTTHREADED 0x80FFC828u
#endif
#ifndef QKCMP_RTERR_BOUNDS
#define QKCMP_RTERR_BOUNDS 0x80FFC829u
#endif
#ifndef QKCMP_RTERR_PROCFUNC
#define QKCMP_RTERR_PROCFUNC 0x80FFC82Au
#endif
#ifndef QKCMP_RTERR_EXTERNCFUNC
#define QKCMP_RTERR_EXTERNCFUNC 0x80FFC82Bu
#endif
#ifndef QKCMP_RTERR_QORFUNC
#define QKCMP_RTERR_QORFUNC 0x80FFC82Cu
#endif
#define QKCMP_STERROR            QKCMP_RTMSG(45) /* in statement number %li at line %li column %li. */
#define QKCMP_STLOC              QKCMP_RTMSG(46) /* %5li     (%li:%li) */
#define QKCMP_STWAS              QKCMP_RTMSG(47) /*        The statement was: */
#define QKCMP_MAXERR             QKCMP_RTMSG(48)
#define QKCMP_FUNCERROR          QKCMP_RTMSG(50) /* in function '%.*hS' */

/* Host-function codes the error routine maps. */
#define CMPERR_HOST_MISSING 0x0001D801u
#define CMPERR_HOST_INVARG  0x0001D804u
#define CMPERR_HOST_SILENT  0x8001D84Au
/* The host function wrote its error itself (QKEFNC_RC_REPORTED): counted as
 * an error of the run, nothing written, the results as the function set them. */
#define CMPERR_HOST_REPORTED 0x8001D84Bu
/* The host function gave up because the host asked the work to stop
 * (QKEFNC_RC_STOPPED): generated code ends the run at its call; reaching
 * the error routine it is taken as CMPERR_HOST_SILENT is. */
#define CMPERR_HOST_STOPPED 0x8001D84Cu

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
    int32_t obs;        /* _N_ of the failed run (from 1), 0 when unknown or out of range */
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
    int64_t srcpos;     /* line * 256 + column of the operation, with its true column
                           past 254 (base/cmpcolumn.h, cmp_placeword) */
    int64_t count;
} CMPTALLY;

/* The thread's execution record (CMPEXECMEM) as the error routines see it:
 * after the members the run driver uses, the error records and the tally. */
typedef struct CMPEXECERR {
    QKPool *pool;
    int32_t rc;         /* run status word */
    int32_t nerrors;    /* error count of the run (cleared by qkcmp_run) */
    int32_t count2;
    int32_t held;       /* records on the errhead list, at most CMPERR_MAX_HELD */
    CMPERRREC *errhead, *errtail, *errfree;
    int64_t nrecords;   /* errors captured since the last report, held or not */
    CMPTALLY *misshead, *misstail, *missfree;
    int64_t misstotal;  /* missing-value events since the last full start */
    void *missindex;    /* the tally's places by statement and position, once it is long */
    /* A heading the thread writes (as an ERROR line) before the first error
     * line of its run, then empties: a procedure step's "Execution Errors
     * for OBS n:", so that the observation's errors stand under it. */
    char heading[48];
    uint8_t keeprecords; /* errors written as they happen are kept as records too (the step's error listing) */
    uint8_t pad0_[7];
    char further[240 - 152];
} CMPEXECERR;

/* Error records a thread holds for the report at most: errors captured past
 * them are only counted (the report's "errors not listed"), so that a long
 * series of failing runs keeps its memory bounded. */
#define CMPERR_MAX_HELD 65536

static inline CMPEXECERR *cmperr_exec(CMPTHREAD *t) { return (CMPEXECERR *)(void *)t->m; }

/* Optional run-time error callback: (statement, operation, thread). */
typedef void (*CMPERRCALLBACK)(CMPSTMT *st, CMPOP *op, CMPTHREAD *t);

/* CMPERR.  For QKCMP_RTERR_EXCEPTION the status is the thread's recorded
 * exception (a kernel hardware-exception code is mapped to its run-time
 * message), else the floating-point condition still pending in the status
 * flags (division by zero, overflow, invalid operation), which a guard of
 * generated code leaves raised when it resumes at its handler.  Every call
 * clears the pending conditions. */
void cmpqkg_err(CMPTHREAD *t, QKStatus code, int voffset, CMPSTMT *st, CMPOP *op, int rslts, int missonly);

/* CMPERRS: CMPERR with the arguments of site n of the table.  A number
 * outside the table (never written by the generator) reports nothing. */
void cmpqkg_errsite(CMPTHREAD *t, const CMPERRSITES *table, int n);
/* CMPERR for a message that names an argument of a called function: code
 * is a message of the form "... argument %i to the subroutine %.*hS ...
 * %i.", given arg, the function's name and bound.  The message is written
 * (its full stop before the place), never captured for the error report,
 * whose records keep a status without arguments. */
void cmpqkg_argerr(CMPTHREAD *t, QKStatus code, int voffset, CMPSTMT *st, CMPOP *op, int rslts, int arg,
                   int64_t namelen, const char *name, int bound);
void cmpqkg_instferr(void *func, CMPSTMT *st, CMPOP *op, GCMP *ctx, CMPTHREAD *t, int voffset);
/* Writes the heading the run was given (CMPEXECERR.heading) to the thread's
 * log, when it has one still, and empties it: called before each error line
 * of a run. */
void cmperr_heading(CMPTHREAD *t);
/* Writes the message lines of an error (arg: the message's argument). */
void printExceptionError(CMPTHREAD *t, QKStatus code, int64_t arg);
void printExceptionErrorProc(CMPTHREAD *t);
/* Sets one result missing (or zero); elem CMPERR_NOELEM for none. */
void setMissSym(CMPTHREAD *t, int voffset, CMPOP *op, CMPSYM *sym, uint64_t elem);
/* Counts one missing-value event. */
CMPTALLY *cmpqkg_exmiss(CMPTHREAD *t, CMPSTMT *st, CMPOP *op);
/* Empties the tally (full run start). */
void cmperr_tallyreset(CMPTHREAD *t);
/* Drops the tally's index: for a caller that empties the list itself. */
void cmperr_tallyunindex(CMPEXECERR *e);

#ifdef __cplusplus
}  /* extern "C" */
static_assert(sizeof(CMPEXECERR) == sizeof(CMPEXECMEM) && offsetof(CMPEXECERR, nerrors) == offsetof(CMPEXECRT, nerrors) &&
              offsetof(CMPEXECERR, count2) == offsetof(CMPEXECRT, count2) && offsetof(CMPEXECERR, rc) == offsetof(CMPEXECRT, rc));
static_assert(sizeof(CMPTALLY) == 32 && sizeof(CMPERRVAL) == 16 && offsetof(CMPERRREC, vals) == 40);
#endif

#endif /* RUNTIME_CMPERR_H */
