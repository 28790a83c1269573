/*
 * cmpspecial.h - the special functions every compiler starts with (CALLSUBR,
 * VNAME, ...): their installers, which cmpinstall_all calls in a fixed
 * order at compiler set-up, and their set-up hooks and run routines, which
 * installation binds to the functions' entries (runtime/cmpinst.h).
 */
#ifndef SPECIAL_CMPSPECIAL_H
#define SPECIAL_CMPSPECIAL_H

#include "runtime/cmpinst.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Installs every special function in its order, stopping at the first
 * failure: 0, or the failing installer's status. */
int cmpinstall_all(GCMP *ctx);
/* The same with arrayio in the place of READ_ARRAY's installer (cmpadsi):
 * a build that installs further array data-set functions. */
int cmpinstall_allx(GCMP *ctx, int (*arrayio)(GCMP *ctx));

/* READ_ARRAY(data-set-name, array, column-name-1, ...). */
int cmpadsi(GCMP *ctx);

/* The pointer functions ISNULL, SETNULL, STRUCTINDEX, PTR2DBL and DBL2PTR
 * with their set-up check and the given run routine (cmpahlp: the
 * library's, qkcmp_chlp); the sum of the five install statuses.  Under
 * lock-down the set-up refuses STRUCTINDEX, PTR2DBL and DBL2PTR. */
int cmpahlp(GCMP *ctx);
int cmpahlp_with(GCMP *ctx, QKCMP_INSTRUN run);
int qkcmp_chlpinit(QKCMP_INST *inst);
int qkcmp_chlp(QKCMP_INST *inst);
/* The older run routine of ISNULL, SETNULL and STRUCTINDEX for a client
 * that holds the operation alone: the call's kind as the set-up kept it,
 * the structures' cells in the symbols' own storage (their value words),
 * ISNULL's answer into *value (null: the result symbol's own storage).
 * The first argument is not read.  0; 1 when the operation carries no kind
 * of these three or STRUCTINDEX could not set the pointer. */
int cmpchlp(void *unused, CMPOP *op, double *value);

/* CALLSUBR(name, names, argument-1, ..., argument-k). */
int cmpinstall_callsubr(GCMP *ctx);
int qkcmp_fruninit(QKCMP_INST *inst);
int qkcmp_frun(QKCMP_INST *inst);
int cmpqkg_fruni(CMPFUNC *self, CMPSTMT *st, CMPOP *op, GCMP *ctx);
int cmpqkg_frun(CMPFUNC *self, CMPOP *op, GCMP *ctx, CMPTHREAD *t, int voffset);

/* VNAME(variable). */
int cmpinstall_vname(GCMP *ctx);
int qkcmp_vnmi(QKCMP_INST *inst);
int qkcmp_vnm(QKCMP_INST *inst);
int cmpvnmi(CMPFUNC *self, CMPSTMT *st, CMPOP *op, GCMP *ctx);
int cmpvnm(CMPFUNC *self, CMPOP *op, GCMP *ctx, CMPTHREAD *t, int voffset);

/* SOLVE(name, options, expected, argument-1, ..., argument-m). */
int cmpinstall_solve(GCMP *ctx);
int qkcmp_mininit(QKCMP_INST *inst);
int qkcmp_min(QKCMP_INST *inst);
int cmpqkg_cmpmini(CMPFUNC *self, CMPSTMT *st, CMPOP *op, GCMP *ctx);
int cmpqkg_cmpmin(CMPOP *op, GCMP *ctx, CMPTHREAD *t, int voffset);

/* INVCDF(name, options, p, parameter-1, ..., parameter-k). */
int cmpinstall_invcdf(GCMP *ctx);
int qkcmp_icdfinit(QKCMP_INST *inst);
int qkcmp_icdf(QKCMP_INST *inst);
int cmpqkg_cmpicdfi(CMPFUNC *self, CMPSTMT *st, CMPOP *op, GCMP *ctx);
int cmpqkg_cmpicdf(CMPFUNC *self, CMPOP *op, GCMP *ctx, CMPTHREAD *t, int voffset);

/* LIMMOMENT(name, options, k, L, parameter-1, ..., parameter-j). */
int cmpinstall_limmoment(GCMP *ctx);
int qkcmp_lmominit(QKCMP_INST *inst);
int qkcmp_lmom(QKCMP_INST *inst);
int cmpqkg_cmplmomi(CMPFUNC *self, CMPSTMT *st, CMPOP *op, GCMP *ctx);
int cmpqkg_cmplmom(CMPFUNC *self, CMPOP *op, GCMP *ctx, CMPTHREAD *t, int voffset);

/* DYNAMIC_ARRAY(array, dimension-1, ..., dimension-k) and the storage of
 * dynamic arrays.  One work record per worker thread and array, reached
 * from each thread's matrix record (further2[1]). */
typedef struct CMPDYNREC {
    uint64_t capacity;  /* elements the block holds */
    void *block;
    uint64_t dims[6];   /* the remembered shape */
    int32_t ndim;
    uint8_t runpool;    /* the block came from the thread's run pool */
    uint8_t pad_[3];
} CMPDYNREC;
int cmpinstall_dynarray(GCMP *ctx);
int qkcmp_dynainit(QKCMP_INST *inst);
int qkcmp_dyna(QKCMP_INST *inst);
int cmpqkg_dynarrayi(CMPFUNC *self, CMPSTMT *st, CMPOP *op, GCMP *ctx);
int cmpqkg_dynarray(CMPFUNC *self, CMPOP *op, GCMP *ctx, CMPTHREAD *t, int voffset);
/* Makes a temporary array dynamic when the program is parsed (routine
 * null: "DYNAMIC_ARRAY" in messages); its work records through out. */
int cmp_darrayi(CMPSYM *s, GCMP *ctx, CMPTHREAD *t, const char *routine, CMPDYNREC **out);
int cmpdynarri(CMPSYM *s, GCMP *ctx, CMPTHREAD *t, const char *routine);
/* Called when a compiled program is freed: dynamic matrices of the compile
 * state forget storage from the threads' run pools, which go with it (each
 * such thread instance becomes empty until it is sized again). */
void cmpdynarr_forgetrun(GCMP *ctx);
/* Gives the thread's instance new dimensions (flags 0x80: keep form):
 * 0, or 1 for too many dimensions or a symmetric array that is not square.
 * Running out of memory leaves an empty array and answers 0. */
int cmpdynarr2(GCMP *ctx, CMPTHREAD *t, CMPSYM *s, int argpos, CMPDYNREC *recs, int ndim, const uint64_t *dims,
               int lag, const char *routine, const int *flags);
int cmpdynarr(void *unused, CMPSYM *s, int argpos, CMPDYNREC *recs, int ndim, const uint64_t *dims, GCMP *ctx,
              CMPTHREAD *t, int lag, const char *routine);

/* ASSERT(condition, message). */
int cmpinstall_assert(GCMP *ctx);
int qkcmp_asserti(QKCMP_INST *inst);
int qkcmp_assert(QKCMP_INST *inst);
int cmpasserti(CMPFUNC *self, CMPSTMT *st, CMPOP *op, GCMP *ctx);
int cmpassert(CMPFUNC *self, CMPOP *op, GCMP *ctx, CMPTHREAD *t, int voffset);
/* 1 when the program being compiled uses ASSERT: its entries then arm a
 * recovery point of their own. */
int cmprun_assertmark(GCMP *ctx);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* SPECIAL_CMPSPECIAL_H */
