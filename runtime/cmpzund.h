/*
 * cmpzund.h - the QKZUND function-call interface as clients hold it, and the
 * call handle of one compiled user function.
 *
 * A client (a host procedure, or a run-time routine of the library such as
 * a matrix built-in that applies a user FUNCTION) calls compiled functions
 * directly, without a program around them:
 *
 *   push the FUNCTION source through the QKCMP object (qkzund_getqkcmph),
 *   parse it (qkcmp_pars), ask for each function it will call
 *   (qkzund_findfunc: marks it referenced, so that it is generated), compile
 *   (qkzund_compfuncs), ask again (now the handle has compiled code), then
 *   for each call: point the argument locations of the thread's parameter
 *   block at the values and call qkzund_callfuncnum or qkzund_callfuncchar.
 *
 * Parameter block of thread t: h->blocks[t]; its par[i] (1 to h->nparams)
 * describes argument i: par[i].loc.floc the address of a numeric value (a
 * CMPMAT for an array or matrix parameter), par[i].loc.tloc an X_STRING
 * for a character parameter.  par[n + 1] holds the thread's run-time record
 * (set by the compile), par[n + 2] the derivative output area.  Every worker
 * thread has its own block, so the threads may call at once; one thread
 * number is used by one caller thread at a time.
 *
 * The object's words are typed here; their order is a contract with every
 * client and never changes (37 words: private record, pool, 35 functions).
 */
#ifndef RUNTIME_CMPZUND_H
#define RUNTIME_CMPZUND_H

#include <stddef.h>
#include <stdint.h>

#include "runtime/cmpfunc.h"
#include "runtime/cmprt.h"

#ifdef __cplusplus
extern "C" {
#endif

struct QKCMP;
struct QUELIXIFACE;
struct CMPGENOPTS;
typedef struct QKZUND QKZUND;

/* Result kinds of a call handle. */
enum { CMPFNC_NUMERIC = 1, CMPFNC_CHAR = 2, CMPFNC_VARYING = 8, CMPFNC_NORESULT = 10 };

/* Type bytes of a parameter block's slots. */
enum { CMPFNC_ARG_MARK = 88, CMPFNC_ARG_DICT = 0, CMPFNC_ARG_NUM = 1, CMPFNC_ARG_CHAR = 2, CMPFNC_ARG_VARYING = 8,
       CMPFNC_ARG_NOSYM = 10 };
#define CMPFNC_ARG_ARRAY 2 /* flags byte: an array or matrix parameter */

/* Call handle of one user function (part of its function entry, made by
 * cmpfnc on first use from the program pool). */
typedef struct CMPFNCH {
    FNCPAR **blocks;            /* one parameter block per worker thread */
    int32_t nparams;
    uint8_t rkind;              /* CMPFNC_NUMERIC ... */
    uint8_t pad0_[3];
    CMPFUNC *func;              /* the function entry */
    void *entry;                /* compiled entry point, null before the compile */
    int32_t nblocks;            /* worker threads the blocks serve */
    int32_t libreflen;
    char libref[64];            /* libref of the function's package, NUL-terminated */
    char *liblong;              /* a longer libref (program pool) */
    void *pkgtext;              /* package record: first text member */
    void *pkgname;              /* package record: name descriptor */
} CMPFNCH;

/* Private record of a QKZUND object. */
typedef struct QKZUNDPRIV {
    struct QUELIXIFACE *iface;
    struct QKCMP *qkcmp;        /* the compiler it works through */
    const QKChar *location;     /* kept during one qkzund_loadfuncs */
    int32_t locationlen;
    int32_t pad_;
} QKZUNDPRIV;

struct QKZUND {
    QKZUNDPRIV *priv;
    QKPool *pool;               /* "QKZUND Pool" */
    QKJournal *(*qkzund_getjnl)(QKZUND *z);
    QKJournal *(*qkzund_getrtjnllog)(QKZUND *z, int thread);
    QKJournal *(*qkzund_getrtjnllst)(QKZUND *z, int thread);
    struct QKCMP *(*qkzund_getqkcmph)(QKZUND *z);
    int (*qkzund_loadfuncs)(QKZUND *z, const char *name, int len, const QKChar *location, int loclen);
    CMPFNCH *(*qkzund_findfunc)(QKZUND *z, const char *name, int len);
    int (*qkzund_compfuncs)(QKZUND *z, struct CMPGENOPTS *opts);
    int (*qkzund_requestders)(QKZUND *z, CMPFNCH *h, int order);
    int (*qkzund_getnumders)(QKZUND *z, CMPFNCH *h);
    void *(*qkzund_getlistders)(QKZUND *z, CMPFNCH *h);
    int (*qkzund_callfuncnum)(QKZUND *z, CMPFNCH *h, int thread, double *result, double *ders);
    int (*qkzund_callfuncchar)(QKZUND *z, CMPFNCH *h, int thread, X_STRING *result);
    const char *(*qkzund_getfuncname)(QKZUND *z, CMPFNCH *h);
    int (*qkzund_getfuncnamelen)(QKZUND *z, CMPFNCH *h);
    int64_t (*qkzund_getnumargs)(QKZUND *z, CMPFNCH *h);
    CMPSYM *(*qkzund_getarg)(QKZUND *z, CMPFNCH *h, int index);
    const char *(*qkzund_getargname)(QKZUND *z, CMPFNCH *h, int index);
    int (*qkzund_getargnamelen)(QKZUND *z, CMPFNCH *h, int index);
    int (*qkzund_hasretvar)(QKZUND *z, CMPFNCH *h);
    const char *(*qkzund_getretvarname)(QKZUND *z, CMPFNCH *h);
    void (*qkzund_runquiet)(QKZUND *z, int thread);
    void (*qkzund_runquietall)(QKZUND *z);
    CMPMAT *(*qkzund_allocmatrix)(QKZUND *z, QKPool *pool);
    int (*qkzund_setupmatrix)(QKZUND *z, CMPMAT *m, char eltype, int64_t n, int ndim, const uint64_t *dims,
                              void *data);
    char (*qkzund_getmatdtype)(QKZUND *z, const CMPMAT *m);
    void **(*qkzund_getmatddim)(QKZUND *z, CMPMAT *m);
    CMPMAT *(*qkzund_getargm)(QKZUND *z, CMPFNCH *h, int index);
    int (*qkzund_getretvarlength)(QKZUND *z, CMPFNCH *h);
    int (*qkzund_haserrors)(QKZUND *z);
    CMPMAT *(*qkzund_arrvals2mat)(QKZUND *z, int thread, CMPSYM *array, CMPMAT *m);
    CMPMAT *(*qkzund_matvals2arr)(QKZUND *z, int thread, CMPMAT *m, CMPSYM *array);
    int (*qkzund_getnumerr)(QKZUND *z, int thread);
    CMPSYM *(*qkzund_getretvar)(QKZUND *z, CMPFNCH *h);
    CMPSTRDESC *(*qkzund_subnms)(QKZUND *z, const char *ending, CMPFNCH *h, int64_t *count);
    CMPSYM *(*qkzund_symfindfunc)(QKZUND *z, CMPFNCH *h, const char *name, int len, int thread);
};

#define QKZUND_NFUNCS 35

#ifdef __cplusplus
}  /* extern "C" */
static_assert(sizeof(QKZUND) == 37 * sizeof(void *), "the QKZUND object is 37 words");
static_assert(offsetof(QKZUND, qkzund_getjnl) == 2 * 8 && offsetof(QKZUND, qkzund_findfunc) == 7 * 8 &&
              offsetof(QKZUND, qkzund_callfuncnum) == 12 * 8 && offsetof(QKZUND, qkzund_setupmatrix) == 25 * 8 &&
              offsetof(QKZUND, qkzund_symfindfunc) == 36 * 8);
static_assert(offsetof(CMPFNCH, func) == 16, "the function record is the handle's third word");
#endif

#endif /* RUNTIME_CMPZUND_H */
