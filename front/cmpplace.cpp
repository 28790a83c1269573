// The place journal of compile messages (cmpplace.h).
#include "front/cmpplace.h"

#include <cstdarg>
#include <cstddef>

#include "front/cmpcust.h"
#include "front/cmptoken.h"
#include "base/client/qkclient.h"
#include "front/qkcmpobj.h"

namespace {

// The journal put in front of the compiler's error journal.  pub comes
// first: the record is handed out as the QKJournal it begins with.
struct PlaceJournal {
    QKJournal pub;
    QKJournal *inner;  // the error journal it writes to
    int64_t srcpos;    // 0: no place
    int64_t stmtpos;   // where the statement being parsed begins
};
static_assert(offsetof(PlaceJournal, pub) == 0);

// Room for one rendered message; a longer one passes through without its place.
constexpr size_t kRoom = 2048;

// The action that begins a statement (its token is the statement's first).
constexpr int kStatementBegins = 41;

// A position word that names a place: line 1 or later.
bool known(int64_t pos) { return pos >= 257; }

PlaceJournal *placeOf(QKJournal *j) { return reinterpret_cast<PlaceJournal *>(j); }

// Writes text[0..n) with the place after it: a closing full stop moves
// behind the place.
QKStatus writePlaced(PlaceJournal *p, int level, const QKChar *text, size_t n) {
    while (n > 0 && (text[n - 1] == U' ' || text[n - 1] == U'.')) n--;
    static const QKChar kFmt[] = U"%.*S at line %li, column %li.";
    const long line = static_cast<long>(p->srcpos / 256), col = static_cast<long>(p->srcpos % 256);
    return qklMessageToJnl(p->inner, level, kFmt, sizeof kFmt / sizeof kFmt[0] - 1, static_cast<int64_t>(n), text,
                           line, col);
}

bool placed(const PlaceJournal *p, int level) {
    return p->srcpos > 0 && (level == QK_LVL_ERROR || level == QK_LVL_WARNING || level == QK_LVL_NOTE);
}

void pjDestroy(QKJournal *) {}  // owned by the QKCMP object's pool

QKStatus pjMessageToBuf(QKJournal *j, const QKChar *fmt, size_t fmtlen, QKChar *buf, size_t room, size_t *written,
                        va_list ap) {
    QKJournal *in = placeOf(j)->inner;
    return in->messageToBuf(in, fmt, fmtlen, buf, room, written, ap);
}

QKStatus pjStatusToBuf(QKJournal *j, QKStatus code, QKChar *buf, size_t room, size_t *written, va_list ap) {
    QKJournal *in = placeOf(j)->inner;
    return in->statusToBuf(in, code, buf, room, written, ap);
}

QKLocale *pjGetLocale(QKJournal *j) {
    QKJournal *in = placeOf(j)->inner;
    return in->getLocale ? in->getLocale(in) : nullptr;
}

QKStatus pjMessageToJnl(QKJournal *j, int level, const QKChar *fmt, size_t fmtlen, va_list ap) {
    PlaceJournal *p = placeOf(j);
    QKJournal *in = p->inner;
    if (!placed(p, level)) return in->messageToJnl(in, level, fmt, fmtlen, ap);
    QKChar buf[kRoom];
    size_t n = 0;
    va_list cp;
    va_copy(cp, ap);
    const QKStatus st = in->messageToBuf(in, fmt, fmtlen, buf, kRoom, &n, cp);
    va_end(cp);
    if (st != QK_OK || n + 1 >= kRoom) return in->messageToJnl(in, level, fmt, fmtlen, ap);
    return writePlaced(p, level, buf, n);
}

QKStatus pjStatusToJnl(QKJournal *j, int level, QKStatus code, va_list ap) {
    PlaceJournal *p = placeOf(j);
    QKJournal *in = p->inner;
    if (!placed(p, level)) return in->statusToJnl(in, level, code, ap);
    // The head a status line gets from its level, then the text.
    const char *head = level == QK_LVL_ERROR ? "ERROR: " : level == QK_LVL_WARNING ? "WARNING: " : "NOTE: ";
    QKChar buf[kRoom];
    size_t h = 0;
    for (; head[h]; h++) buf[h] = static_cast<unsigned char>(head[h]);
    size_t n = 0;
    va_list cp;
    va_copy(cp, ap);
    const QKStatus st = in->statusToBuf(in, code, buf + h, kRoom - h, &n, cp);
    va_end(cp);
    if (st != QK_OK || h + n + 1 >= kRoom) return in->statusToJnl(in, level, code, ap);
    return writePlaced(p, level, buf, h + n);
}

PlaceJournal *placeJournal(GCMP *ctx) {
    CMPTOKSTATE *ts = cmptok_stateof(ctx);
    if (!ts || !ts->objpool) return nullptr;
    if (!ts->place) {
        auto *p = static_cast<PlaceJournal *>(ts->objpool->alloc(ts->objpool, sizeof(PlaceJournal), QK_ZEROFILL));
        if (!p) return nullptr;
        p->pub.destroy = pjDestroy;
        p->pub.messageToBuf = pjMessageToBuf;
        p->pub.messageToJnl = pjMessageToJnl;
        p->pub.statusToBuf = pjStatusToBuf;
        p->pub.statusToJnl = pjStatusToJnl;
        p->pub.getLocale = pjGetLocale;
        ts->place = p;
    }
    return static_cast<PlaceJournal *>(ts->place);
}

}  // namespace

extern "C" {

QKJournal *cmpplace_begin(GCMP *ctx) {
    QKJournal *saved = ctx ? ctx->errjnl : nullptr;
    PlaceJournal *p = saved ? placeJournal(ctx) : nullptr;
    if (!p || saved == &p->pub) return saved;
    p->inner = saved;
    p->srcpos = 0;
    ctx->errjnl = &p->pub;
    return saved;
}

QKJournal *cmpplace_inner(GCMP *ctx) {
    if (!ctx) return nullptr;
    CMPTOKSTATE *ts = cmptok_stateof(ctx);
    auto *p = ts ? static_cast<PlaceJournal *>(ts->place) : nullptr;
    return p && ctx->errjnl == &p->pub ? p->inner : ctx->errjnl;
}

void cmpplace_end(GCMP *ctx, QKJournal *saved) {
    if (!ctx) return;
    if (PlaceJournal *p = static_cast<PlaceJournal *>(cmptok_stateof(ctx) ? cmptok_stateof(ctx)->place : nullptr))
        p->srcpos = 0;
    ctx->errjnl = saved;
}

void cmpplace_action(GCMP *ctx, int64_t tokpos, const char *token, int code) {
    CMPTOKSTATE *ts = cmptok_stateof(ctx);
    auto *p = ts ? static_cast<PlaceJournal *>(ts->place) : nullptr;
    if (!p || ctx->errjnl != &p->pub) return;
    if (code == kStatementBegins) p->stmtpos = tokpos;
    // An action on a token that closes something (a call's ")", a
    // subscript's "]", a statement's ";", an argument's ",") checks what it
    // closes: the place is where that began.  Any other token is its own
    // place.
    const bool closing = token && (token[0] == ')' || token[0] == ']' || token[0] == '}' || token[0] == ';' ||
                                   token[0] == ',') && token[1] == 0;
    if (!closing && known(tokpos)) {
        p->srcpos = tokpos;
        return;
    }
    const CMPACTST *as = ctx->cs ? static_cast<const CMPACTST *>(ctx->cs->actext) : nullptr;
    const CMPFRAME *f = as ? as->frametop : nullptr;
    p->srcpos = f && known(f->srcpos) ? f->srcpos : known(p->stmtpos) ? p->stmtpos : tokpos;
}

void cmpplace_set(GCMP *ctx, int64_t srcpos) {
    CMPTOKSTATE *ts = cmptok_stateof(ctx);
    if (ts && ts->place && ctx->errjnl == &static_cast<PlaceJournal *>(ts->place)->pub)
        static_cast<PlaceJournal *>(ts->place)->srcpos = srcpos;
}

}  // extern "C"
