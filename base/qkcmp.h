/*
 * qkcmp.h - the QKCMP object's record: five data words, then the function
 * words (front/qkcmpobj.h fills them and says what each word is).  The run
 * time reads the data words: the compiler context and the function
 * extension.
 */
#ifndef BASE_QKCMP_H
#define BASE_QKCMP_H

#include "base/cmpstate.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QUELIXIFACE QUELIXIFACE;

#define QKCMP_NFUNCS 196

/* A function word; cast to the function's own type before calling. */
typedef void (*QKCMPFN)(void);

struct QKCMP {
    QUELIXIFACE *iface;      /* word 0: quelix_interface */
    CMPPARSESTATE *pstate;   /* word 1: parse state (object pool) */
    QKPool *pool;            /* word 2: "QKCMP Pool" */
    GCMP *gcmp;              /* word 3: compiler context (extension pool) */
    void *qkefnc;            /* word 4: extension "qkefnc" */
    QKCMPFN api[QKCMP_NFUNCS]; /* words 5-200 */
};

#ifdef __cplusplus
}  /* extern "C" */
static_assert(sizeof(QKCMP) == QKCMP_NWORDS * sizeof(void *), "the QKCMP object is 201 words");
static_assert(offsetof(QKCMP, pstate) == QKCMP_W_PSTATE * 8 && offsetof(QKCMP, pool) == QKCMP_W_POOL * 8 &&
              offsetof(QKCMP, gcmp) == QKCMP_W_GCMP * 8 && offsetof(QKCMP, qkefnc) == QKCMP_W_QKEFNC * 8 &&
              offsetof(QKCMP, api) == QKCMP_W_API * 8);
static_assert(QKCMP_W_API + QKCMP_NFUNCS == QKCMP_NWORDS);
#endif

#endif /* BASE_QKCMP_H */
