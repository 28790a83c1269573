// cmppush.cpp - source push, the parse machinery's set-up and release, the
// token engine's line callback and the raw reader of SUBMIT blocks.
//
// Source chunks are queued in the parse pool "QkCmpParse" unparsed; the token
// engine pulls them one by one through qkcmp_getLine when it needs text.  The
// SUBMIT reader pulls the chunks that follow a SUBMIT statement itself, as
// raw lines, from the same cursor: the engine reads a line only when a token
// is asked for, so the chunks after the statement's ";" are still queued.
#include <cstring>

#include "base/client/qkclient.h"
#include "front/cmptoken.h"
#include "front/qkcmpobj.h"
#include "qknls.h"

extern "C" {
// The parse driver's action callback; a parser made before the driver is
// linked in runs without actions.
#pragma weak qkcmp_cust
}

namespace {

constexpr QKChar kPoolName[] = U"QkCmpParse";
constexpr QKChar kTokName[] = U"QKCMP Tokenizer";
constexpr QKChar kPushNoMem[] = U"Not enough memory to push program to QKCMP.";
constexpr QKChar kSegment[] = U"__PGSEGMENT__";
constexpr int32_t kSegmentLen = 13;
constexpr QKStatus kNoLine = QKTOK_S_NOLINE;

template <size_t N>
constexpr size_t len(const QKChar (&)[N]) {
    return N - 1;
}

GCMP *ctxOf(QKCMP *obj) { return obj ? obj->gcmp : nullptr; }

QKJournal *errjnl(QKCMP *obj) {
    GCMP *ctx = ctxOf(obj);
    return ctx ? ctx->errjnl : nullptr;
}

void setStatus(QKCMP *obj, int32_t value) {
    GCMP *ctx = ctxOf(obj);
    if (ctx && ctx->cs && ctx->cs->status) *ctx->cs->status = value;
    else if (ctx) ctx->status = value;
}

void report(QKCMP *obj, QKStatus code) {
    if (QKJournal *j = errjnl(obj)) qklStatusToJnl(j, QK_LVL_ERROR, code);
}

// The tokenizer state, made on first use from the object pool.
CMPTOKSTATE *ensureState(QKCMP *obj) {
    if (!obj || !obj->pstate) return nullptr;
    if (obj->pstate->tokstate) return static_cast<CMPTOKSTATE *>(obj->pstate->tokstate);
    if (!obj->pool) return nullptr;
    auto *ts = static_cast<CMPTOKSTATE *>(obj->pool->alloc(obj->pool, sizeof(CMPTOKSTATE), QK_ZEROFILL));
    if (!ts) return nullptr;
    ts->objpool = obj->pool;
    obj->pstate->tokstate = ts;
    return ts;
}

void *loadExt(const QKChar *name, size_t n) {
    QKHandle *h = Exported_QKHandle;
    return h && h->loadExtension ? h->loadExtension(h, name, n, nullptr) : nullptr;
}

void releaseExt(void *rec) {
    if (!rec) return;
    auto *hdr = static_cast<QKExtHeader *>(rec);
    if (hdr->release) hdr->release(rec);
}

void destroyEngines(CMPTOKSTATE *ts) {
    if (ts->tokenizer) ts->tokenizer->destroy(ts->tokenizer);
    ts->tokenizer = nullptr;
    if (ts->parser) ts->parser->destroy(ts->parser);
    ts->parser = nullptr;
}

// Appends a chunk to the queue, numbered after the tail (the first chunk
// gets `first`).
void enqueue(CMPTOKSTATE *ts, CMPSRC *src, int32_t first) {
    if (ts->ahead) {
        // Before the first chunk that was unread when the pushes ahead
        // began, after those pushed ahead already; the chunk takes the line
        // of the one before it.
        CMPSRC **link = &ts->srchead;
        CMPSRC *prev = nullptr;
        while (*link && *link != ts->aheadof) {
            prev = *link;
            link = &(*link)->next;
        }
        src->next = ts->aheadof;
        src->seq = prev ? prev->seq : first;
        *link = src;
        if (!ts->aheadof) ts->srctail = src;
        if (ts->srccur == ts->aheadof) ts->srccur = src;
        return;
    }
    src->next = nullptr;
    src->seq = ts->srctail ? ts->srctail->seq + 1 : first;
    if (ts->srctail) ts->srctail->next = src;
    else ts->srchead = src;
    ts->srctail = src;
    if (!ts->srccur) ts->srccur = src;
}

// Step 1 of both pushes: the machinery exists, or is made now.
QKStatus readyToPush(QKCMP *obj, CMPTOKSTATE *&ts) {
    ts = ensureState(obj);
    if (!ts) {
        if (QKJournal *j = errjnl(obj)) qklMessageToJnl(j, QK_LVL_ERROR, kPushNoMem, len(kPushNoMem));
        setStatus(obj, CMP_ST_NOMEM);
        return 1;
    }
    if (!ts->parseext) {
        QKStatus st = qkcmp_initTokenizer(obj);
        if (st != QK_OK) return st;
    }
    if (!ts->parser || !ts->tokenizer) return qkcmp_remakeParser(obj);
    return QK_OK;
}

int pushFailed(QKCMP *obj, CMPTOKSTATE *ts, CMPSRC *src) {
    if (src && ts->parsepool) ts->parsepool->free(ts->parsepool, src);
    if (QKJournal *j = errjnl(obj)) qklMessageToJnl(j, QK_LVL_ERROR, kPushNoMem, len(kPushNoMem));
    setStatus(obj, CMP_ST_NOMEM);
    return 1;
}

} // namespace

extern "C" {

QKStatus qkcmp_remakeParser(QKCMP *obj) {
    CMPTOKSTATE *ts = cmptok_state(obj);
    if (!ts || !ts->strext || !ts->parseext || !ts->tokext || !ts->user) return 1;
    destroyEngines(ts);
    ts->user->gcmp = obj->gcmp;
    QKParseCreate pc{};
    pc.grammar = reinterpret_cast<QKParseGrammarFn>(obj->pstate->grammar);
    pc.token = qkcmp_tokenizer;
    pc.action = qkcmp_cust;
    pc.user = ts->user;
    pc.client = obj;
    ts->parser = pc.grammar ? ts->parseext->create(ts->parseext, &pc) : nullptr;
    if (!ts->parser) {
        report(obj, QKCMP_PARSE_CREATEERR);
        return QKCMP_PARSE_CREATEERR;
    }
    QKTokCreate tc{};
    tc.getLine = qkcmp_getLine;
    tc.user = obj;
    tc.parser = ts->parser;
    tc.lookahead = 16;
    tc.options = 1; // QKTOK_OPT_NOCASE: keywords in any case
    tc.grammar = ts->parser->control ? ts->parser->control(ts->parser) : nullptr;
    tc.journal = errjnl(obj);
    ts->tokenizer = ts->tokext->create(ts->tokext, kTokName, len(kTokName), &tc);
    if (!ts->tokenizer) {
        report(obj, QKCMP_QKN_CREATEERR);
        return QKCMP_QKN_CREATEERR;
    }
    return QK_OK;
}

QKStatus qkcmp_initTokenizer(QKCMP *obj) {
    CMPTOKSTATE *ts = ensureState(obj);
    if (!ts) {
        setStatus(obj, CMP_ST_NOMEM);
        return 1;
    }
    if (!ts->strext) ts->strext = static_cast<QKStringInterface *>(loadExt(U"qkstring", 8));
    if (!ts->parseext) ts->parseext = static_cast<QKEParseInterface *>(loadExt(U"qkeparse", 8));
    if (!ts->tokext) ts->tokext = static_cast<QKTokInterface *>(loadExt(U"qketok", 6));

    if (ts->parsepool) {
        ts->parsepool->empty(ts->parsepool);
    } else {
        QKHandle *h = Exported_QKHandle;
        QKPoolParams pp{};
        pp.size = sizeof pp;
        pp.journal = errjnl(obj);
        ts->parsepool = h && h->createPool ? h->createPool(h, &pp, nullptr, kPoolName) : nullptr;
    }
    if (ts->parsepool && !ts->user)
        ts->user = static_cast<CMPPARSEUSER *>(ts->objpool->alloc(ts->objpool, sizeof(CMPPARSEUSER), QK_ZEROFILL));
    QKStatus st;
    if (!ts->parsepool || !ts->user) {
        qkcmp_freeTokenizer(obj->pstate);
        setStatus(obj, CMP_ST_NOMEM);
        st = 1;
    } else {
        st = qkcmp_remakeParser(obj);
    }
    ts->srchead = ts->srctail = ts->srccur = ts->aheadof = nullptr;
    ts->ahead = 0;
    return st;
}

void cmptok_emptyParsePool(CMPTOKSTATE *ts) {
    if (!ts || !ts->parsepool) return;
    // The engines read chunk texts from the pool: they go first, and the
    // next push or parse makes them again.
    destroyEngines(ts);
    ts->parsepool->empty(ts->parsepool);
    ts->srchead = ts->srctail = ts->srccur = ts->aheadof = nullptr;
    ts->ahead = 0;
}

void qkcmp_freeTokenizer(CMPPARSESTATE *ps) {
    if (!ps || !ps->tokstate) return;
    auto *ts = static_cast<CMPTOKSTATE *>(ps->tokstate);
    destroyEngines(ts);
    releaseExt(ts->strext);
    releaseExt(ts->parseext);
    releaseExt(ts->tokext);
    ts->strext = nullptr;
    ts->parseext = nullptr;
    ts->tokext = nullptr;
    if (ts->parsepool) ts->parsepool->destroy(ts->parsepool);
    ts->parsepool = nullptr;
    ts->srchead = ts->srctail = ts->srccur = ts->aheadof = nullptr;
    ts->ahead = 0;
    ts->parsestarted = 0;
    ts->signednum = ts->kwbeforeeq = ts->kwbeforeparen = ts->filestmt = 0;
    ts->labellen = 0;
    ts->label[0] = 0;
}

// qkcmp_push's and qkcmp_pushline's text queued, the machinery ready: the
// chunk, or null after a reported failure.
static CMPSRC *pushBytes(QKCMP *obj, const char *text, int n) {
    CMPTOKSTATE *ts = cmptok_state(obj);
    if (!text || n < -1) n = 0;
    if (n == -1) n = int(std::strlen(text));
    GCMP *ctx = ctxOf(obj);
    auto *dec = ctx ? static_cast<QKTranscoder *>(ctx->sdec) : nullptr;
    // Room the text takes as QKChar; 4 bytes a byte of input when the
    // encoding cannot tell.
    size_t need = size_t(n) * 4;
    if (n > 0 && dec && dec->measure) {
        size_t m = 0;
        if (dec->measure(dec, text, size_t(n), &m) == QK_OK) need = m;
    }
    need = (need + 3) & ~size_t(3);
    auto *src = static_cast<CMPSRC *>(ts->parsepool->alloc(ts->parsepool, sizeof(CMPSRC), QK_ZEROFILL));
    if (!src) {
        pushFailed(obj, ts, nullptr);
        return nullptr;
    }
    src->text = static_cast<QKChar *>(ts->parsepool->alloc(ts->parsepool, need + 4, 0));
    if (!src->text) {
        pushFailed(obj, ts, src);
        return nullptr;
    }
    size_t chars = 0;
    if (n > 0) {
        if (dec && dec->convert) {
            size_t written = 0;
            dec->convert(dec, text, size_t(n), src->text, need, &written, nullptr);
            chars = written / sizeof(QKChar);
        } else {
            // No transcoder: each byte is one character.
            for (int i = 0; i < n; i++) src->text[i] = static_cast<unsigned char>(text[i]);
            chars = size_t(n);
        }
    }
    if (chars > need / sizeof(QKChar)) chars = need / sizeof(QKChar);
    src->text[chars] = 0;
    src->length = int32_t(chars);
    enqueue(ts, src, -2);
    return src;
}

int qkcmp_push(QKCMP *obj, const char *text, int n) {
    CMPTOKSTATE *ts = nullptr;
    if (QKStatus st = readyToPush(obj, ts); st != QK_OK) return int(st);
    return pushBytes(obj, text, n) ? 0 : 1;
}

int qkcmp_pushline(QKCMP *obj, const char *text, int n, int32_t line) {
    CMPTOKSTATE *ts = nullptr;
    if (QKStatus st = readyToPush(obj, ts); st != QK_OK) return int(st);
    CMPSRC *src = pushBytes(obj, text, n);
    if (!src) return 1;
    src->seq = line;
    return 0;
}

void qkcmp_pushahead(QKCMP *obj, int on) {
    CMPTOKSTATE *ts = cmptok_state(obj);
    if (!ts) return;
    ts->ahead = on ? 1 : 0;
    ts->aheadof = on ? ts->srccur : nullptr;
}

int qkcmp_push2(QKCMP *obj, const QKChar *text, int n) {
    CMPTOKSTATE *ts;
    QKStatus st = readyToPush(obj, ts);
    if (st != QK_OK) return int(st);
    if (!text || n < -1) n = 0;
    if (n == -1) {
        n = 0;
        while (text[n]) n++;
    }
    auto *src = static_cast<CMPSRC *>(ts->parsepool->alloc(ts->parsepool, sizeof(CMPSRC), QK_ZEROFILL));
    if (!src) return pushFailed(obj, ts, nullptr);
    src->text = static_cast<QKChar *>(ts->parsepool->alloc(ts->parsepool, size_t(n) * 4 + 4, 0));
    if (!src->text) return pushFailed(obj, ts, src);
    if (n) std::memcpy(src->text, text, size_t(n) * sizeof(QKChar));
    src->text[n] = 0;
    src->length = n;
    bool segment = n > kSegmentLen && std::memcmp(text, kSegment, kSegmentLen * sizeof(QKChar)) == 0;
    enqueue(ts, src, segment ? -2 : 0);
    return 0;
}

QKStatus qkcmp_getLine(int32_t *seq, QKString **line, void *user) {
    auto *obj = static_cast<QKCMP *>(user);
    CMPTOKSTATE *ts = cmptok_state(obj);
    if (!ts || !ts->srccur) return kNoLine;
    CMPSRC *cur = ts->srccur;
    // The string record comes from the heap, not the parse pool: the engine
    // destroys it when it has cut the line, which may be after the pool was
    // emptied.  It borrows the chunk's text, which stays in the pool.
    QKString *s = ts->strext ? ts->strext->create(ts->strext, nullptr, cur->text, size_t(cur->length), QKSTR_BORROW)
                             : nullptr;
    if (!s) {
        report(obj, QKCMP_PARSE_NOMEM_TOK);
        return QK_E_NOMEM;
    }
    if (seq) *seq = cur->seq;
    if (line) *line = s;
    else s->destroy(s);
    ts->srccur = cur->next;
    return QK_OK;
}

QKStatus qkcmp_gsrc(QKCMP *obj, QKChar **text, int64_t *outlen) {
    if (text) *text = nullptr;
    if (outlen) *outlen = 0;
    CMPTOKSTATE *ts = cmptok_state(obj);
    if (!ts || !ts->parsepool) return kNoLine;
    QKPool *pool = ts->parsepool;
    QKChar *buf = nullptr;
    size_t cap = 0; // characters
    size_t used = 0;
    for (;;) {
        int32_t seq;
        QKString *s = nullptr;
        QKStatus st = qkcmp_getLine(&seq, &s, obj);
        if (st != QK_OK) {
            if (buf) pool->free(pool, buf);
            return st;
        }
        const QKChar *line = s->data;
        size_t n = s->length;
        if (used + n + 1 > cap) {
            size_t grow = n * 4 + 20;
            if (grow < 16384) grow = 16384;
            size_t newcap = cap + grow / sizeof(QKChar);
            if (newcap < used + n + 1) newcap = used + n + 1;
            auto *nb = static_cast<QKChar *>(buf ? pool->realloc(pool, buf, newcap * sizeof(QKChar), 0)
                                                 : pool->alloc(pool, newcap * sizeof(QKChar), 0));
            if (!nb) {
                s->destroy(s);
                if (buf) pool->free(pool, buf);
                return QK_E_NOMEM;
            }
            buf = nb;
            cap = newcap;
        }
        size_t start = used;
        if (n) std::memcpy(buf + used, line, n * sizeof(QKChar));
        used += n;
        buf[used++] = U'\n';
        s->destroy(s);

        // Is this the ENDSUBMIT line?
        const QKChar *p = buf + start;
        size_t k = 0;
        while (k < n && (p[k] == U' ' || p[k] == U'\t')) k++;
        static const char kEnd[] = "ENDSUBMIT";
        if (n - k > 8) {
            bool match = true;
            for (size_t i = 0; i < 9 && match; i++) {
                QKChar c = p[k + i];
                if (c >= U'a' && c <= U'z') c -= 32;
                match = c == QKChar(kEnd[i]);
            }
            if (match) {
                k += 9;
                while (k < n && (p[k] == U' ' || p[k] == U'\t')) k++;
                if (k < n && p[k] == U';') {
                    if (text) *text = buf;
                    else pool->free(pool, buf);
                    if (outlen) *outlen = int64_t(start);
                    return QK_OK;
                }
                pool->free(pool, buf);
                return QKCMP_ENDSUBMIT;
            }
        }
    }
}

int qkcmp_gsrcRelease(QKCMP *obj, QKChar *text) {
    CMPTOKSTATE *ts = cmptok_state(obj);
    if (text && ts && ts->parsepool) ts->parsepool->free(ts->parsepool, text);
    return 0;
}

} // extern "C"
