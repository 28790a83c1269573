// Client compile sessions (slots 99, 101, 100): a compiler context set up
// as for a procedure step, a parse record and a statement scanner of the
// session's own, into which cmpsrc_track pushes the client's text.
//
// The session record is the client's; what cmppars_new makes (parse record,
// name buffer, context, scanner) cmppars_free gives back, and a session
// that was never set up, or was freed already, is left as it is.
#include <cstring>

#include "modules/common/mcn.h"
#include "modules/morvane/session/cmpsession.h"
#include "modules/morvane/cmpstep.h"
#include "modules/morvane/mcnhost.h"
#include "modules/morvane/step/cmpface.h"
#include "modules/morvane/step/mcnstep.h"

extern "C" GCMP *cmpctx_new(CMPSTEPREQ *req);
extern "C" void cmpopt_setcode_ctx(GCMP *ctx, int code, int value);
extern "C" void cmpctx_term(GCMP *ctx);
extern "C" void qkcmp_purge_program(GCMP *ctx, int reset);

namespace {

constexpr int kMsgGroup = 166, kMsgLibraries = 200, kMsgScanner = 250;
constexpr int kNoParseRecord = 400, kNoContext = 3296;
constexpr int64_t kParseRecordSize = 400, kNameRoom = 64;
constexpr uint32_t kAllocFlags = 0x3006;
constexpr char kSessionName[] = "ZUR Parser";

QKHostPool *generalPool() { return mcn_hostvec ? static_cast<QKHostPool *>(mcn_hostvec[QKHV_POOL]) : nullptr; }

void *take(int64_t size) {
    QKHostPool *pool = generalPool();
    void *p = pool ? pool->alloc(pool, static_cast<size_t>(size), kAllocFlags) : nullptr;
    if (p) std::memset(p, 0, static_cast<size_t>(size));
    return p;
}

void giveBack(void *p) {
    QKHostPool *pool = generalPool();
    if (p && pool) pool->free(pool, p);
}

// The session's scanner, made in the task pool; false after the message.
bool newScanner(CMPSESSION *s) {
    CMPSTEP *st = cmpstep_of(s->ctx);
    if (!st) return false;
    st->scanner = reinterpret_cast<void *>(hostParserNew(mcn_taskpool()));
    if (!st->scanner) {
        mcn_msg(kMsgGroup, kMsgScanner, nullptr, 0);
        return false;
    }
    s->needstart = 1;
    return true;
}

void releaseScanner(CMPSESSION *s, intptr_t a, intptr_t b, intptr_t c) {
    CMPSTEP *st = cmpstep_of(s->ctx);
    if (st && st->scanner) {
        hostParserFree(st->scanner, a, b, c);
        st->scanner = nullptr;
    }
}

}  // namespace

extern "C" {

void *cmpgram_start(void *, const char *, int64_t, const char *, CMPCOLLECTOR *) {
    return cmpgram_new(nullptr, nullptr, nullptr, nullptr);
}

// Slot 99.
int cmppars_new(CMPSESSION *s) {
    if (!s || !mcn_hostvec) return -1;
    if (!s->parserec) {
        s->parserec = take(kParseRecordSize);
        if (!s->parserec) return kNoParseRecord;
    }
    // Every parser of a session is made with a grammar record; without a
    // constructor of the client's, the statement language's.
    if (!s->startcb) s->startcb = cmpgram_start;
    if (!s->ctx) {
        // The set-up of a step, with the session's own status words.
        CMPSTEPREQ req{};
        s->status = 0;
        s->status2 = s->third = 0;
        req.status = &s->status;
        req.status2 = &s->status2;
        req.third = &s->third;
        req.count = 1;
        req.steprec = s->steprec;
        req.parserec = s->parserec;
        GCMP *ctx = cmpctx_new(&req);
        if (!ctx) return kNoContext;
        if (s->status != 0 || !cmpstep_of(ctx) || !ctx->cs) {
            cmpctx_term(ctx);
            return -1;
        }
        CMPSTEP *st = cmpstep_of(ctx);
        auto *hook = static_cast<CMPMSGHOOK *>(
            ctx->cs->mainpool->alloc(ctx->cs->mainpool, sizeof(CMPMSGHOOK), QK_ZEROFILL));
        if (!hook) {
            cmpctx_term(ctx);
            return kNoContext;
        }
        st->hook = hook;
        if (!s->name || s->namecap < kNameRoom) {
            auto *name = static_cast<char *>(take(kNameRoom));
            if (!name) {
                cmpctx_term(ctx);
                return kNoContext;
            }
            std::memcpy(name, kSessionName, sizeof kSessionName - 1);
            s->name = name;
            s->namecap = kNameRoom;
            s->namelen = static_cast<int64_t>(sizeof kSessionName - 1);
            s->ownname = 1;
        }
        bool blank = true;
        for (char c : s->procname) blank = blank && (c == ' ' || c == 0);
        if (blank) std::memcpy(s->procname, "ZUR     ", 8);
        s->ctx = ctx;
        for (int code = 1; code <= 13; code++) cmpopt_setcode_ctx(ctx, code, s->optcodes[code - 1]);
        if (s->libtext && s->libtextlen > 0) {
            int32_t before = ctx->cs->status ? *ctx->cs->status : 0;
            cmpstep_bindlibs(ctx, s->libtext, s->libtextlen);
            if (ctx->cs->status && *ctx->cs->status != before) {
                mcn_msg(kMsgGroup, kMsgLibraries, nullptr, 0);
                return -1;
            }
        }
    }
    // A second call keeps the context and only makes a new scanner.
    releaseScanner(s, 0, 0, 0);
    return newScanner(s) ? 0 : -1;
}

// Slot 101.
int cmppars_reset(CMPSESSION *s, intptr_t a, intptr_t b, intptr_t c) {
    if (!s || !s->ctx || !cmpstep_of(s->ctx)) return -1;
    releaseScanner(s, a, b, c);
    if (!newScanner(s)) return -1;
    qkcmp_purge_program(s->ctx, 1);
    s->parsed = 0;
    return 0;
}

// Slot 100.
int cmppars_free(CMPSESSION *s, intptr_t a, intptr_t b, intptr_t c) {
    if (!s) return 0;
    if (s->ctx) {
        releaseScanner(s, a, b, c);
        cmpctx_term(s->ctx);
        s->ctx = nullptr;
    }
    if (s->startcb == cmpgram_start) cmpgram_free(static_cast<QKParseGrammar *>(s->grammar));
    s->grammar = nullptr;
    giveBack(s->parserec);
    s->parserec = nullptr;
    if (s->ownname) giveBack(s->name);
    s->name = nullptr;
    s->namecap = s->namelen = 0;
    s->ownname = 0;
    s->needstart = s->parsed = 0;
    return 0;
}

}  // extern "C"
