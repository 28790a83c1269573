/*
 * cmptext.h - the text buffer of listings and reports: one line of wide
 * text built piece by piece (formatted text, wide and byte strings,
 * numbers) and sent to a journal as one message.
 *
 * The pending text lives in a "qkstring" string of the buffer's pool.  The
 * buffer keeps the first failure of any append in its status until the
 * line is sent or the status is cleared, so a caller builds a whole line
 * and tests once.  A buffer belongs to the one caller that made it.
 */
#ifndef BASE_CMPTEXT_H
#define BASE_CMPTEXT_H

#include <stdarg.h>
#include <stdint.h>

#include "base/cmpstate.h"
#include "qknls.h"
#include "qkstring.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Flags of a text buffer. */
#define CMPTEXT_OWNPOOL 0x1u   /* the buffer destroys its pool */
#define CMPTEXT_OWNEXT  0x2u   /* the buffer releases its "qkstring" reference */

typedef struct CMPTEXT {
    QKPool *pool;
    QKJournal *jnl;
    QKLocale *locale;
    int32_t status;            /* 0, or the first failure since the last clear */
    int32_t pad_;
    QKString *str;             /* the pending text */
    QKStringInterface *strext;
    QKTranscoder *tc;          /* session encoding -> wide, or null */
    uint32_t flags;
    uint32_t pad2_;
} CMPTEXT;

/* What cmpText builds a buffer from. */
typedef struct CMPTEXTSETTINGS {
    QKPool *pool;
    QKStringInterface *strext;
    QKJournal *jnl;
    QKLocale *locale;
    QKTranscoder *tc;
} CMPTEXTSETTINGS;

/* A buffer of its own (pool and "qkstring" reference) for the listings of a
 * compiler, sending to its error journal; null when none can be made. */
CMPTEXT *cmpTextGcmp(GCMP *ctx);
/* A buffer from the caller's pool and extension; null when none can be made. */
CMPTEXT *cmpText(const CMPTEXTSETTINGS *s);
void cmpTextDestroy(CMPTEXT *t);

/* Appends. Lengths are in characters (bytes for the narrow form); a
 * negative length means up to the terminating zero.  Each answers the
 * piece's status; the buffer keeps the first failure. */
QKStatus cmpTextAppend(CMPTEXT *t, const QKChar *fmt, int64_t len, ...);
QKStatus cmpTextAppendv(CMPTEXT *t, const QKChar *fmt, int64_t len, va_list ap);
QKStatus cmpTextAppendString(CMPTEXT *t, const QKChar *s, int64_t len);
QKStatus cmpTextPrependString(CMPTEXT *t, const QKChar *s, int64_t len);
QKStatus cmpTextAppendStringNarrow(CMPTEXT *t, const char *s, int64_t len);
/* Converts bytes to wide characters into out (cap characters); the number
 * of bytes written to out.  A conversion failure is stored as the status. */
int64_t cmpTextCharToQKChar(CMPTEXT *t, const char *s, int64_t len, QKChar *out, int64_t cap);
/* A number without leading blanks (missing values as "." or their letter). */
QKStatus cmpTextAppendDouble(CMPTEXT *t, double v);

/* Sends the pending text as one message at the level (nothing when empty
 * or without a journal), then clears the buffer; 0. */
int cmpTextMessageToJnl(CMPTEXT *t, int level);
/* Sends when the buffer has a journal; otherwise keeps the text. */
void cmpTextFlush(CMPTEXT *t, int level);
int cmpTextClear(CMPTEXT *t);
void cmpTextSetJnl(CMPTEXT *t, QKJournal *jnl);
QKJournal *cmpTextGetJnl(CMPTEXT *t);
int32_t cmpTextCheckRC(CMPTEXT *t);
void cmpTextClearRC(CMPTEXT *t);
QKString *cmpTEXTGetQKString(CMPTEXT *t);
/* The status's message at level 4 (nothing for 0). */
QKStatus cmpTextErrorToJnl(CMPTEXT *t, QKStatus status, ...);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* BASE_CMPTEXT_H */
