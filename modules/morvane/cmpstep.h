/*
 * cmpstep.h - the records a procedure step shares with the compiler module:
 * the set-up request of cmpctx_new (slot 110), the parse request of cmppars
 * (slot 166), the procedure options record that cmpproc_options (slot 107)
 * fills, the text record of OUTLIB= and the start-up options of cmpexi3
 * (slot 269).  A client module includes this header only for the layouts;
 * it reaches every routine through the appendage vector.
 *
 * The compiler context a client receives is the library build's compiler
 * context (GCMP); the step members live in a record that hangs from it
 * (cmpstep_of), so that the library routines of the vector take the same
 * context pointer as the module's own.
 */
#ifndef MODULES_MORVANE_CMPSTEP_H
#define MODULES_MORVANE_CMPSTEP_H

#include <stddef.h>
#include <stdint.h>

#include "base/cmpstate.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Set-up request (filled by the caller). */
typedef struct CMPSTEPREQ {
    uint32_t *status;       /* set to 1 when the set-up fails */
    int32_t *status2;       /* second status word (may be null) */
    int32_t *third;         /* third word (may be null) */
    int32_t count;          /* 1 */
    int32_t pad0_;
    void *steprec;          /* the caller's step record, kept in the context */
    void *parserec;         /* the step's parse record, or null */
    uint8_t option;         /* non-zero: the procedure options' IMPUTEDDEPS byte */
    uint8_t pad1_[7];
} CMPSTEPREQ;

/* The option texts a step's set-up reads (cmpopt_fetch, slot 182): the
 * GENERIC switch, and copies of the QKGPARM and CMPOPT texts from the
 * current task's pool (null when the option cannot be read); the set-up
 * frees the copies when the compiler is made. */
typedef struct CMPOPTTEXTS {
    int32_t generic;
    int32_t pad_;
    char *qkgparm;
    char *cmpopt;
} CMPOPTTEXTS;
void cmpopt_fetch(CMPOPTTEXTS *t);

/* Slots 19 and 297: the set-up of a step in a context block of the
 * caller's (sizeof(GCMP)), with the current task's pool or the given one;
 * the status through the request's status word. */
void cmpinit_step(CMPSTEPREQ *req, GCMP *ctx);
void cmpinit_steppool(CMPSTEPREQ *req, GCMP *ctx, struct QKHostPool *pool);

/* The task-exit hook the set-up registers with the kernel's step cleanup:
 * marks the current task's contexts as exiting in the library extension
 * (whose tear-down of such a context then leaves the kernel's objects of
 * the task, its code submission, to the kernel).  Nothing when the
 * extension is absent. */
void cmptask_exiting(void);

/* Slot 107: the procedure options callback, which the parse driver calls as
 * the statement hook of action 59 (CMPSTMTHOOK, front/cmpcust.h): it has
 * that hook's type. */
void cmpproc_options(int n, const int16_t *args, GCMP *ctx);

/* Text record: a length, the length of the text, the text (in the OUTLIB=
 * record the first word is the length plus one). */
typedef struct CMPTEXTREC {
    int64_t size;
    int64_t len;
    const char *text;
} CMPTEXTREC;

/* Procedure options record: a step's listing and run options, filled by
 * cmpproc_options from the procedure statement (its option flags and value
 * slots in the parse record's field table: flag k is bit 7 - k % 8 of byte
 * k / 8 of field 0, value slot k is field k).  Data-set names and paths
 * are text records (size 0: not given); the text lives in the compile
 * state's pool. */
typedef struct CMPPROCOPTS {
    uint8_t listsource, listprog, listdep, list4, listcode, listfuncs, xref, details;
    uint8_t encoding;       /* 'e' or 'p', or 0 */
    uint8_t trace[5];
    uint8_t imputeddeps;
    uint8_t noexecute;
    uint8_t debug;
    uint8_t pad0_[7];
    int64_t slot9;          /* value slot 9 */
    double numvalue;        /* value slot 8; 1e-8 when 0 */
    CMPTEXTREC data;        /* DATA= (value slot 1) */
    CMPTEXTREC out;         /* OUT= (value slot 2) */
    int64_t slot3;          /* value slot 3 */
    CMPTEXTREC outlib;      /* OUTLIB= (length + 1, length, text; slot 16) */
    CMPTEXTREC outdeps;     /* OUTDEPS= (slot 17) */
    CMPTEXTREC outfile;     /* OUTFILE= (slot 18) */
    CMPTEXTREC outitemstore;/* OUTITEMSTORE= (slot 19) */
    CMPTEXTREC kavoutlib;   /* KAVOUTLIB= (slot 20) */
    CMPTEXTREC outtime;     /* OUTTIME= (slot 21) */
    int32_t last;           /* set by the flag action's sub-action 19 */
    int32_t pad2_;
} CMPPROCOPTS;

/* Start-up options of cmpexi3: six 32-bit ints. */
typedef struct CMPSTARTOPTS {
    int32_t initialise, zerofill, stamp, skipbit, keeptemps, stamp2;
} CMPSTARTOPTS;

/* Parse request (filled by the caller; the driver counts into it). */
typedef int (*CMPUSEREXIT)(void *scanner, int kind, int runmode);
typedef void (*CMPCTXCALLBACK)(GCMP *ctx);
typedef struct CMPPARSEREQ {
    int32_t mode;           /* 0 normal; 1 after the user exit ended a group */
    int32_t lastkind;       /* statement kind last returned by the scanner */
    int32_t pgmstmts;       /* statements of kind 1 in the group */
    int32_t stmts;          /* statements of kinds 1, 4 and 5 in the group */
    int32_t mark1, mark2;
    int32_t stcount;        /* statement counter */
    uint8_t opt1;           /* first option switch */
    uint8_t pad0_[3];
    void *callerval;
    uint8_t opt2;           /* second option switch */
    uint8_t pad1_[7];
    void *parserec;         /* the step's parse record */
    void *grammar;          /* the procedure's grammar record */
    int32_t stopval;
    int32_t value;
    uint8_t sw1, sw2;       /* sw2: complete without library resolution */
    uint8_t pad2_[6];
    CMPUSEREXIT userexit;
    void *optcb;            /* options callback (ZUND: slot 107) */
    void *cb2;
    CMPCTXCALLBACK stmtcb;
    CMPCTXCALLBACK groupendcb;
} CMPPARSEREQ;

/* Source-line iterator of slots 118 and 279 (caller-owned, zeroed before
 * the first call, ctx set): the compiler context, whose current compile
 * state is walked; the current statement; the current source line; the
 * offset reached inside a statement text of several lines; the current
 * indentation. */
typedef struct CMPSRCITER {
    GCMP *ctx;
    struct CMPSTMT *stmt;
    int64_t line;
    int64_t offset;
    int64_t indent;
    int32_t started;
    int32_t pad_;
} CMPSRCITER;

/* Input-record reader of DATA= (made by the layout, slot 50): next moves
 * the next observation into thread 0's variables: 1, or 0 at the end of
 * the data set, -1 after a failure (reported).  obs counts what it read. */
typedef struct CMPINREADER {
    int (*next)(struct CMPINREADER *reader, GCMP *ctx);
    int64_t obs;
} CMPINREADER;

/* Step members of a compiler context (GCMP.further[CMPSTEP_GCMP_SLOT]). */
#define CMPSTEP_GCMP_SLOT 12
/* CMPSTEP.further[CMPSTEP_PUTLIST]: the step's PUT listing state (cmplistput.h). */
#define CMPSTEP_PUTLIST 1
/* CMPSTEP.further[CMPSTEP_FACE]: the context's function interface record (cmpface.h). */
#define CMPSTEP_FACE 2
/* CMPSTEP.further[CMPSTEP_SPOOL]: the compile state whose utility file holds
 * the step's statement texts (cmpstmttext.h): function bodies parse and list
 * under compile states of their own, and find the file through it. */
#define CMPSTEP_SPOOL 5
/* CMPSTEP.further[CMPSTEP_ZEB]: the context's metadata scoring fields (cmpzeb.h). */
#define CMPSTEP_ZEB 7
/* CMPSTEP.further[CMPSTEP_LIBPATHS]: the physical paths of the librefs
 * cmplib_physpaths expanded (a CMPLIBLIST of the compile state's pool). */
#define CMPSTEP_LIBPATHS 6
typedef struct CMPSTEP {
    void *out[4];           /* the step's four output handles */
    void *qkcmp;            /* the library build's compiler object */
    void *iface;            /* "quelix" loaded by name for the step */
    void *steprec;          /* the caller's step record */
    void *steppool;         /* the step pool */
    CMPPROCOPTS *procopts;  /* the procedure options record, or null */
    int32_t *missflag;      /* set when a run produced missing values */
    int32_t stop;           /* stop word: the step ends its passes when set */
    uint8_t profiling;      /* OUTTIME= */
    uint8_t deferprotect;   /* handlers installed at the first function call */
    uint8_t protecton;      /* handlers installed in deferred mode */
    uint8_t ownprocopts;    /* procopts was allocated here */
    uint8_t ownlibopts;     /* libopts is the step's own, not its container's (cmplibsetpath.h) */
    void *libopts;          /* library options record of CMPLIB= */
    uint32_t *status;       /* the set-up request's status word */
    int32_t nameRule;       /* VALIDVARNAME rule code */
    uint8_t generic;        /* GENERIC */
    uint8_t runflag;        /* the program ran at least once */
    uint8_t capture;        /* execution errors kept for cmprun_errdump instead of reported as they happen */
    uint8_t outfail;        /* an OUTPUT statement's row was refused (reported) */
    int32_t errobs;         /* the observation the next run is: its execution errors stand under
                               "Execution Errors for OBS n:", written before the first (0: no heading) */
    uint8_t headed;         /* the last run wrote that heading */
    void *outrec;           /* OUT= output-variable record */
    void *inrec;            /* DATA= input-record reader */
    void *stmtreqs;         /* what the module's statement actions recorded (cmpcusmod.h) */
    void *scanner;          /* a client session's statement scanner (null: the step's) */
    struct CMPMSGHOOK *hook;/* the message hook state of a client session (cmpsession.h) */
    void *dskeep;           /* the write connections the step's array calls keep (CMPDSXKEEP), or null */
    void *catpkgs;          /* the catalog packages of its CMPLIB= names (cmplibcatpkg.h), or null */
    void *datacols;         /* the variables of DATA= the parse gives their types (cmpstepds.cpp), or null */
    void *keptefn;          /* EFNSTATE kept from an earlier step and taken over (cmpprotodoc.h), or null */
    void *container;        /* the global function-library container of its CMPLIB= (CMPGLIB) it holds one
                               count of, or null */
    void *further[8];
} CMPSTEP;

static inline CMPSTEP *cmpstep_of(GCMP *ctx) {
    return ctx ? (CMPSTEP *)ctx->further[CMPSTEP_GCMP_SLOT] : (CMPSTEP *)0;
}

#ifdef __cplusplus
static_assert(sizeof(CMPSTEPREQ) == 56 && offsetof(CMPSTEPREQ, steprec) == 32 && offsetof(CMPSTEPREQ, option) == 48);
static_assert(sizeof(CMPTEXTREC) == 24);
static_assert(sizeof(CMPSTARTOPTS) == 24);
static_assert(offsetof(CMPPARSEREQ, opt1) == 28 && offsetof(CMPPARSEREQ, callerval) == 32 &&
              offsetof(CMPPARSEREQ, parserec) == 48 && offsetof(CMPPARSEREQ, grammar) == 56 &&
              offsetof(CMPPARSEREQ, userexit) == 80 && offsetof(CMPPARSEREQ, optcb) == 88 &&
              sizeof(CMPPARSEREQ) == 120);
#endif

#ifdef __cplusplus
}
#endif

#endif /* MODULES_MORVANE_CMPSTEP_H */
