/*
 * cmpnode.h - the records of the program graph: statement, operation and
 * argument nodes, symbols with their information and estimate records, array
 * and matrix descriptors, character values and pointer lists.
 *
 * Every pass of the compiler reads and writes these records, and generated
 * code sees some of them (X_STRING, CMPMAT, CMPARRAY, CMPEXECS, CMPEXECMEM)
 * at fixed byte offsets, so their layouts are pinned by static_asserts.
 * Records come from the compile state's pools (cmpmem.h) and free lists
 * (cmpgraph.h); nothing here is allocated with malloc.
 */
#ifndef BASE_CMPNODE_H
#define BASE_CMPNODE_H

#include <stddef.h>
#include <stdint.h>

#include "qkkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CMPSTATE CMPSTATE;
typedef struct GCMP GCMP;
typedef struct CMPSYM CMPSYM;
typedef struct CMPOP CMPOP;
typedef struct CMPSTMT CMPSTMT;

/* Longest symbol name in bytes.  One limit for definition, lookup and the
 * per-thread upper-casing scratch buffers (which hold CMP_NAME_MAX + 1). */
#define CMP_NAME_MAX 255

/* Numeric missing value: the NaN with bit pattern 0xFFFFFE0000000000. */
#define CMP_MISSING_BITS 0xFFFFFE0000000000ull
/* Dependency member of a symbol without recorded dependencies: 2^53. */
#define CMP_NODEP 9007199254740992LL

/* Pointer list (cmplst*): a counted growable array of pointers it does not
 * own.  All zero until first used; the first allocation binds it to the
 * compile state's "ZUR Main" pool. */
typedef struct CMPLIST {
    int64_t count;    /* entries in use */
    int64_t capacity; /* entries the item array holds */
    void **items;
    QKPool *pool;
} CMPLIST;

/* Growable byte buffer of the program export (cmp_growBuffer). */
typedef struct CMPGROWBUF {
    int32_t capacity;
    int32_t pad_;
    char *data;
} CMPGROWBUF;

/* Character value, as generated code sees it (56 bytes). */
typedef struct X_STRING {
    int64_t maxlen;   /* maximum length */
    int64_t curlen;   /* current length */
    char *data;
    void *pool;       /* owning pool of data, or null */
    int64_t alloclen; /* bytes allocated for data */
    int32_t cei;      /* encoding id */
    int32_t pad_;
    void *smh;        /* string-manipulation handle */
} X_STRING;

/* Jump label or C label text: capacity, length and text. */
typedef struct CMPLABEL {
    int32_t capacity;
    int32_t length;
    char *text;
} CMPLABEL;

/* Statement node (pool "ZUR Program"; zeroed when handed out). */
struct CMPSTMT {
    CMPSTMT *next;
    CMPOP *firstop;
    CMPOP *lastop;
    void *w3[3];            /* cleared when the node is freed */
    int64_t textpos;        /* spooled text: offset of its entry in the compile's utility file */
    void *work;
    CMPSYM *target;         /* assigned variable; loop index of a DO */
    CMPSTMT *prev;
    CMPSYM *target2;        /* assigned variable as written */
    CMPLABEL jumplabel;     /* GOTO and LINK */
    CMPSTMT *control;       /* where control continues */
    void *dorecs;           /* DO records, one per worker thread */
    CMPSTMT *group;         /* the SELECT of a WHEN or OTHERWISE */
    char *text;             /* source text as written, when kept in memory (else null) */
    int64_t textlen;        /* its length, without the label (also when spooled) */
    char *ctext;            /* converted text */
    CMPLIST lhs;            /* assigned variables */
    int32_t textlabel;      /* spooled text: bytes of its entry before the text (label and ": ") */
    uint8_t spooled;        /* 1: the text is in the compile's utility file, at textpos */
    uint8_t widecol[3];     /* the true column of a place past 254 (cmpcolumn.h), else 0 */
    void *w3b[2];           /* [CMPST_LAID]: the text laid out as written (cmpsttext.h), or null */
    int64_t number;         /* statement number */
    int64_t srcpos;         /* line of first token, 257 when unknown */
    char name[8];           /* blank padded: "ASSIGN  ", "ELSE    " ... */
    CMPLABEL label;         /* label as written */
    CMPLABEL clabel;        /* C label identifier */
    uint8_t stflags;        /* 0x01 no stored text, 0x08, 0x20 inserted by a procedure, 0x80 jump target */
    uint8_t genflags;       /* 0x01 guard statement, 0x02 temporaries are locals, 0x04 not exported */
    uint8_t structflags;    /* CMPST_SF_FOLLOWER, 0x02 single-statement branch, 0x04 join, 0x08 moved label, 0x80 guard per op */
    uint8_t flags4;
    uint16_t kind;          /* statement kind: 1 assignment, 2 IF, 3 DO, ... */
    uint16_t joincount;     /* IF statements that continue here */
    void *further[16];      /* members of the statement actions, generator and optimiser */
};

/* Statement structure flag: the statement was inserted after the one before
 * it as part of it (the second half of a split assignment, a statement that
 * model rewriting adds).  It belongs to that statement's branch: when that
 * statement is the whole THEN, ELSE, WHEN or OTHERWISE branch, the branch
 * runs both. */
#define CMPST_SF_FOLLOWER 0x01

/* Operation node (pool "ZUR Program"; zeroed when handed out).  Slot 0 is the
 * result; slots 1..n the operands; slot n+1 the code's extra datum when it
 * has one.  nslots is the room after the result slot, fixed at allocation,
 * so that a freed node returns to the free list of its own size whatever
 * its code and argument count became. */
/* CMPOP flags: the operation was made by the differentiator (derivative
 * code, which carries no guards of its own and reports through the
 * statement it follows). */
enum { OP_F_DERCODE = 0x20 };

struct CMPOP {
    CMPOP *next;
    int64_t srcpos;
    int16_t code;       /* operation code; negative: user function; 1000+: installed */
    uint8_t flags;      /* 0x80 listing mark, 0x40, OP_F_DERCODE, 0x10 shifted region, 0x02, 0x01 */
    uint8_t flags2;     /* 0x80 hashed, CMPOP_F2_FORWARD, CMPOP_F2_UNTYPED */
    int16_t shift;      /* lag of LAGn, amount of BSHIFT/FSHIFT */
    uint16_t nargs;     /* argument count; on a free list the slot count */
    void *work;
    uint32_t nslots;    /* slots after the result slot */
    uint32_t widecol;   /* the true column of a place past 254 (cmpcolumn.h), else 0; the
                           derivative optimiser numbers its chains in it and leaves 0 */
    CMPSYM *slot[1];    /* result, then nslots more */
};
/* Second flag byte: a call of a user FUNCTION or SUBROUTINE that was not
 * defined yet when the call was parsed.  Its arguments and result are typed
 * at the end of the parse, once the definition is known (cmpres_forward). */
#define CMPOP_F2_FORWARD 0x08
/* The same inside a FUNCTION or SUBROUTINE body, whose calls are not typed
 * again: the generator refuses one whose arguments do not have the types
 * of the parameters. */
#define CMPOP_F2_UNTYPED 0x04
#define CMPOP_SIZE(s) (offsetof(CMPOP, slot) + ((size_t)(s) + 1) * sizeof(CMPSYM *))

/* Membership table of an IN list (codes 56-59), kept in the operation's last
 * slot: a keyed container (a kernel object whose third word releases it) and
 * two buffers, all from "ZUR Program". */
typedef struct CMPINTABLE {
    void *container;
    void *keybufs;          /* per-thread key buffers */
    void *results;          /* per-thread result words */
    int64_t keylen;
    int64_t nvalues;
} CMPINTABLE;

/* Argument node (pool "ZUR Parsing"): operands while an expression is
 * parsed, and the chains of compiler temporaries. */
typedef struct CMPARG {
    struct CMPARG *next;
    CMPSYM *sym;
    int64_t mark;
} CMPARG;

/* Estimate record (the Estimate entry of the stored format). */
typedef struct CMPSYME {
    double value, std, t, prob; /* missing when handed out */
    int64_t n;
    int64_t date;
    char type[8];               /* blanks when handed out */
    struct CMPSYME *next_free;
} CMPSYME;

/* Format object held by an information record: released through its entry. */
typedef struct CMPFMTOBJ {
    void (*release)(struct CMPFMTOBJ *obj, GCMP *ctx, int flag);
} CMPFMTOBJ;

/* Symbol information record (pool "ZUR Main", zeroed). */
typedef struct CMPSYMI {
    CMPSYME *est;
    int64_t integral;
    int64_t integfact;
    void *structlink;       /* structure link record */
    void *initvals;         /* initial values (InitValue) */
    int64_t initlen;        /* their length in bytes */
    char *format;           /* format name (Format) */
    char area16[16];
    CMPFMTOBJ *fmtobj;
    int16_t labellen;
    int16_t pad_[3];
    char *label;            /* Label */
    void *uptr;             /* user pointer of the call interface */
    char *nltext;           /* caller's text of a name-literal definition */
    int32_t nllen;
    int32_t pad2_;
    struct CMPSYMI *next_free;
} CMPSYMI;

/* Lag record (filled by dataflow analysis, 36 bytes). */
typedef struct CMPLAGINFO {
    int16_t laglen;         /* observations back at which the value is read */
    uint8_t exec;           /* assigned from a lagged read: runs every observation */
    uint8_t passcount;      /* the pass in which laglen last grew */
    int16_t maxused;        /* largest distance of the lag list */
    uint8_t lagset[20];     /* lag list: bit k (0x80 >> k % 8 of byte k / 8) = distance k */
    int16_t level[5];       /* lag length seen at DO/SELECT nesting levels 0-4 */
} CMPLAGINFO;
/* Dataflow record of a symbol (the symbol's lag member). */
typedef struct CMPLAGREC {
    CMPLAGINFO *info;
    int64_t assigned;       /* assigned by some statement on the first pass */
} CMPLAGREC;

/* Symbol record (pool "ZUR Main"; zeroed with kind, type and sclass blank). */
struct CMPSYM {
    char *name;             /* NUL-terminated copy in the name area (Name) */
    uint16_t namelen;
    uint16_t pad0_;
    int32_t listno;         /* listing number */
    void *work;
    char kind;              /* Kind: v a m l t d s f i o, blank unknown */
    char type;              /* Type: n c o, blank unknown */
    uint16_t subtype;       /* 1 num, 64 char, 128 varying, 256 dict, 512 hash, 1024 iter, 2048 obj */
    char sclass;            /* Class: l laid out, n not by this state, a at value pointer */
    union {
        uint8_t flag[8];    /* Flag1..Flag8: bit k is 0x80 >> (k % 8) of flag[k / 8] */
        struct {
            uint8_t flag1, flag2, flag3, flag4, flag5, flag6, flag7, flag8;
        };
    };
    uint8_t status;         /* Status */
    uint16_t status2;       /* Status2 */
    int64_t size;           /* Size: character length (negative: run-time allocated), 8 numeric */
    int64_t maxchars;       /* MaxChars */
    int64_t dep;            /* dependency member: CMP_NODEP when none */
    CMPSYM *chain;          /* next of its kind's chain; free-list link */
    CMPSYM *chain2;         /* next in the sorted variable chain */
    CMPSYM *hnext;          /* next in its hash bucket */
    int16_t maxlag;         /* MaxLag */
    int16_t pdv;            /* PDV number */
    int32_t ninit;          /* NInit */
    CMPSYMI *info;
    CMPLAGREC *lag;
    void *value;            /* literal value, array/matrix descriptors, instance block, caller storage */
    int64_t offset;         /* PDV offset */
    void *pdvwords[2];      /* PDV layout and generator (codegen/cmppdv.h names each word) */
};

/* Symbol flag bits by byte. */
enum {
    SYM_F1_DEF = 0x80, SYM_F1_REF = 0x40, SYM_F1_PROC = 0x20, SYM_F1_DATA = 0x10,
    SYM_F1_RET = 0x08, SYM_F1_DROP = 0x04, SYM_F1_NODS = 0x02, SYM_F1_GENNED = 0x01,
    SYM_F2_SPECIAL = 0x80, SYM_F2_REFX = 0x40, SYM_F2_LAG = 0x20, SYM_F2_FIXED = 0x10,
    SYM_F2_COMPLEX = 0x08, SYM_F2_INSTRUMENT = 0x04,
    SYM_F3_DER = 0x80, SYM_F3_LISTMARK = 0x40, SYM_F3_IGNORE = 0x20, SYM_F3_OUTARGS = 0x08,
    SYM_F3_STRUCT = 0x01,
    SYM_F4_USER5 = 0x08,
    SYM_F5_STRUCTVAR = 0x80, SYM_F5_ASSIGNED = 0x40, SYM_F5_USESFOLLOW = 0x10,
    SYM_F5_NAMELIT = 0x08, SYM_F5_INDIRECT = 0x01,
    SYM_F6_ALIAS = 0x80, SYM_F6_READONLY = 0x20, SYM_F6_SYSTEM = 0x10, SYM_F6_OPTIONAL = 0x04,
    SYM_F6_DROPPEDDER = 0x02
};

/* Array descriptor (184 bytes; generated code sees n, ndim, dim, symlist,
 * epdvs, eoffsets). */
typedef struct CMPARRAY {
    uint64_t n;             /* element count (Length) */
    int16_t ndim;           /* at most 6 (NDim) */
    uint8_t declflags;      /* CMPARR_DECL_*: what the ARRAY statement declared */
    uint8_t pad0_[5];
    uint64_t dim[6];        /* Dim1-Dim6 */
    CMPSYM **symlist;       /* one symbol per element */
    uint64_t dimprod;       /* DimProd, 1 when handed out */
    uint64_t mult[5];       /* Mult1-Mult5 */
    char type;              /* element type, 'n' when handed out */
    char pad1_[7];
    void *instblock;        /* instance block of a per-thread structure */
    void *structtype;
    int16_t elemlen;        /* 8 when handed out */
    int16_t pad2_[3];
    void *further1;
    int32_t *epdvs;         /* per element PDV number */
    uint64_t *eoffsets;     /* per element offset */
    void *further2;
} CMPARRAY;

/* Private flag byte of an array descriptor (kept in its first pad byte):
 * the client asked that the array be left unconverted (qkcmp_arraynoconv);
 * the PDV layout's marks of literal elements and of arrays without lags. */
#define CMPARRAY_PFLAGS(a) (*(uint8_t *)&(a)->pad1_[0])
enum { CMPARR_NOCONV = 0x04, CMPARR_ALLLIT = 0x20, CMPARR_SOMELIT = 0x40, CMPARR_NOLAG = 0x80 };

/* Declaration flags of an array record: KEEP leaves the array as it is
 * (never turned into a temporary array); SYMMETRIC asks for a packed
 * symmetric matrix when the array becomes one. */
enum { CMPARR_DECL_KEEP = 0x04, CMPARR_DECL_SYMMETRIC = 0x08 };

/* Matrix descriptor, one per worker thread (184 bytes). */
typedef struct CMPMAT {
    uint64_t n;
    int16_t ndim;
    int16_t pad0_[3];
    uint64_t dim[6];
    double *a;              /* numeric elements */
    char **cptrs;           /* character element pointers */
    uint64_t dimprod;       /* 1 when handed out */
    uint64_t mult[5];
    void *elemfn;           /* element access routine */
    void *further1;         /* record of thread 0 only: the element names (CMPMATNAMES) of an
                               ARRAY of variables made a temporary array, kept for the debugger */
    int32_t pdv;
    int32_t pad1_;
    int64_t offset;
    char type;              /* MatType: 'n' when handed out; d n s x u */
    char eltype;            /* 'n' when handed out */
    uint8_t starmask;       /* 0x80 first dimension given as "*", ... 0x04 sixth */
    char pad2_[5];
    void *further2[2];
} CMPMAT;

/* The names of the elements of an ARRAY of variables that became a
 * temporary array (its elements were used only through it), kept while the
 * debugger is on so that it shows the array as declared: n NUL-terminated
 * names in element order. */
typedef struct CMPMATNAMES {
    uint64_t n;
    const char **names;
} CMPMATNAMES;

/* A matrix whose extents come with its record at run time, not from its
 * declaration: a dynamic or packed dynamic one, and a parameter with any
 * extent given as "*" (y[*], y[2,*]), whose record is the argument's.  Its
 * subscripts are checked against, and its elements found by, the record's
 * dim and mult, which DIM reads too; the call has made sure that each
 * constant extent (the 2 of y[2,*]) is no larger than the argument's. */
static inline int cmpmat_rtextents(const CMPMAT *m) {
    return m->type == 'd' || m->type == 'x' || m->dim[0] == 0 || m->starmask != 0;
}

/* Per-thread addresses of the system variables (288 bytes). */
typedef struct CMPEXECS {
    double *_error_, *_list_, *_n_, *_delta_, *_der_, *_i_, *_epsilon_, *_epsilon_m1_;
    double *_nthreads_, *_threadid_, *_nranks_, *_rankid_, *_nrankthreads_, *_rankthreadid_;
    X_STRING *_hostname_;
    int32_t outputflag;
    int32_t skipflag;
    int32_t selectpend;
    int32_t pad_;
    int32_t *missflag;
    double _epsilon_buf;
    double _epsilon_m1_buf;
    /* Where every run writes its system values, in CMPEXECS_AT_* order: the
     * addresses above, with atsink for a variable the program does not
     * have, so a run writes them all without a test each.  at[0] null: not
     * filled yet (cmpexecs_fillat). */
    double *at[13];
    double atsink;
    char further[288 - 160 - 14 * 8];
} CMPEXECS;

enum {
    CMPEXECS_AT_ERROR, CMPEXECS_AT_LIST, CMPEXECS_AT_DELTA, CMPEXECS_AT_DER, CMPEXECS_AT_EPSILON,
    CMPEXECS_AT_EPSILON_M1, CMPEXECS_AT_NTHREADS, CMPEXECS_AT_THREADID, CMPEXECS_AT_NRANKS, CMPEXECS_AT_RANKID,
    CMPEXECS_AT_NRANKTHREADS, CMPEXECS_AT_RANKTHREADID, CMPEXECS_AT_N, CMPEXECS_NAT
};

/* Fills the run's write table from the system-variable addresses; called
 * again whenever they change. */
static inline void cmpexecs_fillat(CMPEXECS *e) {
    double *const from[CMPEXECS_NAT] = {e->_error_,    e->_list_,    e->_delta_,        e->_der_,
                                        e->_epsilon_,  e->_epsilon_m1_, e->_nthreads_,  e->_threadid_,
                                        e->_nranks_,   e->_rankid_,  e->_nrankthreads_, e->_rankthreadid_,
                                        e->_n_};
    for (int i = 0; i < CMPEXECS_NAT; i++) e->at[i] = from[i] ? from[i] : &e->atsink;
}

/* Per-thread execution record (240 bytes); first word the thread's pool
 * "CMPQKG Runtime Pool". */
typedef struct CMPEXECMEM {
    QKPool *pool;
    char further[240 - 8];
} CMPEXECMEM;

#ifdef __cplusplus
}  /* extern "C" */

static_assert(sizeof(CMPSYM) == 144, "a symbol per temporary: keep the record small");
static_assert(sizeof(X_STRING) == 56 && offsetof(X_STRING, cei) == 40 && offsetof(X_STRING, smh) == 48);
static_assert(sizeof(CMPARRAY) == 184 && offsetof(CMPARRAY, symlist) == 64 &&
              offsetof(CMPARRAY, epdvs) == 160 && offsetof(CMPARRAY, eoffsets) == 168);
static_assert(sizeof(CMPMAT) == 184 && offsetof(CMPMAT, a) == 64 && offsetof(CMPMAT, cptrs) == 72 &&
              offsetof(CMPMAT, dimprod) == 80 && offsetof(CMPMAT, mult) == 88 &&
              offsetof(CMPMAT, pdv) == 144 && offsetof(CMPMAT, offset) == 152 && offsetof(CMPMAT, type) == 160);
static_assert(sizeof(CMPEXECS) == 288 && offsetof(CMPEXECS, _hostname_) == 112 &&
              offsetof(CMPEXECS, outputflag) == 120 && offsetof(CMPEXECS, missflag) == 136 &&
              offsetof(CMPEXECS, _epsilon_m1_buf) == 152);
static_assert(sizeof(CMPEXECMEM) == 240);
static_assert(sizeof(CMPLIST) == 32 && sizeof(CMPARG) == 24);
static_assert(sizeof(CMPLAGINFO) == 36 && offsetof(CMPLAGINFO, lagset) == 6);
#endif

#endif /* BASE_CMPNODE_H */
