/*
 * qkefmt.h - the kernel's format extension "qkefmt": formats that write
 * values as text and informats that read them back.
 *
 * A client loads "qkefmt" by name, makes a format service for a locale, and
 * loads formats by name (BEST, F, E, COMMA, DOLLAR, Z, PERCENT, $, $CHAR,
 * DATE, DDMMYY, MMDDYY, YYMMDD, TIME, DATETIME) as formats (mode 5) or
 * informats (mode 6).  A loaded format record is shared and never written
 * while formatting: each call copies the record's leading part into a work
 * record of its own, fills in the per-call values and calls the record's
 * routine with both, so many threads may format with one record at once.
 *
 * Values: numbers are doubles, with missing values the NaNs whose byte 5
 * holds 0xFE (.), 0xFF (._) or 0xFD..0xE4 (.A .. .Z); dates count days from
 * 1 January 1960, times seconds, date-times seconds from 1 January 1960.
 * Character values are UTF-8 bytes and are never cut inside a character.
 *
 * A number that does not fit its width is written in a shorter form where one
 * exists (F falls back to BEST's form) and otherwise as asterisks filling the
 * width; nothing is ever truncated silently or written past the room given.
 */
#ifndef QKEFMT_H
#define QKEFMT_H

#include "qkkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QKFMT_MODE_FORMAT 5
#define QKFMT_MODE_INFORMAT 6

/* Format record flags. */
#define QKFMT_CHARACTER 0x1u /* a character format: values are bytes */

typedef struct QKFormat QKFormat;
typedef struct QKFmtWork QKFmtWork;

typedef QKStatus (*QKFmtRoutine)(const QKFormat *fmt, QKFmtWork *work, QKJournal *jnl);

/* The leading part of a format record, copied into each work record. */
typedef struct QKFmtLead {
    QKFmtRoutine run;
    int32_t minWidth, maxWidth, defWidth;
    int32_t minDecimals, maxDecimals, defDecimals;
} QKFmtLead;

struct QKFormat {
    QKFmtLead lead;
    int32_t mode;   /* QKFMT_MODE_FORMAT or QKFMT_MODE_INFORMAT */
    uint32_t flags; /* QKFMT_* */
    char name[33];  /* upper-case name, "$" first for character formats */
    int32_t kind;   /* the service's own number of the format */
};

/* One call.  For a format: value points at a double (valueSize 8) or at
 * valueSize bytes of character data, and out receives at most room bytes;
 * written is the number of bytes written (no terminator).  For an
 * informat: value points at valueSize bytes of text, and out points at a
 * double (numeric informats) or at room bytes (character informats). */
struct QKFmtWork {
    QKFmtLead lead;
    int32_t width;
    int32_t decimals;
    const void *value;
    int32_t valueSize;
    char *out;
    int32_t room;
    int32_t written;
    int32_t flags;
    QKLocale *locale;
};

/* Status of an informat that could not read its text: the result is the
 * missing value and the status tells the caller to report invalid data. */
#define QKFMT_E_INVALIDDATA 0x803FC0A2u

typedef struct QKFmtService QKFmtService;

typedef struct QKEfmtInterface {
    QKExtHeader hdr;
    QKFmtService *(*createService)(void *self, QKLocale *locale);
    void (*destroyService)(QKFmtService *svc);
    /* name in wide characters (case is ignored); null when unknown. */
    const QKFormat *(*load)(QKFmtService *svc, const QKChar *name, size_t len, int mode,
                            QKLocale *locale);
    void (*release)(QKFmtService *svc, const QKFormat *fmt);
} QKEfmtInterface;

/* Convenience: fills a work record from fmt and runs it. */
static inline QKStatus qkfmtRun(const QKFormat *fmt, QKFmtWork *work, QKJournal *jnl) {
    work->lead = fmt->lead;
    return fmt->lead.run(fmt, work, jnl);
}

void *qkefmtCreateExtension(QKHandle *h, QKJournal *jnl);

#ifdef __cplusplus
}
#endif

#endif /* QKEFMT_H */
