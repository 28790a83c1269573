/*
 * cmplib.h - function libraries: packages of stored FUNCTION and SUBROUTINE
 * blocks in a program-store data set.
 *
 * A library data set holds, per package, a header row (key = the package
 * name, Type "Header", Subtype "Package") and, per function, rows under the
 * key F.PKG.FUNC: a prototype row (Type "Prototype", Subtype "ZUnd", Name =
 * the package) and the function's body as written by cmpoutx.
 *
 * At set-up a compiler reads the libraries it is given (rsxlib): one package
 * record per header row (of the one package a LIB.DS.PKG name asks for, of
 * every package for LIB.DS), and the prototypes of each package (read-only).  A
 * function a program calls but does not define is looked up in the packages
 * when its reference is resolved (cmpinlb), and only then is its body read
 * and parsed.  Everything lives in the handle's pool "CMPLIBS", which the
 * compiler's purge destroys (cmplib_freerec).
 */
#ifndef STORE_CMPLIB_H
#define STORE_CMPLIB_H

#include "base/cmpstate.h"
#include "front/qkcmpobj.h"
#include "front/quelix.h"
#include "runtime/cmpfunc.h"
#include "store/cmpxml.h"
#include "store/qkstoreface.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One function of a package as its prototype row gives it. */
typedef struct CMPLIBPROTO {
    struct CMPLIBPROTO *next;
    char *name;             /* NUL-terminated, as stored */
    int64_t namelen;
    char *args;             /* parameter names joined by ", " */
    uint8_t subroutine;     /* Flag0 0x20 */
    uint8_t pad_[7];
} CMPLIBPROTO;

/* Package record: its first two words are the package name (CMPLIBHEAD). */
typedef struct CMPLIBPKG {
    CMPLIBHEAD head;
    struct CMPLIBPKG *next;
    CMPGLIBLIB *lib;        /* the library data set it came from */
    CMPLIBPROTO *protos;    /* in row order */
    uint8_t protosread;
    uint8_t hasprotos;
    uint8_t catalog;        /* 1: the package is (also) a FUNDCL entry of the catalog of its library's name */
    uint8_t dataset;        /* 1: the package is (also) a header row of its library data set, or about to be */
    uint8_t pad_[4];
    char *headername;       /* the header row's Name, or null */
} CMPLIBPKG;

/* The kinds of package a lookup accepts: the numbers of the storage mode
 * (cmpxml_getGlobalOption). */
enum { CMPLIB_KIND_CATALOG = 1, CMPLIB_KIND_DATASET = 2, CMPLIB_KIND_ANY = 3 };

/* GCMP.pgm.further[CMPLIB_PGM_CONTAINER]: the global function-library
 * container the compiler holds (CMPGLIB, front/quelix.h), whose package
 * entries cmplib_lookup searches after the compiler's own; null: none. */
#define CMPLIB_PGM_CONTAINER 0

/* Library handle of a compiler (GCMP.pgm.flibrec); its first word is the
 * head of the list of libraries read. */
typedef struct CMPLIBHANDLE {
    CMPGLIBLIB *first;
    GCMP *ctx;
    CMPLIBPKG *pkgs;        /* every package, in reading order */
    QKPool *pool;           /* "CMPLIBS" */
    uint8_t defer;          /* deferral mark: a missing function is not an error */
    uint8_t pad_[7];
    CMPDSXKEEP *keep;       /* while a step's libraries are read: their connections, or null */
} CMPLIBHANDLE;

void *rsxlib(CMPLIBDESC **descs, int64_t count, GCMP *ctx);
void rsxrlib(void);
CMPLIBHANDLE *cmplib_initLibraryHandle(CMPLIBDESC **descs, int64_t count, GCMP *ctx);
CMPLIBPKG *cmplibr(const char *name, int64_t len, CMPLIBHANDLE *h, int *isnew);
/* 1 when the compiler has read the library LIBREF.MEMBER as a data set
 * (cmplibr opened it), else 0; nothing is opened. */
int cmplib_readasdataset(GCMP *ctx, const char *libref, int64_t reflen, const char *member, int64_t memberlen);
/* The package entry PACKAGE (null or empty: the first entry) of the
 * library LIBREF.MEMBER (libref of at most 8 bytes; trailing blanks and
 * case ignored in every name) of a kind that kind accepts: CMPLIB_KIND_
 * CATALOG an entry with its catalog flag, _DATASET one with its data-set
 * flag, _ANY any.  Searched in this order, the first match winning: ctx's
 * own packages (its library handle); then, unless localonly, the entries
 * of the container ctx holds and last that container's second list.  Null
 * when none matches (or kind is none of these).  Nothing is opened or
 * read. */
CMPLIBPKG *cmplib_lookup(GCMP *ctx, const char *libref, int64_t reflen, const char *member, int64_t memberlen,
                         const char *package, int64_t packagelen, int kind, int localonly);
/* The data-set package PACKAGE of LIBREF.MEMBER as a package about to be
 * written: the handle's package when it knows it (*found 0); else the
 * data set's header row of that name read into the handle, or, when the
 * data set does not exist or holds no such header, a new package record
 * (*found 1).  Nothing else of the library is read (no other package, no
 * prototypes).  Null when the data set exists but its header rows cannot
 * be read (reported where the read failed), or memory runs out. */
CMPLIBPKG *cmplib_outputpackage(CMPLIBHANDLE *h, const char *libref, int64_t reflen, const char *member,
                                int64_t memberlen, const char *package, int64_t packagelen, int *found);
/* Reads the package header rows (Type Header, Subtype Package) of lib, a
 * library record of the handle, into the handle's packages: every one
 * (package null or empty; the library is then read whole), or that one.
 * Packages known already are not made twice.  0; 1 when the read stopped
 * short (reported where it happened); -1 when the data set cannot be
 * opened. */
int cmplib_readheaders(CMPLIBHANDLE *h, CMPGLIBLIB *lib, const char *package, GCMP *ctx);
int loadPrototypesXml(CMPLIBHANDLE *h, CMPLIBPKG *pkg, int lookonly);
/* The store opened read-only on a package's data set: for fn, its rows
 * (key F.PKG.FUNC); else the rows of the WHERE text. */
CMPXML *cmplib_openXmlDatasetRead(CMPLIBPKG *pkg, CMPFUNC *fn, const char *where, int *status, QKJournal *jnl);
int64_t cmplib_buildFuncKey(CMPLIBPKG *pkg, const char *fname, int64_t fnamelen, char *key);
/* Loads the body of fn, a function a program calls but does not define:
 * 0 loaded (or a missing one deferred), else failed (reported). */
int cmpinlb(CMPFUNC *fn, void *handle, GCMP *ctx);
/* A reader of a function body's rows in place of the library's own
 * (cmpinxml in its body mode): the compiler module reads them with its
 * numbered messages and keeps what it read for a later compile of the same
 * function.  Called first with x null: hands fn's kept records to the
 * compile again and answers 0, or -1 when it keeps none (the rows are then
 * opened and it is called again), any other value when the kept records
 * could not be handed over.  With x (fn's rows, opened on the data set
 * ds, "LIB.DS", under key): reads them, 0 or not 0 (reported).  *encoded
 * tells whether the records were stored encoded. */
typedef int (*CMPLIBBODYREADER)(GCMP *ctx, CMPFUNC *fn, CMPXML *x, const char *ds, int64_t dslen, const char *key,
                                int64_t keylen, int *encoded);
/* The data-set part of it: reads fn's body from the rows of the data-set
 * package of handle (a CMPLIBHANDLE) that declares it (through reader when
 * given) and parses it as fn's own FUNCTION block.  0 loaded; 2 when no
 * package declares fn (reported, or 0 while the handle defers missing
 * functions) or its body cannot be read or used (reported); 1 without a
 * handle.  *unknown (may be null) is 1 when no data-set package declared
 * fn, so nothing was read. */
int cmplib_loadxmlbody(CMPFUNC *fn, void *handle, GCMP *ctx, int *unknown, CMPLIBBODYREADER reader);
void cmplib_freerec(GCMP *ctx, void *rec);
int rsxthds(GCMP **ctx);
CMPSTMT *cmpgetl(const char *name, int64_t len, CMPFUNC *fn);

/* The FUNCTION and SUBROUTINE blocks of ctx's parsed program as package
 * package of data set dsname, all or nothing: 0 or 1 (reported). */
int cmplib_storePackage(GCMP *ctx, const char *dsname, const char *package);
/* The functions of list (count of them) as package package of data set
 * dsname, each function's rows replaced in a transaction of its own; with
 * deletions, the step's deleted functions lose their rows too: 0 or 1
 * (reported). */
int cmplib_storeFunctions(GCMP *ctx, const char *dsname, const char *package, CMPFUNC *const *list, int64_t count,
                          int deletions);
/* 1 when function f and package together fit the 60 characters of a
 * function's key (F.PKG.FUNC), else 0 after the warning that f cannot be
 * saved: the one rule of every package store, data set and catalog. */
int cmplib_keyfits(GCMP *ctx, const CMPFUNC *f, const char *package);
/* cmplib_storePackage for a host's store request: 1 also when the program
 * defines functions and none of them could be stored (each warned). */
int cmplib_storeAsked(GCMP *ctx, const char *dsname, const char *package);
/* One function into the package outname (LIB.DS.PKG): 0 or 1 (reported). */
int cmplib_saveone(CMPFUNC *fn, const char *outname, GCMP *ctx);
/* COPYFUNCTION: copies the function source (LIB.DS.PKG.FUNC) into target
 * (LIB.DS.PKG.FUNC, the same function name), or with package set the whole
 * package source (LIB.DS.PKG) into target (LIB.DS.PKG), replacing what the
 * target holds under the copied keys, all or nothing: 0, or 1 (reported). */
int cmplib_copyfunc(const char *target, const char *source, int package, GCMP *ctx);
/* Lists a library's packages and functions: 0, or 1 when it cannot be read. */
int cmplib_listLibrary(GCMP *ctx, const char *dsname, void *arg, QKSTORELINEFN line);

#ifdef __cplusplus
}
#endif

#endif /* STORE_CMPLIB_H */
