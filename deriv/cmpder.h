/*
 * cmpder.h - symbolic differentiation: the records of the call interface
 * (derivative request and result, second- and third-derivative lists) and
 * the entries of the differentiator.
 *
 * A request names the variables whose derivatives are wanted (the
 * of-variables) and those with respect to which they are taken; the
 * differentiator appends derivative operations behind each statement's own
 * operations (a block per statement, variable and request) and answers,
 * per pair, the symbol that holds the derivative: @Y/@X for dY/dX,
 * @@Y/@A/@B for the second derivative (set 2 differentiates the code of
 * set 1), @@@Y/@A/@B/@C for the third.  The member order of the records is
 * part of the call-interface contract.
 */
#ifndef DERIV_CMPDER_H
#define DERIV_CMPDER_H

#include "base/cmpstate.h"
#include "runtime/cmpfunc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Derivative result: filled by the differentiator, released by cmpderf. */
typedef struct CMPDERRES {
    CMPLIST ofvars;         /* copy of the request's of-variables */
    CMPLIST wrtvars;        /* copy of the with-respect-to variables */
    CMPLIST dersyms;        /* one entry per computed derivative */
    int32_t *ofindex;       /* per derivative: position of its of-variable */
    int32_t *wrtindex;      /* per derivative: position of its variable */
    int32_t *ofcount;       /* per of-variable: its derivatives */
    int32_t *wrtcount;      /* per variable: its derivatives */
    QKPool *pool;           /* the pool of the four arrays */
} CMPDERRES;

/* Derivative request of qkcmp_der. */
typedef struct CMPDERREQ {
    CMPLIST *ofvars;
    CMPLIST *wrtvars;
    int32_t set;            /* 1..10, or set x 100 + sequence; other values: the nc form */
    int32_t kind;           /* 'd' or 'e': lagged values are constants; 'p': lags stay live */
    int32_t guard;          /* nonzero: derivative code runs only when _DER_ is nonzero */
    int32_t pad0_;
    void *seed;             /* seed record (the shape of a result) or null */
    int32_t ncset;          /* set of the nc form */
    int32_t ncseq;          /* its explicit sequence number */
    CMPDERRES result;
} CMPDERREQ;

/* Extended derivative request of qkcmp_derx: the assignments of one
 * program segment differentiated after every variable they read was
 * differentiated over the whole program (the intermediate variables). */
typedef struct CMPDERXREQ {
    CMPLIST *ofvars;        /* results whose assignments are differentiated (sets other than 2) */
    CMPLIST *wrtvars;
    int32_t set;            /* below 1 counts as 1 */
    int32_t segment;        /* the statement list; sequence number segment + 2 */
    int32_t guard;
    uint8_t exclstatus;     /* variables of this Status are never intermediate (plain ones have 0) */
    uint8_t pad0_[3];
    CMPLIST *select;        /* results of set 2; for sets other than 1 also left out of the intermediates */
    CMPDERRES result;
    CMPLIST inter;          /* filled: the intermediate variables */
} CMPDERXREQ;

/* Second-derivative list (qkcmp_der2). */
typedef struct CMPDER2LIST {
    CMPLIST funcs;          /* the first result's of-variables */
    CMPLIST vars1;          /* the first result's variables */
    CMPLIST vars2;          /* the second result's variables */
    CMPLIST ders;           /* the second derivatives */
    int32_t *funcindex, *var1index, *var2index;  /* per second derivative */
    int32_t *funccount, *var1count, *var2count;  /* per entry of funcs, vars1, vars2 */
} CMPDER2LIST;

/* Third-derivative list (qkcmp_der3). */
typedef struct CMPDER3LIST {
    CMPLIST funcs, vars1, vars2, vars3, ders;
    int32_t *funcindex, *var1index, *var2index, *var3index;
    int32_t *funccount, *var1count, *var2count, *var3count;
} CMPDER3LIST;

/* Records of qkcmp_der2 and qkcmp_der3: the two results, then the list. */
typedef struct CMPDER2REQ {
    CMPDERRES *first;
    CMPDERRES *second;
    CMPDER2LIST list;
} CMPDER2REQ;
typedef struct CMPDER3REQ {
    CMPDER2LIST *second;
    CMPDERRES *third;
    CMPDER3LIST list;
} CMPDER3REQ;

/* Appends an entry; null when memory ran out. */
CMPFNDER *cmpder_insertFDer(GCMP *ctx, struct CMPFUNC *f, CMPSYM *of, CMPSYM *arg, int set);
/* The first entry of (of, arg) in any set, or null. */
CMPFNDER *cmpder_findFDer(struct CMPFUNC *f, CMPSYM *of, CMPSYM *arg);
/* Differentiates the user functions requested and not done for a set
 * (coded as cmpder's set argument); the compile status word tells success. */
void cmpder_function(int set, int guard, GCMP *ctx);

/* Drivers; success or failure is the compile status word. */
void cmpder(CMPDERRES *res, CMPLIST *ofvars, CMPLIST *wrtvars, int set, int kind, int guard, void *seed, GCMP *ctx);
void cmpderh(CMPDERRES *res, CMPLIST *ofvars, CMPLIST *wrtvars, int set, int kind, int guard, void *seed, GCMP *ctx);
void cmpdernc(CMPDERRES *res, CMPLIST *ofvars, CMPLIST *wrtvars, int set, int seq, int kind, int guard, void *seed,
              GCMP *ctx);
void cmpderhnc(CMPDERRES *res, CMPLIST *ofvars, CMPLIST *wrtvars, int set, int seq, int kind, int guard, void *seed,
               GCMP *ctx);
void cmpderx2(CMPDERRES *res, CMPLIST *ofvars, CMPLIST *wrtvars, int exclstatus, CMPLIST *inter, CMPLIST *select,
              int segment, int set, int guard, GCMP *ctx);
/* List builders: 0, or 1016 when memory ran out (reported). */
int cmpder2(CMPDERRES *first, CMPDERRES *second, CMPDER2LIST *out, GCMP *ctx);
int cmpder3(CMPDER2LIST *second, CMPDERRES *third, CMPDER3LIST *out, GCMP *ctx);
void cmpderf(CMPDERRES *res);
/* Pairs the derivative symbol d of an INTEGRAL with the derivative arg of
 * what it integrates: each names the other as partner (information record,
 * second word) and arg carries the partner mark, which puts later requests
 * in partner mode.  The argument's new record, or d's when d already had a
 * partner; null when no record can be had. */
CMPSYMI *cmpdert(CMPSYM *d, CMPSYM *arg, GCMP *ctx);
void cmpder2f(CMPDER2LIST *l, GCMP *ctx);
void cmpder3f(CMPDER3LIST *l, GCMP *ctx);
/* Switches on the collection of derivative symbols for the layout pass. */
void cmpderoptimize(GCMP *ctx);
/* Releases the long-term derivative data of the compiler and its functions. */
void cmpder_tfree(GCMP *ctx);
/* The derivative-store symbols of program segment n (layout reads them). */
CMPLIST *cmpder_seglist(CMPSTATE *cs, int n);

/* QKCMP words. */
struct QKCMP;
int qkcmp_der(struct QKCMP *obj, CMPDERREQ *req, int second);
int qkcmp_der2(struct QKCMP *obj, CMPDER2REQ *req);
int qkcmp_der3(struct QKCMP *obj, CMPDER3REQ *req);
int qkcmp_derx(struct QKCMP *obj, CMPDERXREQ *req);
void qkcmp_derf(struct QKCMP *obj, CMPDERRES *res);
void qkcmp_der2f(struct QKCMP *obj, CMPDER2LIST *l);
void qkcmp_der3f(struct QKCMP *obj, CMPDER3LIST *l);
int qkcmp_deroptmz(struct QKCMP *obj);

/* Messages of differentiation. */
#define QKCMP_DER_MEMORY2       0x80FFC94Fu /* Not enough memory to perform differentiation. */

#ifdef __cplusplus
}  /* extern "C" */
static_assert(sizeof(CMPDERRES) == 136 && offsetof(CMPDERRES, ofindex) == 96 && offsetof(CMPDERRES, pool) == 128);
static_assert(sizeof(CMPDERREQ) == 184 && offsetof(CMPDERREQ, set) == 16 && offsetof(CMPDERREQ, seed) == 32 &&
              offsetof(CMPDERREQ, ncset) == 40 && offsetof(CMPDERREQ, result) == 48);
static_assert(sizeof(CMPDERXREQ) == 208 && offsetof(CMPDERXREQ, exclstatus) == 28 &&
              offsetof(CMPDERXREQ, select) == 32 && offsetof(CMPDERXREQ, result) == 40 &&
              offsetof(CMPDERXREQ, inter) == 176);
static_assert(sizeof(CMPDER2LIST) == 176 && offsetof(CMPDER2LIST, funcindex) == 128);
static_assert(sizeof(CMPDER3LIST) == 224 && offsetof(CMPDER3LIST, funcindex) == 160);
#endif

#endif /* DERIV_CMPDER_H */
