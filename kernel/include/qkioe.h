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
} QKIoeInterface;

void *qkioeCreateExtension(QKHandle *h, QKJournal *jnl);

#ifdef __cplusplus
}
#endif

#endif /* QKIOE_H */
