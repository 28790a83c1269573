/*
 * qkefnc.h - the kernel's function-library extension "qkefnc": the host
 * functions that compiled programs call by name (math, character and
 * descriptive-statistics families), found through a lookup that answers a
 * descriptor per function.
 *
 * A compiler loads "qkefnc" once when it is set up and keeps the reference
 * for its whole life.
 */
#ifndef QKEFNC_H
#define QKEFNC_H

#include "qkkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QKEfncDescriptor QKEfncDescriptor;

typedef struct QKEfncInterface {
    QKExtHeader hdr;
    /* The descriptor of a host function by name (case is ignored), or null. */
    const QKEfncDescriptor *(*lookup)(void *self, const QKChar *name, size_t len);
} QKEfncInterface;

void *qkefncCreateExtension(QKHandle *h, QKJournal *jnl);

#ifdef __cplusplus
}
#endif

#endif /* QKEFNC_H */
