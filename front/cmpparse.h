/*
 * cmpparse.h - the parse driver, the action callback and the field table.
 *
 * qkcmp_pars (word 13 of the QKCMP table) parses everything pushed so far:
 * qkcmp_parse calls the "qkeparse" engine once per statement; the engine
 * calls back the token callback (front/cmptoken*) and, for every action
 * symbol of the grammar, qkcmp_cust.  qkcmp_cust wraps the engine's current
 * token into an action record (CMPACTREC, session-encoded texts) and hands it
 * with the action shorts to the dispatcher qkcmpcust (front/cmpcust.h).  When
 * the parse succeeded, cmppare (base/cmppare.h) closes it.
 *
 * Stop protocol: an action that fails reports to the error journal and sets
 * either the compile state's second status word (cs->semstatus: 1, 1016,
 * 2000) or the parse record's action status (2000, 1016); the callback then
 * asks the engine to stop, and every later action of the parse is skipped.
 *
 * The field table keeps values of the current statement between its actions
 * (action 6 stores the current token into entry i, action 3 clears entries
 * 0..n at the start of a statement).
 */
#ifndef FRONT_CMPPARSE_H
#define FRONT_CMPPARSE_H

#include "base/cmpcolumn.h"
#include "base/cmpparserec.h"
#include "base/cmpstate.h"
#include "qkeparse.h"
#include "qketok.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QKCMP QKCMP;

/* Action record: the current token of the running action, from the parse
 * pool, zero-filled.  Texts are converted to the session encoding and
 * 0-terminated; `len` and `len2` both hold the byte length of the converted
 * source text; `text` points at whichever converted text is the token's
 * current text. */
typedef struct CMPACTREC {
    int16_t kind;          /* terminal code, QKTOK_* */
    int16_t subkind;
    uint16_t len;
    uint16_t len2;
    char *source;
    char *classified;      /* the classified text when it is `text`, else `source` */
    char *text;
    uint8_t demoted;
    uint8_t pad0_;
    uint16_t blanks;
    uint32_t value;        /* the token's further 32-bit value */
    QKTokPos pos;          /* line and column */
    QKCMP *qkcmp;
    QKToken *token;        /* the engine's token record */
} CMPACTREC;

/* The source position word of a token as statements and operations keep it:
 * line x 256 + column (a column beyond 255 is kept as 255). */
static inline int64_t cmp_tokpos(const CMPACTREC *tok) {
    int64_t col = tok->pos.column < 0 ? 0 : (tok->pos.column > 255 ? 255 : tok->pos.column);
    return (int64_t)tok->pos.line * 256 + col;
}
/* What a node keeps beside that word: the token's true column when the
 * word cannot hold it (base/cmpcolumn.h), else 0. */
static inline uint32_t cmp_tokwide(const CMPACTREC *tok) { return cmp_widecol(tok->pos.column); }

/* Message codes of the driver and the callback. */
#define QKCMP_PARSE_CREATEERR 0x80FFC993u /* Unable to create QKCMP parser. */

/* The parse record of a compile state, or null. */
CMPPARSEREC *cmpparserec(CMPSTATE *cs);

/* Word 13: 0 at once when nothing was pushed; else the parse, then the end
 * of parse.  0 when the program parsed and resolved, non-zero otherwise. */
int qkcmp_pars(QKCMP *obj);

/* Parses every pushed statement: 0, or the engine's or a memory status. */
QKStatus qkcmp_parse(QKCMP *obj);

/* The engine's action callback: 0 to go on, 1 to stop. */
int qkcmp_cust(QKParseGrammar *ctl, QKToken *token, const int16_t *shorts);

/* Field table: entries 0..n made available and cleared; 0, or 1 after
 * setting the compile status word to 1. */
int initFields(GCMP *ctx, int n);
/* Address of entry i, or null when i lies outside the table. */
CMPFIELD *getField(GCMP *ctx, int i);
/* Text of entry i and its length through *len (0 and null outside). */
char *getFieldEffectPtr(GCMP *ctx, int i, int32_t *len);
/* Words 16 and 148: the two above for a QKCMP client. */
CMPFIELD *qkcmp_getfield(QKCMP *obj, int i);
char *qkcmp_getfldefptr(QKCMP *obj, int i, int32_t *len);
/* Actions 6 and 33. */
void qkcusparm(QKParseGrammar *ctl, const int16_t *shorts, QKCMP *obj);

#ifdef __cplusplus
}
#endif

#endif /* FRONT_CMPPARSE_H */
