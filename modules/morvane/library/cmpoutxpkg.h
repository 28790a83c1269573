/*
 * cmpoutxpkg.h - the compiler module's writer of a compiled program as
 * records of a program store data set (the library's cmpoutx, with what
 * goes wrong told in the module's words).  The records are those cmpoutx
 * writes, in the same order and form: a store one writes the other reads.
 */
#ifndef MODULES_MORVANE_LIBRARY_CMPOUTXPKG_H
#define MODULES_MORVANE_LIBRARY_CMPOUTXPKG_H

#include "base/cmpstate.h"
#include "store/cmpxml.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The header (subtype, label, package and group as given, Obfuscate when
 * the program is written encoded), the statement records and the symbol
 * records (all with full, else the long character variables) of the
 * compile into x, open for writing.  With full, a program written whole is
 * told by 166/321 naming the data set.  0; 1 when memory for a statement
 * ran out (told by an ERROR line); -3 when a row could not be written (the
 * handle then keeps none of its rows); else the header's failure. */
int cmpoutxpkg(GCMP *ctx, CMPXML *x, const char *subtype, const char *label, const char *package,
               const char *group, int full, void *cbarg, CMPXMLHDRFN cb);
/* The statement records alone: 0, 1 (memory, told) or -3. */
int cmpoutxstmt(GCMP *ctx, CMPXML *x);
/* The symbol records alone (all with full): 0 or -3. */
int cmpoutxsym(GCMP *ctx, CMPXML *x, int full);

#ifdef __cplusplus
}
#endif

#endif /* MODULES_MORVANE_LIBRARY_CMPOUTXPKG_H */
