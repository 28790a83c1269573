/*
 * qkclient.h - the library's door to the kernel: the bound kernel handle and
 * the journal forwarders through which every status code is reported.
 * Built into every deliverable.
 */
#ifndef BASE_CLIENT_QKCLIENT_H
#define BASE_CLIENT_QKCLIENT_H

#include "qkkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The kernel handle of this load of the deliverable; null until bound. */
extern QKHandle *Exported_QKHandle;

/* Called by the kernel after loading the deliverable by name. */
QKExtVer qkextver;
QKExtEnt qkextent;

/* Plain forwarders to the journal entries of the same role. */
QKStatus qklMessageToBuf(QKJournal *jnl, const QKChar *fmt, size_t fmtlen, QKChar *buf, size_t room,
                         size_t *written, ...);
QKStatus qklMessageToJnl(QKJournal *jnl, int level, const QKChar *fmt, size_t fmtlen, ...);
QKStatus qklStatusToBuf(QKJournal *jnl, QKStatus code, QKChar *buf, size_t room, size_t *written, ...);
QKStatus qklStatusToJnl(QKJournal *jnl, int level, QKStatus code, ...);
QKLocale *qklGetLocale(QKJournal *jnl);

#ifdef __cplusplus
}
#endif

#endif
