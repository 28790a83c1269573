/*
 * cmpstate.h - the compile state and the compiler context (gcmp): the two
 * records every pass of the compiler reads, and the set-up record and option
 * block with which a compile session is built (front/cmpinit.cpp).
 *
 * One compiler is one GCMP with one CMPSTATE.  The compile state is the first
 * block of the pool "ZUR Main" and dies with it; the context belongs to its
 * creator (a QKCMP object allocates it from the extension pool).  Members are
 * grouped by the code that owns them; a group a later subsystem needs more of
 * hangs off a pointer it allocates from "ZUR Main" on first use (the *ext
 * members), so that this record stays the one shared definition.
 */
#ifndef BASE_CMPSTATE_H
#define BASE_CMPSTATE_H

#include "base/cmpnode.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Compile status values (the status word and the semantic status). */
#define CMP_ST_OK       0
#define CMP_ST_FAIL     1
#define CMP_ST_NOMEM    1016
#define CMP_ST_SEMANTIC 2000
#define CMP_ST_ERROR    3000

/* Number of statement lists (main program, functions, subroutines, methods). */
#define CMP_NSTLISTS 5
/* Buckets of the symbol hash table. */
#define CMP_SYMHASH_BUCKETS 1013
/* Per-thread option bytes. */
#define CMP_THREAD_OPTBYTES 140

/* Memory-usage counter kinds: one 64-bit counter each in the compile state.
 * Differentiation and dataflow take their records from pools of their own,
 * not through cmpalloc: their counters hold the bytes those pools held when
 * they were last looked at (cmp_poolbytes). */
enum CMPMEMKIND {
    CMPMU_SYM, CMPMU_NAME, CMPMU_SYMI, CMPMU_SYME, CMPMU_ARG, CMPMU_LIST, CMPMU_ARRAY,
    CMPMU_STMT, CMPMU_OP, CMPMU_TEXT, CMPMU_RUNTIME, CMPMU_EXPORT, CMPMU_PDV, CMPMU_PROGRAM,
    CMPMU_OTHER, CMPMU_DER, CMPMU_DFLA, CMPMU_NKINDS
};

/* Growable text buffer of the compile state (cmpText*). */
typedef struct CMPTEXTBUF {
    int64_t length;
    int64_t capacity;
    QKJournal *jnl;
    char *data;
} CMPTEXTBUF;

/* Debugger settings of a compile state (zeroed, "ZUR Program"): the switch,
 * where the debugger service listens (DEBUGPORT=, and the host of
 * DEBUGHOST=token@host) and the session token that the service expects
 * back.  The debugger runs a program only when all of enabled, host and
 * port are set (cmpdbg_enabled). */
typedef struct CMPDBGCONN {
    uint8_t enabled;     /* cmpdbgenable */
    uint8_t pad0_[3];
    int32_t port;        /* TCP port of the debugger service */
    char *host;          /* host text, NUL-terminated, owned */
    int32_t hostlen;
    int32_t pad1_;
    char *token;         /* 32 token bytes (zero-filled block of 33), owned */
    int32_t tokenlen;    /* 32 once a token is set */
    int32_t asked;       /* DEBUGHOST was given among the options */
    void *serverctx;     /* handed in by cmpdbgsetkavactx; never read */
    void *session;       /* the debugger session this compile state is attached to */
} CMPDBGCONN;
#ifdef __cplusplus
static_assert(offsetof(CMPDBGCONN, port) == 4 && offsetof(CMPDBGCONN, host) == 8 &&
              offsetof(CMPDBGCONN, hostlen) == 16 && offsetof(CMPDBGCONN, token) == 24 &&
              offsetof(CMPDBGCONN, tokenlen) == 32 && offsetof(CMPDBGCONN, serverctx) == 40 &&
              sizeof(CMPDBGCONN) == 56, "debugger settings layout");
#endif

/* The statement filter of a debugger session: what worker thread 0 of a
 * program generated with the debugger on tests before each statement's
 * hook call, so that an idle debugger (breakpoints elsewhere, nothing to
 * poll yet) costs a few loads and branches a statement instead of a call.
 * Each statement stores itself in last and counts skip down; it calls the
 * hook when skip reaches 0 or when its source line's bit is set in lines
 * (bit n of byte n / 8, nlines bits; other lines are clear).  A fast
 * block is entered by thread 0 too while skip stays above 0 and no line is
 * set.  The hook sets the record after each call (skip 0: call at every
 * statement), the stack hooks clear skip.  Generated code declares the
 * same layout. */
typedef struct CMPDBGFILTER {
    int64_t skip;
    int64_t nlines;
    const uint8_t *lines;
    void *last;          /* CMPSTMT: the statement thread 0 reached last */
} CMPDBGFILTER;
#ifdef __cplusplus
static_assert(offsetof(CMPDBGFILTER, nlines) == 8 && offsetof(CMPDBGFILTER, lines) == 16 &&
                  offsetof(CMPDBGFILTER, last) == 24 && sizeof(CMPDBGFILTER) == 32,
              "statement filter layout");
#endif

/* Host-name record handed in by the set-up record: its second word is the
 * length and third word the text. */
typedef struct CMPHOSTNAME {
    void *w0;
    int64_t length;
    const char *text;
    void *w3[4];
} CMPHOSTNAME;

/* Set-up record: first argument of qkcmp_init. */
typedef struct CMPSETUP {
    int32_t *status;        /* compile status word: set to 0, 1 on failure */
    int64_t *result;        /* second result word: set to 0 */
    int32_t *third;         /* third word: set to 0; null: allocated here */
    int32_t statevalue;     /* copied into the compile state */
    int32_t nthreads;       /* below 1 means 1 */
    int64_t callerw[2];
    uint8_t bytea;          /* the context keeps whether it equals 1 */
    uint8_t byteb;
    uint8_t drophandler;    /* set-up word kept in the record; a thread's exception handler now stays registered until the program is freed */
    uint8_t pad0_;
    int32_t inverted;       /* flag word of the state = (inverted == 0) */
    QKJournal *errjnl;      /* null: "ZUR Error Jnl" is created */
    void *callerptr;
    int32_t cei;            /* session encoding; below 1: ask the kernel */
    int32_t fmtval;         /* format set-up value */
    void *fmtptr;           /* format set-up pointer */
    CMPHOSTNAME *hostname;  /* value of _HOSTNAME_ or null */
    int32_t threadsval;     /* _NTHREADS_; below 1: the thread count */
    int32_t ranksval;       /* _NRANKS_; below 1: 1 */
    int32_t rankid;         /* _RANKID_ */
    uint8_t putdisabled;
    uint8_t pad1_[3];
} CMPSETUP;

/* Option block: second argument of qkcmp_init (may be null). */
typedef struct CMPOPTBLK {
    int64_t optbyte;
    const char *pgmname;    /* NUL-terminated or null */
    const char *opttext;    /* NUL-terminated or null (qkcmp_cmpopt) */
} CMPOPTBLK;

/* Compile state (first block of "ZUR Main"). */
struct CMPSTATE {
    /* --- set-up (front/cmpinit.cpp) --- */
    int32_t *status;        /* the compile status word */
    int64_t *result;
    int32_t *third;
    double delta;           /* 1e-8: initial value of _DELTA_ */
    double epsilon;         /* 1e-8: _EPSILON_; _EPSILON_M1_ = 1 - epsilon */
    uint8_t optbyte;
    uint8_t kindbyte;       /* 3 */
    uint8_t optbits;        /* 0x40 EXTRAMATH, 0x20 MISSCHECK, 0x10 PRECISE */
    uint8_t funcdiff;       /* FUNCDIFFERENCING */
    uint8_t gensymnames;    /* GENSYMNAMES */
    uint8_t pad0_[3];
    int32_t wordten;        /* 10 */
    char *pgmname;
    QKPool *parsepool;      /* "ZUR Parsing" */
    int32_t semstatus;      /* second status word: 0, 1, 1016, 2000, 3000 */
    int32_t statevalue;
    void *parserec;         /* zeroed record from "ZUR Parsing" */
    void *selfref;          /* copy of the context's self reference (full set-up) */
    int32_t flagword;       /* 1 when the set-up's inverted flag is 0 */
    int32_t pad1_;
    void *lists2[2];        /* five zeroed words each, "ZUR Parsing" */
    int32_t *one;           /* a word holding 1 */
    void *workrec;          /* zeroed work record */
    char deftype;           /* default type letter 'n' */
    char defpad;            /* default pad character ' ' */
    uint8_t defthird;       /* 1 */
    uint8_t pad2_;
    int32_t defwidth;       /* 8 */
    CMPTEXTBUF *textbuf[2];
    QKPool *mainpool;       /* "ZUR Main" */
    CMPSYM *firstsym;       /* head of the symbol list (qkcmp_symnext): the variable chain's head */
    /* literal symbols */
    CMPSYM *lit_miss;       /* "." : what cmpneg returns for a missing value */
    CMPSYM *lit_0;
    CMPSYM *lit_1;
    CMPSYM *lit_blank;      /* " " : the null symbol of statement-level operations */
    CMPSYM *lit_2;
    /* system symbols */
    CMPSYM *sym_n, *sym_error, *sym_list;
    CMPSYM *sym_delta, *sym_der, *sym_i, *sym_epsilon, *sym_epsilon_m1, *sym_hostname;
    CMPSYM *sym_nthreads, *sym_threadid, *sym_nranks, *sym_rankid, *sym_nrankthreads,
        *sym_rankthreadid;
    CMPSYM **symhash;       /* bucket heads */
    int32_t nbuckets;       /* 1013 */
    int32_t pad3_;
    QKPool *pgmpool;        /* "ZUR Program" */
    CMPSTMT **sthead;       /* heads of the statement lists */
    CMPSTMT **sttail;       /* tails */
    int16_t nstlists;       /* CMP_NSTLISTS */
    int16_t stzero;
    int32_t pad4_;
    int64_t *stmarks;       /* two mark words per statement list */
    int64_t stfurther;      /* the further list word cleared by a purge */
    void *qkioe;            /* extension "qkioe" (qkcmp_pushf) */
    void *profvalue;
    uint8_t *thopts;        /* CMP_THREAD_OPTBYTES per thread */
    CMPEXECS *execs;        /* one per thread */
    CMPEXECMEM *execmem;    /* one per thread; pool = "CMPQKG Runtime Pool" */
    uint8_t putdisabled;
    uint8_t dbgon;
    uint8_t pad5_[2];
    int32_t protolibslen;
    char *protolibs;
    CMPDBGCONN *dbgconn;

    /* --- compiler memory (base/cmpmem.cpp) --- */
    int64_t memuse[CMPMU_NKINDS];
    char *namenext;         /* name area: next free byte */
    int64_t nameleft;       /* bytes left in the current block */

    /* --- program-graph free lists (base/cmpgraph.cpp) --- */
    CMPSTMT *freest;
    CMPOP *freeop[4];       /* slot counts 0..3 */
    CMPOP *freeopbig;       /* larger slot counts, any size */
    CMPARG *freearg;
    CMPSYM *freesym;
    CMPSYMI *freesymi;
    CMPSYME *freesyme;
    int32_t opbatchdiv;     /* operation batch divisor c: batches of c/15 + 10 */
    int32_t pad6_;

    /* --- symbol table (base/cmpsym.cpp) --- */
    CMPSYM **derhash;       /* derivative hash table (dataflow/differentiation) */
    int32_t nderbuckets;
    int32_t errflag;        /* 1 after any definition conflict */
    CMPSYM *var_head, *var_tail;   int64_t var_count;   /* kinds v, m */
    CMPSYM *arr_head, *arr_tail;   int64_t arr_count;   /* kind a */
    CMPSYM *obj_head, *obj_tail;   int64_t obj_count;   /* kind o */
    CMPSYM *lit_head, *lit_tail;   int64_t lit_count;   /* kind l */
    CMPSYM *oth_head, *oth_tail;   int64_t oth_count;   /* every other kind */
    CMPSYM *var2_head, *var2_tail; int64_t var2_count;  /* second variable chain */
    uint8_t var2sorted;
    char reqtype;           /* required type of the current context; blank none */
    uint8_t markdrop;       /* mark new symbols Drop */
    uint8_t tempspelt;      /* a symbol named like a numeric temporary ("##DBL" folded, then more) may be in
                             * the table other than the temporaries themselves: set when one is made, never
                             * cleared while the table lives; while 0 a new temporary's name finds nothing */
    int32_t lagdepth;       /* current lag depth */
    int64_t nsyms;          /* symbols in the table, those in no bucket yet included */
    CMPSYM *unhashed;       /* numeric temporaries in no bucket yet, newest first through hnext (cmpsym.cpp) */
    int64_t nnumlits;
    int64_t ncharlits;
    char namebuf[CMP_NAME_MAX + 1]; /* upper-casing scratch of thread 0 */
    CMPSYM **derchains;     /* derivative-symbol chains, one per level (first read here) */
    CMPLIST derlist;        /* derivative symbols (kind 'd') */
    uint8_t deroptreq;      /* derivative-optimisation request */
    uint8_t pad8_[7];

    /* --- statements, temporaries and names (blocks, actions, 1.108 helpers) --- */
    CMPSTMT *curstmt;       /* current statement */
    int32_t curlist;        /* current statement list number */
    int32_t pad9_;
    int64_t stcounter;      /* statement counter */
    int64_t stbase;         /* statement counter base */
    CMPARG *ntemps;         /* chain of numeric temporaries */
    CMPARG *ntemppos;       /* position in it; null unset */
    int64_t ntempcount;
    CMPARG *ctempfree;      /* free character temporaries */
    CMPARG *ctempuse_head, *ctempuse_tail;
    int64_t ctempcount;
    void *pending;          /* pending-record list given back by a purge */

    /* --- areas owned by later passes, allocated on first use --- */
    void *actext;           /* grammar actions' state (parse actions) */
    void *blockext;         /* block structure */
    void *structext;        /* structure declarations */
    void *endparseext;      /* end of parse and the optimiser */
    void *pdvext;           /* PDV layout */
    void *genext;           /* generator */
    void *derext;           /* dataflow and differentiation */
    void *further[16];
};

/* GCMP.further[14]: the table of matrix work records (matrix/zmatfw.h), in
 * "ZUR Main"; cleared whenever that pool goes. */
#define ZMAT_GCMP_SLOT 14

/* Program area of the compiler context: per-program records of the parse. */
typedef struct CMPPGMAREA {
    void *efnrec;           /* external-function record */
    void *flibrec;          /* function-library record (its pool is destroyed by a purge) */
    void *docctx;           /* the kernel's document context of catalog packages, made on first use */
    void *further[13];
} CMPPGMAREA;

/* Compiler context (gcmp). */
struct GCMP {
    CMPSTATE *cs;
    int64_t result;         /* result word of QKCMP compilers */
    int32_t status;         /* compile status word of QKCMP compilers */
    int32_t third;
    int32_t subflag;        /* a subroutine body is being parsed */
    int32_t pad0_;
    CMPPGMAREA pgm;
    QKJournal *textjnl;     /* journal of the compile state's text buffers */
    void *program;          /* compiled-program record */
    int32_t nthreads;       /* at least 1 */
    int32_t threadsgiven;   /* the set-up gave 1 or more */
    int64_t callerw[2];
    QKNls *nls;
    void *senc;             /* wide -> session encoding */
    void *sdec;             /* session encoding -> wide */
    QKJournal *errjnl;
    uint8_t bytea1;         /* the set-up's byte A equals 1 */
    uint8_t byteb;
    uint8_t drophandler;
    uint8_t jnlmade;        /* the error journal was created here */
    uint8_t pad1_[4];
    void *selfref;          /* extension "quelix" loaded by name */
    void *xmlparser;
    void *owner;            /* the QKCMP object */
    void *qkzund;           /* the QKZUND object tied to the compiler */
    void *methodunit;       /* first word: a kernel object released at tear-down */
    void *callerptr;
    void *lenc;             /* wide -> encoding 62 */
    void *ldec;             /* encoding 62 -> wide */
    int32_t cei;
    int32_t pad2_;
    void *strh;             /* string-manipulation handle of the encoding */
    int32_t charwidth;      /* maximum bytes of one character */
    int32_t basethreadid;   /* added to the thread number for _THREADID_ */
    CMPHOSTNAME hostname;   /* copy of the caller's record; text in "ZUR Main" */
    int32_t threadsval, ranksval, rankid;
    uint8_t profile;        /* PROFILE */
    uint8_t shortcircuit;   /* SHORTCIRCUIT */
    uint8_t optbits;        /* 0x02 LOCKDOWN given, 0x10 LOCKDOWN, 0x08 PYTHON, 0x04 PYTHON_EMBED, 0x20 DUMPQKGCODE */
    uint8_t pad3_;
    /* --- further members of later parts --- */
    CMPSTATE *outer;        /* outer compile state linked for a function or method */
    struct CMPOBJINST *objhead, *objtail; /* object instance list */
    char **thnamebuf;       /* upper-casing scratch of threads 1..n (index thread - 1) */
    void *lockdown;         /* path lockdown list */
    void *funcs;            /* user-function table and current unit */
    void *hostfuncs;        /* registered host functions */
    void *objtypes;         /* object-type list */
    void *further[16];
};

/* Instance block of an object symbol: one slot per worker thread. */
typedef struct CMPOBJSLOT {
    CMPSYM *owner;
    void *inst;
    void *further[2];
} CMPOBJSLOT;
typedef struct CMPOBJINST {
    struct CMPOBJINST *prev, *next;
    CMPSYM *sym;
    int32_t nslots;
    int32_t marks;          /* bit 0: the parameter of a user function (objects/cmpobjparm.h) */
    CMPOBJSLOT slot[1];
} CMPOBJINST;

/* Words of a QKCMP object that the set-up and tear-down read. */
enum { QKCMP_W_IFACE = 0, QKCMP_W_PSTATE = 1, QKCMP_W_POOL = 2, QKCMP_W_GCMP = 3, QKCMP_W_QKEFNC = 4,
       QKCMP_W_API = 5, QKCMP_NWORDS = 201 };

/* Parse state of a QKCMP object (word 1): the members set-up and tear-down
 * use; the tokenizer and parser engine keep theirs behind tokstate. */
typedef struct CMPPARSESTATE {
    void *grammar;          /* grammar getter */
    void *actionhook;
    uint8_t owncallif;      /* this compiler made its QKZUND object */
    uint8_t seedpending;
    uint8_t samethread;
    uint8_t callerctx;      /* the compiler context is a block of the caller's: never freed here */
    uint8_t fixedseed;      /* defseed is the task's start-up seed: a RAN function's seed of 0 takes it too */
    uint8_t pad0_[3];
    void *filehandles;
    double defseed;
    char *profname;
    int32_t profnamelen;
    int32_t pad1_;
    void *profvalue;
    void *tokstate;         /* tokenizer and parser engine records */
    void *further[16];
} CMPPARSESTATE;

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* BASE_CMPSTATE_H */
