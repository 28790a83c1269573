/*
 * cmpinxmlrec.h - the compiler module's reader of a stored program's
 * records in a program store data set: the library's reader (cmpinxml),
 * with what it cannot use told in the module's numbered messages, the
 * statement texts handed to the parser through cmpinsrc, and the records
 * of a library function kept for a replay.
 */
#ifndef MODULES_MORVANE_LIBRARY_CMPINXMLREC_H
#define MODULES_MORVANE_LIBRARY_CMPINXMLREC_H

#include <stdint.h>

#include "base/cmpstate.h"
#include "base/mlxml.h"
#include "modules/morvane/library/cmpdefer.h"
#include "modules/morvane/session/cmpsession.h"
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

/* As cmpinxmlrec, and:
 * - announce is also the declarative flag: with it, declarations and
 *   comments become statement nodes and the symbols come from their
 *   records; without it the records are a function body, whose statements
 *   are all parsed again (its symbols come from that parse);
 * - statement texts go to the parser through cmpinsrc: to tracker when
 *   given, else to the compile's own text;
 * - when the step's load asks for a reset after it (the reset-after-load
 *   flag of its MODEL= load), "RESET;" follows the program's texts;
 * - with defer, every record used is appended to the list.
 * Replay: x null and defer holding records hands the kept records to the
 * compile again, without the data set: Symbol records define their symbols
 * again, statement texts go to the parser (never nodes).  0 replayed; 1
 * when a kept value does not parse (a Comment's is skipped), a symbol
 * cannot be defined or a text cannot be handed over (the replay stops);
 * 1016 no XML parser.  A read that fails leaves defer as it was. */
int cmpinxmlcat(GCMP *ctx, CMPXML *x, const char *dsname, int64_t dsnamelen, const char *key, int64_t keylen,
                CMPSESSION *tracker, int announce, CMPDEFERLIST *defer);

/* One statement text for the compile.  With a subtype other than
 * "Executable" that is not "Declarative", or "Declarative" while
 * declarative is set, the text becomes a statement node of kind (missing:
 * 102) and keyword name (cmpin_statementNode).  Any other text (and every
 * text without a subtype) goes to the parser: to tracker when given, else
 * onto the compile's own text, one push.  parsed: the record's parsed
 * value, whose "Code" entry is the text when it has one; else text.
 * 0 handed over; 1 not (a tracker's refusal included). */
int cmpinsrc(maplist *parsed, const char *text, int64_t len, const char *subtype, const char *name, int64_t namelen,
             double kind, GCMP *ctx, CMPSESSION *tracker, int declarative);

#ifdef __cplusplus
}
#endif

#endif /* MODULES_MORVANE_LIBRARY_CMPINXMLREC_H */
