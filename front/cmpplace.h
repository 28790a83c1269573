/*
 * cmpplace.h - the place of a compile message: while a grammar action runs,
 * what it writes to the compiler's error journal begins with the name, line
 * and column of the user's text it was reading ("p.qk:3:7: ERROR: ..."), as
 * syntax errors name theirs.
 *
 * qkcmp_parse puts a place journal in front of the context's error journal
 * for the parse and takes it away at the end; qkcmp_cust sets the place of
 * each action and clears it after.  With no place set (the parse engine's
 * own lines, which name their place themselves, and everything outside an
 * action) a line passes through as written.  The place journal belongs to
 * the QKCMP object (its pool), so a journal pointer taken during a parse
 * stays valid while the compiler lives.
 */
#ifndef FRONT_CMPPLACE_H
#define FRONT_CMPPLACE_H

#include "base/cmpstate.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Puts the place journal in front of ctx->errjnl; the journal that was
 * there, to be given back to cmpplace_end.  Without memory for the place
 * journal the error journal stays as it is (messages lose their place,
 * nothing else). */
QKJournal *cmpplace_begin(GCMP *ctx);
/* The journal behind the place journal (ctx->errjnl when none is in front). */
QKJournal *cmpplace_inner(GCMP *ctx);
/* Gives the error journal back. */
void cmpplace_end(GCMP *ctx, QKJournal *saved);
struct CMPTOKSTATE;

/* Sets the place of what the grammar action code about to run on the token
 * at tokpos (tokwide: the true column kept beside that word, base/
 * cmpcolumn.h; source: its source text) writes: the token's own place, or for
 * a token that closes something (a call's ")", a subscript's "]", a
 * statement's ";", an argument's ","), the place of the open parenthesis or
 * bracket, or of the statement's first token.  Returns the place's word
 * (line * 256 + column, as statements keep it), which the caller sets to 0
 * once the action has run, or null when no place journal is in front.  ts
 * is the tokenizer state of ctx's QKCMP object (the caller has it at hand). */
int64_t *cmpplace_action(GCMP *ctx, struct CMPTOKSTATE *ts, int64_t tokpos, uint32_t tokwide, const QKChar *source,
                         int code);

#ifdef __cplusplus
}
#endif

#endif /* FRONT_CMPPLACE_H */
