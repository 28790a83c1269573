/*
 * qkstoreface.h - the entries through which a host stores programs and
 * function packages and loads them again, for a QKCMP compiler of this
 * library.  The library exports one function, quelix_store_entries, that
 * answers the record; a host finds it in the module that served the
 * extension "quelix".
 *
 * Names: "LIB.DS" a data set of a library (or "DS" of WORK).  Each entry
 * answers 0 on success and 1 after a failure it has reported to the
 * compiler's journal.
 */
#ifndef STORE_QKSTOREFACE_H
#define STORE_QKSTOREFACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QKCMP QKCMP;

/* A line of a library listing, handed to the host's callback. */
typedef void (*QKSTORELINEFN)(void *arg, const char *line, int64_t len);

typedef struct QKSTOREFACE {
    int32_t size;  /* sizeof(QKSTOREFACE) */
    int32_t pad_;
    /* The parsed program of obj as model NAME (key M.NAME), replacing it. */
    int (*storeProgram)(QKCMP *obj, const char *dsname, const char *model);
    /* Loads model NAME into obj before it is parsed. */
    int (*loadProgram)(QKCMP *obj, const char *dsname, const char *model);
    /* The FUNCTION and SUBROUTINE blocks of the parsed program of obj as
     * package PKG, all or nothing. */
    int (*storePackage)(QKCMP *obj, const char *dsname, const char *package);
    /* Lists the packages and functions of a library through obj's set-up:
     * "Package NAME", then "FUNCTION name(a, b)" or "SUBROUTINE ...";
     * nothing (and no message) for a data set without function packages. */
    int (*listLibrary)(QKCMP *obj, const char *dsname, void *arg, QKSTORELINEFN line);
    /* The source of the parsed program of obj and of the functions it
     * references as a text file, a statement a line (path: UTF-8). */
    int (*exportFile)(QKCMP *obj, const char *path);
    /* The parsed program of obj as a binary program entry, written through
     * the caller's record channel (store/cmpbin.h; hide: no statement
     * texts); *version receives 701 or 802.  FUNCTION blocks are refused. */
    int (*storeBinary)(QKCMP *obj, const struct CMPBINIO *io, int hide, int *version);
    /* Reads a binary program entry (header first) into obj before it is
     * parsed; version 701, 802 or 0; what names the entry in messages. */
    int (*loadBinary)(QKCMP *obj, const struct CMPBINIO *io, int version, const char *what);
    /* 1 when the data set "LIB.DS" exists, else 0. */
    int (*datasetExists)(QKCMP *obj, const char *dsname);
    /* Defines a function of a catalog package in obj before its program
     * is parsed, with its compiled body read through the caller's record
     * channel (header first): 0, or 1 after a reported failure.  Without
     * a body the function is only declared (its kind and result), so that
     * bodies read later may call it: a host declares every function of
     * its packages first, then reads their bodies. */
    int (*loadCatalogFunction)(QKCMP *obj, const struct QKCATFUNCDECL *decl);
} QKSTOREFACE;

/* A function of a catalog package as its FUNDCL entry declares it. */
typedef struct QKCATFUNCDECL {
    const char *package;            /* the package's name */
    const char *name;               /* the function's name */
    int32_t subroutine;             /* 1: a SUBROUTINE */
    int32_t textresult;             /* 1: a character result */
    int32_t resultlen;              /* its length (character results) */
    int32_t version;                /* of the body's entry: 701, 802 or 0 */
    int64_t nargs;
    const char *const *args;        /* the argument names, in order */
    const struct CMPBINIO *body;    /* the CMPSUB entry's records, or null to declare only */
    const char *what;               /* names the entry in messages */
    int32_t varargs;                /* 1: VARARGS, its last argument taking the rest of a call's */
    int32_t pad_;
} QKCATFUNCDECL;

const QKSTOREFACE *quelix_store_entries(void);

#ifdef __cplusplus
}
#endif

#endif /* STORE_QKSTOREFACE_H */
