/*
 * cmpnum.h - numeric run-time routines bound by name for generated code:
 * CMPMIN/CMPMAX (cmpqkg_minmax), CMPEXP, CMPLOG, CMPPOW, CMPSQRT, CMPNCOMP,
 * CMPNIN (cmpqkg_innum) and CMPSETOP.  Failing cases give the ordinary
 * missing value and a group-25 status (returned, or left in fbrg_rc).
 */
#ifndef RUNTIME_CMPNUM_H
#define RUNTIME_CMPNUM_H

#include "runtime/cmprt.h"

#ifdef __cplusplus
extern "C" {
#endif

double cmpqkg_minmax(double l, double r, CMPOP *op);
int cmpqkg_exp(double v, double *out);
double cmpqkg_log(CMPTHREAD *t, double v, CMPOP *op, CMPSTMT *st, int voffset);
double cmpqkg_pow(CMPTHREAD *t, double x, double y, CMPOP *op, CMPSTMT *st, int voffset);
int cmpqkg_sqrt(double v, double *out);
int cmpqkg_ncomp(double l, double r, CMPOP *op);
int cmpqkg_innum(GCMP *ctx, CMPTHREAD *t, CMPOP *op, int voffset);
void cmpqkg_setop(CMPTHREAD *t, CMPOP *op);

#ifdef __cplusplus
}
#endif

#endif /* RUNTIME_CMPNUM_H */
