// QKCMP words that change a compiler's session encoding and reach its
// formats: qkcmp_setcei (new transcoders and string handle, kept only when
// all of them can be made), qkcmp_setfmtxml (the descriptor of the
// in-memory format document) and qkcmp_loadformat.
#include <cstring>

#include "base/client/qkclient.h"
#include "base/cmpmem.h"
#include "front/cmptoken.h"
#include "front/qkcmpencfmt.h"
#include "qknls.h"
#include "runtime/cmpfmt.h"

namespace {

// Requires a parse state as well as a compiler, so an object without one is treated as having no
// compiler.
GCMP *gcmp(QKCMP *obj) { return obj && obj->pstate ? obj->gcmp : nullptr; }

void releasetc(QKTranscoder *t) {
    if (t && t->release) t->release(t);
}

// Taking the literal by array reference gives its length at compile time; N - 1 leaves out the
// closing zero. Nothing is written when the compiler has no journal.
template <size_t N>
void error(GCMP *ctx, const char32_t (&fmt)[N], int cei) {
    if (ctx->errjnl)
        qklMessageToJnl(ctx->errjnl, QK_LVL_ERROR, reinterpret_cast<const QKChar *>(fmt), N - 1, cei);
}

// The wide texts that tell the kinds of format descriptor apart.
constexpr char32_t kInMemX64[8] = {'I', 'N', 'M', 'E', 'M', 'X', '6', '4'};
// Neither tag has a closing zero: eight four-byte characters fill the 32 bytes exactly, so memcmp
// compares the entire tag.
constexpr char32_t kInMemory[8] = {'I', 'N', 'M', 'E', 'M', 'O', 'R', 'Y'};
static_assert(sizeof kInMemX64 == 32, "the tag fills the descriptor's first 32 bytes");

}  // namespace

extern "C" {

// Everything new is made before anything old is released, so a failure answers 1 with the session
// still on its earlier encoding. Without language support there is nothing to change and the
// answer is 0.
int qkcmp_setcei(QKCMP *obj, int32_t cei) {
    GCMP *ctx = gcmp(obj);
    if (!ctx || !ctx->nls) return 0;
    QKNls *nls = ctx->nls;
    QKTranscoder *enc = nullptr, *dec = nullptr;
    nls->openTranscoder(nls, QK_CEI_QKCHAR, cei, &enc);
    nls->openTranscoder(nls, cei, QK_CEI_QKCHAR, &dec);
    if (!enc || !dec) {
        // One of the two may have been opened even though the other failed; releasetc skips the
        // null one.
        releasetc(enc);
        releasetc(dec);
        error(ctx, U"Cannot create transcoding pipelines for encoding provided. (CEI = %d)", cei);
        return 1;
    }
    QKStrHandle *sh = nullptr;
    if (nls->openStrHandle(nls, cei, &sh) != QK_OK || !sh) {
        releasetc(enc);
        releasetc(dec);
        error(ctx, U"Cannot create string manipulation handle for encoding provided. (CEI = %d)", cei);
        return 1;
    }
    auto *oldsh = static_cast<QKStrHandle *>(ctx->strh);
    if (oldsh && oldsh->release) oldsh->release(oldsh);
    releasetc(static_cast<QKTranscoder *>(ctx->senc));
    releasetc(static_cast<QKTranscoder *>(ctx->sdec));
    ctx->senc = enc;
    ctx->sdec = dec;
    ctx->strh = sh;
    if (CMPTOKSTATE *ts = cmptok_stateof(ctx)) ts->asciienc = 0;
    ctx->cei = cei;
    int32_t width = 0;
    // Falls back to the string handle's own width when the query fails or reports zero or less, so
    // charwidth is not set from a failed query.
    ctx->charwidth = nls->maxCharBytes(nls, cei, &width) == QK_OK && width > 0 ? width : sh->width;
    return 0;
}

int qkcmp_setfmtxml(QKCMP *obj, const CMPFMTXMLDESC *desc, int64_t len) {
    GCMP *ctx = gcmp(obj);
    CMPFMTCTX *fc = ctx ? cmpfmt_ctx(ctx) : nullptr;
    if (!ctx || !ctx->cs || !desc) return 1;
    if (std::memcmp(desc->tag, kInMemX64, sizeof kInMemX64) == 0) {
        // This kind is kept by pointer, so the caller's descriptor must outlive its use by the
        // formats. The other kinds get a new record from the object's pool.
        if (fc) fc->fmtxml = desc;
        return 0;
    }
    auto *made = static_cast<CMPFMTXMLDESC *>(obj->pool ? obj->pool->alloc(obj->pool, sizeof(CMPFMTXMLDESC),
                                                                           QK_ZEROFILL) : nullptr);
    if (!made) return 1;
    if (std::memcmp(desc->tag, kInMemory, sizeof kInMemory) == 0) {
        // The record is new but the text is not copied, so the caller must keep the document
        // itself in place.
        made->text = desc->text;
        made->bytes = desc->bytes;
    } else {
        // The argument itself is the document: len wide characters.
        made->text = desc;
        // Turns a character count into bytes: with four-byte characters, 100 gives 400. A length
        // of zero or less gives 0.
        made->bytes = len > 0 ? len * static_cast<int64_t>(sizeof(QKChar)) : 0;
    }
    made->kind = CMPFMTXML_KIND_INMEMORY;
    if (fc) fc->fmtxml = made;
    return 0;
}

const QKFormat *qkcmp_loadformat(QKCMP *obj, QKChar *name, int64_t len, int kind) {
    GCMP *ctx = gcmp(obj);
    // The length must be positive before the cast below, because a negative one would turn into a
    // huge size_t.
    if (!ctx || !name || len <= 0) return nullptr;
    return cmpfmt_loadTheFormat(ctx, name, static_cast<size_t>(len), kind);
}

}  // extern "C"
