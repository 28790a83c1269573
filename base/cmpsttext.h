/*
 * cmpsttext.h - the source text of a statement: stored as the statement is
 * parsed (runtime/cmpsrctext.cpp), handed out to listings, traces, error reports, stored programs,
 * the debugger and generated-code comments.
 *
 * A statement's text is held in one of three places: its converted text
 * (ctext, NUL-ended, set by rewrites of the statement), its own copy in the
 * program pool (text, textlen), or the compile's utility file of statement
 * texts, which the compiler module opens for a procedure step (spooled,
 * textpos, textlabel, textlen).  Readers never look at those members: they
 * ask for the length and for bytes from an offset, and get the same text
 * wherever it is.  The text handed out never includes the statement's label.
 */
#ifndef BASE_CMPSTTEXT_H
#define BASE_CMPSTTEXT_H

#include <stddef.h>
#include <stdint.h>

#include "base/cmpstate.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A statement's text laid out as written: the tokens at their lines and
 * columns relative to the first, as in the file (line feeds and blanks
 * between them), kept in CMPSTMT.w3b[CMPST_LAID] when that places a token
 * elsewhere than the statement's text, which puts one blank between
 * tokens.  A statement stored to be parsed again is written in this form,
 * so that its messages name the file's places.  Null when not kept. */
#define CMPST_LAID 0
static inline const char *cmpqk_stlaid(const CMPSTMT *st) { return st ? (const char *)st->w3b[CMPST_LAID] : 0; }

/* Stores the statement's text (a leading blank dropped, "%" outside quoted
 * strings written as "=" for most kinds): 0, or 1 when it could not be kept
 * (memory ran out). */
int cmpqk_wsttext(GCMP *ctx, CMPSTMT *st, const char *text, int64_t len);
/* The length of the text a statement hands out (0: none). */
int64_t cmpqk_sttextlen(const CMPSTMT *st);
/* Copies at most size bytes of the text, from byte `from` on: the number
 * copied (0 after a failed read of the utility file, which is reported). */
size_t cmpqk_sttextat(GCMP *ctx, const CMPSTMT *st, int64_t from, char *buf, size_t size);
/* The length of the text as it was parsed: a substitute text left aside. */
int64_t cmpqk_stparsedlen(const CMPSTMT *st);
size_t cmpqk_stparsedat(GCMP *ctx, const CMPSTMT *st, int64_t from, char *buf, size_t size);
/* The first min(text length, size) bytes; the number copied. */
size_t cmpqk_gsttext(GCMP *ctx, char *buf, CMPSTMT *st, size_t size);
/* The whole text: 0, or 1 (a buffer too short is reported; no text). */
int cmpqk_gsttextAll(GCMP *ctx, CMPSTMT *st, char *buf, size_t size);

/* The compile's utility file, served by the compiler module (weak: a build
 * without it keeps every text in memory).  cmpstmt_spooltext appends the
 * label (when labellen > 0) and ": ", the text and a zero byte: -1 when the
 * compile has no file to take it, 0 stored (*pos the entry's offset), 1 the
 * write failed (the file takes no more texts).  cmpstmt_textread reads
 * min(count, 256) bytes at *offset: 0, or 1 (a failure is reported). */
int cmpstmt_spooltext(GCMP *ctx, const char *label, int64_t labellen, const char *text, int64_t len, int64_t *pos)
    __attribute__((weak));
int cmpstmt_textread(GCMP *ctx, const int64_t *offset, char *dest, int64_t count, int64_t *got)
    __attribute__((weak));

#ifdef __cplusplus
}

#include <string>

/* The whole text of one statement (read in pieces of at most 256 bytes when
 * spooled); empty when it has none or it cannot be read. */
std::string cmpqk_sttext(GCMP *ctx, const CMPSTMT *st);
/* The same of the text as it was parsed: a substitute text left aside. */
std::string cmpqk_stparsed(GCMP *ctx, const CMPSTMT *st);
#endif

#endif /* BASE_CMPSTTEXT_H */
