/*
 * cmpdfla.h - dataflow analysis: which variables each variable depends on,
 * now and through lags, how far back lagged values are read, and the
 * per-symbol flags (Def, Ref, RefX, Lag, Complex) that differentiation,
 * layout and the listings read.
 *
 * Results live in the analysed compile state's dataflow area (cs->derext,
 * CMPDERAREA), allocated from "ZUR Main" on first use; the matrices, the
 * index table and the per-symbol lag records come from "ZUR Main" too and
 * die with the program (a new analysis gives the previous matrices and
 * records back).  A symbol's dataflow index
 * is its `dep` member (CMP_NODEP when it has none); its dataflow record is
 * its `lag` member (CMPLAGREC) and the lag record that hangs off it.
 *
 * Dependencies are bits: row r of a matrix is words-per-row 64-bit words,
 * and column k is bit k % 64 of word k / 64, so that a scan in increasing
 * column order skips zero words and finds the next bit with one count of
 * trailing zeros (the row summaries say which words were ever written).
 * Every symbol with the target mark (assigned somewhere) is a row; rows
 * take the indices 0..nrows-1, every other numbered symbol an index above.
 */
#ifndef DATAFLOW_CMPDFLA_H
#define DATAFLOW_CMPDFLA_H

#include "base/cmpstate.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Index table entry: the symbol that owns an index and its four flag bytes
 * (0 none, 1 recorded by a pair or the closure, 2 assumed). */
typedef struct CMPDFIDX {
    CMPSYM *owner;
    uint8_t hasdeps;     /* the owner depends on something */
    uint8_t isdep;       /* something depends on the owner */
    uint8_t haslagdeps;
    uint8_t islagdep;
    uint8_t pad_[4];
} CMPDFIDX;

/* Dataflow request (the caller's record; a null request is all zero). */
typedef struct CMPDFLAREQ {
    uint8_t flags;       /* 0x01 flags only, 0x02 control dependencies */
    uint8_t laglists;    /* nonzero: compute lag lists */
    uint8_t pad_[2];
    int32_t modelfix;    /* model rewriting code; 0 none */
} CMPDFLAREQ;

/* Dataflow results of one compile state. */
typedef struct CMPDFLARES {
    uint64_t *mat;       /* dependency matrix: nrows x wpr words, read through rowsum */
    uint64_t *lagmat;    /* lagged dependency matrix, null until a lagged pair */
    int64_t nextcol;     /* numbering counters */
    int64_t nextrow;
    int64_t nindex;      /* numbered symbols */
    int64_t nrows;
    int64_t wpr;         /* words per row: nindex / 64 rounded up */
    CMPDFIDX *index;     /* nindex entries */
    CMPSTMT **defstmt;   /* per row: the statement that last assigns it */
    uint64_t *rowsum;    /* per row of mat, (wpr + 63) / 64 words: bit k % 64 of
                          * word k / 64 is set when word k of the row was
                          * written; mat is not zero-filled, and a word never
                          * written holds no bits (dataflow/cmpdflarows.h).  In
                          * the block of the index table. */
    int64_t matbytes;    /* bytes of the matrices and tables */
    int16_t nrandom;     /* random-number function calls */
    int16_t maxlaglen;   /* largest lag length */
    int16_t maxmaxlag;   /* largest MaxLag */
    int16_t nexeclag;    /* symbols assigned on every observation for a lag */
    int32_t done;        /* 1 once an analysis finished without failure */
    int32_t pad_;
} CMPDFLARES;

/* Observer of an analysis: set in the area of a compiler's main compile
 * state before the analysis (the compiler module's cross reference and
 * lag note), it sees the main program only, never a function body. */
typedef struct CMPDFOBSERVER {
    void *user;
    /* In the first pass: sym is assigned (assigned 1) or read in st, lag
     * observations back (0 for the current one). */
    void (*ref)(void *user, CMPSYM *sym, CMPSTMT *st, int assigned, int lag);
    /* Lag lengths still grew in the last pass; called before the analysis
     * fails.  pass is the work record's pass number. */
    void (*unsettled)(void *user, CMPSTATE *cs, int pass);
} CMPDFOBSERVER;

/* The dataflow and differentiation area of a compile state (cs->derext). */
typedef struct CMPDERAREA {
    QKPool *dflapool;    /* the pool of the matrices, tables and lag records */
    CMPDFLARES df;
    void *der;           /* the differentiator's own record */
    CMPDFOBSERVER *observer; /* or null */
    struct CMPLAGSTORE *lagstore; /* the symbols' dataflow records (cmpdflarecs.cpp), or null */
    void *further[2];
} CMPDERAREA;

/* The block that holds the dependency matrix, the index table with the row
 * summaries and the defining statements of the state's last analysis,
 * carved from the state's own pool and kept for its next analysis: a rerun
 * reuses the block (warm memory, no allocation) when it is large enough.
 * Its size in bytes is the second word. */
#define CMPDF_KEPTBLOCK(a) ((a)->further[0])
#define CMPDF_KEPTBYTES(a) (*(size_t *)&(a)->further[1])

/* Statement members of dataflow and differentiation (statement words
 * 8-12, which no earlier pass uses). */
#define CMPSTMT_DFMARKS(st)  (*(uint64_t *)&(st)->further[8])
#define CMPSTMT_SAVETGT(st)  (*(CMPSYM **)&(st)->further[9])
#define CMPSTMT_DERBLKS(st)  (*(void **)&(st)->further[10])
#define CMPSTMT_DERENTS(st)  (*(void **)&(st)->further[11])
#define CMPSTMT_DFGROUP(st)  (*(int64_t *)&(st)->further[12])

/* The symbol a statement assigns (an assignment, CALL output) or that holds
 * its condition's value (IF, SELECT, WHEN): statement word 0. */
#define CMPSTMT_TARGET(st)   (*(CMPSYM **)&(st)->further[0])

/* Statement marks (CMPSTMT_DFMARKS). */
enum {
    CMPDF_ST_INSERT = 0x01,   /* inserted by dataflow analysis */
    CMPDF_ST_SPLIT = 0x02,    /* x = f(x) split into _OLD_x = f(x); x = _OLD_x */
    CMPDF_ST_FIXED = 0x04,    /* target replaced; the old one is the saved target */
    CMPDF_ST_DER = 0x08,      /* carries derivative code */
    CMPDF_ST_FIXLHS = 0x10,   /* to be rewritten into predicted form */
    CMPDF_ST_RESIDUAL = 0x20, /* rewritten into residual form (its own bit: the
                               * statement's 0x80 is the jump-target flag) */
    CMPDF_ST_HRULE = 0x40,    /* inserted for a moment condition H. */
    CMPDF_ST_MODELINS = 0x80  /* inserted by model rewriting: the next analysis frees it */
};

/* Symbol marks this subsystem owns beyond the named flags of cmpnode.h. */
enum {
    CMPDF_F2_REFXB = 0x01,    /* set with RefX */
    CMPDF_F3_VISIT = 0x40,    /* transient visiting mark; always cleared again */
    CMPDF_F3_TARGET = 0x04,   /* assigned somewhere: becomes a row */
    CMPDF_F3_PARTNER = 0x10,  /* partner of an INTEGRAL derivative */
    CMPDF_F5_ACTUAL = 0x04,   /* ACTUAL. variable of a model */
    CMPDF_F6_SHARED = 0x40,   /* element shared by two arrays */
    CMPDF_F6_ELEMREF = 0x08,  /* array element: referenced elsewhere makes it Ref */
    CMPDF_F8_MODEL = 0x01     /* made by model rewriting: the next analysis frees it */
};

/* Host messages the analysis issues through cmp_hostmsg (base/cmpreport.h)
 * beside the status word: a build without a host message hook issues
 * nothing.  The texts each takes, in order, follow the number. */
enum {
    CMPHM_FEWARGS = 24,   /* a user function called with fewer operands than parameters: name, position */
    CMPHM_MANYARGS = 25,  /* ... with more (not VARARGS): name, position */
    CMPHM_XREF = 66,      /* no memory for the cross reference (the host collects it): none */
    CMPHM_MATRIX = 197,   /* no memory for a dependency matrix or its tables: none */
    CMPHM_TEMPOUT = 256,  /* an expression passed to an output parameter: parameter, function, position */
    CMPHM_LONGNAME = 652, /* a generated name longer than CMP_NAME_MAX: the name, the excess */
    CMPHM_NOSYMBOL = 691  /* a generated variable that cannot be made: the name */
};

/* Lag distances kept in a lag record's bit set. */
#define CMPDF_LAGSET_BITS 160
/* Passes after which lag lengths that still grow fail the analysis, when
 * the program has fewer statements (else one pass per statement, at most
 * 255). */
#define CMPDF_MAXPASS 21

/* QKCMP words (the object of front/qkcmpobj.h). */
struct QKCMP;
int qkcmp_dfla(struct QKCMP *obj, const CMPDFLAREQ *req);
int qkcmp_clsr(struct QKCMP *obj, CMPLIST *pairs);
int qkcmp_depcheck(struct QKCMP *obj, CMPSYM *a, CMPSYM *b, int matrix, int direction);
CMPSYM *qkcmp_depnext(struct QKCMP *obj, CMPSYM *sym, CMPSYM *prev, int matrix, int direction);
int qkcmp_depany(struct QKCMP *obj, CMPSYM *sym, int matrix, int direction, int any);
/* The largest lag length of the lag records of a list of symbols (of every
 * variable when the list is null) and whether one of them runs every
 * observation; both 0 without an analysis. */
void qkcmp_symlistlag(struct QKCMP *obj, CMPLIST *l, int *maxlag, int *exec);

/* Left-hand-side rewriting (cmpdflalhs.cpp), after an analysis: the
 * residual form LHS.x = e - x of every inserted assignment (cmpstsy), the
 * predicted form of the marked assignments whose target has flag bit b
 * (cmpstfx); both add the new pairs to the closed matrices.  The words
 * answer 1016 without an analysis, 1 when the compile status is set
 * afterwards, else 0; cmpstmtmarklhs marks the assignments of a symbol. */
void cmpstsy(QKPool *pool, GCMP *ctx);
void cmpstfx(int b, QKPool *pool, GCMP *ctx);
int cmpstmtmarklhs(struct QKCMP *obj, CMPSYM *sym);
/* Sets statement mark number (10 the predicted-form request, 0 the
 * residual form) on every assignment of the first statement list whose
 * target and last result is sym; other numbers mark nothing. */
void cmpstmk(int number, CMPSYM *sym, GCMP *ctx);
int cmpstmtinsertlhs(struct QKCMP *obj);
int cmpstmtfixlhs(struct QKCMP *obj, int bit);

/* The area of a compile state, made on first use (null without memory). */
CMPDERAREA *cmpdfla_area(CMPSTATE *cs);
/* The results of the last analysis of cs, or null when there are none. */
CMPDFLARES *cmpdfla_res(CMPSTATE *cs);

/* Analysis of every user function with statements and then the main
 * program of ctx; failures through the compile status word. */
void qkcmpdfla(QKPool *pool, const CMPDFLAREQ *req, GCMP *ctx, int flagsonly, int ctldeps);
/* Analysis of one user function body (by its compile state); the status. */
int cmpdfla2(GCMP *ctx, CMPSTATE *body);

/* Closure and queries (cmpdflaclsr.cpp). */
void qclosure(CMPSTATE *cs);
void qkcmpclsr(CMPLIST *pairs, QKPool *pool, GCMP *ctx);
int cmpcdep(CMPSTATE *cs, int64_t a, int64_t b, int matrix, int direction);
CMPSYM *cmpndep(CMPSTATE *cs, CMPSYM *sym, CMPSYM *prev, int matrix, int direction);
int64_t dflamtrx_ndep(CMPSTATE *cs, int64_t index, int64_t prev, int matrix, int direction);
int cmpdeps(CMPSTATE *cs, CMPSYM *sym, int matrix, int direction, int any);
int cmpsdep(CMPSTATE *cs, int64_t a, int64_t b, int matrix, int direction);
int cmpfdep(CMPSTATE *cs, int64_t index, int matrix, int direction);
CMPSYM *cmprsym(CMPSTATE *cs, CMPSYM *sym);
int cmpdrdp(CMPSYM *sym, CMPLIST *list, GCMP *ctx);
/* Whether a depends on b now or through lags (symbols; 0 without indices). */
int cmpdfla_depends(CMPSTATE *cs, CMPSYM *a, CMPSYM *b);

/* Writes an error line (text as it stands) to the compiler's journal. */
void cmpdfla_error(GCMP *ctx, const char *text);
/* The error of a name this subsystem or the differentiator would build
 * longer than the symbol limit (CMP_NAME_MAX bytes): prefix + name +
 * suffix are named, never cut; sets status 1. */
void cmpdfla_longname(GCMP *ctx, const char *prefix, const char *name, int namelen, const char *suffix);

/* The symbols' dataflow records (cmpdflarecs.cpp), owned by the area of
 * cs and taken from its "ZUR Main": s's record and a record's lag record,
 * made when missing (null without memory); cmpdfla_lagfree takes every
 * record off its symbol and gives the memory back (a new analysis does so
 * first). */
CMPLAGREC *cmpdfla_lagrec(CMPSTATE *cs, CMPSYM *s);
CMPLAGINFO *cmpdfla_laginfo(CMPSTATE *cs, CMPLAGREC *rec);
void cmpdfla_lagfree(CMPSTATE *cs);

/* Lag lists (cmpdflalag.cpp): the lag list of every input variable. */
void cmpdfla_laglists(CMPSTATE *cs, GCMP *ctx);
/* Whether distance k is in a lag record's set. */
int cmpdfla_lagbit(const CMPLAGINFO *li, int k);

#ifdef __cplusplus
}  /* extern "C" */
static_assert(sizeof(CMPDFIDX) == 16);
#endif

#endif /* DATAFLOW_CMPDFLA_H */
