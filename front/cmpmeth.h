/*
 * cmpmeth.h - METHOD and BLOCK units: the method list a compiler keeps, the
 * grammar actions that fill it, and what the generator and the method run
 * entries read of it.
 *
 * A program divided into METHODs is still one statement list: a METHOD
 * statement (kind 22) opens a method, an end-of-METHOD statement (kind 23)
 * closes it, BLOCK and end-of-BLOCK statements (kinds 25, 26) mark numbered
 * stretches inside it.  The main entry main_0 skips the methods; each method
 * becomes a C function "<name>_METH(ctx, nthread, block)" of the compile
 * unit, which a client runs by name through qkcmp_findmethod and
 * qkcmp_runmethod (or the fast trio qkcmp_runmethinit / runmethfast /
 * runmethterm).
 *
 * The method list hangs off GCMP.methodunit.  It is the first block of the
 * compiler's pool "CMPMETHODS", and its first word is that pool, so that
 * releasing the unit's kernel object (destroying the pool) frees the list,
 * its methods, blocks and references at once.  A program purge releases the
 * unit (cmpmeth_release): its methods point at the program's statements.
 */
#ifndef FRONT_CMPMETH_H
#define FRONT_CMPMETH_H

#include "base/cmpstate.h"
#include "front/cmprun.h"
#include "profile/cmpprof.h"
#include "runtime/cmprt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Longest METHOD and BLOCK name, and longest description (the text between
 * the quotes of DESC=; the token with its quotes may be 2 longer). */
#define CMPMETH_NAME_MAX 32
#define CMPMETH_DESC_MAX 40
/* Block numbers a method can use: the bit set below has one bit each. */
#define CMPMETH_NBLOCKS 256
/* The block that a method without blocks runs as, and that a method with
 * blocks must define unless its kind is CMPMETH_KIND_NOMAIN. */
#define CMPMETH_MAINBLOCK 2
#define CMPMETH_KIND_NOMAIN 4

/* Statement kinds of the method statements. */
enum { CMPST_METHOD = 22, CMPST_ENDMETHOD = 23, CMPST_METHCALL = 24, CMPST_BLOCK = 25, CMPST_ENDBLOCK = 26 };

/* Messages of the METHOD and BLOCK actions (library messages 476-485). */
#define QKCMP_MTHD_SYNERR           0x80FFC9DCu /* METHOD syntax is not supported inside the METHOD block. */
#define QKCMP_MTHD_SUBR_SYNERR      0x80FFC9DDu /* ... inside the SUBROUTINE block. */
#define QKCMP_MTHD_NAMEL            0x80FFC9DEu /* The METHOD name %*hs must be less than or equal to %i ... */
#define QKCMP_MTHD_DESCL            0x80FFC9DFu /* METHOD DESC= %*hs must be less than or equal to %i ... */
#define QKCMP_MTHD_NOALLOC          0x80FFC9E0u /* The application cannot allocate METHOD. */
#define QKCMP_MTHD_NOBLCK_SYNTAX    0x80FFC9E1u /* Nested BLOCK syntax is not supported. */
#define QKCMP_MTHD_BLCK_MTHD        0x80FFC9E2u /* BLOCK syntax must be inside the METHOD block. */
#define QKCMP_MTHD_BLCKNAMEL        0x80FFC9E3u /* The BLOCK name %*hs must be less than or equal to %i ... */
#define QKCMP_MTHD_BLCKNAME_DEFINED 0x80FFC9E4u /* BLOCK %*hs has already been defined. */
#define QKCMP_MTHDBLCK_NOALLOC      0x80FFC9E5u /* The application cannot allocate METHODBLOCK. */

/* A numbered BLOCK of a method (zeroed, from "CMPMETHODS"). */
typedef struct CMPMBLOCK {
    CMPSTMT *first;             /* the BLOCK statement */
    CMPSTMT *last;              /* the end-of-BLOCK statement */
    int32_t number;
    int32_t pad_;
    struct CMPMBLOCK *next;
} CMPMBLOCK;

/* A METHOD (zeroed, from "CMPMETHODS").  It starts with its name
 * descriptor (capacity, length, text): qkcmp_getmthdname hands the method
 * itself out as the name. */
typedef struct CMPMETHOD {
    int32_t namecap;            /* CMPMETH_NAME_MAX */
    int32_t namelen;
    char name[CMPMETH_NAME_MAX + 1];        /* NUL-terminated */
    char pad0_[3];
    int32_t desccap;            /* CMPMETH_DESC_MAX */
    int32_t desclen;
    char desc[CMPMETH_DESC_MAX + 1];        /* without its quotes, NUL-terminated */
    char pad1_[3];
    int32_t kind;               /* set by subcode 3 of action 70 */
    int32_t pad2_;
    CMPSTMT *first;             /* the METHOD statement */
    CMPSTMT *last;              /* the end-of-METHOD statement */
    struct CMPMETHOD *next;     /* definition order */
    CMPMBLOCK *blocks, *lastblock;
    uint8_t blockbits[CMPMETH_NBLOCKS / 8]; /* block n: bit 0x80 >> (n % 8) of byte n / 8 */
    /* --- generator --- */
    uint8_t pdvuse[8];          /* PDVs the method's statements use: same bit order */
    void *localtemps;           /* numeric temporaries kept as C locals, while its locals are written */
    /* --- run entries --- */
    void *entry;                /* the compiled "<name>_METH", resolved on first run */
    void *entryimage;           /* the compiled image entry was resolved in */
    uint8_t obfuscate;
    uint8_t pad3_[7];
    /* --- profile (thread 0) --- */
    CMPMETHPROF prof;
} CMPMETHOD;

/* A statement's reference to a method (a method call, kind 24) or to a
 * block (the BLOCK statement, kind 25): the method, and the block number
 * (2 for a method call until subcode 5 of action 70 sets it). */
typedef struct CMPMREF {
    CMPMETHOD *method;
    int32_t value;
    int32_t pad_;
} CMPMREF;

/* The method list of a compiler (GCMP.methodunit). */
typedef struct CMPMLIST {
    QKPool *pool;               /* "CMPMETHODS": first word, see above */
    int32_t inmethod;           /* between METHOD and its end */
    int32_t inblock;            /* between BLOCK and its end */
    CMPMETHOD *head, *tail;
    int64_t count;
    CMPMETHOD *cur;             /* the method being declared */
    CMPMBLOCK *curblock;        /* the block being declared */
    int64_t nblocks;
    CMPMREF *curref;            /* the current method reference */
    CMPMETHOD *genmethod;       /* the method being generated */
    const char *pkgname;        /* package of the unit, or null (qkcmp_getpmthdname) */
    void *further[4];
} CMPMLIST;

/* The method reference a statement carries (kinds 24 and 25), or null. */
#define CMPSTMT_MREF(st) (*(CMPMREF **)&(st)->further[15])

/* The compiler's method list, or null when the program declared no method. */
static inline CMPMLIST *cmpmeth_list(GCMP *ctx) { return ctx ? (CMPMLIST *)ctx->methodunit : (CMPMLIST *)0; }

/* Grammar actions 70 and 71 (the dispatcher's entry is in cmpcust.h). */
CMPMETHOD *find_method(GCMP *ctx, const char *name, int64_t len);
CMPMETHOD *create_method(GCMP *ctx, const char *name, int64_t len, CMPSTMT *source);
CMPMBLOCK *find_block(GCMP *ctx, CMPMETHOD *m, int32_t number);
CMPMBLOCK *create_block(GCMP *ctx, CMPMETHOD *m, int32_t number, int poolreq);

/* Releases the method list: destroys "CMPMETHODS" and forgets the unit.
 * Called when the program's statements are freed (a purge) and at
 * tear-down; harmless when there is none. */
void cmpmeth_release(GCMP *ctx);

/* QKCMP words of the methods (front/cmprunmeth.cpp).  The run entries
 * answer 1 when the compile status word is set, the request's thread is out
 * of range, there is no compiled program or the method is not one of the
 * compiler's; else 0, or 1 when the thread's return code is nonzero. */
CMPMETHOD *qkcmp_findmethod(QKCMP *obj, const char *name);
CMPMETHOD *qkcmp_nextmethod(QKCMP *obj, CMPMETHOD *m);
CMPMETHOD *qkcmp_getmthdname(QKCMP *obj, CMPMETHOD *m);
const char *qkcmp_getpmthdname(QKCMP *obj);
int qkcmp_runmethod(QKCMP *obj, CMPRUNREQ *req, CMPMETHOD *m, int block);
int qkcmp_runmethnm(QKCMP *obj, CMPRUNREQ *req, const char *name, int block);
int qkcmp_runmethinit(QKCMP *obj, CMPRUNREQ *req);
/* One call of a series: the return code starts at 0 for it, the error count
 * adds up until qkcmp_runmethterm copies it into the request. */
int qkcmp_runmethfast(QKCMP *obj, CMPRUNREQ *req, CMPMETHOD *m, int block);
void qkcmp_runmethterm(QKCMP *obj, CMPRUNREQ *req);

/* Generator (codegen/cmpgmeth.cpp): the statements of kinds 22-26, every
 * method's function, and the scan of a method's statements for the PDV
 * blocks and C-local temporaries it uses (freenodes and pool are not read:
 * the table is the method's localtemps). */
void cmpqkg_gmethstmt(CMPSTMT *st, GCMP *ctx);
int cmpqkg_gmethods(GCMP *ctx);
int cmpqkg_handlemthdst(CMPSTMT *st, CMPMETHOD *m, void *freenodes, QKPool *pool);
int cmpqkg_handlemthdsym(CMPSYM *sym, CMPSTMT *st, CMPMETHOD *m, void *freenodes, QKPool *pool);
/* The C name of a method's function ("<name>_METH"): writes at most room - 1
 * bytes and a NUL, returns the full length (0 when there is none). */
size_t cmpqkg_methcname(GCMP *ctx, const CMPMETHOD *m, char *out, size_t room);

#ifdef __cplusplus
}  /* extern "C" */
static_assert(offsetof(CMPMETHOD, namelen) == 4 && offsetof(CMPMETHOD, name) == 8,
              "a method starts with its name descriptor");
static_assert(offsetof(CMPMLIST, pool) == 0, "the unit's first word is its pool");
#endif

#endif /* FRONT_CMPMETH_H */
