/*
 * cmpoutx.h - a compiled program written to and read from the program
 * store (cmpxml.h), and numeric queries about a loaded program.
 *
 * cmpoutx writes a header, the statements (their source text) and, with the
 * full flag, every symbol's records; the short form writes only the long
 * character variables.  The result is 0, 1 when memory for a statement text
 * ran out, or -3 when a row could not be written (the handle then keeps
 * nothing: cmpxml_cleanup rolls its rows back).
 *
 * cmpin loads a whole stored program into a compiler before it is parsed:
 * symbols, initial values, estimates, literals and arrays are defined from
 * their records; executable statements' texts are pushed to the compiler's
 * tokenizer (a SUBMITSR row line by line), and declarations, comments and
 * other kinds of statement rows are kept as statement nodes with their text
 * (a function body, which has no symbol records, pushes its declarations).
 * A stored statement carries its label in front of its text, and its
 * source column as leading blanks.  Stored records are not trusted: a value that does not parse,
 * a symbol record that cannot be, initial values beyond the symbol's room
 * and statements that cannot be pushed stop the load with a message.
 */
#ifndef STORE_CMPOUTX_H
#define STORE_CMPOUTX_H

#include "base/cmpstate.h"
#include "store/cmpxml.h"

#ifdef __cplusplus
extern "C" {
#endif

int cmpoutx(GCMP *ctx, CMPXML *x, const char *subtype, const char *label, const char *package, const char *group,
            int full, void *cbarg, CMPXMLHDRFN cb);

/* The two halves of cmpoutx after its header, for writers that make their
 * own header: the statement records (0; 1 when a statement's text or the
 * value buffer cannot be had; -3 a row not written), and the symbol
 * records, all of them with full, else the long character variables (0,
 * or -3).  x null: 1. */
int cmpoutx_statements(GCMP *ctx, CMPXML *x);
int cmpoutx_symbols(GCMP *ctx, CMPXML *x, int full);
/* 1 when the statements of cs are written encoded: while the writer is
 * told so (cmpoutx_setEncoded), for the body of a function read from
 * encoded records, and for a program read from them (its source hidden). */
int cmpoutx_encoded(const CMPSTATE *cs);

/* The function whose body the next cmpoutx writes (its OUTARGS are written
 * after its header), or null. */
struct CMPFUNC;
void cmpoutx_setFunction(struct CMPFUNC *fn);
/* While set (on this thread), statement rows are written in the text
 * codec's form (cmpxml_setCodec) and the header marks them obfuscated;
 * without a codec such a write fails. */
void cmpoutx_setEncoded(int on);

/* Loads the program of key M.model (model null: M.MODEL) from data set name
 * (NUL-terminated "LIB.MEMBER"): 0, or 1 with the compile status word set. */
int cmpin(const char *name, GCMP *ctx);
int cmpin_model(const char *name, const char *model, GCMP *ctx);
/* Reads the rows of an open store into the compiler: 0, -1 nothing to load,
 * 1 failure, 1016 no XML parser.  report: a note on success, an error on
 * failure.  library: the rows are a function body (declarations pushed). */
int cmpinxml(GCMP *ctx, CMPXML *x, void *unused1, int report, int library, void *unused2);
/* What a reader could not use, for a caller that reports it in its own
 * numbered messages (the compiler module's) instead of the journal's. */
enum {
    CMPIN_FAIL_SYMBOL = 1,    /* a Symbol record could not be defined */
    CMPIN_FAIL_STATEMENT = 2, /* a statement record could not be handed over or kept */
    CMPIN_FAIL_LINE = 3,      /* a line of a SUBMIT block is longer than 255 bytes */
    CMPIN_FAIL_ARRAY = 4      /* an Array record's element list does not parse or fit */
};
typedef struct CMPINREPORT {
    /* kind (CMPIN_FAIL_*), the data set's member name and the key read */
    void (*failed)(void *arg, int kind, const char *member, int64_t memberlen, const char *key, int64_t keylen);
    void *arg;
    /* When set: a statement text that goes to the parser is handed here
     * in place of the compiler's tokenizer (0 taken, else the record
     * fails). */
    int (*parse)(void *arg, const char *text, int64_t len);
    /* When set: each Symbol, Statement and Statement Source record used is
     * told after it was handled, with its value as read (decoded) and
     * whether that value is XML (0 kept, else the read fails). */
    int (*kept)(void *arg, const char *type, int64_t typelen, const char *subtype, int64_t subtypelen,
                const char *name, int64_t namelen, const char *value, int64_t valuelen, int isxml);
} CMPINREPORT;
/* As cmpinxml, the four failures above reported through rep (when not
 * null) in place of the journal's statuses; the other messages stay; the
 * parse and kept hooks of rep as told above. */
int cmpinxml_reported(GCMP *ctx, CMPXML *x, int report, int library, const CMPINREPORT *rep);
/* A statement record kept as a node of the current statement list, as the
 * reader keeps declarations and comments: of kind (missing: 102, else a
 * declaration or comment kind), keyword name, and text.  0, or 1 (a kind
 * that must be parsed is told in the journal). */
int cmpin_statementNode(GCMP *ctx, const char *name, int64_t namelen, double kind, const char *text, int64_t len);
/* Makes the compile state's statement-text buffer at least n bytes: 0 or 1. */
int cmpSizeStmtText(CMPSTATE *cs, int64_t n);
/* Counts about the loaded or parsed program: 'f' functions given their
 * arguments by source, 'g' the largest lag, 's' the statement-number base;
 * from the last dataflow analysis 'l' the longest lag, 'r' calls of
 * random-number functions, 'x' symbols assigned on every observation for a
 * lag, 'v' symbols numbered; other letters 0. */
long cmpinfo(int letter, GCMP *ctx);

#ifdef __cplusplus
}

#include <string>
/* The OUTARGS declaration of a function's body ("outargs a, b;"), empty when
 * it has none: the declaration leaves no statement, so the writers of
 * function source put it after the function's header. */
std::string cmpoutx_outargs(const struct CMPFUNC *fn);
#endif

#endif /* STORE_CMPOUTX_H */
