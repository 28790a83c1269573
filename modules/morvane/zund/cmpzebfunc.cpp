// Metadata scoring: loads that declare one scoring subroutine per mining
// result, and the compile of such a subroutine when a program calls it
// (cmpzeb.h).  The appendage-vector slots of the scoring keep their names
// (cmpomr_*); each forwards to its routine here.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/cmpmem.h"
#include "base/cmpnode.h"
#include "front/cmpparse.h"
#include "front/cmptoken.h"
#include "front/qkcmpobj.h"
#include "modules/common/mcn.h"
#include "modules/morvane/step/cmpcusmod.h"
#include "modules/morvane/step/cmpctxterm.h"
#include "modules/morvane/library/cmplibcatpkg.h"
#include "modules/morvane/session/cmpsession.h"
#include "modules/morvane/zund/cmpzebint.h"
#include "modules/morvane/mcnhost.h"
#include "runtime/cmpfunc.h"

namespace {

enum : int { kMsgNoCtx = 314, kMsgNoNames = 316, kMsgCompile = 6014, kMsgSourceReq = 6013, kMsgChanged = 6021,
             kMsgLongName = 6023, kMsgBadName = 6024, kTplSource = 6500, kTplStamp = 6505 };
// The function map of a load without a caller's context.
constexpr char kMapName[] = "WORK._ZEB_.DMINE";
constexpr char kMapEntry[] = "DMR";
constexpr char kMapLabel[] = "Data Mining Scoring Algorithms";
constexpr std::string_view kNameChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz0123456789";

std::string_view text(const CMPZEBTEXT &t) { return t.text ? std::string_view(t.text, static_cast<size_t>(t.len)) : std::string_view(); }

// Ends the context's scoring state unless it is the given one, and puts the
// given one (or none) in its place.
void replaceState(CMPZEBCTX *z, CMPZEBSTATE *s) {
    if (z->state == s) return;
    if (CMPZEBSTATE *old = z->state) {
        z->state = nullptr;
        cmpzeb_term(old);
    }
    z->state = s;
}

// A compiler context of the load's own, for callers without one.
GCMP *ownContext() {
    auto *ctx = static_cast<GCMP *>(std::calloc(1, sizeof(GCMP)));
    if (!ctx) return nullptr;
    uint32_t st = 0;
    CMPSTEPREQ req{};
    req.status = &st;
    req.count = 1;
    cmpinit_step(&req, ctx);
    if (st != 0 || !cmpstep_of(ctx)) {
        std::free(ctx);
        return nullptr;
    }
    return ctx;
}

void endOwnContext(GCMP *ctx) {
    cmpctx_term(ctx);
    std::free(ctx);
}

// A kept state leaves the context it was made in before that context ends.
void keepState(CMPZEBCTX *z, CMPZEBSTATE *s) {
    if (z->state == s) z->state = nullptr;
    s->ctx = nullptr;
}

// Requested function entries with this mining result's name.
CMPZEBREQ *requestOf(CMPZEBSTATE *s, const CMPZEBRESULT *r) {
    for (CMPZEBREQ *e = s->reqhead; e; e = e->next)
        if (e->name && e->namelen == r->name.len && std::memcmp(e->name, r->name.text, static_cast<size_t>(e->namelen)) == 0)
            return e;
    return nullptr;
}

// A stand-in parameter for the calls checked before the body is compiled.
CMPSYM *param(GCMP *ctx, const CMPZEBCOL *c, bool output) {
    CMPSTATE *cs = ctx->cs;
    auto *s = static_cast<CMPSYM *>(cmpalloc(cs, cs->mainpool, sizeof(CMPSYM), QK_ZEROFILL, CMPMU_OTHER));
    char *name = s ? static_cast<char *>(cmpalloc(cs, cs->mainpool, static_cast<size_t>(c->namelen) + 1, QK_ZEROFILL,
                                                  CMPMU_NAME))
                   : nullptr;
    if (!name) return nullptr;
    std::memcpy(name, c->name, static_cast<size_t>(c->namelen));
    s->name = name;
    s->namelen = static_cast<uint16_t>(c->namelen);
    s->kind = 'v';
    s->type = c->ischar ? 'c' : 'n';
    s->subtype = static_cast<uint16_t>(c->ischar ? (c->length > 0 ? c->length : 8) : 1);
    s->size = c->ischar ? s->subtype : 8;
    s->dep = CMP_NODEP;
    if (output) s->flag3 |= SYM_F3_OUTARGS;
    return s;
}

bool addParam(GCMP *ctx, CMPFUNC *f, CMPSYM *s) {
    CMPSTATE *cs = ctx->cs;
    if (f->params.count == f->params.capacity) {
        const int64_t cap = f->params.capacity ? f->params.capacity * 2 : 8;
        auto **items = static_cast<void **>(
            cmpalloc(cs, cs->mainpool, sizeof(void *) * static_cast<size_t>(cap), QK_ZEROFILL, CMPMU_OTHER));
        if (!items) return false;
        for (int64_t k = 0; k < f->params.count; k++) items[k] = f->params.items[k];
        f->params.items = items;
        f->params.capacity = cap;
    }
    f->params.items[f->params.count++] = s;
    return true;
}

// Every column name of the mining result is a name (else 6024 names it).
bool columnsAreNames(const CMPZEBRESULT *r) {
    for (const CMPZEBCOL *lists[2] = {r->inhead, r->outhead}; const CMPZEBCOL *l : lists)
        for (const CMPZEBCOL *c = l; c; c = c->next)
            if (!cmpzeb_isname(c->name, c->namelen)) {
                zeb::msg(kMsgBadName, {{c->name, static_cast<size_t>(c->namelen)}});
                return false;
            }
    return true;
}

// The function of one mining result: its name chosen, declared with its
// arguments, its origin recorded.  False only when a declaration failed
// for want of memory (the walk stops).
bool registerOne(CMPZEBSTATE *s, GCMP *ctx, CMPZEBRESULT *r, CMPZEBTEXT *fnname) {
    const std::string_view rname = text(r->name);
    CMPZEBREQ *want = requestOf(s, r);
    if (want && want->fnlen > 0) {
        const std::string_view fn(want->fn, static_cast<size_t>(want->fnlen));
        if (fn.size() > CMPZEB_FNNAME) {
            zeb::msg(kMsgLongName, {fn});
            return true;
        }
        if (!cmpzeb_isname(fn.data(), static_cast<int64_t>(fn.size()))) {
            zeb::msg(kMsgBadName, {fn});
            return true;
        }
        std::memcpy(r->fname, fn.data(), fn.size());
        r->fname[fn.size()] = 0;
    } else {
        char base[CMPZEB_FNNAME + 1];
        const int64_t blen = cmpzeb_basename(rname.data(), static_cast<int64_t>(rname.size()), base);
        if (blen <= 0) {
            zeb::msg(kMsgBadName, {rname});
            return true;
        }
        std::memcpy(r->fname, base, static_cast<size_t>(blen) + 1);
        // Numbered variants until the name is free: 0, 1, ... as many as it takes.
        for (uint64_t k = 0; cmpfuns(r->fname, static_cast<int64_t>(std::strlen(r->fname)), ctx); k++)
            std::snprintf(r->fname, sizeof r->fname, "%.*s%llu", static_cast<int>(blen), base,
                          static_cast<unsigned long long>(k));
        if (want && want->fnlen == 0) {
            const size_t n = std::strlen(r->fname);
            if (want->fn && want->fncap > static_cast<int64_t>(n)) {
                std::memcpy(want->fn, r->fname, n + 1);
            } else {
                want->fn = r->fname;
                want->fncap = 0;
            }
            want->fnlen = static_cast<int64_t>(n);
        }
    }
    if (!columnsAreNames(r)) {
        zeb::msg(kMsgCompile, {rname});
        return true;
    }
    const int64_t flen = static_cast<int64_t>(std::strlen(r->fname));
    CMPFUNC *f = cmpfun_find(r->fname, flen, ctx);
    if (f && (f->flags1 & CMPFN_F1_DEFINED)) return true;
    f = cmpfun_defineFunction(r->fname, 0, ctx, nullptr, nullptr);
    if (!f) return false;
    *fnname = CMPZEBTEXT{flen + 1, flen, r->fname};
    CMPSTATE *cs = ctx->cs;
    auto *origin = static_cast<CMPZEBFN *>(cmpalloc(cs, cs->mainpool, sizeof(CMPZEBFN), QK_ZEROFILL, CMPMU_OTHER));
    if (!origin) return false;
    origin->conn = s->inuse;
    origin->stamp = r->stamp;
    std::memcpy(origin->id, r->id, sizeof origin->id);
    origin->result = r;
    origin->serial = s->serial;
    f->further[CMPZEB_FN_SLOT] = origin;
    std::memset(f->group, 0, sizeof f->group);
    std::memcpy(f->group, "Scoring", 7);
    if (r->desc.len > 0) f->label = CMPSTRDESC{r->desc.len, r->desc.len, r->desc.text};
    for (CMPZEBCOL *c = r->inhead; c; c = c->next)
        if (CMPSYM *p = param(ctx, c, false); !p || !addParam(ctx, f, p)) return false;
    for (CMPZEBCOL *c = r->outhead; c; c = c->next)
        if (CMPSYM *p = param(ctx, c, true); !p || !addParam(ctx, f, p)) return false;
    f->flags1 = static_cast<uint8_t>((f->flags1 & CMPFN_F1_REFERENCED) | CMPFN_F1_DEFINED | CMPFN_F1_NORETURN);
    f->flags2 = static_cast<uint8_t>((f->flags2 & ~CMPFN_F2_COMPLETE) | (s->reqhead ? CMPFN_F2_METADATA : CMPFN_F2_METADATA_ALL));
    f->rtype = ' ';
    f->stored = 0;
    r->fn = f;
    return true;
}

// "a $, b" or "a, b": a column list of the subroutine's head.
void columnList(std::string &out, const CMPZEBCOL *c) {
    for (bool first = true; c; c = c->next, first = false) {
        if (!first) out += ", ";
        out.append(c->name, static_cast<size_t>(c->namelen));
        if (c->ischar) out += " $";
    }
}

// The scoring code of the mining result through the state's connection.
int fetchSource(CMPZEBSTATE *s, CMPZEBRESULT *r) {
    CMPZEBCONN *c = s->inuse;
    if (cmpzeb_connectrec(s, c) != 0 || !zeb::ready(c)) {
        zeb::msg(kMsgSourceReq);
        return 1;
    }
    const std::string_view id = zeb::repoId(c);
    const int64_t len = hostMsgToBuf(s->reqbuf, static_cast<intptr_t>(sizeof s->reqbuf), zeb::kGroup, kTplSource,
                                     CMPZEB_IDLEN, r->textstore, static_cast<int>(id.size()), id.data(), 4);
    const int rc = zeb::sendRequest(s, c, len, "XPevDoRequest:SourceCode", r, 5);
    if (rc != 0) zeb::msg(kMsgSourceReq);
    return rc;
}

// The log lines of a scoring function's compile, held back while it
// compiles so that a failure is said first (6014) and its reasons follow.
// The log hook in place before (a client session's, or none) gets them
// when the capture ends.
thread_local std::vector<std::pair<int, std::string>> *tCapture = nullptr;

void captureLine(int letter, const char *text, int64_t width) {
    if (tCapture) tCapture->emplace_back(letter, std::string(text ? text : "", text && width > 0 ? static_cast<size_t>(width) : 0));
}

class LogCapture {
public:
    LogCapture() : outer_(tCapture), session_(cmpmsg_hooked() != 0) {
        tCapture = &lines_;
        hostSvc206_28(reinterpret_cast<void *>(&captureLine));
    }
    ~LogCapture() { stop(); }
    // The hook of before back in place; then the lines go where they would
    // have gone.
    void stop() {
        if (stopped_) return;
        stopped_ = true;
        tCapture = outer_;
        restore();
    }
    void replay() {
        stop();
        for (const auto &[letter, text] : lines_) {
            if (outer_) {
                outer_->emplace_back(letter, text);
            } else if (session_) {
                cmpmsg_hook(letter, text.data(), static_cast<int64_t>(text.size()));
            } else {
                hostLogPrintf("%.*s", static_cast<int>(text.size()), text.data());
            }
        }
        lines_.clear();
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

private:
    void restore() const {
        if (outer_) hostSvc206_28(reinterpret_cast<void *>(&captureLine));
        else if (session_) hostSvc206_28(reinterpret_cast<void *>(&cmpmsg_hook));
        else hostSvc206_28(nullptr);
    }
    std::vector<std::pair<int, std::string>> lines_;
    std::vector<std::pair<int, std::string>> *outer_;
    bool session_;
    bool stopped_ = false;
};

CMPZEBREQ *copyRequests(GCMP *ctx, const CMPDSLNODE *n) {
    CMPSTATE *cs = ctx->cs;
    CMPZEBREQ *head = nullptr, **link = &head;
    for (; n; n = n->next) {
        auto *e = static_cast<CMPZEBREQ *>(cmpalloc(cs, cs->mainpool, sizeof(CMPZEBREQ), QK_ZEROFILL, CMPMU_OTHER));
        if (!e) return head;
        e->name = n->entry.text;
        e->namelen = n->entry.len;
        e->cap = n->entry.size;
        if (n->second.text && n->second.len > 0) {
            e->fn = const_cast<char *>(n->second.text);
            e->fnlen = n->second.len;
            e->fncap = n->second.size;
        }
        *link = e;
        link = &e->next;
    }
    return head;
}

// Loads the entries of a request list into the context's state (made when
// it has none): the state, or null.
CMPZEBSTATE *requestLoad(GCMP *ctx, CMPZEBCTX *z, CMPZEBREQ *list, int options) {
    zeb::Clock clock;
    if (!z->state) {
        CMPZEBSTATE *s = cmpzeb_new(ctx, options);
        if (!s) return nullptr;
        z->state = s;
        z->owned = 1;
    } else if (!z->state->conn.p.server) {
        // A state made for a stored function reads the options now.
        if (cmpzeb_config(&z->state->conn, options) != 0) return nullptr;
    }
    CMPZEBSTATE *s = z->state;
    cmpzeb_connectrec(s, s->inuse);
    // The list joins the state's request list once.
    CMPZEBREQ *last = list;
    while (last && last->next) last = last->next;
    if (s->reqtail)
        while (s->reqtail->next) s->reqtail = s->reqtail->next;
    if (list && last != s->reqtail) {
        if (s->reqtail) s->reqtail->next = list;
        else s->reqhead = list;
        s->reqtail = last;
    }
    if (cmpzeb_query(s, s->inuse, list) == 0) cmpzeb_register(s, ctx);
    if (options & 4) clock.report("cmpzeb");
    return s;
}

// A function of a function map: the mining result it came from is asked
// for its update stamp (a change only warns, 6021), then the function is
// loaded from its catalog package.
int loadFromMap(CMPFUNC *f, CMPZEBFN *origin, GCMP *ctx) {
    const std::string_view fname(f->name, static_cast<size_t>(f->namelen));
    CMPZEBCONN *c = origin->conn;
    CMPZEBSTATE *s = cmpzeb_attach(ctx, c);
    if (s && cmpzeb_connectrec(s, c) == 0 && zeb::ready(c)) {
        const std::string_view id = zeb::repoId(c);
        const int64_t len = hostMsgToBuf(s->reqbuf, static_cast<intptr_t>(sizeof s->reqbuf), zeb::kGroup, kTplStamp,
                                         CMPZEB_IDLEN, origin->id, static_cast<int>(id.size()), id.data(), 4);
        CMPZEBRESULT now{};
        const int rc = zeb::sendRequest(s, c, len, "XPevDoRequest:SourceCode", &now, 6);
        if (rc == 1) {
            zeb::msg(kMsgSourceReq);
        } else {
            const std::string_view was = text(origin->stamp).substr(0, 17), is = text(now.stamp).substr(0, 17);
            if (rc != 0 || was != is) zeb::msg(kMsgChanged, {fname});
        }
    }
    return cmpinlbcat(f, nullptr, ctx);
}

// Writes the function map of a load made in a context of its own: every
// function the load declared compiled from its scoring code and stored as
// the catalog package WORK._ZEB_.DMINE, its entries DMR0, DMR1, ... in the
// order of the mining results.  A function whose code does not compile is
// left out (6014 said why).
void writeMap(CMPZEBSTATE *s, GCMP *ctx) {
    zeb::Clock clock;
    std::vector<CMPFUNC *> funcs;
    for (CMPZEBRESULT *r = s->head; r; r = r->next) {
        if (!r->fn || r->fn->body) continue;
        // Each function's text is a parse of its own: its lines count from
        // the start again, not on from the functions parsed before it.
        cmptok_emptyParsePool(cmptok_stateof(ctx));
        if (cmpzeb_loadfunc(s, r->fn, ctx, 0) == 0) funcs.push_back(r->fn);
    }
    if (!funcs.empty())
        cmplib_savefuncmap(ctx, kMapName, static_cast<int64_t>(sizeof kMapName - 1), funcs.data(),
                           static_cast<int64_t>(funcs.size()), kMapEntry, kMapLabel);
    if (s->options & 4) clock.report("CMPZEB_writeFuncMap");
}

CMPZEBTEXT *names(GCMP *ctx, int64_t *count, QKPool *pool, bool functions) {
    if (count) *count = 0;
    GCMP *own = nullptr;
    if (ctx) {
        if (CMPZEBCTX *z = cmpzeb_ctx(ctx, 0)) replaceState(z, nullptr);
    } else if (!(ctx = own = ownContext())) {
        zeb::msg(kMsgNoCtx);
        zeb::msg(kMsgNoNames);
        return nullptr;
    }
    CMPZEBCTX *z = cmpzeb_ctx(ctx, 1);
    CMPZEBSTATE *s = z ? cmpzeb_new(ctx, 0) : nullptr;
    CMPZEBTEXT *out = nullptr;
    if (!s) {
        zeb::msg(kMsgNoNames);
    } else {
        z->state = s;
        z->owned = 1;
        if (cmpzeb_connectrec(s, s->inuse) == 0 && cmpzeb_fetchall(s, s->inuse) == 0) cmpzeb_register(s, ctx);
        if (own) writeMap(s, ctx);
        // The names are copied for the caller: the state may end before the
        // caller reads them.
        const CMPZEBTEXT *from = functions ? s->fnnames : s->resnames;
        const int64_t n = functions ? s->nfnnames : s->nresnames;
        out = n > 0 && pool ? static_cast<CMPZEBTEXT *>(pool->alloc(pool, sizeof(CMPZEBTEXT) * static_cast<size_t>(n), QK_ZEROFILL))
                            : nullptr;
        for (int64_t i = 0; out && i < n; i++) {
            char *t = static_cast<char *>(pool->alloc(pool, static_cast<size_t>(from[i].len) + 1, QK_ZEROFILL));
            if (!t) {
                out = nullptr;
                break;
            }
            if (from[i].len > 0) std::memcpy(t, from[i].text, static_cast<size_t>(from[i].len));
            out[i] = CMPZEBTEXT{from[i].len + 1, from[i].len, t};
        }
        if (out && count) *count = n;
    }
    if (own) endOwnContext(own);
    return out;
}

}  // namespace

extern "C" {

int cmpzeb_isname(const char *t, int64_t len) {
    if (!t || len <= 0) return 0;
    const char c0 = t[0];
    if (!((c0 >= 'A' && c0 <= 'Z') || (c0 >= 'a' && c0 <= 'z') || c0 == '_')) return 0;
    for (int64_t i = 1; i < len; i++)
        if (kNameChars.find(t[i]) == std::string_view::npos) return 0;
    return 1;
}

int64_t cmpzeb_basename(const char *name, int64_t len, char *out) {
    if (!name || len <= 0) return 0;
    const int64_t n = len < 29 ? len : 29;
    for (int64_t i = 0; i < n; i++) {
        const char c = name[i];
        out[i] = kNameChars.find(c) == std::string_view::npos ? '_' : c;
    }
    if (out[0] >= '0' && out[0] <= '9') out[0] = '_';
    out[n] = 0;
    return n;
}

int cmpzeb_register(CMPZEBSTATE *s, GCMP *ctx) {
    if (!s || !ctx || !ctx->cs) return 1;
    zeb::Clock clock;
    if (!s->head) return 0;
    const size_t n = static_cast<size_t>(s->count);
    s->resnames = static_cast<CMPZEBTEXT *>(zeb::poolalloc(s->pool, sizeof(CMPZEBTEXT) * n));
    s->fnnames = static_cast<CMPZEBTEXT *>(zeb::poolalloc(s->pool, sizeof(CMPZEBTEXT) * n));
    if (!s->resnames || !s->fnnames) return 1;
    s->nresnames = s->nfnnames = 0;
    for (CMPZEBRESULT *r = s->head; r; r = r->next) {
        s->resnames[s->nresnames++] = r->name;
        if (r->fn) continue;
        CMPZEBTEXT fn{};
        if (!registerOne(s, ctx, r, &fn)) return 1;
        if (fn.text) s->fnnames[s->nfnnames++] = fn;
    }
    if (s->options & 4) clock.report("CMPZEB_prototypes");
    return 0;
}

int cmpzeb_loadfunc(CMPZEBSTATE *s, CMPFUNC *f, GCMP *ctx, int) {
    auto *origin = f ? static_cast<CMPZEBFN *>(f->further[CMPZEB_FN_SLOT]) : nullptr;
    auto *obj = ctx ? static_cast<QKCMP *>(ctx->owner) : nullptr;
    auto *t = ctx ? static_cast<CMPFUNCTAB *>(ctx->funcs) : nullptr;
    if (!origin || !obj || !t) return 1;
    if (origin->conn && origin->conn->cached) return loadFromMap(f, origin, ctx);
    const std::string_view fname(f->name, static_cast<size_t>(f->namelen));
    // Only the state that declared the function still holds its mining
    // result and connection.
    if (!s || origin->serial != s->serial || !origin->result) {
        zeb::msg(kMsgCompile, {fname});
        return 1;
    }
    zeb::Clock clock;
    CMPZEBRESULT *r = origin->result;
    const std::string_view rname = text(r->name);
    // The compile's log lines are held back from the first push on: a
    // failure is said first, then why.
    std::optional<LogCapture> capture;
    auto fail = [&]() {
        if (capture) capture->stop();
        zeb::msg(kMsgCompile, {rname});
        if (capture) capture->replay();
        if (s->options & 4) clock.report("CMPZEB_loadFunction");
        return 1;
    };
    if (!r->source) {
        const int rc = fetchSource(s, r);
        if (rc != 0) return rc;
    }
    if (!cmpzeb_isname(fname.data(), static_cast<int64_t>(fname.size())) || !columnsAreNames(r)) return fail();
    std::string head = "subroutine " + std::string(fname) + "(";
    columnList(head, r->inhead);
    if (r->inhead && r->outhead) head += ", ";
    columnList(head, r->outhead);
    head += ");";
    std::vector<std::string> lines{head};
    if (r->outhead) {
        std::string out = "outargs ";
        for (const CMPZEBCOL *c = r->outhead; c; c = c->next) {
            if (c != r->outhead) out += ", ";
            out.append(c->name, static_cast<size_t>(c->namelen));
        }
        lines.push_back(out + ";");
    }
    // The scoring code, line by line.  Into a parse of its own it comes
    // from line 1 (the first chunk pushed is numbered -2: the head, OUTARGS
    // and blank lines take -2 to 0), so that its messages give the code's
    // own lines.
    const CMPTOKSTATE *ts = cmptok_stateof(ctx);
    if (!ts || !ts->srctail)
        while (lines.size() < 3) lines.emplace_back();
    const std::string_view code(r->source ? r->source : "", static_cast<size_t>(r->sourcelen));
    for (size_t at = 0; at < code.size();) {
        size_t end = code.find('\n', at);
        if (end == std::string_view::npos) end = code.size();
        lines.emplace_back(code.substr(at, end - at));
        at = end + 1;
    }
    lines.emplace_back("endsub;");
    capture.emplace();
    for (std::string &l : lines) {
        l += '\n';
        if (l.size() > INT32_MAX || qkcmp_push(obj, l.data(), static_cast<int>(l.size())) != 0) return fail();
    }
    // The block is read as the program's own FUNCTION block, so that its
    // head defines this very entry.
    // A failed compile leaves the entry as the load declared it, so that a
    // later program that calls it tries again (and fails the same way)
    // instead of finding an entry without a body.
    const CMPFUNC declared = *f;
    CMPFUNC *saved = t->loading;
    t->loading = f;
    f->params = CMPLIST{};
    const QKStatus prc = qkcmp_parse(obj);
    t->loading = saved;
    if (prc != 0 || ctx->cs->semstatus || !(f->flags1 & CMPFN_F1_DEFINED) || !f->body) {
        CMPFUNC *next = f->next, *chain = f->chain, *pkgnext = f->pkgnext;
        *f = declared;
        f->next = next;
        f->chain = chain;
        f->pkgnext = pkgnext;
        return fail();
    }
    capture->replay();
    std::memset(f->group, 0, sizeof f->group);
    std::memcpy(f->group, "Scoring", 7);
    f->flags2 |= CMPFN_F2_METADATA;
    return 0;
}

// The end-of-parse resolution's entry: a scoring function called by the
// program is compiled with the context's state.
int cmpzeb_resolvefunc(CMPFUNC *f, GCMP *ctx) {
    CMPZEBCTX *z = cmpzeb_ctx(ctx, 0);
    return cmpzeb_loadfunc(z ? z->state : nullptr, f, ctx, 0);
}

CMPZEBSTATE *cmpzeb_loadall(GCMP *ctx, CMPZEBSTATE *s, int options, void *, int keep) {
    zeb::Clock clock;
    GCMP *own = nullptr;
    if (!ctx && !(ctx = own = ownContext())) {
        zeb::msg(kMsgNoCtx);
        return nullptr;
    }
    CMPZEBCTX *z = cmpzeb_ctx(ctx, 1);
    if (!z) {
        if (own) endOwnContext(own);
        return nullptr;
    }
    if (s) {
        replaceState(z, s);
        s->ctx = ctx;
    } else {
        if (!(s = cmpzeb_new(ctx, options))) {
            if (own) endOwnContext(own);
            return nullptr;
        }
        z->state = s;
        z->owned = keep ? 0 : 1;
    }
    if (cmpzeb_connectrec(s, s->inuse) == 0 && cmpzeb_fetchall(s, s->inuse) == 0) cmpzeb_register(s, ctx);
    if (own) {
        writeMap(s, ctx);
        if (keep) keepState(z, s);
        endOwnContext(own);
        if (!keep) s = nullptr;
    }
    if (options & 4) clock.report("cmpzeb");
    return s;
}

CMPZEBSTATE *cmpzeb_connect(GCMP *ctx, CMPZEBSTATE *s, CMPZEBREQ *list, int options) {
    CMPZEBCTX *z = cmpzeb_ctx(ctx, 1);
    if (!z) return nullptr;
    if (s) {
        replaceState(z, s);
        s->ctx = ctx;
    }
    return requestLoad(ctx, z, list, options);
}

CMPZEBSTATE *cmpzeb_request(GCMP *ctx, GCMP *optctx, void *, void *) {
    CMPZEBCTX *z = cmpzeb_ctx(ctx, 1);
    CMPZEBCTX *o = cmpzeb_ctx(optctx, 0);
    if (!z) return nullptr;
    return requestLoad(ctx, z, o ? o->reqhead : nullptr, o ? o->options : 0);
}

CMPZEBTEXT *cmpzeb_loadnames(GCMP *ctx, int64_t *count, void *, QKPool *pool) { return names(ctx, count, pool, false); }
CMPZEBTEXT *cmpzeb_loadfuncnames(GCMP *ctx, int64_t *count, void *, QKPool *pool) { return names(ctx, count, pool, true); }

// The statement actions: value 10 of the data-set list loads its entries.
int cmpzeb_connectlist(GCMP *ctx, const CMPDSLNODE *list, int options) {
    CMPZEBCTX *z = cmpzeb_ctx(ctx, 1);
    if (!z) return 1;
    z->options = static_cast<uint8_t>(options);
    const bool had = z->state != nullptr;
    CMPZEBREQ *reqs = copyRequests(ctx, list);
    z->reqhead = reqs;
    z->reqtail = reqs;
    while (z->reqtail && z->reqtail->next) z->reqtail = z->reqtail->next;
    CMPZEBSTATE *s = cmpzeb_connect(ctx, nullptr, reqs, options);
    if (s && !had) z->owned = 1;
    return s ? 0 : 1;
}

// The appendage-vector slots of the scoring.
CMPZEBSTATE *cmpomr_loadall(GCMP *ctx, CMPZEBSTATE *s, int options, void *env, int keep) {
    return cmpzeb_loadall(ctx, s, options, env, keep);
}
void cmpomr_free2(CMPZEBSTATE *s) { cmpzeb_term(s); }
CMPZEBSTATE *cmpomr_connect(GCMP *ctx, CMPZEBSTATE *s, CMPZEBREQ *list, int options) {
    return cmpzeb_connect(ctx, s, list, options);
}
CMPZEBSTATE *cmpomr_load(GCMP *ctx, GCMP *optctx, void *a, void *b) { return cmpzeb_request(ctx, optctx, a, b); }
CMPZEBTEXT *cmpomr_writemap(GCMP *ctx, int64_t *count, void *a, QKPool *pool) {
    return cmpzeb_loadnames(ctx, count, a, pool);
}
CMPZEBTEXT *cmpomr_writemap2(GCMP *ctx, int64_t *count, void *a, QKPool *pool) {
    return cmpzeb_loadfuncnames(ctx, count, a, pool);
}
CMPZEBRESULT *cmpomr_getroot(CMPZEBSTATE *s) { return cmpzeb_results(s); }
int cmpomr_findfolder(CMPZEBSTATE *s, const char *id, int64_t len, char *buf, int64_t size) {
    return cmpzeb_folderpath(s, id, len, buf, size);
}

}  // extern "C"
