/*
 * cmplibentry.h - the library entries of the global function-library
 * container: per library data set (libref and member) its packages and the
 * functions of them that a shared compiler context asked for, each with
 * its flags byte.  Flag CMPGLIBFN_WANTED marks a function wanted in the
 * shared compiler context; the marks live in the container, which belongs
 * to the library extension, so they outlive a rebuild of the context.
 *
 * The records are made in the container's pool; the container's libset is
 * the list, whose entries begin as the extension's CMPGLIBLIB does, so the
 * library finds them when it is told that a library data set changed.
 */
#ifndef MODULES_MORVANE_CMPLIBENTRY_H
#define MODULES_MORVANE_CMPLIBENTRY_H

#include <stdint.h>

#include "base/cmpfuncrec.h"
#include "front/quelix.h"
#include "modules/morvane/library/cmpdefer.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { CMPGLIBFN_WANTED = 0x40 };

/* A function of a package of a library entry. */
typedef struct CMPGLIBFN {
    struct CMPGLIBFN *next;
    char *name;
    int64_t namelen;
    uint8_t flags1;         /* CMPGLIBFN_WANTED */
    uint8_t pad_[7];
    CMPDEFERLIST defer;     /* its body's records as read (in the container's pool), for a replay */
} CMPGLIBFN;

typedef struct CMPGLIBPKGENT {
    struct CMPGLIBPKGENT *next;
    char *name;
    int64_t namelen;
    CMPGLIBFN *funcs;
} CMPGLIBPKGENT;

/* A library entry: the extension's library record first. */
typedef struct CMPGLIBENT {
    CMPGLIBLIB lib;
    uint8_t open;           /* 1 while its library is open */
    uint8_t pad_[7];
    CMPGLIBPKGENT *pkgs;
} CMPGLIBENT;

/* len bytes of text copied into pool, NUL-terminated; null when the pool
 * has no room. */
char *cmplib_copytext(QKPool *pool, const char *text, int64_t len);

/* The function record of the container's library entries that matches fn:
 * the first open entry whose libref (at most 8, trailing blanks ignored),
 * data-set name and package name are those of fn's package record, and in
 * it the function of fn's name (names blank-padded, case ignored).  Null
 * when the context holds no container, the container no library list, fn
 * no package record, or that record's library is not open. */
CMPGLIBFN *cmplib_findentry(GCMP *ctx, CMPFUNC *fn);

/* The same search in a given container; with make, the entry, package and
 * function records are made (in the container's pool) when absent. */
CMPGLIBFN *cmplib_entryin(CMPGLIB *glib, CMPFUNC *fn, int make);

/* Copies the marked functions of from's entries into to's entries (made
 * when absent) and calls mark for each, with its name. */
void cmplib_carrymarks(CMPGLIB *from, CMPGLIB *to, void (*mark)(void *arg, const char *name, int64_t len),
                       void *arg);

/* The container's function-library record (its libset), made zeroed in
 * its pool when absent and make is set; null when there is none. */
CMPGLIBSET *cmplib_containerset(CMPGLIB *glib, int make);

/* The library entry of (libref, member) on glib's library list, made (in
 * its pool, open) when absent; null when glib has no room. */
CMPGLIBENT *cmplib_containerlib(CMPGLIB *glib, const char *libref, int64_t libreflen, const char *member,
                                int64_t memberlen);

/* The package pkg of the library entry ent as a package entry of glib:
 * with catalog 0 on its list of data-set packages (CMPGLIBSET.entries),
 * with catalog 1 on its second list, that of catalog packages; made (in
 * its pool) when absent. */
void cmplib_containerpkg(CMPGLIB *glib, CMPGLIBENT *ent, const char *pkg, int64_t pkglen, int catalog);

/* When ctx holds the library's interface record: tells the library that
 * the library data set lib (libref and member) was rewritten. */
void cmpctx_hook(GCMP *ctx, const CMPGLIBLIB *lib);
/* When ctx holds the library's interface record and a container: gives the
 * container back and forgets it. */
void cmpctx_unhook(GCMP *ctx);

#ifdef __cplusplus
}
#endif

#endif /* MODULES_MORVANE_CMPLIBENTRY_H */
