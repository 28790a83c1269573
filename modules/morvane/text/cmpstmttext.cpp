// Statement texts of the compiler module: the step's utility file of
// statement texts (a temporary file of the kernel's utility extension,
// read and written through the record-file extension's byte streams), and
// the statement-text record of stored models (slot 147 writes it,
// cmpstmt_gettext reads it back into a buffer or into the compiler's
// source), optionally in the kernel's codec form.
#include "modules/morvane/text/cmpstmttext.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/cmpmem.h"
#include "base/client/qkclient.h"
#include "base/cmpnode.h"
#include "front/cmptoken.h"
#include "modules/common/mcn.h"
#include "modules/morvane/mcnhost.h"
#include "modules/morvane/cmpstep.h"
#include "modules/morvane/step/mcnstep.h"
#include "qkcodec.h"
#include "qkeutil.h"
#include "qkioe.h"
#include "qkxmldoc.h"

extern "C" QKXmlContext *cmplib_docctx(GCMP *ctx);
// The whole text of one statement (runtime/cmpsrctext.cpp).
std::string cmpqk_sttext(GCMP *ctx, const CMPSTMT *st);

namespace {

constexpr int kDocStatusGroup = 293;
constexpr int64_t kReadChunk = 256;
constexpr int64_t kNameRoom = 255;
constexpr int64_t kMaxIndent = 20;
constexpr int64_t kNoMemory = 1;
constexpr uint32_t kCodecVersion = QKCODEC_VERSION, kCodecReserved = 0;

// The statement-text state of a compile state: the module's own block
// (not of the compiler's pools, which a compile state may give back while
// the step goes on), freed by cmpqk_stUtilEnd, which every end of a compile
// state reaches.
struct TextState {
    CMPSTATE *owner = nullptr;  // the compile state that made it (a copy of that state does not own it)
    uint8_t encoded = 0;
    QKEutilInterface *util = nullptr;
    QKIoeInterface *fio = nullptr;
    QKIoeStream *stream = nullptr;
    QKChar name[kNameRoom + 1] = {};
    int64_t namelen = 0;
    // The file's end (known while the stream is there: atEnd), and whether
    // it takes more texts: after a failed write it only serves what it holds.
    int64_t end = 0;
    bool atEnd = false;
    bool full = false;
    // One entry at a time into the file, one read at a time out of it:
    // worker threads read statement texts for their error reports.
    std::mutex lock;
    std::string entry;
};

TextState *textState(CMPSTATE *cs, bool make) {
    if (!cs) return nullptr;
    auto *t = static_cast<TextState *>(cs->further[CMPSTMTTEXT_CS_SLOT]);
    // A compile state copied whole (a nested compile's) carries the word
    // but not the state: it makes its own when it needs one.
    if (t && t->owner != cs) {
        cs->further[CMPSTMTTEXT_CS_SLOT] = nullptr;
        t = nullptr;
    }
    if (!t && make) {
        t = new (std::nothrow) TextState;
        if (t) t->owner = cs;
        cs->further[CMPSTMTTEXT_CS_SLOT] = t;
    }
    return t;
}

// The utility file of a compiler's statement texts: its compile state's, or
// while a function body parses or is read under a compile state of its
// own, the step's (the state that opened the file).
TextState *spoolOf(GCMP *ctx) {
    if (!ctx) return nullptr;
    TextState *t = textState(ctx->cs, false);
    if (t && t->stream) return t;
    CMPSTEP *step = cmpstep_of(ctx);
    auto *owner = step ? static_cast<CMPSTATE *>(step->further[CMPSTEP_SPOOL]) : nullptr;
    t = owner && owner != ctx->cs ? textState(owner, false) : nullptr;
    return t && t->stream ? t : nullptr;
}

// Appends one entry (the caller holds the lock): its offset, or -1 when the
// write failed; the file then takes nothing more.  The stream is moved to
// the end only after a read moved it away.
int64_t appendEntry(TextState *t, const char *bytes, size_t len) {
    if (t->full || !t->stream) return -1;
    if (!t->atEnd) {
        int64_t at = 0;
        if (t->fio->position(t->stream, QKIOE_SEEK_END, &at) != QK_OK) {
            t->full = true;
            return -1;
        }
        t->end = at;
        t->atEnd = true;
    }
    if (t->fio->writeBytes(t->stream, bytes, len) != QK_OK) {
        // What was written before stays readable; nothing more is spooled.
        t->full = true;
        return -1;
    }
    const int64_t at = t->end;
    t->end += static_cast<int64_t>(len);
    return at;
}

void setStatus(GCMP *ctx) {
    if (ctx && ctx->cs && ctx->cs->status) *ctx->cs->status = 1;
}

void *loadExt(const QKChar *name, size_t len) {
    QKHandle *h = Exported_QKHandle;
    return h && h->loadExtension ? h->loadExtension(h, name, len, nullptr) : nullptr;
}

void releaseExt(void *rec) {
    auto *hdr = static_cast<QKExtHeader *>(rec);
    if (hdr && hdr->release) hdr->release(hdr);
}

// The document calls of one record: each failure issued as (293, status)
// and remembered.
struct DocCalls {
    uint32_t failure = 0;
    bool check(intptr_t st) {
        if (st == 0) return true;
        mcn_msg(kDocStatusGroup, static_cast<int>(st), nullptr, 0);
        if (!failure) failure = static_cast<uint32_t>(st);
        return false;
    }
};

bool sameLabel(const CMPSTMT *st, const char *label, int64_t len) {
    if (st->label.length != len || !st->label.text) return false;
    for (int64_t i = 0; i < len; i++)
        if ((st->label.text[i] | 0x20) != (label[i] | 0x20)) return false;
    return true;
}

// The statement's whole text, label first when it has one (as the
// statement was spooled: label, ": ", text).
std::string wholeText(GCMP *ctx, const CMPSTMT *st) {
    std::string out;
    if (st->label.length > 0 && st->label.text) {
        out.assign(st->label.text, static_cast<size_t>(st->label.length));
        out += ": ";
    }
    out += cmpqk_sttext(ctx, st);
    return out;
}

// Encodes text into scratch: the encoded length, or -1.
int64_t encodeText(std::string_view text, std::vector<char> &scratch) {
    int64_t room = QKCODEC_ENCODED_LEN(text.size());
    if (static_cast<int64_t>(scratch.size()) < room) scratch.resize(static_cast<size_t>(room));
    const intptr_t st = hostTextCodec(&kCodecVersion, &kCodecReserved, text.data(), static_cast<int64_t>(text.size()),
                                      int32_t{QKCODEC_ENCODE}, scratch.data(), &room);
    return st == 0 ? room : -1;
}

}  // namespace

extern "C" {

int64_t cmpstmt_codec(const char *in, int64_t n, int direction, char *out, int64_t *outlen) {
    if (!mcn_hostvec) return QK_E_NOTSUPPORTED;
    return hostTextCodec(&kCodecVersion, &kCodecReserved, in, n, int32_t{direction}, out, outlen);
}

int cmpstmt_encoded(GCMP *ctx) {
    TextState *t = textState(ctx ? ctx->cs : nullptr, false);
    return t && t->encoded ? 1 : 0;
}

void cmpstmt_setencoded(GCMP *ctx, int on) {
    if (TextState *t = textState(ctx ? ctx->cs : nullptr, on != 0)) t->encoded = on ? 1 : 0;
}

void *cmpqk_stUtilFile(GCMP *ctx) {
    TextState *t = textState(ctx ? ctx->cs : nullptr, true);
    if (t) {
        t->util = static_cast<QKEutilInterface *>(loadExt(U"qkeutil", 7));
        size_t len = kNameRoom;
        if (t->util && t->util->tempName(t->util, t->name, &len) == QK_OK) {
            t->namelen = static_cast<int64_t>(len);
            t->name[len] = 0;
            t->fio = static_cast<QKIoeInterface *>(loadExt(U"qkioe", 5));
            if (t->fio && t->fio->openStream) {
                const QKIoeAttrs attrs{QKIOE_UPDATE, 0, static_cast<int32_t>(kReadChunk), 1, 0};
                QKStatus st = QK_OK;
                t->stream = t->fio->openStream(t->fio, t->name, len, &attrs, "CMPSTMTS", &st);
                if (t->stream) {
                    if (CMPSTEP *step = cmpstep_of(ctx)) step->further[CMPSTEP_SPOOL] = ctx->cs;
                    return t->stream;
                }
            }
            // The file was made: it does not stay behind.
            // Without the file extension to delete it, the WORK folder takes
            // it at the session's end.
            if (t->fio && t->fio->deleteFile) t->fio->deleteFile(t->fio, t->name, len);
            t->namelen = 0;
        }
    }
    setStatus(ctx);
    mcn_log(MCN_ERROR, "Unable to create/open utility file for program source.");
    return nullptr;
}

void cmpqk_stUtilEnd(CMPSTATE *cs) {
    TextState *t = textState(cs, false);
    if (!t) return;
    if (t->stream) {
        t->fio->closeStream(t->stream);
        t->stream = nullptr;
    }
    if (t->namelen > 0 && t->fio) t->fio->deleteFile(t->fio, t->name, static_cast<size_t>(t->namelen));
    t->namelen = 0;
    releaseExt(t->fio);
    t->fio = nullptr;
    releaseExt(t->util);
    t->util = nullptr;
    cs->further[CMPSTMTTEXT_CS_SLOT] = nullptr;
    delete t;
}

int cmpstmt_spooltext(GCMP *ctx, const char *label, int64_t labellen, const char *text, int64_t len, int64_t *pos) {
    TextState *t = spoolOf(ctx);
    if (!t || t->full || !text || len < 0 || labellen < 0) return -1;
    std::lock_guard<std::mutex> hold(t->lock);
    // The entry: the label and ": " when there is one, the text, a zero byte.
    std::string &e = t->entry;
    e.clear();
    if (label && labellen > 0) {
        e.append(label, static_cast<size_t>(labellen));
        e += ": ";
    }
    e.append(text, static_cast<size_t>(len));
    e += '\0';
    const int64_t at = appendEntry(t, e.data(), e.size());
    if (at < 0) return 1;
    if (pos) *pos = at;
    return 0;
}

int cmpstmt_textwrite(GCMP *ctx, const char *bytes, int64_t len, int64_t *pos, int64_t *textlen, int end) {
    TextState *t = spoolOf(ctx);
    if (!t || !bytes || len <= 0) return 1;
    std::lock_guard<std::mutex> hold(t->lock);
    std::string &e = t->entry;
    e.assign(bytes, static_cast<size_t>(len));
    if (end) e += '\0';
    const int64_t at = appendEntry(t, e.data(), e.size());
    if (at < 0) {
        setStatus(ctx);
        return 1;
    }
    if (pos) *pos = at;
    if (textlen) *textlen = end ? len : len - 1;
    return 0;
}

int cmpstmt_textread(GCMP *ctx, const int64_t *offset, char *dest, int64_t count, int64_t *got) {
    if (got) *got = 0;
    if (count <= 0) return 1;
    count = std::min(count, kReadChunk);
    TextState *t = spoolOf(ctx);
    int64_t at = offset ? *offset : -1;
    bool ok = t && dest && at >= 0;
    if (ok) {
        std::lock_guard<std::mutex> hold(t->lock);
        const char *data = nullptr;
        size_t n = 0;
        t->atEnd = false;
        ok = t->fio->position(t->stream, QKIOE_SEEK_SET, &at) == QK_OK &&
             t->fio->readBytes(t->stream, static_cast<size_t>(count), &data, &n) == QK_OK;
        if (ok) {
            n = std::min(n, static_cast<size_t>(count));
            if (n > 0) std::memcpy(dest, data, n);
            if (got) *got = static_cast<int64_t>(n);
        }
    }
    if (!ok) mcn_log(MCN_ERROR, "Unable to read statement text from utility file.");
    return ok ? 0 : 1;
}

int64_t cmpstmt_puttext(GCMP *ctx, const CMPSTMTRANGE *range, const CMPTEXTLIST *list, int indent) {
    CMPSTATE *cs = ctx ? ctx->cs : nullptr;
    QKXmlContext *doc = cs ? cmplib_docctx(ctx) : nullptr;
    if (!doc) return 0;
    QKXmlItem *rec = nullptr;
    const int64_t id = hostXmlOpen(&rec, doc, int32_t{QKXML_MODE_DOCUMENT});
    if (!id || !rec) return 0;
    DocCalls d;
    const bool encoded = cmpstmt_encoded(ctx) != 0;
    d.check(hostXmlPutChar(rec, int32_t{encoded ? 1 : 0}, -1, "ENCODED", int64_t{7}));
    QKXmlItem *texts = nullptr;
    const int64_t textsId = hostXmlOpen(&texts, doc, int32_t{QKXML_MODE_DOCUMENT});
    if (!textsId || !texts) d.check(QKXML_E_NOMEM);
    else d.check(hostXmlPutChild(rec, texts, -1, "STMTTEXT", int64_t{8}));

    std::vector<char> scratch;
    double buflen = 0;
    // One text item, encoded when the option is set.
    auto putItem = [&](std::string_view text) {
        if (d.failure) return;
        std::string_view item = text;
        if (encoded) {
            const int64_t n = encodeText(text, scratch);
            if (n < 0) {
                d.check(QKCODEC_E_FORM);
                return;
            }
            item = std::string_view(scratch.data(), static_cast<size_t>(n));
        }
        if (d.check(hostXmlPutText(texts, item.data(), static_cast<int64_t>(item.size()), -1, "", int64_t{0})))
            buflen += static_cast<double>(item.size()) + 1;
    };

    int segment = 0;
    if (list) {
        d.check(hostXmlPutChar(rec, int32_t{0}, -1, "SEGMENT", int64_t{7}));
        for (int64_t i = 0; i < list->count && !d.failure; i++) {
            const CMPTEXTITEM &e = list->items[i];
            putItem(std::string_view(e.text ? e.text : "", e.text && e.len > 0 ? static_cast<size_t>(e.len) : 0));
        }
    } else {
        segment = range ? range->segment : 0;
        d.check(hostXmlPutChar(rec, int32_t{segment}, -1, "SEGMENT", int64_t{7}));
        CMPSTMT *st = cs->sthead && segment >= 0 && segment < cs->nstlists ? cs->sthead[segment] : nullptr;
        if (range && range->first)
            while (st && !sameLabel(st, range->first, range->firstlen)) st = st->next;
        for (; st && !d.failure; st = st->next) {
            std::string line;
            if (indent) {
                const int64_t column = std::clamp<int64_t>(st->srcpos % 256, 0, kMaxIndent);
                line.assign(static_cast<size_t>(column), ' ');
            }
            line += wholeText(ctx, st);
            putItem(line);
            if (range && range->last && sameLabel(st, range->last, range->lastlen)) break;
        }
    }
    d.check(hostXmlPutNumber(rec, buflen, -1, "BUFLEN", int64_t{6}));
    if (d.failure) {
        hostSvc241_61(rec, 1, nullptr);
        if (texts && d.failure && textsId) {
            // A text element that never got attached is released on its own.
            if (QKXmlItem *free = reinterpret_cast<QKXmlItem *>(hostXmlRoot(textsId, doc))) hostSvc241_61(free, 1, nullptr);
        }
        return 0;
    }
    return id;
}

int64_t cmpstmt_readtexts(QKXmlContext *doc, int64_t id, QKPool *pool, const char *header, const char *trailer,
                          CMPTEXTCOLLECT *out, int *encodedOut) {
    if (encodedOut) *encodedOut = 0;
    if (!doc || !pool || !out) return QKXML_E_CONTEXT;
    out->buf = nullptr;
    out->size = out->count = 0;
    out->pool = pool;
    auto *rec = reinterpret_cast<QKXmlItem *>(hostXmlRoot(id, doc));
    if (!rec) return QKXML_E_CONTEXT;
    int64_t textsId = 0;
    const char *childName = header ? "TRN" : "STMTTEXT";
    const intptr_t cst =
        hostXmlGetChild(rec, childName, static_cast<int64_t>(std::strlen(childName)), 1, 1, &textsId, nullptr);
    auto *texts = cst == 0 && textsId ? reinterpret_cast<QKXmlItem *>(hostXmlRoot(textsId, doc)) : nullptr;
    if (!texts) return cst ? cst : QKXML_E_CONTEXT;
    int16_t flag = 0, noFlag = 0;
    hostXmlGetFlag(rec, "ENCODED", int64_t{7}, 1, 1, &flag, &noFlag);
    const bool encoded = flag != 0;
    if (encodedOut) *encodedOut = encoded ? 1 : 0;

    // The items as they are stored: each must be a text.  The buffer is
    // sized from them, never from BUFLEN (outside data that only has to
    // agree for a record of the current form), and a decoded item gets the
    // codec's own maximum for its length.
    int64_t members = 0;
    hostSvc241_110(texts, &members);
    std::vector<QKXmlMember> items;
    const int64_t headerLen = header ? static_cast<int64_t>(std::strlen(header)) : 0;
    const int64_t trailerLen = trailer ? static_cast<int64_t>(std::strlen(trailer)) : 0;
    int64_t need = headerLen + trailerLen + 3;
    for (int64_t i = 1; i <= members; i++) {
        QKXmlMember m{};
        if (hostSvc241_83(texts, i, &m) != 0 || m.kind != 'T' || m.textLen < 0 || (!m.text && m.textLen) ||
            (m.textLen > 0 && std::memchr(m.text, 0, static_cast<size_t>(m.textLen)))) {
            mcn_log(MCN_ERROR, "The statement-text record is damaged: its item %lld is not a text.",
                    static_cast<long long>(i));
            return QKXML_E_FORM;
        }
        need += (encoded ? QKCODEC_DECODED_MAX(m.textLen) : m.textLen) + 1;
        if (need > std::numeric_limits<int32_t>::max()) {
            mcn_log(MCN_ERROR, "The statement-text record is too large to read.");
            return QKXML_E_TOOBIG;
        }
        items.push_back(m);
    }
    if (!header && items.empty()) return 0;
    if (!header) {
        // BUFLEN of the current form must be there (written as a number;
        // an integer of a hand-written record widens to one).
        double stored = 0, none = 0;
        const intptr_t bst = hostXmlGetNumber(rec, "BUFLEN", int64_t{6}, 1, 1, &stored, &none);
        if (bst != 0) mcn_msg(kDocStatusGroup, static_cast<int>(bst), nullptr, 0);
    }
    auto *buf = static_cast<char *>(pool->alloc(pool, static_cast<size_t>(need), QK_ZEROFILL));
    if (!buf) return kNoMemory;
    int64_t used = 0, count = 0;
    // Every copy is bounded by the room the items were given.
    auto put = [&](const char *text, int64_t n) {
        if (n > need - used - 1) n = need - used - 1;
        if (n > 0) std::memcpy(buf + used, text, static_cast<size_t>(n));
        used += n;
        buf[used++] = 0;
        count++;
    };
    if (header) put(header, headerLen);
    for (const QKXmlMember &m : items) {
        if (!encoded) {
            put(m.text, m.textLen);
            continue;
        }
        int64_t room = need - used - 1;
        const intptr_t st = hostTextCodec(&kCodecVersion, &kCodecReserved, m.text, m.textLen, int32_t{QKCODEC_DECODE},
                                          buf + used, &room);
        if (st != 0) {
            mcn_log(MCN_ERROR, "The statement-text record is damaged: an encoded text cannot be decoded.");
            pool->free(pool, buf);
            return st;
        }
        // A statement text never holds a zero byte: the texts of the buffer
        // are told apart by theirs.
        if (room > 0 && std::memchr(buf + used, 0, static_cast<size_t>(room))) {
            mcn_log(MCN_ERROR, "The statement-text record is damaged: a decoded text holds a zero byte.");
            pool->free(pool, buf);
            return QKXML_E_FORM;
        }
        used += room;
        buf[used++] = 0;
        count++;
    }
    if (trailer) put(trailer, trailerLen);
    out->buf = buf;
    // With a header the buffer is exactly the texts; without, one more zero
    // byte ends it.
    out->size = header ? used : used + 1;
    out->count = count;
    return 0;
}

int64_t cmpstmt_gettext(int64_t id, GCMP *ctx, CMPTEXTCOLLECT *collect, const char *header, const char *trailer) {
    CMPSTATE *cs = ctx ? ctx->cs : nullptr;
    QKXmlContext *doc = cs ? cmplib_docctx(ctx) : nullptr;
    if (!doc) return QKXML_E_CONTEXT;
    QKPool *pool = collect && collect->pool ? collect->pool : cs->mainpool;
    if (collect && collect->buf) pool->free(pool, collect->buf);
    CMPTEXTCOLLECT local{};
    CMPTEXTCOLLECT *out = collect ? collect : &local;
    QKCMP *obj = collect ? nullptr : mcn_qkcmp(ctx);
    if (!collect) {
        static const char kSemi = ';';
        if (!obj) return QKXML_E_CONTEXT;
        if (qkcmp_push(obj, &kSemi, 1) != 0) return kNoMemory;
    }
    int encoded = 0;
    const int64_t rc = cmpstmt_readtexts(doc, id, pool, header, trailer, out, &encoded);
    if (encoded) cmpstmt_setencoded(ctx, 1);
    if (rc != 0 || collect) return rc;
    // Submit mode: every text to the compiler's source, in order, each as
    // one line of it.
    int64_t result = 0;
    const char *p = local.buf;
    std::string line;
    for (int64_t i = 0; i < local.count && result == 0; i++) {
        const size_t n = std::strlen(p);
        line.assign(p, n);
        line += '\n';
        if (n > 0 && qkcmp_push(obj, line.data(), static_cast<int>(line.size())) != 0) result = kNoMemory;
        p += n + 1;
    }
    if (local.buf) pool->free(pool, local.buf);
    return result;
}

}  // extern "C"
