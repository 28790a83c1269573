// The debugger client of `qk debug` (host/qkdebugclient.h).
//
// Waiting for the init: every peer of the service port is read at once,
// each with its own short deadline, so peers that send nothing cannot use
// up the program's time; the first whose init carries the token takes the
// session, every other is refused with a line in the transcript.
//
// The session: the program serves one command at a time while it is held,
// and while it runs takes only `pause`.  Each command goes out with a
// transaction id of its own (-i N after its name, unless the user gave
// one), so that its reply is known by its id; the replies that carry none
// are known by their kind: an error reply names the whole command line, a
// stop answers the go or step that ran (or the pause that ended the run),
// a "quit" without id says the program ended.  No reply is waited for with
// a time limit: the client waits as long as the program works, and at a
// terminal says so after a while.  Commands from a file or a pipe are sent
// one after another, each when the one before was answered, except that a
// `pause` is sent at once while the program runs; typed commands are sent
// as typed.  `help`, `?` and a word that is no command print the command
// list and send nothing.
#include "host/qkdebugclient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <list>
#include <optional>

#include <nlohmann/json.hpp>

#include "host/qkdebugwire.h"
#include "host/qksignal.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kConnectMs = 30000;        // the program's init message
constexpr int kPeerInitMs = 5000;        // one peer's time to send its init line
constexpr size_t kPeersAtOnce = 64;      // peers read at once (the oldest goes first)
constexpr size_t kInitLineMax = 64 * 1024;
constexpr int kHandshakeMs = 10000;      // the program's answer to the token
constexpr int kSliceMs = 100;            // waits look at signals this often
constexpr int kWaitNoteMs = 2000;        // a reply later than this gets a waiting line

// A descriptor that closes itself.
struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
};

bool stopAsked() { return qk_stop_signal() != 0; }

int msSince(Clock::time_point t) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// The transcript, printed as it grows.
void say(const std::string &t) {
    std::string l = t + "\n";
    std::fwrite(l.data(), 1, l.size(), stdout);
    std::fflush(stdout);
}

bool sendAll(int fd, const std::string &t) {
    size_t off = 0;
    while (off < t.size()) {
        ssize_t n = ::send(fd, t.data() + off, t.size() - off, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, kSliceMs) < 0 && errno != EINTR) return false;
            if (stopAsked()) return false;
            continue;
        }
        if (n <= 0) return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

// ---------------------------------------------------------------- the init

struct Peer {
    int fd;
    std::string buf;
    Clock::time_point since;
};

// Reads what a peer sent: its init when a whole line that proves the token
// came, else none; done is set when the peer is finished with (refused or
// taken).
std::optional<QkDebugInit> readPeer(Peer &p, const std::string &token, bool &done) {
    done = false;
    for (;;) {
        char tmp[4096];
        ssize_t n = ::recv(p.fd, tmp, sizeof tmp, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {
            say("qk debug: a connection to the service port sent no init message; it was refused");
            done = true;
            return std::nullopt;
        }
        p.buf.append(tmp, static_cast<size_t>(n));
        std::string line;
        if (qk_debug_take_line(p.buf, line)) {
            done = true;
            std::optional<QkDebugInit> init = qk_debug_init(line, token);
            if (!init) say("qk debug: a connection to the service port did not prove this session's token; it was refused");
            return init;
        }
        if (p.buf.size() > kInitLineMax) {
            say("qk debug: a connection to the service port sent no init message; it was refused");
            done = true;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Waits for the program's init message, reading every peer at once.
std::optional<QkDebugInit> awaitInit(int listener, const std::string &token, const std::function<bool()> &ended) {
    const int flags = ::fcntl(listener, F_GETFL);
    if (flags >= 0) ::fcntl(listener, F_SETFL, flags | O_NONBLOCK);
    const auto start = Clock::now();
    std::list<Peer> peers;
    auto drop = [&](std::list<Peer>::iterator it) {
        ::close(it->fd);
        return peers.erase(it);
    };
    std::optional<QkDebugInit> init;
    while (!init && msSince(start) < kConnectMs && !stopAsked() && !ended()) {
        std::vector<pollfd> pf{{listener, POLLIN, 0}};
        for (const Peer &p : peers) pf.push_back({p.fd, POLLIN, 0});
        if (::poll(pf.data(), pf.size(), kSliceMs) < 0 && errno != EINTR) break;
        // Peers that sent something (read before new ones can push them out).
        size_t k = 1;
        for (auto it = peers.begin(); it != peers.end() && !init; k++) {
            bool done = false;
            if (pf[k].revents) init = readPeer(*it, token, done);
            if (!done && msSince(it->since) >= kPeerInitMs) {
                say("qk debug: a connection to the service port sent no init message in time; it was refused");
                done = true;
            }
            it = done ? drop(it) : std::next(it);
        }
        // New peers, each read at once: the program sends its init as soon
        // as it has connected.
        while (!init) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) break;
            if (peers.size() >= kPeersAtOnce) {
                say("qk debug: a connection to the service port sent no init message in time; it was refused");
                drop(peers.begin());
            }
            peers.push_back(Peer{fd, {}, Clock::now()});
            bool done = false;
            init = readPeer(peers.back(), token, done);
            if (done) drop(std::prev(peers.end()));
        }
    }
    for (auto it = peers.begin(); it != peers.end();) it = drop(it);
    if (!init && !stopAsked() && !ended()) say("qk debug: the program did not connect to the debugger service");
    return init;
}

// Reads one line ending in "\n" within ms (the handshake's answer).
bool readLine(int fd, std::string &buf, std::string &line, int ms) {
    const auto t0 = Clock::now();
    while (!qk_debug_take_line(buf, line)) {
        const int left = ms - msSince(t0);
        if (left <= 0 || stopAsked()) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, std::min(left, kSliceMs)) <= 0) continue;
        char tmp[4096];
        ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        buf.append(tmp, static_cast<size_t>(n));
        if (buf.size() > kInitLineMax) return false;
    }
    return true;
}

// ---------------------------------------------------------- the commands

struct CommandHelp {
    const char *name;
    const char *usage;
};

// The commands a program takes, in the program's own order.
constexpr CommandHelp kCommands[] = {
    {"go", "go [-l LINE] [-n COUNT] [-o]      run on: to LINE, for COUNT statements, out of the routine (-o)"},
    {"step", "step [-t]                         the next statement; -t: into the routine it calls"},
    {"quit", "quit                              end the session; the program runs to its end"},
    {"source", "source [-l LEVEL]                 the statements of a frame's routine"},
    {"break", "break [-p PKG] [-f ROUTINE] [-n LINE]  a breakpoint; -b between several"},
    {"breaklist", "breaklist                         the breakpoints"},
    {"breakclear", "breakclear -l ID | -a             remove breakpoints"},
    {"breakenable", "breakenable -l ID | -a            enable breakpoints"},
    {"breakdisable", "breakdisable -l ID | -a           disable breakpoints"},
    {"where", "where [-d COUNT]                  the call stack, innermost first"},
    {"env", "env [-l LEVEL]                    one frame of the stack"},
    {"display", "display -v NAME [-s START] [-e END]  a variable and its value (NAME may be A[2,3])"},
    {"get", "get -n FEATURE                    a setting of the session (max_depth, msglevel, ...)"},
    {"set", "set -n FEATURE -v VALUE           change a setting of the session"},
    {"status", "status [-s CODE]                  the text of a status code"},
    {"authenticate", "authenticate                      start the session (qk debug sends it first)"},
    {"vars", "vars [-g | -l | -s SCOPE] [-c] [-e LEVEL]  the variables of a scope; -c: changed ones"},
    {"setv", "setv -v NAME -n VALUE [-l LEVEL]  change a variable or an element"},
    {"whatis", "whatis -v NAME                    a variable without its value"},
    {"args", "args                              the arguments of the innermost routine"},
    {"watchbreak", "watchbreak -v NAME                stop when the variable changes"},
    {"pause", "pause                             stop the running program (Ctrl-C at a terminal too)"},
    {"getroutines", "getroutines [-f] [-m]             the functions and methods"},
    {"getmethsrc", "getmethsrc -m METHOD              a method's statements"},
    {"getfuncsrc", "getfuncsrc -f FUNCTION [-p PKG]   a function's statements"},
    {"breakroutines", "breakroutines [-f] [-m]           a breakpoint at every routine's first statement"},
    {"watchlist", "watchlist                         the watches"},
    {"watchclear", "watchclear -l ID | -a             remove watches"},
    {"watchenable", "watchenable -l ID | -a            enable watches"},
    {"watchdisable", "watchdisable -l ID | -a           disable watches"},
};
static_assert(sizeof kCommands / sizeof kCommands[0] == 30, "the thirty commands of a program");

bool knownCommand(const std::string &word) {
    for (const CommandHelp &c : kCommands)
        if (word == c.name) return true;
    return false;
}

void printCommandList() {
    std::string t = "Commands, one a line (a value in single quotes may hold blanks; Ctrl-C pauses a running\n"
                    "program, a second Ctrl-C ends it; the end of the input quits):\n";
    for (const CommandHelp &c : kCommands) t += std::string("  ") + c.usage + "\n";
    t += "  help, ?                           this list\n";
    std::fwrite(t.data(), 1, t.size(), stdout);
    std::fflush(stdout);
}

// The separators of a command line, as the program reads it.
bool isSep(char c) { return c == ' ' || c == '\r' || c == '\n'; }

// The -i option the user wrote, read as the program reads options: found
// set when there is one, id its value when that is a 32-bit number.
void userId(const std::string &line, bool &found, std::optional<int32_t> &id) {
    found = false;
    id.reset();
    size_t i = 0, n = line.size();
    while (i < n && !isSep(line[i])) i++;
    for (;;) {
        while (i < n && isSep(line[i])) i++;
        if (i >= n) return;
        if (line[i] != '-') {
            while (i < n && !isSep(line[i])) i++;
            continue;
        }
        if (i + 1 < n && line[i + 1] == '-') return;  // data follows
        const size_t b = ++i;
        while (i < n && !isSep(line[i])) i++;
        const std::string name = line.substr(b, i - b);
        while (i < n && isSep(line[i])) i++;
        std::string value;
        bool has = false;
        if (i < n && (line[i] != '-' || name == "n" || name == "v")) {
            has = true;
            if (line[i] == '\'') {
                size_t e = ++i;
                while (e < n && line[e] != '\'' && line[e] != '\r' && line[e] != '\n') e++;
                value = line.substr(i, e - i);
                i = e < n ? e + 1 : e;
            } else {
                size_t e = i;
                while (e < n && !isSep(line[e])) e++;
                value = line.substr(i, e - i);
                i = e;
            }
        }
        if (name != "i" || found) continue;
        found = true;
        char *end = nullptr;
        errno = 0;
        const long long v = has ? std::strtoll(value.c_str(), &end, 10) : 0;
        if (has && !value.empty() && end && *end == 0 && errno == 0 && v >= INT32_MIN && v <= INT32_MAX)
            id = static_cast<int32_t>(v);
    }
}

// ----------------------------------------------------------- the session

class Session {
public:
    Session(int fd, QkDebugInput &in) : fd_(fd), in_(in), tty_(in.terminal()) {}

    void run() {
        if (tty_) qk_signals_hold_interrupts(true);
        send("authenticate", true);
        while (open_ && !stopAsked() && (held_ || !pending_.empty())) {
            interrupts();
            input();
            finishInput();
            note();
            wait();
        }
        if (tty_) qk_signals_hold_interrupts(false);
    }

private:
    enum class Kind { Resume, Pause, Quit, Other };
    struct Pending {
        std::string shown, wire;
        std::optional<int32_t> id;
        Kind kind;
        Clock::time_point sent;
        bool noted = false;
    };

    bool running() const {
        return std::any_of(pending_.begin(), pending_.end(), [](const Pending &p) { return p.kind == Kind::Resume; });
    }
    bool idle() const { return pending_.empty(); }
    void prompt() {
        if (tty_ && held_ && idle()) {
            std::fputs("> ", stdout);
            std::fflush(stdout);
        }
    }

    // Sends a command line as the user wrote it (echoed unless typed).
    void send(const std::string &shown, bool echo) {
        const std::string word = firstWord(shown);
        bool userGave = false;
        std::optional<int32_t> id;
        userId(shown, userGave, id);
        if (userGave && !id) {
            if (echo) say("> " + shown);
            say("qk debug: -i takes a whole number (the transaction id); the command was not sent");
            prompt();
            return;
        }
        std::string wire = shown;
        if (!userGave) {
            id = nextId_++;
            wire = word + " -i " + std::to_string(*id) + shown.substr(word.size());
        }
        if (echo) say("> " + shown);
        const Kind kind = word == "go" || word == "step" ? Kind::Resume
                        : word == "pause"                ? Kind::Pause
                        : word == "quit"                 ? Kind::Quit
                                                         : Kind::Other;
        const bool wasRunning = running();
        if (!sendAll(fd_, wire + std::string(1, '\0'))) {
            say("< (the program closed the connection)");
            open_ = false;
            return;
        }
        if (wasRunning && kind == Kind::Pause) {
            pauseSent_ = true;  // answered by the stop of the run
            return;
        }
        if (wasRunning) {
            // The program takes only pause while it runs.
            say("qk debug: the program is running and takes only pause now (or Ctrl-C); '" + shown + "' was dropped");
            return;
        }
        pending_.push_back(Pending{shown, wire, id, kind, Clock::now()});
        if (kind == Kind::Resume) pauseSent_ = false;
    }

    // Takes the lines the user has given, as far as they may go now.
    void input() {
        std::string line;
        while (open_ && held_) {
            if (!tty_ && !idle()) {
                // A script's next command waits for the reply before it,
                // except a pause while the program runs.
                if (!running() || pauseSent_ || !in_.peek(line) || firstWord(line) != "pause") return;
            }
            if (!in_.take(line)) return;
            line_(line);
        }
    }

    static std::string firstWord(const std::string &line) { return line.substr(0, line.find_first_of(" \r")); }

    void line_(const std::string &line) {
        const std::string word = firstWord(line);
        if (word == "help" || word == "?" || !knownCommand(word)) {
            if (!tty_) say("> " + line);
            if (word != "help" && word != "?") say("qk debug: no command '" + word + "'");
            printCommandList();
            prompt();
            return;
        }
        if (running() && word == "quit") {
            // Quit once the program is held: pause it first (a terminal
            // runs this way alone: a script's quit waits for the stop).
            quitWhenHeld_ = true;
            if (!pauseSent_) send("pause", true);
            return;
        }
        send(line, !tty_);
    }

    // At the end of the input the program is let go: quit once it is held.
    void finishInput() {
        if (!open_ || !held_ || !idle() || quitSent_) return;
        if (quitWhenHeld_ || in_.ended()) {
            quitSent_ = true;
            send("quit", true);
        }
    }

    // Ctrl-C at a terminal: the first pauses a running program; another
    // (or one while the program is held) ends qk debug as a SIGINT would.
    void interrupts() {
        if (!tty_) return;
        const long n = qk_signals_interrupts();
        for (; seenInterrupts_ < n; seenInterrupts_++) {
            if (running() && !pauseSent_) {
                std::fputs("\n", stdout);
                send("pause", true);
            } else {
                qk_signals_stop(SIGINT);
            }
        }
    }

    // At a terminal, a reply that is long in coming gets one line saying so.
    void note() {
        if (!tty_ || pending_.empty()) return;
        Pending &p = pending_.front();
        if (p.noted || msSince(p.sent) < kWaitNoteMs) return;
        p.noted = true;
        if (running())
            std::fputs("qk debug: the program is running; pause or Ctrl-C stops it\n", stderr);
        else
            std::fprintf(stderr, "qk debug: waiting for the program's reply to '%s'\n", p.shown.c_str());
        std::fflush(stderr);
    }

    void wait() {
        pollfd pf[2] = {{fd_, POLLIN, 0}, {in_.fd(), POLLIN, 0}};
        const nfds_t n = in_.fd() >= 0 ? 2 : 1;
        if (::poll(pf, n, kSliceMs) < 0) return;
        if (n == 2 && pf[1].revents) in_.fill();
        if (pf[0].revents) receive();
    }

    void receive() {
        char tmp[65536];
        ssize_t n = ::recv(fd_, tmp, sizeof tmp, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) {
            if (!pending_.empty()) say("< (the program closed the connection)");
            open_ = false;
            return;
        }
        size_t from = 0;
        if (skipping_) {
            const char *nl = static_cast<const char *>(std::memchr(tmp, '\n', static_cast<size_t>(n)));
            if (!nl) return;
            skipping_ = false;
            from = static_cast<size_t>(nl - tmp) + 1;
        }
        buf_.append(tmp + from, static_cast<size_t>(n) - from);
        std::string line;
        while (qk_debug_take_line(buf_, line)) reply(line);
        if (buf_.size() > kQkDebugLineMax) {
            // No reply of the program is this long: skip to its end.
            buf_.clear();
            skipping_ = true;
            say("< (a reply longer than the longest a program sends was skipped)");
            if (!pending_.empty()) pending_.pop_front();
            prompt();
        }
    }

    // Which pending command a reply answers: by its transaction id, else
    // by its kind.
    std::deque<Pending>::iterator match(const nlohmann::json &r) {
        auto first = [&](auto pred) { return std::find_if(pending_.begin(), pending_.end(), pred); };
        // A line that is no JSON (no program of this system sends one)
        // answers the oldest command that waits for a reply of its own, so
        // that the session goes on rather than waiting for ever.
        if (r.is_discarded())
            return first([](const Pending &p) { return p.kind == Kind::Other || p.kind == Kind::Quit; });
        const nlohmann::json *resp = r.is_object() && r.contains("response") ? &r["response"] : nullptr;
        if (!resp || !resp->is_object()) return pending_.end();
        const int64_t id = resp->contains("transactionid") && (*resp)["transactionid"].is_number_integer()
                               ? (*resp)["transactionid"].get<int64_t>()
                               : 0;
        const std::string cmd = resp->contains("command") && (*resp)["command"].is_string()
                                    ? (*resp)["command"].get<std::string>()
                                    : std::string();
        if (id != 0) return first([&](const Pending &p) { return p.id && *p.id == id; });
        // An error reply names the whole line.
        auto it = first([&](const Pending &p) { return p.wire == cmd; });
        if (it != pending_.end()) return it;
        if (cmd == "go" || cmd == "step")
            return first([](const Pending &p) { return p.kind == Kind::Resume || p.kind == Kind::Pause; });
        if (cmd == "quit") {
            // The program ended while it ran (or quit was asked without id).
            held_ = false;
            return first([](const Pending &p) { return p.kind == Kind::Resume || p.kind == Kind::Quit; });
        }
        return first([](const Pending &p) { return p.id && *p.id == 0; });
    }

    void reply(const std::string &line) {
        const nlohmann::json r = nlohmann::json::parse(line, nullptr, false);
        auto it = match(r);
        // Written as it is: a reply may be tens of megabytes.
        std::fputs("< ", stdout);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputs("\n", stdout);
        std::fflush(stdout);
        if (qk_debug_reply_quits(line)) held_ = false;
        if (it != pending_.end()) {
            if (it->kind == Kind::Resume) pauseSent_ = false;
            pending_.erase(it);
        }
        prompt();
    }

    int fd_;
    QkDebugInput &in_;
    const bool tty_;
    std::deque<Pending> pending_;
    std::string buf_;
    bool skipping_ = false;
    bool open_ = true, held_ = true;
    bool pauseSent_ = false, quitWhenHeld_ = false, quitSent_ = false;
    int32_t nextId_ = 1;
    long seenInterrupts_ = 0;
};

}  // namespace

// ------------------------------------------------------------ the input

bool QkDebugInput::open(const std::string &file, std::string &why) {
    if (file.empty()) {
        tty_ = ::isatty(0) != 0;
        return true;
    }
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
        why = std::strerror(S_ISDIR(st.st_mode) ? EISDIR : errno);
        return false;
    }
    std::ifstream cf(file);
    if (!cf) {
        why = std::strerror(errno);
        return false;
    }
    fromFile_ = true;
    std::string l;
    while (std::getline(cf, l)) lines_.push_back(l);
    return true;
}

void QkDebugInput::fill() {
    if (fromFile_ || eof_) return;
    for (;;) {
        pollfd p{0, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) return;
        char b[4096];
        ssize_t n = ::read(0, b, sizeof b);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            eof_ = true;
            return;
        }
        size_t from = 0;
        if (overlong_) {
            const void *nl = std::memchr(b, '\n', static_cast<size_t>(n));
            if (!nl) continue;
            overlong_ = false;
            from = static_cast<size_t>(static_cast<const char *>(nl) - b) + 1;
        }
        buf_.append(b + from, static_cast<size_t>(n) - from);
        if (buf_.find('\n') != std::string::npos) return;
        if (buf_.size() > kLineMax) {
            // No program takes a command this long: skipped to its end.
            std::fputs("qk: debug: a command line longer than 1 MiB was skipped\n", stderr);
            buf_.clear();
            overlong_ = true;
        }
    }
}

bool QkDebugInput::peek(std::string &line) {
    for (;;) {
        std::string raw;
        size_t used = 0;
        if (fromFile_) {
            if (at_ >= lines_.size()) return false;
            raw = lines_[at_];
        } else {
            const size_t nl = buf_.find('\n');
            if (nl != std::string::npos) {
                raw = buf_.substr(0, nl);
                used = nl + 1;
            } else if (eof_ && !buf_.empty()) {
                raw = buf_;
                used = buf_.size();
            } else {
                return false;
            }
        }
        while (!raw.empty() && (raw.back() == '\r' || raw.back() == ' ' || raw.back() == '\t')) raw.pop_back();
        const size_t b = raw.find_first_not_of(" \t");
        bool skip = b == std::string::npos || raw[b] == '#';
        if (!skip && raw.find('\0') != std::string::npos) {
            std::fputs("qk: debug: a command line with a 0 byte was skipped\n", stderr);
            skip = true;
        }
        if (!skip) {
            line = raw.substr(b);
            return true;
        }
        // Skipped for good: take it off.
        if (fromFile_) at_++;
        else buf_.erase(0, used);
    }
}

bool QkDebugInput::take(std::string &line) {
    if (!peek(line)) return false;
    if (fromFile_) {
        at_++;
    } else {
        const size_t nl = buf_.find('\n');
        buf_.erase(0, nl == std::string::npos ? buf_.size() : nl + 1);
    }
    return true;
}

bool QkDebugInput::ended() {
    std::string l;
    if (peek(l)) return false;
    return fromFile_ || eof_;
}

void qk_debug_client(int listener, const std::string &token, QkDebugInput &input,
                     const std::function<bool()> &programEnded) {
    std::optional<QkDebugInit> init = awaitInit(listener, token, programEnded);
    if (!init) return;
    Fd cmd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(static_cast<uint16_t>(init->port));
    if (cmd.fd < 0 || ::connect(cmd.fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        say("qk debug: the program's command port refused the connection");
        return;
    }
    int one = 1;
    ::setsockopt(cmd.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::string rbuf, line;
    if (!sendAll(cmd.fd, init->uuid) || !readLine(cmd.fd, rbuf, line, kHandshakeMs) || line != "ok") {
        say("qk debug: the program refused the handshake");
        return;
    }
    Session(cmd.fd, input).run();
}
