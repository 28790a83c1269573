// Compiler temporaries, generated variables and the text builders.
#include "base/cmpname.h"

#include <cstdarg>
#include <cstring>

#include "base/client/qkclient.h"
#include "base/cmpgraph.h"
#include "base/cmpmem.h"
#include "base/cmpstr.h"
#include "base/cmpsym.h"
#include "qknls.h"

namespace {

constexpr int64_t kMaxVarying = 2147483647;
constexpr size_t kScratchMin = 256;  // characters: scratch buffers are never smaller

// Name of a temporary or generated variable: prefix and decimal number.
struct GenName {
    char text[CMP_NAME_MAX + 1];
    int64_t len = 0;
    bool make(const char *prefix, size_t plen, int64_t number) {
        if (plen > CMP_NAME_MAX - 21) return false;  // room for the digits, a sign and the NUL
        cmpname(text, prefix, static_cast<int>(plen), number, 0);
        len = static_cast<int64_t>(std::strlen(text));
        return true;
    }
};

// A scratch block of "ZUR Main" for one call, given back when it ends.
class Scratch {
public:
    Scratch(GCMP *ctx, size_t chars) : cs_(ctx->cs) {
        size_ = chars * sizeof(QKChar);
        buf_ = cs_ ? static_cast<QKChar *>(cmpalloc(cs_, cs_->mainpool, size_, 0, CMPMU_TEXT)) : nullptr;
    }
    ~Scratch() {
        if (buf_) cmprelease(cs_->mainpool, buf_, size_, CMPMU_TEXT);
    }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    QKChar *get() const { return buf_; }
    size_t chars() const { return size_ / sizeof(QKChar); }

private:
    CMPSTATE *cs_;
    QKChar *buf_;
    size_t size_;
};

// Wide text to bytes of the encoder's encoding; the bytes written.
int encode(void *encoder, const QKChar *text, size_t nchars, char *out, int outsize) {
    auto *t = static_cast<QKTranscoder *>(encoder);
    if (!t || !out || outsize <= 0 || nchars == 0) return 0;
    size_t written = 0;
    QKStatus st = t->convert(t, text, nchars * sizeof(QKChar), out, static_cast<size_t>(outsize), &written, nullptr);
    // A full output keeps what fit; other failures keep what was written.
    (void)st;
    return static_cast<int>(written);
}

// Expands a byte format: decoded to wide text, formatted by the kernel,
// encoded back.
int expand(GCMP *ctx, void *decoder, void *encoder, char *out, int outsize, const char *fmt, va_list ap) {
    if (!ctx || !ctx->cs || !fmt || !out || outsize <= 0) return 0;
    size_t fmtlen = std::strlen(fmt);
    // Each byte decodes to at most one character; each character written
    // takes at least one byte of the output.
    Scratch wfmt(ctx, fmtlen > kScratchMin ? fmtlen : kScratchMin);
    Scratch result(ctx, static_cast<size_t>(outsize) > kScratchMin ? outsize : kScratchMin);
    if (!wfmt.get() || !result.get()) return 0;
    return cmpfmt_expandv(decoder, encoder, wfmt.get(), wfmt.chars(), result.get(), result.chars(), out, outsize,
                          fmt, ap);
}

}  // namespace

extern "C" {

int cmpfmt_expandv(void *decoder, void *encoder, QKChar *wfmt, size_t wfmtchars, QKChar *result,
                   size_t resultchars, char *out, int outsize, const char *fmt, va_list ap) {
    QKHandle *h = Exported_QKHandle;
    auto *dec = static_cast<QKTranscoder *>(decoder);
    if (!h || !h->formatBuff || !dec || !fmt || !out || outsize <= 0 || !wfmt || !result) return 0;
    size_t wbytes = 0;
    QKStatus st = dec->convert(dec, fmt, std::strlen(fmt), wfmt, wfmtchars * sizeof(QKChar), &wbytes, nullptr);
    if (QK_FAILED(st) && st != QK_E_BADUTF8) return 0;
    QKFmtContext fctx{nullptr, nullptr};
    size_t written = 0;
    va_list aq;
    va_copy(aq, ap);
    st = h->formatBuff(h, &fctx, wfmt, wbytes / sizeof(QKChar), result, resultchars, &written, nullptr, aq);
    va_end(aq);
    if (QK_FAILED(st) && st != QK_E_ROOM) return 0;
    return encode(encoder, result, written, out, outsize);
}

CMPSYM *cmptemp(GCMP *ctx) {
    CMPSTATE *cs = ctx ? ctx->cs : nullptr;
    if (!cs) return nullptr;
    CMPARG *pos = cs->ntemppos ? cs->ntemppos->next : cs->ntemps;
    if (!pos) {
        pos = cmparg(cs);
        if (!pos) return nullptr;
        pos->next = nullptr;
        pos->sym = nullptr;
        // The position is the chain's last node whenever its next is empty.
        if (cs->ntemppos)
            cs->ntemppos->next = pos;
        else
            cs->ntemps = pos;
    }
    cs->ntemppos = pos;
    if (!pos->sym) {
        // The prefix and the count in decimal, written in place: one
        // temporary per operation of a statement's longest expression.
        // The digits are written from the end of the buffer backwards, the
        // prefix just ahead of them: no count of the digits first.
        constexpr size_t plen = sizeof CMP_NTEMP_PREFIX - 1;
        char text[plen + 21];
        char *const end = text + sizeof text - 1;
        char *at = end;
        *at = 0;
        uint64_t n = static_cast<uint64_t>(++cs->ntempcount);
        do {
            *--at = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n);
        at -= plen;
        std::memcpy(at, CMP_NTEMP_PREFIX, plen);
        pos->sym = cmpsymtemp(at, end - at, ctx);
    }
    return pos->sym;
}

CMPSYM *cmpctmp(int64_t length, int varying, GCMP *ctx) {
    CMPSTATE *cs = ctx ? ctx->cs : nullptr;
    if (!cs) return nullptr;
    if (!varying && length > CMP_CTEMP_MAXLEN) length = CMP_CTEMP_MAXLEN;
    const uint16_t subtype = varying ? 128 : 64;

    // A free temporary of the same kind (and, fixed, the same size).
    CMPARG *found = nullptr;
    for (CMPARG **link = &cs->ctempfree; *link; link = &(*link)->next) {
        CMPSYM *s = (*link)->sym;
        if (!s || s->subtype != subtype || (!varying && s->size != length)) continue;
        found = *link;
        *link = found->next;
        break;
    }
    if (!found) {
        found = cmparg(cs);
        if (!found) return nullptr;
        found->sym = nullptr;
    }
    found->next = nullptr;
    if (cs->ctempuse_tail)
        cs->ctempuse_tail->next = found;
    else
        cs->ctempuse_head = found;
    cs->ctempuse_tail = found;

    if (!found->sym) {
        GenName n;
        const char *prefix = varying ? CMP_VTEMP_PREFIX : CMP_CTEMP_PREFIX;
        n.make(prefix, 5, ++cs->ctempcount);
        CMPSYM *s = cmpsymdx(n.text, n.len, 't', 'c', subtype, ctx);
        if (!s) return nullptr;
        s->size = length;
        s->maxchars = CMP_CTEMP_MAXLEN;
        found->sym = s;
    }
    CMPSYM *s = found->sym;
    if (!varying) return s;

    // Varying: MaxChars counts characters, Size the bytes they may take.
    s->size = length;
    s->maxchars = length < 0 ? -length : length;
    int64_t m = ctx->charwidth > 0 ? ctx->charwidth : 1;
    if (s->size != kMaxVarying && s->maxchars < kMaxVarying / m) {
        auto *strh = static_cast<QKStrHandle *>(ctx->strh);
        int64_t mc = s->maxchars;
        s->size = strh && strh->encClass == 4 ? mc / 2 + m * (mc - mc / 2) : mc * m;
    } else {
        s->maxchars = kMaxVarying / m;
        s->size = kMaxVarying;
    }
    return s;
}

CMPSYM *cmptnam(const char *base, int64_t number, GCMP *ctx) {
    if (!base || !ctx || !ctx->cs) return nullptr;
    GenName n;
    if (!n.make(base, std::strlen(base), number)) return nullptr;
    CMPSYM *s = cmpsymd(n.text, n.len, 'v', 'n', ctx);
    if (!s || ctx->status != 0) return nullptr;
    s->flag3 |= SYM_F3_IGNORE;
    s->flag1 |= SYM_F1_DROP | SYM_F1_NODS;
    return s;
}

int qkcmp_xpmstr(GCMP *ctx, char *out, int outsize, QKStatus code, ...) {
    if (!ctx || !ctx->cs || !ctx->errjnl || !out || outsize <= 0) return 0;
    Scratch result(ctx, static_cast<size_t>(outsize) > kScratchMin ? outsize : kScratchMin);
    if (!result.get()) return 0;
    va_list ap;
    va_start(ap, code);
    size_t written = 0;
    QKStatus st = ctx->errjnl->statusToBuf(ctx->errjnl, code, result.get(), result.chars(), &written, ap);
    va_end(ap);
    if (QK_FAILED(st) && st != QK_E_ROOM) return 0;
    return encode(ctx->senc, result.get(), written, out, outsize);
}

int qkcmp_xpsstr(GCMP *ctx, char *out, int outsize, const char *fmt, ...) {
    if (!ctx) return 0;
    va_list ap;
    va_start(ap, fmt);
    int n = expand(ctx, ctx->ldec, ctx->lenc, out, outsize, fmt, ap);
    va_end(ap);
    return n;
}

int qkcmp_xpsstr_SE(GCMP *ctx, char *out, int outsize, const char *fmt, ...) {
    if (!ctx) return 0;
    va_list ap;
    va_start(ap, fmt);
    int n = expand(ctx, ctx->sdec, ctx->senc, out, outsize, fmt, ap);
    va_end(ap);
    return n;
}

void qkcmp_xpmlog(GCMP *, const char *, ...) {}

}  // extern "C"
