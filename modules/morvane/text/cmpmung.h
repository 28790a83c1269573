/*
 * cmpmung.h - name prefixing of the compiler module (slots 115 and 116):
 * a set of symbols of the program being compiled gets a common prefix, in
 * the symbol table and in the source text of the statements that use them.
 */
#ifndef MODULES_MORVANE_CMPMUNG_H
#define MODULES_MORVANE_CMPMUNG_H

#include "base/cmpstate.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Gives every symbol of list the name prefix_name.  0 done; 1 when
 * nothing was changed: a new name too long for the symbol table, a new
 * name that already names a symbol (or that two symbols of the list would
 * share; reported as a collision), or no room in the name area.  Every new
 * name is checked before any symbol is renamed: all or nothing. */
int cmpmung_prefix(CMPLIST *list, X_STRING *prefix, GCMP *ctx);

/* As cmpmung_prefix, and the text of every statement from *cursor (null:
 * the first of the current statement list) to the end of the list whose
 * operations refer to one of the symbols is rewritten: each whole-word
 * occurrence of the old name (case ignored) outside quoted strings and
 * comments gets the prefix, in its own letter case.  A quoted name
 * literal ('x'n) that names the symbol is rewritten inside its quotes.  On
 * success *cursor is the last statement of the list.  1 without a cursor
 * or on any failure, with nothing changed. */
int cmpmung(CMPLIST *list, X_STRING *prefix, GCMP *ctx, CMPSTMT **cursor);

/* The rewrite of one text (for tests): every whole-word occurrence of
 * name outside strings and comments prefixed with prefix_.  Returns the
 * number of replacements; out receives the text (malloc'd, NUL-ended;
 * the caller frees it) when it is not null. */
int64_t cmpmung_text(const char *text, int64_t len, const char *name, int64_t namelen, const char *prefix,
                     int64_t prefixlen, char **out, int64_t *outlen);

#ifdef __cplusplus
}
#endif

#endif /* MODULES_MORVANE_CMPMUNG_H */
