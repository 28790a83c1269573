/*
 * cmpchar.h - character run-time routines bound by name for generated code:
 * MOVECC, MOVENC, MOVECN, CMPSUBSTR, CONCAT, CMPCCOMP, CMPIN, CMPMAXC and
 * CMPMINC, CMPPUTF.  The result symbol (slot 0 of the operation) decides the
 * rules of the target: literal (never written), varying (Subtype 128, grown
 * up to maxlen), temporary (Kind 't', grown up to 32,767 bytes) or fixed
 * (blank-padded to its room).  The byte variants hand over to the
 * character-aware ones when the session encoding is multi-byte.
 */
#ifndef RUNTIME_CMPCHAR_H
#define RUNTIME_CMPCHAR_H

#include "runtime/cmprt.h"

#ifdef __cplusplus
extern "C" {
#endif

void cmpqkg_zmovecc(GCMP *ctx, CMPTHREAD *t, X_STRING *src, X_STRING *dst, CMPOP *op);
void cmpqkg_zmcc_wc(GCMP *ctx, CMPTHREAD *t, X_STRING *src, X_STRING *dst, CMPOP *op);
void cmpqkg_zmovenc(GCMP *ctx, CMPTHREAD *t, double v, void *dst, CMPOP *op, CMPSTMT *st, int voffset);
double cmpqkg_zmovecn(GCMP *ctx, CMPTHREAD *t, X_STRING *src, CMPOP *op, CMPSTMT *st, int voffset);
double cmpqkg_substr(GCMP *ctx, CMPTHREAD *t, void *target, X_STRING *src, double pos, double len, CMPOP *op,
                     CMPSTMT *st);
double cmpqkg_substr_wc(GCMP *ctx, CMPTHREAD *t, void *target, X_STRING *src, double pos, double len, CMPOP *op,
                        CMPSTMT *st);
double cmpqkg_concat(GCMP *ctx, CMPTHREAD *t, void *target, X_STRING *a, X_STRING *b, CMPOP *op, CMPSTMT *st);
double cmpqkg_concat_wc(GCMP *ctx, CMPTHREAD *t, void *target, X_STRING *a, X_STRING *b, CMPOP *op, CMPSTMT *st);
int cmpqkg_compchar(X_STRING *a, X_STRING *b, GCMP *ctx, CMPOP *op);
int cmpqkg_inchar(GCMP *ctx, CMPTHREAD *t, CMPOP *op, int voffset);
void cmpqkg_cminmax(GCMP *ctx, CMPTHREAD *t, X_STRING *dst, X_STRING *a, X_STRING *b, CMPOP *op);
void cmpqkg_putf(CMPTHREAD *t, double v, X_STRING *src, X_STRING *dst, CMPOP *op, CMPSTMT *st);


#ifdef __cplusplus
}
#endif

#endif /* RUNTIME_CMPCHAR_H */
