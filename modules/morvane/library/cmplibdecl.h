/*
 * cmplibdecl.h - catalog packages of functions: the package record and the
 * FUNDCL entry that declares its functions.
 *
 * A catalog LIB.CATALOG holds per package one entry of type "FUNDCL  "
 * named after the package, a tagged document with the root name "Function
 * Map": the root's "Label" (the first 40 characters of the package label,
 * when it does not begin with a blank) and its list "funcs", one child per
 * function named by the function, with the members fncgroup, Args (the
 * argument symbols as a symbol list, cmpsym_putattrs), MaxLag, flag1,
 * flag2, EntryNme (the 8-character name of the function's CMPSUB entry),
 * Nargs, rettype (1 none, 2 numeric, 3 character), retsize, "Model type"
 * 99 and Label.  Each function's compiled body is its CMPSUB entry.
 *
 * A FUNDCL entry is outside data: cmplib_readdecl checks every function of
 * it before it defines any, so a damaged entry leaves the package failed
 * and the compiler as it was.
 */
#ifndef MODULES_MORVANE_CMPLIBDECL_H
#define MODULES_MORVANE_CMPLIBDECL_H

#include <stdint.h>

#include "base/cmpfuncrec.h"
#include "qkcatalog.h"
#include "qkxmldoc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A function of a catalog package and the name of its CMPSUB entry. */
typedef struct CMPCATFUNC {
    struct CMPCATFUNC *next;
    CMPFUNC *fn;
    char entry[8];              /* blank padded */
} CMPCATFUNC;

/* State of a package's declarations. */
enum { CMPCATPKG_UNREAD = 0, CMPCATPKG_LOADED = 1, CMPCATPKG_FAILED = 2 };

/* A catalog package LIB.CATALOG.PACKAGE. */
typedef struct CMPCATPKG {
    CMPLIBHEAD head;            /* the package name: what qualified names match */
    char libref[9];             /* NUL-terminated; empty: WORK */
    char catalog[33];           /* NUL-terminated */
    char pad0_[6];
    char *label;                /* 256 bytes, blank padded; null: the writer gives it a blank one */
    CMPCATFUNC *funcs;          /* in list order */
    int32_t state;              /* CMPCATPKG_* */
    int32_t readtwins;          /* 1: also the functions the data-set package of the same name declares */
} CMPCATPKG;

/* Message text of cmplib_putdecl's callers that show the error themselves:
 * the writer renders its message into text (at most capacity - 1 bytes,
 * NUL-terminated) and sets length instead of issuing it. */
typedef struct CMPMSGBUF {
    int64_t length;
    int64_t capacity;
    char *text;
} CMPMSGBUF;

/* The document context of ctx's catalog packages: the function manager's,
 * bound on first use and kept for the step; null when the binding fails
 * (the step's return code is then 1008). */
QKXmlContext *cmplib_docctx(GCMP *ctx);
/* The same kept in *slot (a holder's own, for a load without a compiler). */
QKXmlContext *cmplib_docctxin(void **slot);

/* Writes pkg's FUNDCL entry from its function list (functions marked for
 * deletion are left out), replacing the entry whole: 0, or 1 after a
 * catalog that cannot be opened, or the failing status (the entry is then
 * as it was).  Slot 188. */
int cmplib_putdecl(GCMP *ctx, CMPCATPKG *pkg, CMPMSGBUF *msg);

/* Reads the FUNDCL entry open for reading into ctx: defines each declared
 * function (package pkg, its argument symbols on a compile state of its
 * own) and lists it in pkg.  0 and pkg LOADED; otherwise pkg FAILED, an
 * error naming the entry, and nothing defined: 1 the document cannot be
 * parsed, 5 it has no "funcs" or a compile state cannot be opened, 6 a
 * function child has no name or lacks a member it needs, or the status of
 * the failing call.  buffer (bufsize bytes, at least the entry's size) may
 * be null. */
int cmplib_readdecl(QKCatEntry *entry, CMPCATPKG *pkg, int64_t bufsize, char *buffer, QKPool *pool, GCMP *ctx);

#ifdef __cplusplus
}
#endif

#endif /* MODULES_MORVANE_CMPLIBDECL_H */
