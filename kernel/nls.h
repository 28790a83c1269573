/*
 * nls.h - creation of the kernel's national-language service (qknls.h),
 * built on ICU.  The kernel calls qkNlsCreate when it starts and stores the
 * record in the handle's `nls` member; qkNlsDestroy at shutdown.
 */
#ifndef KERNEL_NLS_H
#define KERNEL_NLS_H

#include "qknls.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A new service record owned by the kernel `h`, or null when it cannot be
 * made.  The record's `handle` word is `h`. */
QKNls *qkNlsCreate(QKHandle *h);

/* Releases the service, the objects in its lazy slots and everything it made
 * except transcoders and string handles still held by callers.  The handle
 * of "qknlsudb" in the `udb` slot belongs to the loader, which destroys the
 * extensions it loaded; it is not touched here. */
void qkNlsDestroy(QKNls *nls);

/* Factory of the built-in extension "qknlsudb" (the character database), in
 * the shape of the loader's built-in factories: a new QKNlsUdb interface
 * record, or null.  Its destroy word (6) frees the record. */
void *qkNlsUdbOpen(QKHandle *h, QKJournal *jnl);

#ifdef __cplusplus
}
#endif

#endif /* KERNEL_NLS_H */
