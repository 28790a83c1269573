// Metadata scoring: the scoring state of a compiler context, the options
// of the connection, the connection cache and connecting (cmpzeb.h).
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/client/qkclient.h"
#include "modules/common/mcn.h"
#include "modules/morvane/cmpstep.h"
#include "modules/morvane/zund/cmpzebint.h"
#include "modules/morvane/mcnhost.h"
#include "qknls.h"

namespace {

constexpr uint32_t kClientId = 0x20204;  // 131588
constexpr char kClientName[] = "QORXPEV ";
// cmpzeb_config sets the length of this text as the number 7, so both must change together. It is
// static, and its ownership flag stays 0 so that it is not freed.
constexpr char kDefaultRepo[] = "Default";

enum : int {
    kMsgNoMem = 6000, kMsgPort = 6001, kMsgTraceConfig = 6002, kMsgNoParser = 6003, kMsgConnectFailed = 6004,
    kMsgConnected = 6005, kMsgNoConnection = 6006, kMsgRepoFailed = 6007, kMsgRepoFound = 6008,
    kMsgXmlNoMem = 6015, kMsgNoXmlExt = 6016, kMsgXmlCreate = 6017, kMsgNoClient = 6022,
};

// An option's text, or false when it is absent or empty.
bool option(const char *name, std::string &out) {
    char buf[257];
    const int64_t n = mcn_option_text(name, buf, sizeof buf);
    if (n <= 0) return false;
    out.assign(buf, static_cast<size_t>(n));
    return true;
}

// Taken from the heap and not from the state's pool, because a record can be configured again and
// its texts are freed one by one, guided by the own flags.
char *mallocText(std::string_view t) {
    char *p = static_cast<char *>(std::malloc(t.size() + 1));
    if (!p) return nullptr;
    std::memcpy(p, t.data(), t.size());
    p[t.size()] = 0;
    return p;
}

// Texts the record does not own are forgotten without being freed. A password is overwritten in
// either case, so one lent to the record must lie in writable memory.
void freeUserPassword(CMPZEBCONN *c) {
    if (c->p.user && c->ownuser) std::free(const_cast<char *>(c->p.user));
    if (c->p.password) {
        // The password never outlives its use in clear.
        std::memset(const_cast<char *>(c->p.password), 0, static_cast<size_t>(c->p.passwordlen));
        if (c->ownpassword) std::free(const_cast<char *>(c->p.password));
    }
    c->p.user = c->p.password = nullptr;
    c->p.userlen = c->p.passwordlen = 0;
    c->ownuser = c->ownpassword = 0;
}

// User and password of the options into the record.
void readUser(CMPZEBCONN *c) {
    // Drops the earlier pair first, so an option that is now absent leaves a null text instead of
    // the old value.
    freeUserPassword(c);
    std::string v;
    // When the copy cannot be made, the pointer stays null and the length 0. No message is issued,
    // and the record goes on without a user.
    if (option("METAUSER", v) && (c->p.user = mallocText(v))) {
        c->p.userlen = static_cast<int32_t>(v.size());
        c->ownuser = 1;
    }
    if (option("METAPASS", v) && (c->p.password = mallocText(v))) {
        c->p.passwordlen = static_cast<int32_t>(v.size());
        c->ownpassword = 1;
    }
    std::fill(v.begin(), v.end(), '\0');
}

QKStatus onChars(QKXmlHandlers *h, const char *text, size_t len);
QKStatus onStart(QKXmlHandlers *h, const QKXmlName *name, int empty, const QKXmlAttr *attrs, size_t nattrs);
QKStatus onEnd(QKXmlHandlers *h, const QKXmlName *name);

}  // namespace

// The reply walk's callbacks live with the walk (cmpzebreply.cpp).
extern "C" {
// These declarations must match the definitions exactly. C linkage carries no parameter types, so
// a signature changed on one side alone would still link.
QKStatus cmpzeb_xmltext(QKXmlHandlers *h, const char *text, size_t len);
QKStatus cmpzeb_xmlstart(QKXmlHandlers *h, const QKXmlName *name, int empty, const QKXmlAttr *attrs, size_t nattrs);
QKStatus cmpzeb_xmlend(QKXmlHandlers *h, const QKXmlName *name);
}

namespace {
QKStatus onChars(QKXmlHandlers *h, const char *text, size_t len) { return cmpzeb_xmltext(h, text, len); }
QKStatus onStart(QKXmlHandlers *h, const QKXmlName *name, int empty, const QKXmlAttr *attrs, size_t nattrs) {
    return cmpzeb_xmlstart(h, name, empty, attrs, nattrs);
}
QKStatus onEnd(QKXmlHandlers *h, const QKXmlName *name) { return cmpzeb_xmlend(h, name); }

// The parser goes before the extension that made it. The record itself stays in the pool, and the
// null pointers mean that a second call finds nothing to release.
void xmlfree(CMPZEBXML *x) {
    if (!x) return;
    if (x->parser && x->parser->release) x->parser->release(x->parser);
    if (x->ext && x->ext->hdr.release) x->ext->hdr.release(x->ext);
    x->parser = nullptr;
    x->ext = nullptr;
}

// The reply parser of a state (messages 6015-6017 when it cannot be had).
CMPZEBXML *xmlnew(CMPZEBSTATE *s, int trace) {
    auto *x = static_cast<CMPZEBXML *>(zeb::poolalloc(s->pool, sizeof(CMPZEBXML)));
    if (!x) {
        zeb::msg(kMsgXmlNoMem);
        return nullptr;
    }
    QKHandle *h = Exported_QKHandle;
    // A missing handle, a missing load operation and a failed load all end as a null extension and
    // give the same message.
    x->ext = h && h->loadExtension ? static_cast<QKXmlInterface *>(h->loadExtension(h, U"qkexml", 6, nullptr)) : nullptr;
    if (!x->ext) {
        zeb::msg(kMsgNoXmlExt);
        s->pool->free(s->pool, x);
        return nullptr;
    }
    x->state = s;
    x->trace = trace;
    // The parser receives the address of these handlers, and the callbacks get back to the record
    // through it. The record must therefore stay in place for as long as the parser lives.
    x->handlers.base.chars = onChars;
    x->handlers.start = onStart;
    x->handlers.end = onEnd;
    // UTF-8 on both sides, so that the walk can compare names and attributes with its literals
    // byte for byte.
    QKXmlConfig cfg{};
    cfg.inputCei = QK_CEI_UTF8;
    cfg.outputCei = QK_CEI_UTF8;
    cfg.handlers = &x->handlers.base;
    x->parser = x->ext->createNsParser ? x->ext->createNsParser(x->ext, U"CMPXML Parser", &cfg, nullptr) : nullptr;
    if (!x->parser) {
        zeb::msg(kMsgXmlCreate);
        // The extension was loaded already, so it is released before the record goes back to the
        // pool.
        xmlfree(x);
        s->pool->free(s->pool, x);
        return nullptr;
    }
    return x;
}

// Makes a state with neither client nor parser. The state lies in its own pool, so destroying that
// pool ends the state and the records, texts and parser record taken from it.
CMPZEBSTATE *bare(GCMP *ctx, int options) {
    QKHandle *h = Exported_QKHandle;
    QKPoolParams params{};
    QKPool *pool = h && h->createPool ? h->createPool(h, &params, nullptr, U"CMPZEB Pool") : nullptr;
    auto *s = pool ? static_cast<CMPZEBSTATE *>(pool->alloc(pool, sizeof(CMPZEBSTATE), QK_ZEROFILL)) : nullptr;
    if (!s) {
        if (pool) pool->destroy(pool);
        zeb::msg(kMsgNoMem);
        return nullptr;
    }
    // Atomic, so states made on different threads get different numbers. Counting starts at 1, and
    // the 0 of zero-filled memory belongs to no state.
    static std::atomic<uint64_t> serials{0};
    s->serial = ++serials;
    s->pool = pool;
    s->ctx = ctx;
    s->options = static_cast<uint8_t>(options);
    s->inuse = &s->conn;
    return s;
}

// Binds the metadata client and makes the reply parser: false after a
// reported failure (the state is then ended).
bool bindAndParser(CMPZEBSTATE *s) {
    // A client that cannot be bound is reported but is no failure here. The state still gets its
    // parser, and cmpzeb_connectrec later skips the connection attempt.
    s->bound = mcn_hostvec && hostAppendageLoad(kClientId, kClientName, 2, 0) == 0;
    if (!s->bound) zeb::msg(kMsgNoClient);
    s->xml = xmlnew(s, 0);
    if (!s->xml) {
        zeb::msg(kMsgNoParser);
        return false;
    }
    return true;
}

// The context and the pool are read into locals because the state itself lies in the pool.
// Connections and parser must be released while their records still exist, and the context forgets
// the state before its memory goes.
void destroy(CMPZEBSTATE *s) {
    GCMP *ctx = s->ctx;
    zeb::release(s);
    QKPool *pool = s->pool;
    if (CMPZEBCTX *z = cmpzeb_ctx(ctx, 0); z && z->state == s) z->state = nullptr;
    pool->destroy(pool);
}

}  // namespace

namespace zeb {

// Takes up to five texts and drops any beyond that. Up to four go through mcn_msgtexts. Five, as
// in message 6002, are passed directly as pairs of length and pointer, and are dropped when there
// is no host vector.
void msg(int number, std::initializer_list<std::string_view> args) {
    MCNTEXT t[5];
    int n = 0;
    for (std::string_view a : args) {
        if (n == 5) break;
        t[n++] = {a.data(), static_cast<int64_t>(a.size())};
    }
    if (n <= 4) {
        mcn_msgtexts(kGroup, number, n, t);
        return;
    }
    if (!mcn_hostvec) return;
    auto l = [&](int i) { return static_cast<int>(t[i].len); };
    hostMsgIssue(kGroup, number, 5, l(0), t[0].text, l(1), t[1].text, l(2), t[2].text, l(3), t[3].text, l(4),
                 t[4].text);
}

void statusReport(intptr_t status) {
    if (mcn_hostvec) hostStatusReport(nullptr, status);
}

// A line is cut to 511 characters. It goes on as an argument of "%s", so percent signs in the
// finished text are not read again as formats.
void trace(const char *fmt, ...) {
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    mcn_log(MCN_PLAIN, "%s", line);
}

// The figures are made into texts because msg takes nothing else. A byte count of 0 still selects
// message 6501; the default of -1 selects 6502.
void Clock::report(const char *label, int64_t bytes) const {
    const double r = std::chrono::duration<double>(std::chrono::steady_clock::now() - real).count();
    const double c = static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC;
    char rs[32], cs[32], bs[32];
    std::snprintf(rs, sizeof rs, "%.3f", r);
    std::snprintf(cs, sizeof cs, "%.3f", c);
    if (bytes >= 0) {
        std::snprintf(bs, sizeof bs, "%lld", static_cast<long long>(bytes));
        msg(6501, {label, rs, cs, bs});
    } else {
        msg(6502, {label, rs, cs});
    }
}

// Asks for one byte more than the text. The pool's zero fill supplies the ending zero, so the copy
// does not write it.
char *pooltext(QKPool *pool, std::string_view text) {
    char *p = static_cast<char *>(poolalloc(pool, text.size() + 1));
    if (p) std::memcpy(p, text.data(), text.size());
    return p;
}

void *poolalloc(QKPool *pool, size_t size) { return pool ? pool->alloc(pool, size, QK_ZEROFILL) : nullptr; }

std::string_view repoId(const CMPZEBCONN *c) {
    // The record holds the repository as an untyped pointer. A missing record, repository or
    // identifier all give an empty view, so callers can use its size and data without further
    // tests.
    const auto *r = c ? static_cast<const CMPZEBREPO *>(c->p.repo) : nullptr;
    return r && r->id && r->idlen > 0 ? std::string_view(r->id, static_cast<size_t>(r->idlen)) : std::string_view();
}

// Releases the connection, then forgets it together with the repository, which has no release of
// its own here. Protocol, port and the link to the next record stay.
void clearConn(CMPZEBCONN *c) {
    if (!c) return;
    if (c->p.conn)
        if (auto *rel = op<CMPZEBRELEASEOP>(c->p.conn, 29)) rel(c->p.conn);
    c->p.conn = c->p.repo = nullptr;
    if (c->p.server && c->ownserver) std::free(const_cast<char *>(c->p.server));
    freeUserPassword(c);
    if (c->p.repository && c->ownrepository) std::free(const_cast<char *>(c->p.repository));
    // A cached record keeps its server and repository names: they are the key cmpzeb_srcfind
    // searches by, and they lie in the same block as the record. It can thus be found and
    // connected again.
    if (!c->cached) {
        c->p.server = c->p.repository = nullptr;
        c->p.serverlen = c->p.repositorylen = 0;
    }
    c->ownserver = c->ownrepository = 0;
}

void release(CMPZEBSTATE *s) {
    // Clears the cached connections of the whole context, not just those this state opened. The
    // records stay linked in the cache, without a connection.
    if (CMPZEBCTX *z = cmpzeb_ctx(s->ctx, 0))
        for (CMPZEBCONN *c = z->cachehead; c; c = c->p.next) clearConn(c);
    if (s->xml) xmlfree(s->xml);
    s->xml = nullptr;
    clearConn(&s->conn);
}

}  // namespace zeb

extern "C" {

// Without make, a null result means that nothing was set up yet. If the allocation fails, null is
// stored, so a later call with make tries again.
CMPZEBCTX *cmpzeb_ctx(GCMP *ctx, int make) {
    CMPSTEP *st = cmpstep_of(ctx);
    if (!st) return nullptr;
    auto *z = static_cast<CMPZEBCTX *>(st->further[CMPSTEP_ZEB]);
    if (!z && make) {
        z = static_cast<CMPZEBCTX *>(std::calloc(1, sizeof(CMPZEBCTX)));
        st->further[CMPSTEP_ZEB] = z;
    }
    return z;
}

void cmpzeb_ctxend(GCMP *ctx) {
    CMPZEBCTX *z = cmpzeb_ctx(ctx, 0);
    if (!z) return;
    if (CMPZEBSTATE *s = z->state) {
        // Cleared first, so the context no longer points at the state while it is being ended.
        z->state = nullptr;
        // A state the caller kept is the caller's to end: it only forgets
        // this context.
        if (z->owned) cmpzeb_term(s);
        else s->ctx = nullptr;
    }
    // The slot is emptied after cmpzeb_term, because ending the state finds the cached connections
    // through it.
    if (CMPSTEP *st = cmpstep_of(ctx)) st->further[CMPSTEP_ZEB] = nullptr;
    std::free(z);
}

// The server and the port must be given; user, password, protocol and repository may be absent. A
// failure leaves the record cleared.
int cmpzeb_config(CMPZEBCONN *c, int options) {
    if (!c) return 1;
    std::string server;
    if (!option("METASERVER", server)) {
        zeb::clearConn(c);
        return 1;
    }
    zeb::clearConn(c);
    // The texts are copied because the option strings end with this call. Nothing was set before
    // this point, so a failure has nothing to undo.
    if (!(c->p.server = mallocText(server))) return 1;
    c->p.serverlen = static_cast<int32_t>(server.size());
    c->ownserver = 1;
    readUser(c);
    std::string protocol;
    // The field is eight characters, filled with blanks and without an ending zero: "COM" is
    // stored with five blanks after it. A longer value is not cut but replaced by the default.
    if (option("METAPROTOCOL", protocol) && protocol.size() <= 8) {
        std::memset(c->p.protocol, ' ', 8);
        std::memcpy(c->p.protocol, protocol.data(), protocol.size());
    } else {
        std::memcpy(c->p.protocol, "BRIDGE  ", 8);
    }
    std::string port;
    char *end = nullptr;
    // With the option absent, end stays null and the port counts as not numeric. "5000" passes,
    // while "5000x", "0" and "-1" are refused. The upper limit lets the value fit the 32-bit
    // field.
    const long long v = option("METAPORT", port) ? std::strtoll(port.c_str(), &end, 10) : 0;
    const bool numeric = end && end != port.c_str() && *end == 0;
    if (!numeric || v <= 0 || v > 2147483647LL) {
        c->p.port = 0;
        zeb::msg(kMsgPort, {"METAPORT"});
        zeb::clearConn(c);
        return 1;
    }
    c->p.port = static_cast<int32_t>(v);
    std::string repo;
    if (option("METAREPOSITORY", repo)) {
        if (!(c->p.repository = mallocText(repo))) {
            zeb::clearConn(c);
            return 1;
        }
        c->p.repositorylen = static_cast<int32_t>(repo.size());
        c->ownrepository = 1;
    } else {
        c->p.repository = kDefaultRepo;
        c->p.repositorylen = 7;
    }
    // The message names the user but leaves the password out.
    if (options & 3) {
        const std::string ports = std::to_string(c->p.port);
        zeb::msg(kMsgTraceConfig, {{c->p.server, static_cast<size_t>(c->p.serverlen)},
                                   {c->p.user ? c->p.user : "", static_cast<size_t>(c->p.userlen)},
                                   {c->p.protocol, 8}, ports,
                                   {c->p.repository, static_cast<size_t>(c->p.repositorylen)}});
    }
    return 0;
}

// The state is not stored in the context, so it belongs to the caller, who ends it with
// cmpzeb_term. The options are read first, so nothing is loaded when the server or the port is
// missing.
CMPZEBSTATE *cmpzeb_new(GCMP *ctx, int options) {
    CMPZEBSTATE *s = bare(ctx, options);
    if (!s) return nullptr;
    if (cmpzeb_config(&s->conn, options) != 0) {
        destroy(s);
        return nullptr;
    }
    if (!bindAndParser(s)) {
        destroy(s);
        return nullptr;
    }
    return s;
}

// Gives one state per context, made at the first call and reused afterwards. It reads no server
// options, because the connection comes from the record the caller passes.
CMPZEBSTATE *cmpzeb_attach(GCMP *ctx, CMPZEBCONN *c) {
    CMPZEBCTX *z = cmpzeb_ctx(ctx, 1);
    if (!z) return nullptr;
    if (!z->state) {
        CMPZEBSTATE *s = bare(ctx, z->options);
        if (!s) return nullptr;
        if (!bindAndParser(s)) {
            destroy(s);
            return nullptr;
        }
        // Stored once it is complete, so a failed attempt leaves the context without a state and
        // the next call starts again. The owned flag makes cmpzeb_ctxend end it.
        z->state = s;
        z->owned = 1;
    }
    // Done at every call, also for a state that exists already, because cmpzeb_connectrec wipes
    // the password after use.
    if (c) readUser(c);
    return z->state;
}

CMPZEBCONN *cmpzeb_srcfind(GCMP *ctx, QKPool *pool, const char *server, int64_t serverlen, const char *protocol,
                           int32_t port, const char *repository, int64_t repositorylen) {
    CMPZEBCTX *z = cmpzeb_ctx(ctx, 1);
    // The lengths are stored in 32 bits, hence the upper limits. The protocol must point to eight
    // characters. A repository length of 0 is allowed, and the repository text is then not read.
    if (!z || !server || serverlen <= 0 || serverlen > INT32_MAX || !protocol || repositorylen < 0 ||
        repositorylen > INT32_MAX)
        return nullptr;
    // The key is server, protocol, port and repository; the user is not part of it. Lengths are
    // compared before contents, so no comparison runs past a shorter name.
    for (CMPZEBCONN *c = z->cachehead; c; c = c->p.next)
        if (c->p.serverlen == serverlen && std::memcmp(c->p.server, server, static_cast<size_t>(serverlen)) == 0 &&
            std::memcmp(c->p.protocol, protocol, 8) == 0 && c->p.port == port &&
            c->p.repositorylen == repositorylen &&
            (repositorylen == 0 || std::memcmp(c->p.repository, repository, static_cast<size_t>(repositorylen)) == 0))
            return c;
    // One block holds the record and both names, each with an ending zero, hence the 2. For "abc"
    // and "Default" 12 bytes follow the record, and the repository starts at offset 4 of them.
    const size_t size = sizeof(CMPZEBCONN) + static_cast<size_t>(serverlen) + static_cast<size_t>(repositorylen) + 2;
    // The record comes from the caller's pool but is linked into the context's cache, which
    // zeb::release walks. That pool must therefore outlive the last such walk.
    auto *c = static_cast<CMPZEBCONN *>(zeb::poolalloc(pool, size));
    if (!c) return nullptr;
    char *names = reinterpret_cast<char *>(c + 1);
    std::memcpy(names, server, static_cast<size_t>(serverlen));
    if (repositorylen) std::memcpy(names + serverlen + 1, repository, static_cast<size_t>(repositorylen));
    c->p.server = names;
    c->p.serverlen = static_cast<int32_t>(serverlen);
    c->p.repository = names + serverlen + 1;
    c->p.repositorylen = static_cast<int32_t>(repositorylen);
    std::memcpy(c->p.protocol, protocol, 8);
    c->p.port = port;
    // Tells clearConn to keep the names. The own flags stay 0 from the zero fill, since names
    // inside the block must not be freed one by one.
    c->cached = 1;
    if (z->cachetail) z->cachetail->p.next = c;
    else z->cachehead = c;
    z->cachetail = c;
    return c;
}

// Has no context and binds no client, so it can walk replies handed to it but cannot open a
// connection.
CMPZEBSTATE *cmpzeb_walkstate(void) {
    CMPZEBSTATE *s = bare(nullptr, 0);
    if (s && !(s->xml = xmlnew(s, 0))) {
        destroy(s);
        return nullptr;
    }
    return s;
}

// The reply is borrowed for the length of the call. Repeated walks on one state add to the same
// list, which cmpzeb_results returns.
int cmpzeb_walk(CMPZEBSTATE *s, const char *reply, int64_t len, int mode) {
    if (!s) return 1;
    s->reply = reply;
    s->replylen = len;
    const int rc = cmpzeb_parse(s, nullptr, mode, 0);
    s->reply = nullptr;
    s->replylen = 0;
    return rc;
}

void cmpzeb_term(CMPZEBSTATE *s) {
    if (s) destroy(s);
}

// Works in two stages, connection and repository, and skips a stage already done. After a failed
// lookup the connection stays, so a later call repeats the lookup alone.
int cmpzeb_connectrec(CMPZEBSTATE *s, CMPZEBCONN *c) {
    if (!s || !c) return 1;
    const bool timing = (s->options & 4) != 0;
    const std::string_view server(c->p.server ? c->p.server : "", static_cast<size_t>(c->p.serverlen));
    if (!c->p.conn && s->bound) {
        zeb::Clock clock;
        const intptr_t st = hostSvc516_2(mcn_khandle, &c->p, &c->p.conn);
        if (st != 0) {
            // Set back to null whatever the failed call stored, because the tests below judge
            // success by this pointer.
            c->p.conn = nullptr;
            zeb::msg(kMsgConnectFailed, {server});
            zeb::statusReport(st);
        } else if (s->options & 3) {
            zeb::msg(kMsgConnected, {server});
        }
        if (timing) clock.report("XPevGetConnection");
    }
    // The password is not kept past a connection attempt, nor when the
    // record was connected already (a function map's shared record reads it
    // again for every function).
    if (c->p.password) {
        std::memset(const_cast<char *>(c->p.password), 0, static_cast<size_t>(c->p.passwordlen));
        if (c->ownpassword) std::free(const_cast<char *>(c->p.password));
        c->p.password = nullptr;
        c->p.passwordlen = 0;
        c->ownpassword = 0;
    }
    // Reached after a failed attempt as well as when the client was not bound, so message 6006 can
    // follow 6004 or stand alone.
    if (!c->p.conn) {
        zeb::msg(kMsgNoConnection);
        return 1;
    }
    if (!c->p.repo) {
        zeb::Clock clock;
        auto *lookup = zeb::op<CMPZEBREPOSITORYOP>(c->p.conn, 32);
        // A missing lookup operation counts as status 1 and takes the same path as a failed
        // lookup.
        const intptr_t st = lookup ? lookup(c->p.conn, c->p.repository, c->p.repositorylen, &c->p.repo) : 1;
        const std::string_view repo(c->p.repository ? c->p.repository : "", static_cast<size_t>(c->p.repositorylen));
        // A status of 0 without a repository is a failure too; it gets the message but no status
        // report, as there is no status to explain.
        if (st != 0 || !c->p.repo) {
            c->p.repo = nullptr;
            zeb::msg(kMsgRepoFailed, {repo});
            if (st != 0) zeb::statusReport(st);
        } else if (s->options & 3) {
            zeb::msg(kMsgRepoFound, {zeb::repoId(c)});
        }
        if (timing) clock.report("XPevGetRepository");
    }
    return c->p.repo ? 0 : 1;
}

}  // extern "C"
