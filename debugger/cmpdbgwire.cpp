// The debugger's wire protocol: the connection set-up with the debugger
// service (init message, command connection, token handshake), the framing
// of command lines (each ended by a 0 byte), their parsing and dispatch,
// and the JSON replies (one object and a line feed each).  doc/debugger.md
// describes the protocol for writers of a service.
#include <cstring>

#include "base/cmpstr.h"
#include "debugger/cmpdbg.h"

namespace cmpdbg {

namespace {

constexpr QKStatus QKCMP_DBG_CONNECTFAILED = 0x80FFCA30u;

template <class T>
T *load(Session &s, const char32_t *name, size_t len) {
    return s.h && s.h->loadExtension ? static_cast<T *>(s.h->loadExtension(s.h, name, len, nullptr)) : nullptr;
}

bool isSep(char c) { return c == ' ' || c == '\r' || c == '\n' || c == 0; }

void fail(Session &s, const char *why) {
    s.failed = true;
    s.stop = false;
    warn(s, why);
}

// Milliseconds left until a deadline (0 once it passed).
int msUntil(std::chrono::steady_clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, INT32_MAX));
}

// Writes t in pieces, each bounded by kWriteMs: a service that reads
// slowly but steadily gets a long reply whole, one that stops reading
// fails the write.  After a failed write nothing more goes out on the
// connection (the peer would get a reply cut off and then another).
bool writeAll(Session &s, QKTcpSocket *c, std::string_view t) {
    if (!c || s.failed) return false;
    constexpr size_t kPiece = 16 * 1024;
    for (size_t off = 0; off < t.size(); off += kPiece) {
        if (s.tcp->write(c, t.data() + off, std::min(kPiece, t.size() - off), kWriteMs) != QK_OK) {
            s.failed = true;
            return false;
        }
    }
    return true;
}

// The init message on the service connection.
bool sendInit(Session &s, GCMP *ctx) {
    const CMPDBGCONN *dc = ctx && ctx->cs ? ctx->cs->dbgconn : nullptr;
    std::string_view token = dc && dc->token ? std::string_view(dc->token, static_cast<size_t>(dc->tokenlen)) : std::string_view();
    Json j(s);
    j.obj().obj("init");
    j.text("dbgid", "DBGID").text("session", "dbg_sessionId").text("uuid", s.expected).text("session_token", token);
    j.integer("port", s.listenport).text("language", "ZUR").text("protocol_version", "1.0").text("engine_version", "1.0");
    j.arr("scopes").text(nullptr, "global").text(nullptr, "local").end();
    j.text("default_scope", "global").integer("encrypted", 0);
    j.end().end();
    if (!j.ok()) return false;
    std::string t(j.result());
    t += '\n';
    return writeAll(s, s.svcconn, t);
}

// Takes the bytes of one command from the front of the receive buffer:
// true with the command (its 0 byte included) when one is whole.
bool nextCommand(Session &s, std::string &out) {
    size_t z = s.recv.find('\0');
    if (z == std::string::npos) return false;
    out.assign(s.recv, 0, z + 1);
    s.recv.erase(0, z + 1);
    return true;
}

// Reads what is waiting into the receive buffer, waiting at most ms: false
// when the connection ended or failed (the session has failed then).
bool receive(Session &s, int ms) {
    char buf[4096];
    size_t got = 0;
    QKStatus st = s.tcp->read(s.cmdconn, buf, sizeof buf, &got, ms);
    if (st == QKITCP_E_TIMEOUT) return true;
    if (st != QK_OK) {
        fail(s, "The debugger service closed the connection; the program runs on without the debugger.");
        return false;
    }
    s.recv.append(buf, got);
    if (s.recv.find('\0') == std::string::npos && s.recv.size() > kMaxCommand) {
        fail(s, "A debugger command longer than 65536 bytes was refused; the program runs on without the debugger.");
        return false;
    }
    return true;
}

}  // namespace

bool TokenCheck::proven() const {
    if (want_.empty()) return false;
    unsigned diff = got_.size() != want_.size() ? 1u : 0u;
    for (size_t i = 0; i < want_.size(); i++)
        diff |= static_cast<unsigned>(static_cast<unsigned char>(i < got_.size() ? got_[i] : 0) ^
                                      static_cast<unsigned char>(want_[i]));
    return diff == 0;
}

Json::Json(Session &s) : j_(s.json ? s.json : (s.json = load<QKEjsonInterface>(s, U"qkejson", 7))) {
    w_ = j_ ? j_->create(j_) : nullptr;
    if (!w_) st_ = static_cast<QKStatus>(0x80FFC9CFu);
}
Json::~Json() {
    if (w_) j_->destroy(w_);
}
void Json::bound() {
    const char *t = nullptr;
    size_t n = 0;
    if (st_ == 0 && j_->result(w_, &t, &n) == QK_OK && n > kMaxReply) {
        over_ = true;
        st_ = static_cast<QKStatus>(QK_E_NOMEM);
    }
}
Json &Json::obj(const char *k) {
    if (ok() && (st_ = j_->beginObject(w_, k, len(k))) == 0) depth_++;
    return *this;
}
Json &Json::arr(const char *k) {
    if (ok() && (st_ = j_->beginArray(w_, k, len(k))) == 0) depth_++;
    return *this;
}
Json &Json::end() {
    if (ok() && (st_ = j_->end(w_)) == 0) depth_--;
    bound();
    return *this;
}
Json &Json::text(const char *k, std::string_view v) {
    if (ok()) st_ = j_->text(w_, k, len(k), v.data(), v.size());
    bound();
    return *this;
}
Json &Json::integer(const char *k, int64_t v) {
    if (ok()) st_ = j_->integer(w_, k, len(k), v);
    bound();
    return *this;
}
Json &Json::number(const char *k, double v, int p) {
    if (ok()) st_ = j_->number(w_, k, len(k), v, p);
    bound();
    return *this;
}
Json &Json::null(const char *k) {
    if (ok()) st_ = j_->null(w_, k, len(k));
    bound();
    return *this;
}
std::string_view Json::result() {
    const char *t = nullptr;
    size_t n = 0;
    if (!ok() || j_->result(w_, &t, &n) != QK_OK) return {};
    return {t, n};
}

int sendReply(Session &s, std::string_view command, const Command *pc, int kind, int32_t line, const Body &body) {
    if (!s.cmdconn || !s.tcp || s.failed) return 0;
    // A reply carries its own command's status: the code of an error reply
    // (the session's reply status, set by the dispatcher just before), or
    // the status its handler set; never the code of an earlier line.
    int32_t status = s.quit ? 1 : s.ended ? 2 : pc && pc->status ? pc->status : s.replystatus;
    const Frame *f = top(s);
    Json j(s);
    j.obj().obj("response");
    j.text("command", command).integer("transactionid", pc ? pc->txid : 0).integer("currentline", line);
    j.text("currentfunc", f ? f->routine : "CMPMAIN").text("package", f ? f->package : "main");
    j.integer("status", status);
    if ((kind == 1 || kind == 2) && s.clock >= 0) {
        j.number("clock", s.clock / 1000, 16);
        s.clock = 0;
    }
    if (body && j.ok()) body(j);
    // A body that left a container open or ended one too many, or wrote a
    // member where none belongs, is no reply to send: the service reads
    // every line as one JSON value.
    const bool whole = j.ok() && j.depth() == 2;
    j.end().end();
    if (j.overflowed() || (!whole && body)) {
        // Too long to send, or not whole: the command is answered, without its body.
        Command refused;
        refused.txid = pc ? pc->txid : 0;
        refused.status = kInternal;
        return sendReply(s, command, &refused, kind, line);
    }
    if (!j.ok()) return static_cast<int>(j.status());
    s.replystatus = 0;
    if (!writeAll(s, s.cmdconn, j.result()) || !writeAll(s, s.cmdconn, "\n")) {
        fail(s, "A debugger reply could not be sent; the program runs on without the debugger.");
        return 0;
    }
    if (kind == 1) s.goannounced = false;
    s.laststatus = 0;
    return 0;
}

bool toInt(const std::string &t, int64_t *v) {
    if (t.empty() || t.size() > 20) return false;
    int consumed = 0;
    return qkcmp_zstol(t.c_str(), static_cast<int>(t.size()), 1, &consumed, v) == 0 &&
           consumed == static_cast<int>(t.size());
}

int splitCommand(std::string_view text, Command &c) {
    c = Command{};
    c.line.assign(text.data(), text.size());
    while (!c.line.empty() && c.line.back() == 0) c.line.pop_back();
    size_t i = 0, n = text.size();
    while (i < n && !isSep(text[i])) i++;
    if (i == 0 || i >= n) return kParse; // no name, or no separator after it
    c.name.assign(text.data(), i);
    bool seeni = false;
    for (;;) {
        while (i < n && isSep(text[i]) && text[i] != 0) i++;
        if (i >= n || text[i] == 0) break;
        if (text[i] != '-') { // a stray word: no option of its own
            while (i < n && !isSep(text[i])) i++;
            continue;
        }
        if (i + 1 < n && text[i + 1] == '-') break; // "--": data follows
        size_t b = ++i;
        while (i < n && !isSep(text[i])) i++;
        Option o;
        o.name.assign(text.data() + b, i - b);
        while (i < n && isSep(text[i]) && text[i] != 0) i++;
        const bool negok = o.name == "n" || o.name == "v";
        if (i < n && text[i] != 0 && (text[i] != '-' || negok)) {
            o.hasvalue = true;
            if (text[i] == '\'') {
                size_t e = ++i;
                while (e < n && text[e] != '\'' && text[e] != '\r' && text[e] != '\n' && text[e] != 0) e++;
                o.value.assign(text.data() + i, e - i);
                i = e < n && text[e] == '\'' ? e + 1 : e;
            } else {
                size_t e = i;
                while (e < n && !isSep(text[e])) e++;
                o.value.assign(text.data() + i, e - i);
                i = e;
            }
        }
        c.opts.push_back(std::move(o));
    }
    for (Option &o : c.opts) {
        if (o.name.size() != 1) return kInvalidOpt;
        if (o.name == "i") {
            if (seeni) return kInvalidOpt;
            seeni = true;
            int64_t v = 0;
            if (!o.hasvalue || !toInt(o.value, &v) || v < INT32_MIN || v > INT32_MAX) return -kParse;
            c.txid = static_cast<int32_t>(v);
        }
    }
    return 0;
}

int parseCommand(Session &s, std::string_view text, int32_t line) {
    Command &c = s.cmd;
    s.replystatus = 0;
    int r = splitCommand(text, c);
    if (r == kParse || r == -kParse) {
        // No reply; the code is the last status that `status` names, but
        // the next command's reply carries its own.
        s.laststatus = kParse;
        return kParse;
    }
    if (r == 0) {
        const CommandEntry *e = findCommand(c.name);
        r = e ? e->fn(s, c, line) : kUnknownCmd;
    } else {
        c.txid = 0;
    }
    if (s.failed) return r;
    if (r == 0) return 0;
    s.replystatus = r;
    s.hit = false;
    s.step = false;
    s.stop = true;
    return sendReply(s, c.line, nullptr, -1, line);
}

bool connect(Session &s, int32_t line) {
    if (!s.tcp) s.tcp = load<QKItcpInterface>(s, U"qkitcp", 6);
    GCMP *ctx = s.ctx;
    QKStatus st = QK_OK;
    if (!s.tcp) {
        s.failed = true;
        report(ctx, QKCMP_DBG_CONNECTFAILED);
        return false;
    }
    // Only a service on this machine is supported.
    s.svcconn = s.tcp->create(s.tcp, &st);
    std::u32string host(s.host.begin(), s.host.end());
    if (!s.svcconn || s.tcp->connect(s.svcconn, host.data(), host.size(), s.port, kConnectMs) != QK_OK) {
        if (s.svcconn) s.tcp->close(s.svcconn);
        s.svcconn = nullptr;
        s.failed = true;
        report(ctx, QKCMP_DBG_CONNECTFAILED);
        return false;
    }
    s.listener = s.tcp->create(s.tcp, &st);
    if (!s.listener || s.tcp->listen(s.listener, 1) != QK_OK || s.tcp->localPort(s.listener, &s.listenport) != QK_OK ||
        !sendInit(s, ctx)) {
        fail(s, "The debugger session could not be set up; the program runs on without the debugger.");
        return false;
    }
    // One deadline from here to the first command: a peer that sends its
    // bytes slowly does not hold the program longer than that.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAcceptMs);
    s.cmdconn = s.tcp->accept(s.listener, kAcceptMs, &st);
    if (!s.cmdconn) {
        fail(s, "The debugger service did not connect back in time; the program runs on without the debugger.");
        return false;
    }
    // Handshake: the 64 token bytes, answered "ok" or "error".  Fewer (the
    // peer closed, or the deadline passed) are answered "error".
    TokenCheck token(s.expected);
    while (token.lacking() > 0) {
        char buf[1024];
        size_t n = 0;
        const int left = msUntil(until);
        if (left == 0 || s.tcp->read(s.cmdconn, buf, std::min(sizeof buf, token.lacking()), &n, left) != QK_OK) break;
        token.take(std::string_view(buf, n));
    }
    if (!token.proven()) {
        writeAll(s, s.cmdconn, "error\n");
        fail(s, "The debugger service did not prove itself; the program runs on without the debugger.");
        return false;
    }
    if (!writeAll(s, s.cmdconn, "ok\n")) {
        fail(s, "The debugger service closed the connection; the program runs on without the debugger.");
        return false;
    }
    // The first command (normally authenticate), within the same deadline:
    // a service that proves itself and then sends nothing does not hold the
    // program.
    std::string one;
    while (!s.failed && !nextCommand(s, one)) {
        const int left = msUntil(until);
        if (left == 0) {
            fail(s, "The debugger service sent no command in time; the program runs on without the debugger.");
            return false;
        }
        if (!receive(s, std::min(left, 1000))) return false;
    }
    if (!s.failed) parseCommand(s, one, line);
    return !s.failed;
}

void serve(Session &s, int32_t line) {
    s.resumed = false;
    std::string one;
    while (s.stop && !s.failed) {
        if (nextCommand(s, one)) {
            parseCommand(s, one, line);
            continue;
        }
        // Wait in poll; a closed connection fails the session.
        if (!receive(s, 1000)) return;
    }
}

// The connection is polled about once a millisecond.  The clock is read
// once every pollstride statements, not at each one (the read cost more
// than the rest of the hook): the stride doubles while its statements take
// less than the millisecond and halves when they take more than two.  Its
// cap bounds how late a pause is seen when statements turn slow.
void pollPause(Session &s, int32_t line) {
    constexpr int32_t kMaxStride = 256;
    if (--s.pollcountdown > 0) return;
    auto now = std::chrono::steady_clock::now();
    const auto since = now - s.lastpoll;
    if (since < std::chrono::milliseconds(1)) {
        if (s.pollstride < kMaxStride) s.pollstride *= 2;
        s.pollcountdown = s.pollstride;
        return;
    }
    if (since > std::chrono::milliseconds(2) && s.pollstride > 1) s.pollstride /= 2;
    s.pollcountdown = s.pollstride;
    s.lastpoll = now;
    // Commands that came in one read with the go or step that let the
    // program run are served before the socket is asked for more: a pause
    // sent right after go waits in the buffer, not on the socket.
    if (s.recv.find('\0') == std::string::npos) {
        int64_t n = 0;
        QKStatus st = s.tcp->waiting(s.cmdconn, &n);
        if (st != QK_OK) {
            fail(s, "The debugger service closed the connection; the program runs on without the debugger.");
            return;
        }
        if (n <= 0 || !receive(s, 0)) return;
    }
    std::string one;
    while (!s.stop && !s.failed && nextCommand(s, one)) {
        if (one.compare(0, 5, "pause") == 0) {
            parseCommand(s, one, line);
        } else {
            warn(s, "A debugger command other than pause arrived while the program runs; it was dropped.");
        }
    }
}

}  // namespace cmpdbg
