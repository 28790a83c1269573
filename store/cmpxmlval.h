/*
 * cmpxmlval.h - the XML values of the program store: element writers,
 * symbol records and symbol lists.
 *
 * A record's value is a run of elements without blanks between them:
 *   <S n="key"><![CDATA[text]]></S>   a string (a "]]>" inside the text is
 *                                     split over two CDATA sections)
 *   <N n="key">number</N>             a number
 *   <L n="key"> ... </L>              a list
 * Numbers are written as the shortest text that reads back as the same
 * double ("-0" for negative zero); a missing value as "." or "." and its
 * code.  Values are read back through the maplist reader (base/mlxml.h).
 *
 * Element writers append to a handle's XML text and answer 0, or 1 when the
 * buffer cannot grow (the text is then as it was).
 */
#ifndef STORE_CMPXMLVAL_H
#define STORE_CMPXMLVAL_H

#include <stdint.h>

#include "base/cmpstate.h"
#include "base/maplist.h"
#include "store/cmpxml.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Number text of a double (missing values included) into buf of size
 * bytes (at least 32): the text's length. */
int cmpxml_formatDouble(double v, char *buf, int size);

int cmpxml_insertCharData(CMPXML *x, const char *key, const char *text, int64_t len);
int cmpxml_insertString(CMPXML *x, const char *key, const char *text, int64_t len);
int cmpxml_insertNumber(CMPXML *x, const char *key, int64_t value);
int cmpxml_insertDouble(CMPXML *x, const char *key, double value);
int cmpxml_insertBoolean(CMPXML *x, const char *key, int value);
int cmpxml_insertListStart(CMPXML *x, const char *key);
int cmpxml_insertListEnd(CMPXML *x);
int64_t cmpxml_insertNumberList(CMPXML *x, const char *key, const int64_t *values, int64_t count);
/* The symbol list element: "VarNames" (names joined by commas; a name that
 * starts with prefix, compared without case, loses it; literals left out
 * with skiplits) and "NumVars".  The count, 0 for none, 1 when room fails. */
int64_t cmpxml_insertSymbolArray(CMPXML *x, CMPSYM **syms, int64_t count, const char *key, const char *prefix,
                                 int skiplits);
/* The elements of one symbol record (without the enclosing "Symbol" list). */
int cmpxml_insertSymbol(CMPXML *x, CMPSYM *sym);
int cmpxml_insertSymbol2(CMPXML *x, CMPSYM *sym, void *from, void *to, char **buf1, int64_t *cap1, char **buf2,
                         int64_t *cap2);

/* Reading (ctx: the compiler whose symbols are defined). */
void *cmpxml_resetParser(GCMP *ctx);
/* Defines or updates the symbol described by ml (the value of a "Symbol"
 * list): the symbol, or null after a failure (reported, or left to the
 * caller for a symbol that exists with another kind or type). */
CMPSYM *cmpxml_extractSymbol(maplist *ml, GCMP *ctx);
int cmpxml_extractSymbolArray(GCMP *ctx, maplist *ml, CMPSYM *arr);
int cmpxml_extractSymList(GCMP *ctx, maplist *ml, CMPLIST *list, const char *key, const char *prefix);
int cmpxml_extractSymbolList(GCMP *ctx, maplist *ml, CMPLIST *list, int64_t count, const char *key,
                             const char *prefix);
int cmpxml_symbolListRecord(GCMP *ctx, CMPXML *x, CMPLIST *list, const char *key, const char *prefix);
int cmpxml_extractDoubleList(maplist *ml, double *values, int64_t count);
int cmp_dynchar(GCMP *ctx, CMPSYM *sym, int64_t size);

/* Messages of the symbol reader. */
#define QKCMP_SYM_ITEM_BAD      0x80FFC95Cu
#define QKCMP_STMT_NOMEM        0x80FFC892u

#ifdef __cplusplus
}
#endif

#endif /* STORE_CMPXMLVAL_H */
