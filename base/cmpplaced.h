/*
 * cmpplaced.h - a compile message that names the place of the user's text:
 * the line as the journal renders it, its closing full stop moved behind
 * " at line L, column C." (as syntax errors and run-time errors name
 * theirs).  The place journal of the parse (front/cmpplace.h) writes the
 * grammar actions' lines through these; the end of parse writes the lines
 * it reports for a record that kept its place (a function's first call, a
 * FUNCTION statement left open).
 *
 * A place is a source position word, line * 256 + column; one before line 1
 * names no place, and the line is written as it stands.  So is a line too
 * long to render in the room kept for it, a level other than ERROR,
 * WARNING or NOTE, and a message that is empty or begins with a blank (the
 * rows under a listing's head line).
 */
#ifndef BASE_CMPPLACED_H
#define BASE_CMPPLACED_H

#include <stdarg.h>

#include "base/cmpstate.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when srcpos names a place (line 1 or later).  In line: the parse asks
 * it for every grammar action. */
static inline int cmpplaced_known(int64_t srcpos) { return srcpos >= 257; }
/* The message fmt with its arguments at level, with the place srcpos. */
QKStatus cmpplaced_vmessage(QKJournal *jnl, int level, int64_t srcpos, const QKChar *fmt, size_t fmtlen, va_list ap);
/* The status line code with its arguments at level, with the place srcpos. */
QKStatus cmpplaced_vstatus(QKJournal *jnl, int level, int64_t srcpos, QKStatus code, va_list ap);
QKStatus cmpplaced_status(QKJournal *jnl, int level, int64_t srcpos, QKStatus code, ...);

#ifdef __cplusplus
}
#endif

#endif /* BASE_CMPPLACED_H */
