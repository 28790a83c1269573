/*
 * cmpstmttext.h - statement texts of the compiler module: the step's
 * utility file of statement texts, and the statement-text record of a
 * stored model (a CODESEGMENT element of a tagged document).
 *
 * Record members, in this order: ENCODED (short 0/1: the texts are in the
 * kernel's codec form), STMTTEXT (a child whose unnamed text members are
 * the statements, in order; TRN in the older form), SEGMENT (short: the
 * statement list the texts came from, 0 for a given list), BUFLEN (number:
 * the sum of item length + 1).
 *
 * The record is outside data when read: the reader sizes its buffer from
 * the items it finds, never from BUFLEN, bounds every copy and decodes
 * within the codec's own maximum; an item the codec refuses fails the read.
 */
#ifndef MODULES_MORVANE_CMPSTMTTEXT_H
#define MODULES_MORVANE_CMPSTMTTEXT_H

#include <stdint.h>

#include "base/cmpstate.h"
#include "qkxmldoc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The compile state's further word that holds the statement-text state
 * (word 13 is the store reader's statement-text buffer, store/cmpin.cpp). */
#define CMPSTMTTEXT_CS_SLOT 10

/* A statement range: the statement list, the label of the first statement
 * (null: the list's first) and of the last (null: to the list's end). */
typedef struct CMPSTMTRANGE {
    int32_t segment;
    int32_t pad_;
    const char *first;
    int64_t firstlen;
    const char *last;
    int64_t lastlen;
} CMPSTMTRANGE;

/* A list of given texts. */
typedef struct CMPTEXTITEM {
    int64_t len;
    const char *text;
} CMPTEXTITEM;
typedef struct CMPTEXTLIST {
    int64_t count;
    const CMPTEXTITEM *items;
} CMPTEXTLIST;

/* Filled by cmpstmt_gettext in collect mode: the texts, each followed by a
 * zero byte, in a buffer of the pool (a kernel pool; null: the compile
 * state's main pool). */
typedef struct CMPTEXTCOLLECT {
    char *buf;
    int64_t size;
    int64_t count;
    QKPool *pool;
} CMPTEXTCOLLECT;

/* The utility file: opened at the step's set-up (null and status word 1
 * with an error when it cannot be), closed and deleted at its end. */
void *cmpqk_stUtilFile(GCMP *ctx);
void cmpqk_stUtilEnd(CMPSTATE *cs);
/* Appends len bytes that already end with their zero byte (end: one more
 * zero byte is written): *pos the offset they start at, *textlen len - 1
 * (len with end).  0, or 1 when there is no file or the write failed
 * (status word 1; the stream is dropped, nothing more is spooled). */
int cmpstmt_textwrite(GCMP *ctx, const char *bytes, int64_t len, int64_t *pos, int64_t *textlen, int end);
/* Appends one statement's entry (the label and ": " when labellen > 0, the
 * text, a zero byte): -1 when there is no file to take it (none was opened,
 * or a write failed before), 0 stored (*pos its offset), 1 the write failed:
 * the file keeps what it holds for its readers and takes nothing more. */
int cmpstmt_spooltext(GCMP *ctx, const char *label, int64_t labellen, const char *text, int64_t len, int64_t *pos);
/* Reads min(count, 256) bytes at *offset into dest: 0, or 1 (count <= 0
 * quietly; a failed read with an error).  *got (may be null): bytes read. */
int cmpstmt_textread(GCMP *ctx, const int64_t *offset, char *dest, int64_t count, int64_t *got);

/* The kernel's text codec (0 encode, 1 decode; *outlen in the room, out
 * the bytes): 0 or its status.  The library's stored-program rows use it. */
int64_t cmpstmt_codec(const char *in, int64_t n, int direction, char *out, int64_t *outlen);

/* The encoded-text option of the compile state (0 or 1). */
int cmpstmt_encoded(GCMP *ctx);
void cmpstmt_setencoded(GCMP *ctx, int on);

/* Slot 147: the record element's id, or 0 after reporting. */
int64_t cmpstmt_puttext(GCMP *ctx, const CMPSTMTRANGE *range, const CMPTEXTLIST *list, int indent);
/* The texts of the record (of the document context doc) into a new buffer
 * of pool: the header, the items (decoded when the record says so) and the
 * trailer, each followed by a zero byte.  *encoded: the record's ENCODED.
 * 0, 1 when memory ran out, or the failing status (reported). */
int64_t cmpstmt_readtexts(QKXmlContext *doc, int64_t id, QKPool *pool, const char *header, const char *trailer,
                          CMPTEXTCOLLECT *out, int *encoded);
/* Collect mode (collect given: its old buffer released, the texts put
 * there) or submit mode (";", then every text to the compiler's source).
 * An encoded record sets the encoded-text option for the compiler.
 * 0, 1 when memory ran out, or the failing status. */
int64_t cmpstmt_gettext(int64_t id, GCMP *ctx, CMPTEXTCOLLECT *collect, const char *header, const char *trailer);

#ifdef __cplusplus
}
#endif

#endif /* MODULES_MORVANE_CMPSTMTTEXT_H */
