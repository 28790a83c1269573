/*
 * qkcmplistcode.h - the QKCMP listing words of a program's statements and
 * names.
 */
#ifndef FRONT_QKCMPLISTCODE_H
#define FRONT_QKCMPLISTCODE_H

#include "base/cmptext.h"
#include "front/qkcmpobj.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A statement's header line ("%5li Stmt . (%i)" with its number, kind and
 * marks), then "Source text: " and its text; and the "Iterative DO control:"
 * lines of a statement with a DO-control record (nothing for another), each
 * the lines "Listing of Program Code" shows for it.  The lines go through
 * the text buffer t, or, when t is null, one made for the call on the
 * compiler's error journal, as notes. */
void qkcmp_stsub(CMPTEXT *t, CMPSTMT *st, GCMP *ctx);
void qkcmp_stsub2(CMPTEXT *t, CMPSTMT *st, GCMP *ctx);
/* Writes the symbol's name as the listings show it into buf (256 bytes; a
 * name literal quoted): its length, 0 without buffer or symbol. */
int qkcmp_pnam(QKCMP *obj, char *buf, const CMPSYM *sym);

#ifdef __cplusplus
}
#endif

#endif /* FRONT_QKCMPLISTCODE_H */
