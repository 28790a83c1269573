/*
 * cmplibcatpkg.h - catalog packages of a step: a catalog LIB.CATALOG holds
 * per package a FUNDCL entry (cmplibdecl.h) and per function a CMPSUB
 * entry with its compiled body (store/cmpbin.h).
 *
 * The step keeps the packages its CMPLIB= names found (CMPSTEP.catpkgs);
 * their functions are declared before the program is parsed and their
 * bodies read when the program's references are resolved.
 */
#ifndef MODULES_MORVANE_CMPLIBCATPKG_H
#define MODULES_MORVANE_CMPLIBCATPKG_H

#include <stdint.h>

#include "base/cmpstate.h"
#include "front/qkcmpobj.h"
#include "modules/morvane/library/cmplibdecl.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Slot 108: the packages of LIB.CATALOG (every FUNDCL entry) or of
 * LIB.CATALOG.PACKAGE (that one), or of CATALOG in WORK, added to the step's
 * list unless known: the first, or null when the catalog holds none.  More
 * than three levels: message 166/666 and compile status 3000.  *found (may
 * be null) is 1 when packages were added now. */
CMPCATPKG *cmplib_finddeclpkg(const char *name, int64_t len, GCMP *ctx, int *found);

/* Slot 111: resolves each name as cmplib_finddeclpkg does and reads the
 * declarations of every package not read yet (a damaged FUNDCL entry
 * leaves its package failed, reported, and nothing of it declared).  The
 * step's list of packages, or null when it has none. */
void *cmplib_openlibs(CMPLIBDESC **names, int64_t count, GCMP *ctx);

/* Everything ctx read through its CMPLIB= names, made known to glib (the
 * global function-library container the step holds): each library on its
 * library list, each data-set package on its first list of packages, each
 * catalog package whose declarations were read on its second; later
 * compilers that hold glib find them (cmplib_lookup) after their own. */
void cmplib_fillcontainer(struct CMPGLIB *glib, GCMP *ctx);

/* Loads the body of fn, a function the program calls: from its CMPSUB
 * entry when a catalog package of the step declares it, else from the
 * rows of the data-set package of handle (the compiler's library handle
 * when null) that declares it (cmplib_loadxmlbody).  0 loaded (or loaded
 * before), else not (reported: 166/231 when the entry cannot be opened,
 * 167/4006 when a body cannot be read or used, the library's error when
 * no package declares fn). */
int cmpinlbcat(CMPFUNC *fn, void *handle, GCMP *ctx);

/* Writes the FUNCTION and SUBROUTINE blocks the step defined as the
 * catalog package NAME (LIB.CATALOG.PACKAGE): a CMPSUB entry per function
 * (its name cut to 8 characters, numbered when two would share one), then
 * the FUNDCL entry that declares them, replacing the package's
 * declarations.  0, or 1 (reported; the declarations are then as they
 * were). */
int cmplib_savecatpkg(GCMP *ctx, const char *name, int64_t len);

/* CONVERT: the functions of the catalog package source (LIB.CAT.PKG; with
 * filter only the function of that name, compared exactly) written as the
 * data-set package target (LIB.DS.PKG), each function's rows replaced.
 * 166/674 when source is no catalog package, 675 when it declares no
 * function, 678 when the filter names none of them; 676 per function
 * converted, 677 per function when the write failed.  0 or 1. */
int cmplib_convert(const char *source, int64_t srclen, const char *target, int64_t tgtlen, const char *filter,
                   int64_t filterlen, GCMP *ctx);

/* The function map of a load of scoring functions: funcs (compiled) written
 * as the catalog package NAME (LIB.CATALOG.PACKAGE), their CMPSUB entries
 * named entryprefix followed by the ordinal from 0, the package labelled
 * label (blank padded to 256).  0, or 1 (reported). */
int cmplib_savefuncmap(GCMP *ctx, const char *name, int64_t len, CMPFUNC *const *funcs, int64_t count,
                       const char *entryprefix, const char *label);

/* The step's deleted functions (DELETEFUNC) removed from the catalog
 * package outname (LIB.CAT.PKG) too, when its catalog holds it: the FUNDCL
 * entry rewritten without them, their CMPSUB entries deleted, 167/4010 per
 * function (167/4009 when its entry could not be deleted).  1 when it
 * removed any, 0 when there was nothing to do, -1 when the package could
 * not be read or rewritten (reported). */
int cmplib_catsave(GCMP *ctx, const char *outname, int64_t len);

/* Slot 189: with mode 1 as cmplib_finddeclpkg; with any other mode the
 * package NAME (exactly LIB.CATALOG.PACKAGE, else 166/205) about to be
 * written: the step's package of that name, or a new one with no
 * declarations (*found 1), which the caller lists functions in and writes
 * with cmplib_putdecl. */
CMPCATPKG *cmplib_finddecl(const char *name, int64_t len, int mode, GCMP *ctx, int *found);

/* The output package NAME (exactly LIB.MEMBER.PACKAGE, else 166/205) of
 * the kinds kind allows (1 catalog packages, 2 data-set packages, 3 both),
 * found or made: *found 0 when the step knew it, else 1; *which tells the
 * result's kind (1: a CMPCATPKG, 2: a data-set package, CMPLIBPKG).
 * - kind 2: the data set's package (its header row), or a new one when
 *   the data set or the header is not there yet; null with 166/682 when
 *   the data set is there and cannot be read as a package data set;
 * - kind 1: the step's catalog package, or a new one without declarations
 *   when the catalog can be opened for writing; null otherwise;
 * - kind 3: as kind 2, and as kind 1 when the data set cannot be read. */
CMPLIBHEAD *cmplib_outpkg(const char *name, int64_t len, GCMP *ctx, int *found, int kind, int *which);

/* Slot 213: the declarations of the package NAME (LIB.CATALOG.PACKAGE)
 * read into the step (once): the package, or null when it does not exist
 * or its declarations were refused (reported). */
CMPCATPKG *cmplib_readpkg(const char *name, int64_t len, GCMP *ctx);

/* Slot 215: the function of that name (case ignored) that a catalog package
 * the step has read declares, or null. */
CMPFUNC *cmplib_findproto(const char *name, int64_t len, GCMP *ctx);

/* The error of a library data set whose function prototypes could not be
 * read (166/684, naming the library and the data set). */
void cmplib_protoerrnote(const char *libref, int64_t reflen, const char *member, int64_t memberlen);

/* The note of a function deleted from a data-set package (167/4010). */
void cmplib_deletednote(const char *package, const char *function);

#ifdef __cplusplus
}
#endif

#endif /* MODULES_MORVANE_CMPLIBCATPKG_H */
