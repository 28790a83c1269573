/*
 * cmpplaced.h - a compile message that names the place of the user's text:
 * the line as the journal renders it, with "NAME:LINE:COLUMN: " in front
 * (qkplace.h: the name of the text the host named, or of the package a
 * stored function is read from).  The place journal of the parse
 * (front/cmpplace.h) writes the grammar actions' lines through these; the
 * end of parse writes the lines it reports for a record that kept its
 * place (a function's first call, a FUNCTION statement left open).
 *
 * A place is a source position word, line * 256 + column, with the true
 * column kept beside it for a column past 254 (cmpcolumn.h: 0 when none is
 * kept; a column that is not known leaves the place "NAME:LINE: "); one
 * before line 1 names no place, and the line is written as it stands.  So is a line too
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
QKStatus cmpplaced_vmessage(QKJournal *jnl, int level, int64_t srcpos, uint32_t widecol, const QKChar *fmt,
                            size_t fmtlen, va_list ap);
/* The status line code with its arguments at level, with the place srcpos. */
QKStatus cmpplaced_vstatus(QKJournal *jnl, int level, int64_t srcpos, uint32_t widecol, QKStatus code, va_list ap);
QKStatus cmpplaced_status(QKJournal *jnl, int level, int64_t srcpos, uint32_t widecol, QKStatus code, ...);
/* The error journal behind the parse's place journal (front/cmpplace.h),
 * where a line goes without a place: one that names its own place, and a
 * listing written while a statement is parsed (a model's variables).
 * Without the place journal (a build without the parser), ctx->errjnl. */
QKJournal *cmpplace_inner(GCMP *ctx);

#ifdef __cplusplus
}

#include <string>
#include <string_view>

/* While it lives, the places of compile messages name the text name (UTF-8,
 * a stored function's package) in place of the one the host named; the
 * host's name comes back after it.  One at a time per kernel: the compile
 * that makes it runs on the caller's thread until it ends. */
class CmpSourceName {
public:
    explicit CmpSourceName(std::string_view name);
    ~CmpSourceName();
    CmpSourceName(const CmpSourceName &) = delete;
    CmpSourceName &operator=(const CmpSourceName &) = delete;

private:
    std::u32string saved_;
    bool had_ = false;
};
#endif

#endif /* BASE_CMPPLACED_H */
