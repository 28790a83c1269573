// Kernel handle binding and journal forwarders.
#include "base/client/qkclient.h"

extern "C" {

QKHandle *Exported_QKHandle = nullptr;

// Stores h unchecked and returns QK_OK even for null; a later call replaces the earlier handle
// without releasing it.
QKStatus qkextent(QKHandle *h) {
    Exported_QKHandle = h;
    return QK_OK;
}

QKStatus qkextver(QKHandle *h, int64_t *major, int64_t *minor) {
    // Interface level 7.1 of the kernel.
    if (major) *major = 7;
    if (minor) *minor = 1;
    // Asking for the version also binds the handle, so the status returned is that of qkextent.
    return qkextent(h);
}

QKStatus qklMessageToBuf(QKJournal *jnl, const QKChar *fmt, size_t fmtlen, QKChar *buf, size_t room,
                         size_t *written, ...) {
    // Tested before va_start, so this early return leaves no argument list open.
    if (!jnl) return QK_E_INVALIDARG;
    va_list ap;
    va_start(ap, written);
    // The journal entry takes a va_list, not "...", and the status waits in st so that va_end runs
    // before the return.
    QKStatus st = jnl->messageToBuf(jnl, fmt, fmtlen, buf, room, written, ap);
    va_end(ap);
    return st;
}

QKStatus qklMessageToJnl(QKJournal *jnl, int level, const QKChar *fmt, size_t fmtlen, ...) {
    if (!jnl) return QK_E_INVALIDARG;
    va_list ap;
    va_start(ap, fmtlen);
    QKStatus st = jnl->messageToJnl(jnl, level, fmt, fmtlen, ap);
    va_end(ap);
    return st;
}

QKStatus qklStatusToBuf(QKJournal *jnl, QKStatus code, QKChar *buf, size_t room, size_t *written, ...) {
    if (!jnl) return QK_E_INVALIDARG;
    va_list ap;
    va_start(ap, written);
    QKStatus st = jnl->statusToBuf(jnl, code, buf, room, written, ap);
    va_end(ap);
    return st;
}

QKStatus qklStatusToJnl(QKJournal *jnl, int level, QKStatus code, ...) {
    if (!jnl) return QK_E_INVALIDARG;
    va_list ap;
    va_start(ap, code);
    QKStatus st = jnl->statusToJnl(jnl, level, code, ap);
    va_end(ap);
    return st;
}

// With no status to return, a null journal shows up as a null locale, which callers must expect.
QKLocale *qklGetLocale(QKJournal *jnl) { return jnl ? jnl->getLocale(jnl) : nullptr; }

}  // extern "C"
