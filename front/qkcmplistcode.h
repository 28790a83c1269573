/*
 * qkcmplistcode.h - the QKCMP listing words of a program's statements and
 * names.
 */
#ifndef FRONT_QKCMPLISTCODE_H
#define FRONT_QKCMPLISTCODE_H

#include "front/qkcmpobj.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the symbol's name as the listings show it into buf (256 bytes; a
 * name literal quoted): its length, 0 without buffer or symbol. */
int qkcmp_pnam(QKCMP *obj, char *buf, const CMPSYM *sym);

#ifdef __cplusplus
}
#endif

#endif /* FRONT_QKCMPLISTCODE_H */
