/*
 * cmpmodeldoc.h - model documents: a program kept in a catalog entry as a
 * tagged document (cmpmodeldoc.cpp) with its name, description, object
 * type, the version "V8", its symbols' attributes (SYMBOLLIST) and its
 * statements (CODESEGMENT).  Reading also takes the older form of a single
 * method (NAME, DESC, KIND, and the method's statements), which becomes a
 * METHOD block.
 */
#ifndef MODULES_MORVANE_CMPMODELDOC_H
#define MODULES_MORVANE_CMPMODELDOC_H

#include <stdint.h>

#include "base/cmpnode.h"
#include "modules/morvane/text/cmpstmttext.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The catalog entry of a model document: library.catalog.entry.type. */
typedef struct CMPMODELDESC {
    char libref[8];         /* blank padded */
    int16_t catalogLen;
    char catalog[32];
    int16_t entryLen;
    char entry[32];
    char type[8];           /* entry type, blank padded */
    char objtype[8];
    int16_t descLen;
    char desc[256];
    char version[8];        /* filled on reading */
    int32_t stmtOption;     /* handed to the statement-text writer (indent) */
} CMPMODELDESC;

/* The entry version a model document's entry carries. */
#define CMPMODELDOC_VERSION "V8"

/* Builds the document (a new one, or into the given root item) of the
 * statements of range (null: the main list) or list, with the symbols
 * (null: none), and with store set writes it to the descriptor's entry.  0;
 * 1 when the document or a part of it could not be built; or the failing
 * kernel status.  Nothing is written after a failure. */
int cmpoutdoc(GCMP *ctx, const CMPMODELDESC *desc, int store, QKXmlItem *root, const CMPSTMTRANGE *range,
              const CMPTEXTLIST *list, CMPLIST *symbols);
/* The step's statements as the model document LIB.CAT.ENTRY.TYPE (object
 * type: the entry type): 0 (166/74), or 1 (166/75 after the reason). */
int cmpoutdoc_step(GCMP *ctx, const char *name, int64_t len);
/* Reads the descriptor's entry (or takes the document *doc when desc is
 * null) and hands its symbols and statements to the compilation (collect
 * given: the statements into it instead).  0, 1, or the failing kernel
 * status.  With doc given, the document used comes back through it (the
 * caller releases it with 241/61); else a document read here is freed. */
int cmpindoc(GCMP *ctx, CMPMODELDESC *desc, QKXmlItem **doc, CMPTEXTCOLLECT *collect);

#ifdef __cplusplus
}
#endif

#endif /* MODULES_MORVANE_CMPMODELDOC_H */
