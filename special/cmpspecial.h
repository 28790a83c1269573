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
