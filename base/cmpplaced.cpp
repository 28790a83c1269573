// Compile messages with the place of the user's text (cmpplaced.h).
#include "base/cmpplaced.h"

#include "base/client/qkclient.h"
#include "base/cmpcolumn.h"
#include "qkplace.h"

namespace {

// Room for one rendered message; a longer one is written without its place.
constexpr size_t kRoom = 2048;

bool placedLevel(int level) { return level == QK_LVL_ERROR || level == QK_LVL_WARNING || level == QK_LVL_NOTE; }

// Writes text[0..n) (the line with its severity head) with the place in
// front: "NAME:LINE:COLUMN: " (qkplace.h), "NAME:LINE: " when the column
// is not known.
QKStatus writePlaced(QKJournal *jnl, int level, int64_t srcpos, uint32_t widecol, const QKChar *text, size_t n) {
    QKChar name[QK_SOURCE_NAME_ROOM];
    const size_t namelen = qkSourceName(Exported_QKHandle, name, QK_SOURCE_NAME_ROOM);
    static const QKChar kNamed[] = U"%.*S:%li:%li: %.*S", kBare[] = U"%li:%li: %.*S";
    static const QKChar kNamedLine[] = U"%.*S:%li: %.*S", kBareLine[] = U"%li: %.*S";
    const int64_t column = cmpcolumn(srcpos, widecol);
    const long line = static_cast<long>((srcpos - (srcpos & 0xFF)) / 256), col = static_cast<long>(column);
    const auto len = [](const QKChar *f, size_t size) { return size / sizeof *f - 1; };
    if (namelen == 0)
        return column < 0 ? qklMessageToJnl(jnl, level, kBareLine, len(kBareLine, sizeof kBareLine), line,
                                            static_cast<int64_t>(n), text)
                          : qklMessageToJnl(jnl, level, kBare, len(kBare, sizeof kBare), line, col,
                                            static_cast<int64_t>(n), text);
    return column < 0 ? qklMessageToJnl(jnl, level, kNamedLine, len(kNamedLine, sizeof kNamedLine),
                                        static_cast<int64_t>(namelen), name, line, static_cast<int64_t>(n), text)
                      : qklMessageToJnl(jnl, level, kNamed, len(kNamed, sizeof kNamed), static_cast<int64_t>(namelen),
                                        name, line, col, static_cast<int64_t>(n), text);
}

}  // namespace

extern "C" {

QKStatus cmpplaced_vmessage(QKJournal *jnl, int level, int64_t srcpos, uint32_t widecol, const QKChar *fmt,
                            size_t fmtlen, va_list ap) {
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
    return writePlaced(jnl, level, srcpos, widecol, buf, n);
}

QKStatus cmpplaced_vstatus(QKJournal *jnl, int level, int64_t srcpos, uint32_t widecol, QKStatus code, va_list ap) {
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
    return writePlaced(jnl, level, srcpos, widecol, buf, h + n);
}

__attribute__((weak)) QKJournal *cmpplace_inner(GCMP *ctx) { return ctx ? ctx->errjnl : nullptr; }

QKStatus cmpplaced_status(QKJournal *jnl, int level, int64_t srcpos, uint32_t widecol, QKStatus code, ...) {
    va_list ap;
    va_start(ap, code);
    const QKStatus st = cmpplaced_vstatus(jnl, level, srcpos, widecol, code, ap);
    va_end(ap);
    return st;
}

}  // extern "C"

namespace {

void setSourceName(const QKChar *name, size_t len) {
    QKHandle *h = Exported_QKHandle;
    static const QKChar kItem[] = QK_SOURCE_NAME_ITEM;
    if (h && h->nameValueSet)
        h->nameValueSet(h, kItem, sizeof kItem / sizeof kItem[0] - 1, QK_NV_WTEXT, len ? name : nullptr,
                        len * sizeof(QKChar));
}

}  // namespace

CmpSourceName::CmpSourceName(std::string_view name) {
    QKChar buf[QK_SOURCE_NAME_ROOM];
    const size_t n = qkSourceName(Exported_QKHandle, buf, QK_SOURCE_NAME_ROOM);
    had_ = n > 0;
    try {
        saved_.assign(buf, n);
        // A package's name is ASCII (a libref, a member and a package name).
        std::u32string wide;
        for (const char c : name) wide += static_cast<unsigned char>(c);
        setSourceName(wide.data(), wide.size());
    } catch (...) {
        had_ = false;
    }
}

CmpSourceName::~CmpSourceName() { setSourceName(saved_.data(), had_ ? saved_.size() : 0); }
