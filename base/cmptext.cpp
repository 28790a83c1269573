// The text buffer of listings and reports (see cmptext.h): formatted and
// converted pieces appended to a "qkstring" string, sent as one journal
// message per line.
#include "base/cmptext.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/client/qkclient.h"
#include "base/cmpnode.h"
#include "base/qkutf8.h"
#include "base/qkzclient.h"

namespace {

// Appending with format tries a stack buffer of this size first; it is also the unit in which the
// heap buffer grows.
constexpr size_t kScratch = 2048;      // characters formatted on the stack first
constexpr size_t kNarrowStack = 256;   // bytes converted on the stack

// The first failure sticks: once the status is non-zero, later ones are dropped until it is
// cleared, so a caller can append many pieces and check once at the end.
void keep(CMPTEXT *t, QKStatus st) {
    if (t && t->status == 0 && st != 0) t->status = static_cast<int32_t>(st);
}

size_t wlen(const QKChar *s) {
    size_t n = 0;
    while (s && s[n]) n++;
    return n;
}

}  // namespace

extern "C" {

// The object lives in the caller's pool. Zero fill leaves flags at 0, so cmpTextDestroy gives back
// neither pool nor extension unless cmpTextGcmp sets the ownership bits.
CMPTEXT *cmpText(const CMPTEXTSETTINGS *s) {
    if (!s || !s->pool || !s->strext) return nullptr;
    auto *t = static_cast<CMPTEXT *>(s->pool->alloc(s->pool, sizeof(CMPTEXT), QK_ZEROFILL));
    if (!t) return nullptr;
    t->pool = s->pool;
    t->jnl = s->jnl;
    t->locale = s->locale;
    t->strext = s->strext;
    t->tc = s->tc;
    t->str = s->strext->create(s->strext, s->pool, nullptr, 0, QKSTR_GROWABLE);
    if (!t->str) {
        s->pool->free(s->pool, t);
        return nullptr;
    }
    return t;
}

// Builds a text with its own pool and string extension, writing to the context's error journal. On
// failure whatever was obtained is given back here, because no object exists to own it.
CMPTEXT *cmpTextGcmp(GCMP *ctx) {
    QKHandle *h = Exported_QKHandle;
    if (!ctx || !h) return nullptr;
    auto *ext = static_cast<QKStringInterface *>(h->loadExtension(h, U"qkstring", 8, nullptr));
    if (!ext) return nullptr;
    QKPool *pool = h->createPool(h, nullptr, nullptr, U"");
    CMPTEXTSETTINGS s{pool, ext, ctx->errjnl, ctx->errjnl ? qklGetLocale(ctx->errjnl) : nullptr,
                      static_cast<QKTranscoder *>(ctx->sdec)};
    CMPTEXT *t = pool ? cmpText(&s) : nullptr;
    if (!t) {
        if (pool) pool->destroy(pool);
        if (ext->hdr.release) ext->hdr.release(ext);
        return nullptr;
    }
    t->flags = CMPTEXT_OWNPOOL | CMPTEXT_OWNEXT;
    return t;
}

// Pool, extension and flags are copied out first because freeing t makes its fields unreadable.
// The string goes before the pool it was created from, and the extension last.
void cmpTextDestroy(CMPTEXT *t) {
    if (!t) return;
    QKPool *pool = t->pool;
    QKStringInterface *ext = t->strext;
    const uint32_t flags = t->flags;
    if (t->str) t->str->destroy(t->str);
    pool->free(pool, t);
    if (flags & CMPTEXT_OWNPOOL) pool->destroy(pool);
    if ((flags & CMPTEXT_OWNEXT) && ext && ext->hdr.release) ext->hdr.release(ext);
}

// A negative len means fmt ends at a zero character. The result is that of the insert; a
// formatting failure shows only in the status, and the text written up to then is still appended.
QKStatus cmpTextAppendv(CMPTEXT *t, const QKChar *fmt, int64_t len, va_list ap) {
    if (!t || !fmt) return QK_E_INVALIDARG;
    const size_t flen = len < 0 ? wlen(fmt) : static_cast<size_t>(len);
    QKChar scratch[kScratch];
    QKChar *buf = scratch;
    size_t cap = kScratch, written = 0;
    QKStatus st;
    for (;;) {
        QKFmtContext fc{};
        fc.locale = t->locale;
        va_list cp;
        // Formatting uses up a va_list, so each pass works on a fresh copy and ap stays good for a
        // retry.
        va_copy(cp, ap);
        st = qkzFormat2BuffV(&fc, fmt, flen, buf, cap, &written, cp);
        va_end(cp);
        // A text that filled the whole room may have been cut: grow and
        // format again from the unchanged arguments.
        if (st != QK_E_ROOM && written < cap) break;
        // Rounds up to a multiple of kScratch strictly above cap + written, so every retry has
        // more room: 2048 and 2048 give 6144, while 2048 and 0 give 4096.
        const size_t grown = (cap + written) / kScratch * kScratch + kScratch;
        // The stack buffer cannot be reallocated, so the first growth allocates. Nothing is copied
        // over, since the next pass formats the whole text again.
        auto *nb = static_cast<QKChar *>(buf == scratch ? t->pool->alloc(t->pool, grown * sizeof(QKChar), 0)
                                                        : t->pool->realloc(t->pool, buf, grown * sizeof(QKChar), 0));
        if (!nb) {
            if (buf != scratch) t->pool->free(t->pool, buf);
            keep(t, QK_E_NOMEM);
            return QK_E_NOMEM;
        }
        buf = nb;
        cap = grown;
    }
    if (QK_FAILED(st)) keep(t, st);
    QKStatus r = t->str->insert(t->str, t->str->length, buf, written);
    if (buf != scratch) t->pool->free(t->pool, buf);
    keep(t, r);
    return r;
}

QKStatus cmpTextAppend(CMPTEXT *t, const QKChar *fmt, int64_t len, ...) {
    va_list ap;
    va_start(ap, len);
    QKStatus st = cmpTextAppendv(t, fmt, len, ap);
    va_end(ap);
    return st;
}

QKStatus cmpTextAppendString(CMPTEXT *t, const QKChar *s, int64_t len) {
    if (!t || !s) return QK_E_INVALIDARG;
    QKStatus r = t->str->insert(t->str, t->str->length, s, len < 0 ? wlen(s) : static_cast<size_t>(len));
    keep(t, r);
    return r;
}

QKStatus cmpTextPrependString(CMPTEXT *t, const QKChar *s, int64_t len) {
    if (!t || !s) return QK_E_INVALIDARG;
    QKStatus r = t->str->insert(t->str, 0, s, len < 0 ? wlen(s) : static_cast<size_t>(len));
    keep(t, r);
    return r;
}

// cap counts characters, but the result counts bytes written to out, so callers divide by
// sizeof(QKChar).
int64_t cmpTextCharToQKChar(CMPTEXT *t, const char *s, int64_t len, QKChar *out, int64_t cap) {
    if (!t || !s || !out || len <= 0 || cap <= 0) return 0;
    size_t written = 0;
    QKStatus st = 0;
    const size_t room = static_cast<size_t>(cap) * sizeof(QKChar);
    if (t->tc) {
        st = t->tc->convert(t->tc, s, static_cast<size_t>(len), out, room, &written, nullptr);
    } else {
        // Without a transcoder the bytes are UTF-8; a byte that starts no
        // character is taken as it stands.
        size_t i = 0, k = 0;
        const auto *u = reinterpret_cast<const unsigned char *>(s);
        while (i < static_cast<size_t>(len) && k < static_cast<size_t>(cap)) {
            const int n = utf8_len(s + i);
            QKChar c = u[i];
            // A sequence cut off by the end of the input fails this test and its lead byte is
            // taken alone. Otherwise the mask keeps the lead byte's payload: C3 A9 gives 3, then 3
            // << 6 | 0x29 = 0xE9.
            if (n >= 2 && n <= 4 && i + static_cast<size_t>(n) <= static_cast<size_t>(len)) {
                c = u[i] & (0x7F >> n);
                for (int j = 1; j < n; j++) c = (c << 6) | (u[i + j] & 0x3F);
                i += static_cast<size_t>(n);
            } else {
                i++;
            }
            out[k++] = c;
        }
        written = k * sizeof(QKChar);
    }
    // Unlike keep, this replaces an earlier status; cmpTextAppendStringNarrow saves and restores
    // the old one around the call for that reason.
    if (st != 0) t->status = static_cast<int32_t>(st);
    return static_cast<int64_t>(written);
}

QKStatus cmpTextAppendStringNarrow(CMPTEXT *t, const char *s, int64_t len) {
    if (!t || !s) return QK_E_INVALIDARG;
    const size_t n = len < 0 ? std::strlen(s) : static_cast<size_t>(len);
    if (n == 0) return 0;
    QKChar stackbuf[kNarrowStack];
    QKChar *buf = stackbuf;
    if (n > kNarrowStack) {
        buf = static_cast<QKChar *>(t->pool->alloc(t->pool, n * sizeof(QKChar), 0));
        if (!buf) {
            t->status = static_cast<int32_t>(QK_E_NOMEM);
            return QK_E_NOMEM;
        }
    }
    // The status is cleared so that after the call it tells of this conversion alone. An error
    // from before is put back below and so remains the one reported.
    const int32_t saved = t->status;
    t->status = 0;
    const int64_t bytes = cmpTextCharToQKChar(t, s, static_cast<int64_t>(n), buf, static_cast<int64_t>(n));
    QKStatus r = static_cast<QKStatus>(t->status);
    if (t->status == 0) r = cmpTextAppendString(t, buf, bytes / static_cast<int64_t>(sizeof(QKChar)));
    if (saved != 0) t->status = saved;
    if (buf != stackbuf) t->pool->free(t->pool, buf);
    return r;
}

QKStatus cmpTextAppendDouble(CMPTEXT *t, double v) {
    if (!t) return QK_E_INVALIDARG;
    char text[40];
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    constexpr uint64_t kUnderscore = 0xFFFFFF0000000000ull, kStep = 0x10000000000ull;
    if (std::isnan(v)) {
        // A missing value as PUT shows it: "." or its letter.
        const uint64_t k = bits <= kUnderscore && !(bits & (kStep - 1)) ? (kUnderscore - bits) / kStep : 1;
        if (k == 0) std::strcpy(text, "_");
        else if (k >= 2 && k < 28) std::snprintf(text, sizeof text, "%c", static_cast<char>('A' + k - 2));
        else std::strcpy(text, ".");
    } else {
        // Twelve significant digits hide binary rounding: 0.1 + 0.2 prints as 0.3.
        std::snprintf(text, sizeof text, "%.12g", v);
    }
    return cmpTextAppendStringNarrow(t, text, -1);
}

int cmpTextClear(CMPTEXT *t) {
    if (!t) return 0;
    t->str->setLength(t->str, 0);
    t->status = 0;
    return 0;
}

// Text and status are cleared even when there is no journal or nothing to send, so unsent text is
// dropped here; cmpTextFlush keeps it when no journal is set.
int cmpTextMessageToJnl(CMPTEXT *t, int level) {
    if (!t) return 0;
    if (t->jnl && t->str->length > 0) {
        static const QKChar kFmt[] = U"%.*s";
        // The text goes as an argument, not as the format, so percent signs in it print as they
        // are. The length is passed first because the precision star takes it.
        qklMessageToJnl(t->jnl, level, kFmt, 4, static_cast<int64_t>(t->str->length), t->str->data);
    }
    return cmpTextClear(t);
}

void cmpTextFlush(CMPTEXT *t, int level) {
    if (t && t->jnl) cmpTextMessageToJnl(t, level);
}

// Text already buffered stays and goes to the new journal at the next send.
void cmpTextSetJnl(CMPTEXT *t, QKJournal *jnl) {
    if (t) t->jnl = jnl;
}

QKJournal *cmpTextGetJnl(CMPTEXT *t) { return t ? t->jnl : nullptr; }
int32_t cmpTextCheckRC(CMPTEXT *t) { return t ? t->status : 0; }
void cmpTextClearRC(CMPTEXT *t) {
    if (t) t->status = 0;
}
// The string still belongs to t and is destroyed with it.
QKString *cmpTEXTGetQKString(CMPTEXT *t) { return t ? t->str : nullptr; }

// Reports directly to the journal, leaving the buffered text and the kept status as they are.
QKStatus cmpTextErrorToJnl(CMPTEXT *t, QKStatus status, ...) {
    if (!t || status == 0 || !t->jnl) return 0;
    va_list ap;
    va_start(ap, status);
    QKStatus r = t->jnl->statusToJnl(t->jnl, QK_LVL_ERROR, status, ap);
    va_end(ap);
    return r;
}

}  // extern "C"
