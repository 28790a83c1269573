/*
 * qkeutil.h - the kernel's utility extension "qkeutil" (temporary files).
 *
 * tempName makes a new, empty file of the caller's own in the session's
 * WORK folder (created with mode 0600 under a name nobody else can have
 * taken: mkstemp) and writes its full path, without an end mark, into buf.
 * The file is the caller's to open, use and delete; the WORK folder and
 * whatever is left in it go when the session ends.
 */
#ifndef QKEUTIL_H
#define QKEUTIL_H

#include "qkkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QKEUTIL_E_TEMP 0x803FC3E1u /* no temporary file could be made */

typedef struct QKEutilInterface {
    QKExtHeader hdr;
    /* *len: in, the room of buf in characters; out, the characters of the
     * path (QK_E_ROOM with the length needed when it does not fit; the
     * file is not left behind then). */
    QKStatus (*tempName)(void *self, QKChar *buf, size_t *len);
} QKEutilInterface;

void *qkeutilCreateExtension(QKHandle *h, QKJournal *jnl);

#ifdef __cplusplus
}
#endif

#endif /* QKEUTIL_H */
