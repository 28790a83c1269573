// Compile messages with the place of the user's text (cmpplaced.h).
#include "base/cmpplaced.h"

#include "base/client/qkclient.h"

namespace {

// Room for one rendered message; a longer one is written without its place.
constexpr size_t kRoom = 2048;

bool placedLevel(int level) { return level == QK_LVL_ERROR || level == QK_LVL_WARNING || level == QK_LVL_NOTE; }

// Writes text[0..n) with the place after it: a closing full stop moves
// behind the place.
QKStatus writePlaced(QKJournal *jnl, int level, int64_t srcpos, const QKChar *text, size_t n) {
    while (n > 0 && (text[n - 1] == U' ' || text[n - 1] == U'.')) n--;
    static const QKChar kFmt[] = U"%.*S at line %li, column %li.";
    const long line = static_cast<long>(srcpos / 256), col = static_cast<long>(srcpos % 256);
    return qklMessageToJnl(jnl, level, kFmt, sizeof kFmt / sizeof kFmt[0] - 1, static_cast<int64_t>(n), text, line,
                           col);
}

}  // namespace

extern "C" {

QKStatus cmpplaced_vmessage(QKJournal *jnl, int level, int64_t srcpos, const QKChar *fmt, size_t fmtlen, va_list ap) {
    if (!jnl) return QK_OK;
    if (!cmpplaced_known(srcpos) || !placedLevel(level)) return jnl->messageToJnl(jnl, level, fmt, fmtlen, ap);
    QKChar buf[kRoom];
    size_t n = 0;
    va_list cp;
    va_copy(cp, ap);
    const QKStatus st = jnl->messageToBuf(jnl, fmt, fmtlen, buf, kRoom, &n, cp);
    va_end(cp);
    // A blank line and a line that begins with blanks (a row of a listing
    // or table under its head line) belong to the head line: no place.
    if (st != QK_OK || n + 1 >= kRoom || n == 0 || buf[0] == U' ')
        return jnl->messageToJnl(jnl, level, fmt, fmtlen, ap);
    return writePlaced(jnl, level, srcpos, buf, n);
}

QKStatus cmpplaced_vstatus(QKJournal *jnl, int level, int64_t srcpos, QKStatus code, va_list ap) {
    if (!jnl) return QK_OK;
    if (!cmpplaced_known(srcpos) || !placedLevel(level)) return jnl->statusToJnl(jnl, level, code, ap);
    // The head a status line gets from its level, then the text.
    const char *head = level == QK_LVL_ERROR ? "ERROR: " : level == QK_LVL_WARNING ? "WARNING: " : "NOTE: ";
    QKChar buf[kRoom];
    size_t h = 0;
    for (; head[h]; h++) buf[h] = static_cast<unsigned char>(head[h]);
    size_t n = 0;
    va_list cp;
    va_copy(cp, ap);
    const QKStatus st = jnl->statusToBuf(jnl, code, buf + h, kRoom - h, &n, cp);
    va_end(cp);
    if (st != QK_OK || h + n + 1 >= kRoom) return jnl->statusToJnl(jnl, level, code, ap);
    return writePlaced(jnl, level, srcpos, buf, h + n);
}

QKStatus cmpplaced_status(QKJournal *jnl, int level, int64_t srcpos, QKStatus code, ...) {
    va_list ap;
    va_start(ap, code);
    const QKStatus st = cmpplaced_vstatus(jnl, level, srcpos, code, ap);
    va_end(ap);
    return st;
}

}  // extern "C"
