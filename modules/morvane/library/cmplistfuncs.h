/*
 * cmplistfuncs.h - the functions of one package listed in the log: a
 * heading (167/3201: the package and its full name), then per function its
 * running number, name and, when it has one, its group (167/3202, else
 * 167/3203).  One lister serves function packages of a library data set
 * and prototype packages of external C functions.
 */
#ifndef MODULES_MORVANE_CMPLISTFUNCS_H
#define MODULES_MORVANE_CMPLISTFUNCS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The functions of the function package PACKAGE of the data set
 * LIBREF.MEMBER (libref 8 bytes, blank padded; member and package
 * NUL-terminated): its prototype rows of that subtype ("ZUnd" for function
 * packages) whose Name is the package, in row order.  A data set that
 * cannot be opened, or holds no prototype rows, lists nothing; a row that
 * does not parse ends the listing. */
void cmplib_listfuncs(const char *libref, const char *member, const char *package, const char *subtype);

/* The functions of the prototype package KEY (its key, "P." before the
 * package name allowed) of the library REF (LIB.MEMBER, or MEMBER of
 * WORK; NUL-terminated): its Function rows, in row order, the function
 * name from the row's Name. */
void cmpproto_listfuncs(const char *ref, const char *key);

#ifdef __cplusplus
}
#endif

#endif /* MODULES_MORVANE_CMPLISTFUNCS_H */
