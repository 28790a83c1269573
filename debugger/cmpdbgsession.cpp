// The debugger session: made by the first program generated with the
// debugger on (cmpdbginit), shared by every later one of the same loaded
// library, and closed when the last of them is purged (debug_quit).
#include <cstring>
#include <new>

#include "base/cmppare.h"
#include "base/qkzclient.h"
#include "debugger/cmpdbg.h"
#include "front/qkcmpobj.h"
#include "front/quelix.h"
#include "qkservices.h"

extern "C" QKHandle *Exported_QKHandle;

namespace cmpdbg {

namespace {

// The library's session slot of a compiler (its private record).
void **slotOf(GCMP *ctx) {
    auto *obj = ctx ? static_cast<QKCMP *>(ctx->owner) : nullptr;
    QUELIXPRIV *priv = obj ? quelix_priv(obj->iface) : nullptr;
    return priv ? &priv->dbgsession : nullptr;
}

void closeSocket(Session &s, QKTcpSocket *&c) {
    if (!c || !s.tcp) return;
    s.tcp->shutdown(c);
    s.tcp->close(c);
    c = nullptr;
}

}  // namespace

void report(GCMP *ctx, QKStatus code) {
    if (ctx && ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, code);
}

void warn(Session &s, const char *text) {
    QKJournal *j = s.thread && s.thread->jrnlog ? reinterpret_cast<QKJournal *>(s.thread->jrnlog)
                                                 : s.ctx ? s.ctx->errjnl : nullptr;
    if (!j) return;
    std::u32string w = U"%2z";
    for (const char *p = text; *p; p++) w += static_cast<char32_t>(static_cast<unsigned char>(*p));
    qklMessageToJnl(j, QK_LVL_WARNING, w.c_str(), w.size());
}

void dropWatches(Session &s, CMPSTATE *cs) {
    for (auto it = s.watches.begin(); it != s.watches.end();)
        it = it->watch.owner == cs ? s.watches.erase(it) : std::next(it);
    for (auto it = s.reported.begin(); it != s.reported.end();) it = s.reported.erase(it);
    for (Frame &f : s.stack)
        if (f.owner == cs) f.func = nullptr;
}

}  // namespace cmpdbg

using cmpdbg::Session;

extern "C" {

// Attaches the compiler's program to the library's session, making the
// session when there is none: 0, or 998 when memory runs out.
int cmpdbginit(GCMP *ctx) {
    CMPDBGCONN *dc = ctx && ctx->cs ? ctx->cs->dbgconn : nullptr;
    void **slot = cmpdbg::slotOf(ctx);
    if (!dc || !slot) return 998;
    if (dc->session) return 0; // this compile state holds its reference already
    if (auto *s = static_cast<Session *>(*slot)) {
        s->refs++;
        dc->session = s;
        return 0;
    }
    auto *s = new (std::nothrow) Session{};
    if (!s) {
        cmpdbg::report(ctx, QKCMP_OUTPUT_NOMEM);
        return 998;
    }
    try {
        s->h = Exported_QKHandle;
        s->port = dc->port;
        s->host.assign(dc->host, static_cast<size_t>(dc->hostlen));
        unsigned char id[16] = {};
        QKStatus st = s->h && s->h->service ? s->h->service(s->h, QK_SVC_UUID, id, 0) : QK_E_NOTSUPPORTED;
        QKChar wide[37] = {};
        if (st == QK_OK) st = qkUuidToStr(id, wide);
        if (st != QK_OK) {
            delete s;
            return static_cast<int>(st);
        }
        for (int i = 0; i < 36; i++) s->uuidtext += static_cast<char>(wide[i]);
        // The token the service sends back: the first 16 characters of the
        // identifier as 32-bit little-endian characters.
        for (int i = 0; i < 16; i++) {
            const uint32_t c = wide[i];
            for (int b = 0; b < 4; b++) s->expected += static_cast<char>((c >> (8 * b)) & 0xFF);
        }
    } catch (const std::bad_alloc &) {
        delete s;
        cmpdbg::report(ctx, QKCMP_OUTPUT_NOMEM);
        return 998;
    }
    s->refs = 1;
    s->slot = slot;
    *slot = s;
    dc->session = s;
    return 0;
}

// Drops the reference of the compiler's program; the last one closes the
// connections and frees the session.
void debug_quit(GCMP *ctx) {
    CMPDBGCONN *dc = ctx && ctx->cs ? ctx->cs->dbgconn : nullptr;
    auto *s = dc ? static_cast<Session *>(dc->session) : nullptr;
    if (!s) return;
    dc->session = nullptr;
    // The statement last reached may be the purged program's.
    s->filter = CMPDBGFILTER{};
    s->pollbyskip = false;
    cmpdbg::dropWatches(*s, ctx->cs);
    if (--s->refs > 0) return;
    if (s->slot && *s->slot == s) *s->slot = nullptr;
    s->quit = true;
    if (s->cmdconn && s->resumed) {
        cmpdbg::sendReply(*s, "quit", nullptr, 3, -1);
        s->resumed = false;
    }
    s->thread = nullptr;
    cmpdbg::closeSocket(*s, s->cmdconn);
    cmpdbg::closeSocket(*s, s->svcconn);
    cmpdbg::closeSocket(*s, s->listener);
    if (s->tcp) s->tcp->hdr.release(s->tcp);
    if (s->json) s->json->hdr.release(s->json);
    delete s;
}

CMPDBGFILTER *cmpdbg_filter(GCMP *ctx) {
    Session *s = cmpdbg::of(ctx);
    return s ? &s->filter : nullptr;
}

}  // extern "C"
