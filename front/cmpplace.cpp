// The place journal of compile messages (cmpplace.h).
#include "front/cmpplace.h"

#include <cstdarg>
#include <cstddef>

#include "base/cmpplaced.h"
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
    uint32_t widecol;  // the true columns beside srcpos and stmtpos (base/cmpcolumn.h)
    uint32_t stmtwide;
};
static_assert(offsetof(PlaceJournal, pub) == 0);

// The action that begins a statement (its token is the statement's first).
constexpr int kStatementBegins = 41;

// Whether a one-character token closes something: a call's ")", a
// subscript's "]" or "}", a statement's ";", an argument's ",".
bool closes(QKChar c) { return c == U')' || c == U']' || c == U'}' || c == U';' || c == U','; }

PlaceJournal *placeOf(QKJournal *j) { return reinterpret_cast<PlaceJournal *>(j); }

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
    return cmpplaced_vmessage(p->inner, level, p->srcpos, p->widecol, fmt, fmtlen, ap);
}

QKStatus pjStatusToJnl(QKJournal *j, int level, QKStatus code, va_list ap) {
    PlaceJournal *p = placeOf(j);
    return cmpplaced_vstatus(p->inner, level, p->srcpos, p->widecol, code, ap);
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

int64_t *cmpplace_action(GCMP *ctx, CMPTOKSTATE *ts, int64_t tokpos, uint32_t tokwide, const QKChar *source,
                         int code) {
    auto *p = ts ? static_cast<PlaceJournal *>(ts->place) : nullptr;
    if (!p || ctx->errjnl != &p->pub) return nullptr;
    if (code == kStatementBegins) {
        p->stmtpos = tokpos;
        p->stmtwide = tokwide;
    }
    // An action on a token that closes something checks what it closes:
    // the place is where that began.  Any other token is its own place.
    const QKChar *s = source;
    const bool closing = s && s[0] && !s[1] && closes(s[0]);
    if (!closing && cmpplaced_known(tokpos)) {
        p->srcpos = tokpos;
        p->widecol = tokwide;
        return &p->srcpos;
    }
    const CMPACTST *as = ctx->cs ? static_cast<const CMPACTST *>(ctx->cs->actext) : nullptr;
    const CMPFRAME *f = as ? as->frametop : nullptr;
    if (f && cmpplaced_known(f->srcpos)) {
        p->srcpos = f->srcpos;
        p->widecol = static_cast<uint32_t>(f->widecol);
    } else if (cmpplaced_known(p->stmtpos)) {
        p->srcpos = p->stmtpos;
        p->widecol = p->stmtwide;
    } else {
        p->srcpos = tokpos;
        p->widecol = tokwide;
    }
    return &p->srcpos;
}

}  // extern "C"
