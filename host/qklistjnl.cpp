// The journal of the listings qk asks for (contract in qklistjnl.h).
#include "host/qklistjnl.h"

#include <cstddef>

namespace {

QKJournal *logOf(QKJournal *j) { return reinterpret_cast<QkListingJournal::Record *>(j)->log; }

void destroy(QKJournal *) {}  // owned by its QkListingJournal

QKStatus messageToBuf(QKJournal *j, const QKChar *fmt, size_t fmtlen, QKChar *buf, size_t room, size_t *written,
                      va_list ap) {
    QKJournal *log = logOf(j);
    return log->messageToBuf(log, fmt, fmtlen, buf, room, written, ap);
}

// A line at note or trace level is a line of the listing: written plain,
// the program's output, unless its text begins with a severity head.
QKStatus messageToJnl(QKJournal *j, int level, const QKChar *fmt, size_t fmtlen, va_list ap) {
    QKJournal *log = logOf(j);
    const int as = level == QK_LVL_NOTE || level == QK_LVL_TRACE ? QK_LVL_PLAIN : level;
    return log->messageToJnl(log, as, fmt, fmtlen, ap);
}

QKStatus statusToBuf(QKJournal *j, QKStatus code, QKChar *buf, size_t room, size_t *written, va_list ap) {
    QKJournal *log = logOf(j);
    return log->statusToBuf(log, code, buf, room, written, ap);
}

QKStatus statusToJnl(QKJournal *j, int level, QKStatus code, va_list ap) {
    QKJournal *log = logOf(j);
    return log->statusToJnl(log, level, code, ap);
}

QKLocale *getLocale(QKJournal *j) {
    QKJournal *log = logOf(j);
    return log->getLocale ? log->getLocale(log) : nullptr;
}

}  // namespace

QkListingJournal::QkListingJournal(QKJournal *log) : rec_{} {
    static_assert(offsetof(Record, pub) == 0);
    rec_.pub.destroy = destroy;
    rec_.pub.messageToBuf = messageToBuf;
    rec_.pub.messageToJnl = messageToJnl;
    rec_.pub.statusToBuf = statusToBuf;
    rec_.pub.statusToJnl = statusToJnl;
    rec_.pub.getLocale = getLocale;
    rec_.log = log;
}
