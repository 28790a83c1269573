/*
 * qkfileio.h - the kernel's file extension "qkfileio" (minimal).
 *
 * Opens a file by a wide name for reading or writing and hands out its
 * descriptor.  A symbolic link in the last component of the name is never
 * followed (the open fails), so a file written for a client cannot be
 * redirected through a link planted in its place.  Path policy (lock-down)
 * is the caller's: the extension opens what it is given.
 */
#ifndef QKFILEIO_H
#define QKFILEIO_H

#include "qkkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QKFile QKFile;

/* Modes. */
#define QKFIO_READ  0
#define QKFIO_WRITE 1
/* Flags: with QKFIO_WRITE create the file, or empty an existing one. */
#define QKFIO_REPLACE 256u
/* With QKFIO_READ: only a regular file, opened without waiting (a FIFO or a
 * device named in its place is refused, never waited on). */
#define QKFIO_REGULAR 512u

#define QKFIO_E_OPEN 0x803FC3B0u /* the file cannot be opened */

typedef struct QKFileIOInterface {
    QKExtHeader hdr;
    /* Opens name (len characters; a NUL inside is refused); null on failure
     * with *status (may be null) set to QKFIO_E_OPEN or 0x803FC009. */
    QKFile *(*open)(void *self, const QKChar *name, size_t len, int mode, uint32_t flags, QKStatus *status);
    /* The file's descriptor, or -1. */
    int (*fd)(QKFile *file);
    /* Writes all bytes; QKFIO_E_OPEN when the file refuses them. */
    QKStatus (*write)(QKFile *file, const void *data, size_t len);
    /* Closes and frees the file (null is ignored). */
    QKStatus (*close)(QKFile *file);
} QKFileIOInterface;

void *qkfileioCreateExtension(QKHandle *h, QKJournal *jnl);

#ifdef __cplusplus
}
#endif

#endif /* QKFILEIO_H */
