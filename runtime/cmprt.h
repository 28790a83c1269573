/*
 * cmprt.h - the run-time records that generated code and the library share.
 *
 * Generated C code is compiled in memory by "qkcg" and sees these records
 * through the prologue of its compile unit (codegen/cmpprolog.cpp).  The
 * prologue declares each record to the compile unit from the member tables
 * below (CMPMEMDEF, one table per record), and every table entry is checked
 * here against the C++ declaration with static_assert, so the offsets the
 * library uses and the offsets generated code uses cannot drift apart.
 * X_STRING, CMPMAT, CMPARRAY, CMPEXECS and CMPEXECMEM are declared with the
 * program graph (base/cmpnode.h); the records only the run-time uses are
 * declared here.
 *
 * Members that generated code does not see (the library-only members) sit in
 * the gaps between the listed members; their places are free to change, the
 * listed offsets are not.
 */
#ifndef RUNTIME_CMPRT_H
#define RUNTIME_CMPRT_H

#include <stddef.h>
#include <stdint.h>

#include "base/cmpnode.h"
#include "qkkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CMPTHREAD CMPTHREAD;
typedef struct CMPQKGCONTEXT CMPQKGCONTEXT;

/* Deepest LINK nesting of one thread (size of linkstack). */
#define CMP_MAXLINKDEPTH 256

/* Sizes of the saved execution contexts (platform non-local jump buffers). */
#define CMP_QKTJUMPBUF_SIZE 200
#define CMP_MAINJUMPBUF_SIZE 208
/* Who saved the context in CMPTHREAD.mainjumpbuf (CMPTHREAD.mainarmed):
 * the library around a run or direct call, or the entry's own recovery
 * point of a program that uses ASSERT (a jump there makes the entry
 * return 4). */
#define CMP_ARMED_RUN 1
#define CMP_ARMED_ENTRY 2
/* The library's point of a prepared call, saved in a form of the library's
 * own: only the library's handler resumes there (front/cmprun.cpp); any
 * other handler passes the exception on. */
#define CMP_ARMED_QUICK 3

/* Values of CMPTHREAD.incodestream: where a thread is running, read by the
 * thread's exception handler (front/cmprun.cpp). */
enum {
    CMP_INCODE_NONE = 0,      /* not in generated code */
    CMP_INCODE_GEN = 1,       /* in generated code */
    CMP_INCODE_HOST = 2,      /* in a host function called from generated code */
    CMP_INCODE_SAVED = 3,     /* run-time section that leaves by qktjumpbuf */
    CMP_INCODE_INSTALLED = 4, /* in an installed function */
    CMP_INCODE_USERFN = 5,    /* in a user function */
    CMP_INCODE_BRIDGE = 6,    /* in a bridged (external library) function */
    CMP_INCODE_EXTC = 7       /* in an external C function */
};

/* fbrg_rc value of a host or bridged call interrupted by an exception. */
#define CMP_FBRG_EXCEPTION 0x7FFFFFFF

/* Stack-trace frame of every generated function (written as text by the
 * prologue; this is its layout without the profiling members). */
typedef struct STACK_TRACE {
    struct STACK_TRACE *prev;
    char *func;
    char *funcname;
    void **recovery_code;
    char *stack_pdv;
    int32_t stnum;
    int32_t pad_;
} STACK_TRACE;

/* Clock reading of the profiling code (PROFILE). */
typedef struct CMPCLOCKTIME {
    long tv_sec;
    long tv_nsec;
} CMPCLOCKTIME;

/* Profiling members that follow stnum in a PROFILE build of STACK_TRACE. */
typedef struct STACK_TRACE_PROF {
    STACK_TRACE base;
    char *curstmt;
    char *stmt_starttime;
    CMPCLOCKTIME func_starttime;
} STACK_TRACE_PROF;

/* Argument slot of a host-function parameter block. */
typedef struct FNCARG {
    char type;
    char flags;
    char pad_[6];
    union {
        long argc;
        long lval;
        double *floc;
        X_STRING *tloc;
        unsigned char *uloc;
    } loc;
} FNCARG;

/* Host-function parameter block: par[0] carries the argument count, then
 * one slot per argument.  access: 1 host function, 2 object method or the
 * implicit stream initialisation. */
typedef struct FNCPAR {
    void *reb;
    char access;
    char pad_[7];
    void *persist;
    FNCARG par[1];
} FNCPAR;

/* One error site of generated code: the arguments of its CMPERR call that
 * are known when the code is written.  Generated code names a site by its
 * number (CMPERRS(thread, sites, n)) instead of writing the statement and
 * operation addresses into every guard: a guard's text and code stay short,
 * which is most of what the C compiler spends on a program. */
typedef struct CMPERRSITE {
    CMPSTMT *st;
    CMPOP *op;
    QKStatus code;
    int32_t voffset;    /* the shift of the lag window */
    int8_t rslts;       /* RSLTS_* */
    int8_t missonly;
    int8_t pad_[6];
} CMPERRSITE;

/* The error sites of one compiled program, numbered from 0; read-only while
 * the program runs (any number of threads at once). */
typedef struct CMPERRSITES {
    CMPERRSITE *sites;
    int32_t count;
    int32_t room;
} CMPERRSITES;

/* The run-time context every entry function receives as ctx (80 bytes).
 * pool is library-only: "ZUR Runtime Pool" of the compiled program. */
struct CMPQKGCONTEXT {
    double macmissing;        /* the missing value, bits 0xFFFFFE0000000000 */
    double macnbig;           /* -1.7976931348623157e308 */
    unsigned long maculong;   /* 2^53 */
    long macnlong;            /* -2^53 */
    GCMP *gcmp;
    void *rlx_qorcontext;
    void *rlx_qorlongjump;
    long nthreads;            /* at least 1 */
    CMPTHREAD *threads;       /* nthreads records */
    QKPool *pool;             /* library only */
};

/* Per-thread run-time record (2872 bytes).  Members listed in the prologue
 * are at fixed offsets; the others are the library's. */
struct CMPTHREAD {
    char **pdvs;              /*    0 per-thread PDV table (GENSYMNAMES off) */
    void *lib_w1;             /*    8 */
    QKHandle *qk;             /*   16 kernel handle */
    void *qktExHandler;       /*   24 registration of the exception handler */
    QKStatus exceptionCode;   /*   32 code of the last exception */
    int32_t lib_w36;
    void *lib_w40;
    void *qktjumpbuf;         /*   48 context saved before host calls (200 bytes) */
    void *qkthread;           /*   56 the kernel's exception service */
    CMPSTMT *st;              /*   64 current statement */
    CMPOP *oplist;            /*   72 */
    double *_der_;            /*   80 */
    int32_t errflag;          /*   88 */
    int32_t pad92_;
    long memuse;              /*   96 */
    CMPEXECS *s;              /*  104 system-variable addresses and run flags */
    CMPEXECMEM *m;            /*  112 execution record (pool, return code, counts) */
    uint8_t *op;              /*  120 option bytes of the thread */
    CMPQKGCONTEXT *ctx;       /*  128 */
    long threadn;             /*  136 */
    unsigned int linkstack[CMP_MAXLINKDEPTH]; /* 144 */
    int32_t linkdepth;        /* 1168 */
    char putdest;             /* 1172 1 log, 0 listing */
    char incodestream;        /* 1173 CMP_INCODE_* */
    char pad1174_[2];
    int32_t fbrg_rc;          /* 1176 return code of a bridged call */
    int32_t pad1180_;
    /* --- library only --- */
    QKJournal *jrnlst;        /* 1184 current listing journal */
    QKJournal *ownlog;        /* 1192 the thread's own log journal */
    QKJournal *ownlst;        /* 1200 the thread's own listing journal */
    QKJournal *ownlog2;       /* 1208 second copy of the own log journal */
    QKJournal *ownlst2;       /* 1216 second copy of the own listing journal */
    void *fmth;               /* 1224 the compiler's format-service handle */
    char *dictbuf;            /* 1232 dictionary key work buffer */
    int64_t dictbufsz;        /* 1240 its size (48 at first) */
    int64_t globalidx;        /* 1248 global thread index */
    void *curmethod;          /* 1256 method being run */
    int32_t mainarmed;        /* 1264 mainjumpbuf holds a live recovery point: CMP_ARMED_* */
    int32_t excreport;        /* 1268 an exception ended the entry at its own
                                 recovery point: the report is written when
                                 the entry has returned, not in the handler */
    uint64_t exowner;         /* 1272 caller thread (cmprun_callerid) whose
                                 registration qktExHandler is; 0 none */
    char libarea[2256 - 1280];
    char *jrnlog;             /* 2256 current log journal */
    void *lib_w2264;
    char *cResultBuffer;      /* 2272 */
    int64_t cResultBufferL;   /* 2280 */
    void *lib_w2288;
    void *smh;                /* 2296 string-manipulation handle */
    char libarea2[2664 - 2304];
    void *afd;                /* 2664 run-function descriptor */
    void *lib_w2672;
    STACK_TRACE *stack_trace; /* 2680 innermost generated frame */
    void *mainjumpbuf;        /* 2688 recovery point of the run (208 bytes) */
    void **persist;           /* 2696 persistent pointers of host functions */
    char libarea3[2872 - 2704];
};

/* Instance context of an installed-function call (72 bytes), filled on the
 * stack by generated code. */
typedef struct QKCMP_INST {
    void *qkcmp;
    int32_t nlag;
    int32_t pad_;
    void *userptr;
    CMPTHREAD *thread;
    long threadnum;
    void *function;
    CMPSTMT *stmt;
    CMPOP *op;
    void *object;
} QKCMP_INST;

/* Profile cell of one statement (32 bytes). */
typedef struct CMPRUNTIME {
    unsigned long count;
    double total_time;
    void *loc;
    int32_t stnum;
    int32_t pad_;
} CMPRUNTIME;

/* Run-function descriptor of a thread (afd, 72 bytes). */
typedef struct CMPAFD {
    uint32_t tag;             /* CMP_AFD_TAG */
    int32_t threadno;         /* base thread id + thread number */
    void *jnl;                /* journal of the thread's output */
    void *further[7];
} CMPAFD;
#define CMP_AFD_TAG 0x31444641u /* "AFD1" in memory order */

/* The run-time view of a thread's execution record (CMPEXECMEM): after the
 * pool, the thread's return code, run-time error count and second counter. */
typedef struct CMPEXECRT {
    QKPool *pool;
    int32_t rc;
    int32_t nerrors;
    int32_t count2;
    int32_t pad_;
    char further[240 - 24];
} CMPEXECRT;

/* Option bytes of a thread (CMPTHREAD.op).  Bytes 1 and 2 (RAND restart,
 * call mode) are written by every run start, so the trace bytes keep clear
 * of them: 8 FLOW, 9 PRINT, 10 PRINTALL, 11 trace inside function units. */
enum {
    CMP_OPT_DERLEVEL = 5, CMP_OPT_QUIET = 6, CMP_OPT_QUIETEXC = 7,
    CMP_OPT_FLOW = 8, CMP_OPT_PRINT = 9, CMP_OPT_PRINTALL = 10, CMP_OPT_INFUNC = 11
};

/* Member table entry (32 bytes): a record's member as generated code sees
 * it.  decl is a C declaration with %s for the member name. */
typedef struct CMPMEMDEF {
    const char *name;
    uint64_t size;
    uint64_t offset;
    const char *decl;
} CMPMEMDEF;

/* Structure descriptor: name, total size, member table ended by a null name. */
typedef struct CMPSTRUCTDEF {
    const char *name;
    uint64_t size;
    const CMPMEMDEF *members;
} CMPSTRUCTDEF;

/* The member tables (codegen/cmpprolog.cpp), in the order they are declared. */
extern const CMPMEMDEF X_STRING_memdefs[];
extern const CMPMEMDEF CMPMAT_memdefs[];
extern const CMPMEMDEF CMPARR_memdefs[];
extern const CMPMEMDEF CMPEXECS_memdefs[];
extern const CMPMEMDEF CMPEXECMEM_memdefs[];
extern const CMPMEMDEF CMPTHREAD_memdefs[];
extern const CMPMEMDEF CMPQKGCONTEXT_memdefs[];
extern const CMPMEMDEF QKCMP_INST_memdefs[];
extern const CMPMEMDEF CMPRUNTIME_memdefs[];

/* The nine records in declaration order (codegen/cmpprolog.cpp). */
#define CMP_NSHARED 9
extern const CMPSTRUCTDEF cmp_shared_structs[CMP_NSHARED];

static inline CMPEXECRT *cmprt_exec(CMPTHREAD *t) { return (CMPEXECRT *)(void *)t->m; }

#ifdef __cplusplus
}  /* extern "C" */

static_assert(sizeof(CMPEXECRT) == sizeof(CMPEXECMEM) && offsetof(CMPEXECRT, pool) == offsetof(CMPEXECMEM, pool));
static_assert(sizeof(CMPTHREAD) == 2872);
static_assert(offsetof(CMPTHREAD, pdvs) == 0 && offsetof(CMPTHREAD, qk) == 16 &&
              offsetof(CMPTHREAD, qktExHandler) == 24 && offsetof(CMPTHREAD, exceptionCode) == 32 &&
              offsetof(CMPTHREAD, qktjumpbuf) == 48 && offsetof(CMPTHREAD, qkthread) == 56 &&
              offsetof(CMPTHREAD, st) == 64 && offsetof(CMPTHREAD, oplist) == 72 &&
              offsetof(CMPTHREAD, _der_) == 80 && offsetof(CMPTHREAD, errflag) == 88 &&
              offsetof(CMPTHREAD, memuse) == 96 && offsetof(CMPTHREAD, s) == 104 &&
              offsetof(CMPTHREAD, m) == 112 && offsetof(CMPTHREAD, op) == 120 &&
              offsetof(CMPTHREAD, ctx) == 128 && offsetof(CMPTHREAD, threadn) == 136 &&
              offsetof(CMPTHREAD, linkstack) == 144 && offsetof(CMPTHREAD, linkdepth) == 1168 &&
              offsetof(CMPTHREAD, putdest) == 1172 && offsetof(CMPTHREAD, incodestream) == 1173 &&
              offsetof(CMPTHREAD, fbrg_rc) == 1176 && offsetof(CMPTHREAD, jrnlog) == 2256 &&
              offsetof(CMPTHREAD, cResultBuffer) == 2272 && offsetof(CMPTHREAD, cResultBufferL) == 2280 &&
              offsetof(CMPTHREAD, smh) == 2296 && offsetof(CMPTHREAD, afd) == 2664 &&
              offsetof(CMPTHREAD, stack_trace) == 2680 && offsetof(CMPTHREAD, mainjumpbuf) == 2688 &&
              offsetof(CMPTHREAD, persist) == 2696);
static_assert(sizeof(CMPQKGCONTEXT) == 80 && offsetof(CMPQKGCONTEXT, gcmp) == 32 &&
              offsetof(CMPQKGCONTEXT, nthreads) == 56 && offsetof(CMPQKGCONTEXT, threads) == 64 &&
              offsetof(CMPQKGCONTEXT, pool) == 72);
static_assert(sizeof(QKCMP_INST) == 72 && offsetof(QKCMP_INST, nlag) == 8 && offsetof(QKCMP_INST, userptr) == 16 &&
              offsetof(QKCMP_INST, thread) == 24 && offsetof(QKCMP_INST, threadnum) == 32 &&
              offsetof(QKCMP_INST, function) == 40 && offsetof(QKCMP_INST, stmt) == 48 &&
              offsetof(QKCMP_INST, op) == 56 && offsetof(QKCMP_INST, object) == 64);
static_assert(sizeof(CMPRUNTIME) == 32 && offsetof(CMPRUNTIME, total_time) == 8 &&
              offsetof(CMPRUNTIME, loc) == 16 && offsetof(CMPRUNTIME, stnum) == 24);
static_assert(sizeof(STACK_TRACE) == 48 && offsetof(STACK_TRACE, recovery_code) == 24 &&
              offsetof(STACK_TRACE, stack_pdv) == 32 && offsetof(STACK_TRACE, stnum) == 40);
static_assert(offsetof(STACK_TRACE_PROF, curstmt) == 48 && offsetof(STACK_TRACE_PROF, func_starttime) == 64);
static_assert(sizeof(FNCARG) == 16 && offsetof(FNCARG, loc) == 8);
static_assert(offsetof(FNCPAR, access) == 8 && offsetof(FNCPAR, persist) == 16 && offsetof(FNCPAR, par) == 24 &&
              sizeof(FNCPAR) == 40);
static_assert(sizeof(CMPCLOCKTIME) == 16);
static_assert(sizeof(CMPAFD) == 72);
static_assert(sizeof(CMPMEMDEF) == 32);
#endif

#endif /* RUNTIME_CMPRT_H */
