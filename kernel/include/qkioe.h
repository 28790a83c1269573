/*
 * qkioe.h - the kernel's record-file extension "qkioe", over "qkfileio".
 *
 * A file of records, one record a line: wide text is written as UTF-8
 * followed by a line feed.  The folder of the file is made canonical (it
 * must exist) and the file is opened without following a symbolic link;
 * lock-down is the caller's policy.  A record longer than the file's
 * record length is written whole: the record length is the size a reader
 * should expect, never a limit that cuts text.
 */
#ifndef QKIOE_H
#define QKIOE_H

#include "qkkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QKIoeFile QKIoeFile;
typedef struct QKIoeStream QKIoeStream;

/* Open attributes of a byte stream: mode 3 reads and writes a file that
 * exists (it is never created, and a symbolic link is not followed); the
 * buffer length is the most one read hands out at a time (at least 256). */
typedef struct QKIoeAttrs {
    int32_t mode;
    int32_t reserved1;
    int32_t buflen;
    int32_t flag1;
    int32_t flag2;
} QKIoeAttrs;
#define QKIOE_UPDATE 3
#define QKIOE_SEEK_SET 0 /* position: move to *offset */
#define QKIOE_SEEK_END 2 /* position: move to the end and store it in *offset */

/* Option words of open: the direction, then the disposition. */
#define QKIOE_INPUT   1 /* first word: read records (second word 1: the file exists) */
#define QKIOE_OUTPUT  2 /* first word: write records */
#define QKIOE_REPLACE 1 /* second word: create the file, or empty it */
#define QKIOE_OLD     1 /* second word of an input file */

#define QKIOE_E_OPEN  0x803FC3B1u /* the file cannot be opened */
#define QKIOE_E_WRITE 0x803FC3B2u /* the file refused a record */
#define QKIOE_E_READ  0x803FC3B3u /* the file cannot be read, or a record is longer than the room given */
#define QKIOE_E_EOF   0x80BFE80Au /* no record is left */

typedef struct QKIoeInterface {
    QKExtHeader hdr;
    /* Opens path (len characters) with the option words, the record length
     * and a name for messages (may be null): null on failure with *status
     * (may be null) set.  QKIOE_OUTPUT with QKIOE_REPLACE and QKIOE_INPUT
     * with QKIOE_OLD are served. */
    QKIoeFile *(*open)(void *self, const QKChar *path, size_t len, int32_t direction, int32_t disposition,
                       int32_t reclen, const QKChar *name, QKStatus *status);
    /* Writes one record (len characters) and a line feed. */
    QKStatus (*writeRecord)(QKIoeFile *file, const QKChar *text, size_t len);
    /* Closes and frees the file (null is ignored). */
    QKStatus (*close)(QKIoeFile *file);
    /* Reads the next record (one line, its line feed and a carriage return
     * before it dropped) as wide text into buf: QK_OK with *len set,
     * QKIOE_E_EOF when none is left, QKIOE_E_READ when it does not fit in
     * room characters or the file cannot be read. */
    QKStatus (*readRecord)(QKIoeFile *file, QKChar *buf, size_t room, size_t *len);
    /* Byte streams.  openStream: path (len characters), the attributes and
     * a tag for messages (may be null); null on failure with *status set. */
    QKIoeStream *(*openStream)(void *self, const QKChar *path, size_t len, const QKIoeAttrs *attrs,
                               const char *tag, QKStatus *status);
    /* Moves the stream (QKIOE_SEEK_SET to *offset, QKIOE_SEEK_END to the
     * end, whose offset goes to *offset). */
    QKStatus (*position)(QKIoeStream *stream, int32_t mode, int64_t *offset);
    /* Writes every byte at the current position. */
    QKStatus (*writeBytes)(QKIoeStream *stream, const void *data, size_t len);
    /* Reads at most count bytes (cut to the buffer length) from the current
     * position: *data points into the stream's buffer until its next call,
     * *got is the count read (0 at the end). */
    QKStatus (*readBytes)(QKIoeStream *stream, size_t count, const char **data, size_t *got);
    /* Closes and frees the stream (null is ignored). */
    QKStatus (*closeStream)(QKIoeStream *stream);
    /* Deletes the file of that path (len characters). */
    QKStatus (*deleteFile)(void *self, const QKChar *path, size_t len);
} QKIoeInterface;

void *qkioeCreateExtension(QKHandle *h, QKJournal *jnl);

#ifdef __cplusplus
}
#endif

#endif /* QKIOE_H */
