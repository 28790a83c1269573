/*
 * cmpfunc.h - the function table of a compiler: user FUNCTION and SUBROUTINE
 * blocks, functions of stored packages, installed functions and external C
 * functions (one entry per name and package), and the list of host-library
 * functions and CALL routines a program references.
 *
 * The table hangs off the compiler context (GCMP.funcs) and is made from
 * "ZUR Main" on first use; entries are never freed one by one.  Names are
 * looked up without regard to case: plain ("F"), package-qualified ("PKG.F")
 * and object.method ("H.FIND", answered by the object subsystems).
 * Everything here runs on the thread that parses and generates.
 */
#ifndef RUNTIME_CMPFUNC_H
#define RUNTIME_CMPFUNC_H

#include "base/cmpstate.h"

#ifdef __cplusplus
extern "C" {
#endif

/* String descriptor: maximum length, length, text. */
typedef struct CMPSTRDESC {
    int64_t maxlen;
    int64_t len;
    char *text;
} CMPSTRDESC;

/* The head of a stored package record (package records of the function
 * libraries begin with these two words): what qualified names match. */
typedef struct CMPLIBHEAD {
    char *pkgname;
    int64_t pkgnamelen;
} CMPLIBHEAD;

/* Function entry (zero-filled, "ZUR Main" or the caller's pool). */
typedef struct CMPFUNC {
    struct CMPFUNC *next;       /* function table list, newest first */
    struct CMPFUNC *chain;      /* next in the same hash bucket */
    struct CMPFUNC *pkgnext;    /* next function of the same stored package */
    int64_t nameroom;           /* bytes allocated for name (length + 1) */
    int64_t namelen;
    char *name;                 /* NUL-terminated, case of the latest definition */
    CMPSTRDESC label;           /* label of its prototype row */
    CMPLIBHEAD *librec;         /* package record of a stored function, or null */
    int64_t work;               /* cleared on redefinition */
    char group[32];
    uint8_t encoded;            /* its stored rows were encoded */
    uint8_t stored;             /* 1 while the body still lies in its package */
    char rtype;                 /* result type: n c o, blank dynamic */
    uint8_t flags1;             /* CMPFN_F1_* */
    uint8_t flags2;             /* CMPFN_F2_* */
    uint8_t flags3;             /* CMPFN_F3_* */
    int16_t rlen;               /* result length: 1 numeric, the character length, 0 dynamic */
    CMPLIST params;             /* parameter symbols */
    CMPSYM *result;             /* "_NAME_", null for a subroutine */
    void *argdescs;             /* installed functions: one descriptor per parameter */
    void *resultdesc;           /* installed and external C functions: result descriptor */
    int32_t id;                 /* position in the id table, from 1 */
    int32_t nders;              /* derivative count (length of _ders) */
    CMPSTATE *body;             /* the function's own compile state */
    void *pass[2];              /* working words of the passes (cmpfuni clears) */
    int64_t protopos;           /* prototype row in its package data set */
    void *derreqs;              /* chain of derivative cache entries (CMPFNDER), nders of them */
    uint8_t derwanted[2];       /* derivative set s requested: byte (s-1)/8, bit 0x80 >> (s-1)%8 */
    uint8_t derdone[2];         /* the body was differentiated for set s (same bits) */
    uint8_t pad0_[4];
    void *setup;                /* installed: set-up routine */
    void *run;                  /* installed: run routine */
    void *user;                 /* installed: user word */
    void *insttemplate;         /* installed: QKCMP_INST made at installation */
    void *objtype;              /* owning object type of a method, or null */
    void *homepkg;              /* package record current when the entry was made */
    char *pkgname;              /* source package name (no library record) */
    int64_t pkgnamelen;
    /* the generator and the call interface */
    char *cident;               /* C identifier */
    int32_t offsetfn;           /* offset function number */
    int32_t pad1_;
    void *entry;                /* compiled entry point: int (*)(FNCPAR *, void *result) */
    void *callhandle;
    void *charpars;             /* per-thread character parameter records */
    void *further[8];
} CMPFUNC;

/* Derivative cache entry of a user FUNCTION: the derivative of of (its
 * return variable, or for a set above 1 a derivative symbol of the set
 * below) with respect to its parameter arg, held by der once the body was
 * differentiated for the set (the zero literal when it is zero).  The
 * chain hangs off the function record (derreqs, nders entries); id is the
 * entry's position, the index of its value in the derivative array the
 * caller hands the function. */
typedef struct CMPFNDER {
    CMPSYM *of;
    CMPSYM *arg;
    CMPSYM *der;
    int32_t id;
    int32_t set;
    struct CMPFNDER *next;
} CMPFNDER;
enum {
    CMPFN_F1_DEFINED = 0x80, CMPFN_F1_REFERENCED = 0x40, CMPFN_F1_NORETURN = 0x20,
    CMPFN_F1_COPIED = 0x08, CMPFN_F1_DELETE = 0x02,
    CMPFN_F1_CALLEDBEFORE = 0x10, /* called before its definition: those calls are typed when it ends */
    CMPFN_F2_COMPLETE = 0x80, CMPFN_F2_EXTERNC = 0x40, CMPFN_F2_SOURCEARGS = 0x20,
    CMPFN_F2_VARARGS = 0x10, CMPFN_F2_INSTALLED = 0x08, CMPFN_F2_PLAINID = 0x04,
    CMPFN_F3_RECURSIVE = 0x10, CMPFN_F3_STACKVARY = 0x04
};

/* Host function node of the parse (program pool of the main state). */
typedef struct CMPHOSTNODE {
    struct CMPHOSTNODE *next;
    void *spare;
    int16_t code;               /* 1001 + n function, 2001 + n CALL routine */
    int16_t minargs;
    int16_t maxargs;
    char types[4];              /* result, then arguments 1-3 */
    char name[38];              /* NUL-padded; matched on its first 16 bytes */
    uint8_t flags;              /* 0x02 varying character result, 0x10 varying arguments */
    char pad_[3];
    int64_t charlen;            /* 200, 1, 20 or 0 */
} CMPHOSTNODE;

/* The function table of a compiler (GCMP.funcs). */
#define CMPFN_BUCKETS 101
typedef struct CMPFUNCTAB {
    int32_t count;              /* entries made; the id of the newest */
    int32_t idcap;
    CMPFUNC *head;              /* newest first */
    CMPFUNC *bucket[CMPFN_BUCKETS];
    CMPFUNC *defining;          /* FUNCTION or SUBROUTINE block open */
    CMPFUNC *loading;           /* stored body being read */
    CMPFUNC **ids;              /* by id; ids[0] unused */
    CMPHOSTNODE *hosthead;      /* host functions, newest first */
    int32_t nhost;
    int32_t pad_;
    void *further[4];
} CMPFUNCTAB;

/* Messages of the resolution. */
#define QKCMP_PARSE_FUNCNOTFOUND 0x80FFC872u /* Function %.*hS not found. */
#define QKCMP_DS_FUNCTION        0x80FFC873u /* The %.*hS function is only valid in the record step. ... */
#define QKCMP_CALL_FUNCERR       0x80FFC874u /* The function %.*hS returns a value. ... CALL ... */
#define QKCMP_CALL_CALLERR       0x80FFC875u /* The subroutine %.*hS does not return a value. ... */

/* The table of a context, made on first use; null when memory runs out. */
CMPFUNCTAB *cmpfun_table(GCMP *ctx);

/* Defines (or redefines) a function: kind 0 subroutine, 1 function with a
 * result symbol, other kinds neither.  An installed entry is returned
 * unchanged.  Null when memory runs out. */
CMPFUNC *cmpfund(const char *name, int kind, GCMP *ctx, const char *pkgname);
CMPFUNC *cmpfun_defineFunction(const char *name, int kind, GCMP *ctx, const char *pkgname, QKPool *pool);
/* Lookup by plain, package-qualified or object.method name (the method
 * record of the object subsystems for the last form); null when unknown. */
void *cmpfuns(const char *name, int64_t len, GCMP *ctx);
/* The entry of a name (plain or qualified), never a method record. */
CMPFUNC *cmpfun_find(const char *name, int64_t len, GCMP *ctx);
/* The entry of an id, or null. */
CMPFUNC *cmpfun_byid(GCMP *ctx, int id);
/* Takes the newest entry out of the table. */
void cmpfunr(CMPFUNC *f, GCMP *ctx);
/* Clears the pass words of every entry. */
void cmpfuni(GCMP *ctx);
/* Names of user functions (not installed, not external C), optionally only
 * those ending with a text; an array of descriptors from the pool. */
CMPSTRDESC *cmpsubnms(GCMP *ctx, const char *ending, int64_t *count, QKPool *pool);
/* Resolves a called name (upper case) into the frame's code, argument
 * counts and type letters (front/cmpcust.h CMPFRAME); 0, or 1 after
 * reporting. */
struct CMPFRAME;
int cmpflib(const char *name, int callflag, int64_t len, struct CMPFRAME *f, GCMP *ctx);
/* The host function node of a name: CALL routines when callflag is set. */
CMPHOSTNODE *cmpslib(const char *name, int64_t len, int callflag, GCMP *ctx);

/* 1 when the host library has a function or CALL routine of the name. */
int cmpfun_builtin(GCMP *ctx, const char *name, int64_t len);

/* Services of this table to other subsystems. */
const char *cmp_userfuncname(GCMP *ctx, int index);
/* The name of the host function or CALL routine node of a code, or null. */
const char *cmpfun_hostname(GCMP *ctx, int code);
const char *cmp_instfuncname(GCMP *ctx, int code);
CMPSTATE *cmp_funcstate(void *func);

#ifdef __cplusplus
}  /* extern "C" */
static_assert(sizeof(CMPSTRDESC) == 24);
static_assert(sizeof(CMPFNDER) == 40 && offsetof(CMPFNDER, id) == 24 && offsetof(CMPFNDER, next) == 32);
static_assert(sizeof(CMPHOSTNODE) == 80 && offsetof(CMPHOSTNODE, name) == 26);
#endif

#endif /* RUNTIME_CMPFUNC_H */
