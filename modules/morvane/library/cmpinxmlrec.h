/*
 * cmpinxmlrec.h - the compiler module's reader of a stored program's
 * records in a program store data set: the library's reader (cmpinxml),
 * with what it cannot use told in the module's numbered messages.
 */
#ifndef MODULES_MORVANE_LIBRARY_CMPINXMLREC_H
#define MODULES_MORVANE_LIBRARY_CMPINXMLREC_H

#include <stdint.h>

#include "base/cmpstate.h"
#include "store/cmpxml.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reads the records of x (opened on the data set dsname, "LIB.DS", for
 * one key) into the compile.  A record that cannot be used is told by
 * 166/326 (a symbol), 166/327 (a statement: the data set and the key's
 * second part; 166/693 the data set alone for a key of one part), 166/276
 * (a SUBMIT block line over 255 bytes) or 166/646 (an array's elements);
 * the read then fails.  No records of the key: 166/640 when the data set
 * does not exist, else 166/323 (data set, key).  With announce, a program
 * read is told by 166/328 (data set, the key without its "M."), one not
 * read by 166/329 (data set, key).  x may be null (the open failed).
 * 0 read; -1 no records of the key; 1 not read; 1016 no XML parser. */
int cmpinxmlrec(GCMP *ctx, CMPXML *x, const char *dsname, int64_t dsnamelen, const char *key, int64_t keylen,
                int announce);

#ifdef __cplusplus
}
#endif

#endif /* MODULES_MORVANE_LIBRARY_CMPINXMLREC_H */
