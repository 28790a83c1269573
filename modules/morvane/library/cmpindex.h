/*
 * cmpindex.h - the index of function libraries that a CMPINDEX statement
 * asks for (cmpindex.cpp).
 */
#ifndef MODULES_MORVANE_CMPINDEX_H
#define MODULES_MORVANE_CMPINDEX_H

#include <stdint.h>

#include "base/cmpnode.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the index data set name (one or two levels; null: WORK.CMPINDEX)
 * of the libraries libs (nlibs 8-byte librefs; 0: every assigned library
 * but the system ones) with data-set type dstype (8 bytes) for package data
 * sets; mode 1 catalogs only, 2 data sets only, 3 both.  The index is made
 * for the first library and appended to for the others; a library whose
 * index cannot be opened gets an error and no rows.  0. */
int cmplib_mkindex(const char *name, int64_t namelen, const char *libs, int32_t nlibs, const char *dstype, int mode,
                   GCMP *ctx);

#ifdef __cplusplus
}
#endif

#endif /* MODULES_MORVANE_CMPINDEX_H */
