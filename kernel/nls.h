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
 * except transcoders and string handles still held by callers. */
void qkNlsDestroy(QKNls *nls);

/* The interface record of the extension "qknlsudb" for the kernel's loader
 * (a process-wide record; its release and destroy words do nothing). */
QKNlsUdb *qkNlsUdbOpen(QKHandle *h);

#ifdef __cplusplus
}
#endif

#endif /* KERNEL_NLS_H */
