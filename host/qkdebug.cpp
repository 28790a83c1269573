// qk debug [OPTIONS] FILE: the debugger service for a user.  It listens on
// an ephemeral loopback port, makes a random 32-character session token and
// runs FILE as qk run does (in a child qk with DEBUGPORT=port added to the
// options and the same exit status).  The token reaches the child through
// an inherited pipe (host/qkdebughost.h), never through its command line.
//
// Its client waits for the program's init message, refusing every peer
// whose init does not carry the token, connects back to the port the init
// names, proves itself with the 64 identifier bytes, authenticates and
// sends command lines: those of --commands FILE, else those typed on
// standard input, each sent when read, so that a user at a terminal sees
// a reply before typing the next command.  Blank lines and lines that
// begin with "#" are skipped.  It prints "> LINE" for each command (at a
// terminal "> " is the prompt) and "< REPLY" for each reply as received
// ("< (no reply)" after 2 s; go and step wait for the stop they ask for),
// and sends quit at the end while the program is held.  The program's log
// follows the transcript; past 1 MiB it waits in an unlinked file, not in
// memory.
//
// Signals: the first SIGINT or SIGTERM (taken by host/qksignal) is passed
// on to the program, which gets 5 s to end before it is killed; the child
// is also killed when qk debug itself ends (PR_SET_PDEATHSIG), so no
// program outlives it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/qkdebughost.h"
#include "host/qkdebugwire.h"
#include "host/qklibopt.h"
#include "host/qksignal.h"

extern char **environ;

int qk_cmd_debug(int argc, char **argv);

namespace {

constexpr const char kUsage[] =
    "usage: qk debug [--threads N] [--runs R] [--options TEXT] [--library REF=DIR] [--cmplib LIB.DS]\n"
    "                [--data LIB.DS] [--commands FILE] FILE\n"
    "  runs FILE as qk run does, stopped at its first statement of worker thread 0,\n"
    "  and sends it the debugger commands of --commands FILE (else standard input,\n"
    "  each command sent as it is typed), one a line; blank lines and lines\n"
    "  starting with # are skipped\n";

using Clock = std::chrono::steady_clock;

constexpr int kReplyMs = 2000;      // an ordinary command's reply
constexpr int kResumeMs = 60000;    // the stop that go or step asks for
constexpr int kConnectMs = 30000;   // the program's init message
constexpr int kPeerInitMs = 5000;   // the init line of one peer of the service port
constexpr int kSliceMs = 100;       // waits are cut into slices that look at the stop request
constexpr int kStopGraceMs = 5000;  // the program's time to end after a passed-on signal
constexpr size_t kLogHold = size_t{1} << 20;  // log bytes held in memory before spilling
constexpr int kHostFd = 3;          // the child's descriptor of the host string pipe

// A descriptor that closes itself.
struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    ~Fd() { reset(); }
    void reset(int f = -1) {
        if (fd >= 0) ::close(fd);
        fd = f;
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
};

bool stopAsked() { return qk_stop_signal() != 0; }

// Waits at most ms for fd to be readable, in slices that end the wait when
// a signal asked qk to stop.
bool waitReadable(int fd, int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (stopAsked()) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, kSliceMs)));
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
    }
}

// Reads one line ending in "\n" (kept out) within ms; false on time out or
// end of stream (what was read is kept in buf for the next call).
bool readLine(int fd, std::string &buf, std::string &line, int ms) {
    const auto t0 = Clock::now();
    for (;;) {
        if (qk_debug_take_line(buf, line)) return true;
        auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
        if (spent >= ms || !waitReadable(fd, static_cast<int>(ms - spent))) return false;
        char tmp[4096];
        ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        buf.append(tmp, static_cast<size_t>(n));
        if (buf.size() > kQkDebugLineMax) return false;
    }
}

bool sendAll(int fd, const std::string &t) {
    size_t off = 0;
    while (off < t.size()) {
        ssize_t n = ::send(fd, t.data() + off, t.size() - off, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

std::string randomToken() {
    static const char kChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::random_device rd;
    std::string t;
    for (int i = 0; i < 32; i++) t += kChars[rd() % (sizeof kChars - 1)];
    return t;
}

// The transcript, printed as it grows.
void say(const std::string &t) {
    std::string l = t + "\n";
    std::fwrite(l.data(), 1, l.size(), stdout);
    std::fflush(stdout);
}

// The program's log: held in memory up to kLogHold bytes, then in an
// unlinked file of TMPDIR (or /tmp), printed after the transcript.
class LogSink {
public:
    ~LogSink() {
        if (spill_) std::fclose(spill_);
    }
    void append(const char *b, size_t n) {
        if (!spill_ && held_.size() + n > kLogHold) spill_ = spillFile();
        if (spill_) {
            if (std::fwrite(b, 1, n, spill_) != n) lost_ += n;
            return;
        }
        if (held_.size() + n > kLogHold) {
            lost_ += n;
            return;
        }
        held_.append(b, n);
    }
    void print() {
        std::fwrite(held_.data(), 1, held_.size(), stdout);
        if (spill_ && std::fflush(spill_) == 0 && std::fseek(spill_, 0, SEEK_SET) == 0) {
            char b[65536];
            size_t n;
            while ((n = std::fread(b, 1, sizeof b, spill_)) > 0) std::fwrite(b, 1, n, stdout);
        }
        std::fflush(stdout);
        if (lost_) std::fprintf(stderr, "qk: debug: %zu bytes of the program's log were lost (no room to keep them)\n", lost_);
    }

private:
    static std::FILE *spillFile() {
        const char *dir = std::getenv("TMPDIR");
        std::string path = std::string(dir && *dir ? dir : "/tmp") + "/qkdbglogXXXXXX";
        const int fd = ::mkstemp(path.data());
        if (fd < 0) return nullptr;
        ::unlink(path.c_str());
        std::FILE *f = ::fdopen(fd, "w+b");
        if (!f) ::close(fd);
        return f;
    }
    std::string held_;
    std::FILE *spill_ = nullptr;
    size_t lost_ = 0;
};

// The child qk run: started with its descriptors set, killed when qk debug
// ends, reaped once.
class Child {
public:
    bool start(std::vector<std::string> &args, int logfd, int hostfd) {
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string fdvar = std::string(kQkDebugHostFdVar) + "=" + std::to_string(kHostFd);
        std::vector<char *> envp;
        for (char **e = environ; *e; e++)
            if (std::strncmp(*e, kQkDebugHostFdVar, sizeof kQkDebugHostFdVar - 1) != 0 ||
                (*e)[sizeof kQkDebugHostFdVar - 1] != '=')
                envp.push_back(*e);
        envp.push_back(const_cast<char *>(fdvar.c_str()));
        envp.push_back(nullptr);
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            // Only async-signal-safe calls until exec.
            if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
            int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (devnull < 0 || ::dup2(devnull, 0) < 0 || ::dup2(logfd, 1) < 0 || ::dup2(logfd, 2) < 0) ::_exit(127);
            if (hostfd == kHostFd) {
                if (::fcntl(kHostFd, F_SETFD, 0) != 0) ::_exit(127);
            } else if (::dup2(hostfd, kHostFd) < 0) {
                ::_exit(127);
            }
            ::execve("/proc/self/exe", argv.data(), envp.data());
            ::_exit(127);
        }
        return true;
    }
    pid_t pid() const { return pid_; }
    // True once the child has ended (it is left to be reaped by wait).
    bool ended() {
        if (reaped_) return true;
        siginfo_t si{};
        return ::waitid(P_PID, static_cast<id_t>(pid_), &si, WEXITED | WNOHANG | WNOWAIT) == 0 && si.si_pid == pid_;
    }
    // Waits until the child has ended, leaving it to be reaped by wait.
    void awaitEnd() {
        siginfo_t si{};
        while (!reaped_ && ::waitid(P_PID, static_cast<id_t>(pid_), &si, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
        }
    }
    // Reaps the child (after awaitEnd and after nothing else signals it):
    // its exit status as qk run gives it.
    int wait() {
        while (!reaped_) {
            if (::waitpid(pid_, &status_, 0) == pid_) reaped_ = true;
            else if (errno != EINTR) break;
        }
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : 1;
    }

private:
    pid_t pid_ = -1;
    int status_ = 0;
    bool reaped_ = false;
};

// Passes the first stop request on to the child and kills it when it has
// not ended kStopGraceMs later.
class StopWatch {
public:
    explicit StopWatch(Child &c) : child_(c), thread_([this] { run(); }) {}
    ~StopWatch() {
        done_ = true;
        thread_.join();
    }

private:
    void run() {
        while (!done_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const int sig = qk_stop_signal();
            if (!sig) continue;
            ::kill(child_.pid(), sig);
            const auto until = Clock::now() + std::chrono::milliseconds(kStopGraceMs);
            while (!done_ && !child_.ended() && Clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!child_.ended()) ::kill(child_.pid(), SIGKILL);
            return;
        }
    }
    Child &child_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// The commands: the lines of a file, or standard input read a line at a
// time as the client asks for the next.
class Commands {
public:
    bool open(const std::string &file) {
        if (file.empty()) {
            tty_ = ::isatty(0) != 0;
            return true;
        }
        std::ifstream cf(file);
        if (!cf) return false;
        fromFile_ = true;
        std::string l;
        while (std::getline(cf, l)) lines_.push_back(l);
        return true;
    }
    bool terminal() const { return tty_; }
    // The next command, or none at the end (or when a signal asked qk to stop).
    std::optional<std::string> next() {
        for (;;) {
            std::optional<std::string> l = rawLine();
            if (!l) return std::nullopt;
            std::string c = *l;
            while (!c.empty() && (c.back() == '\r' || c.back() == ' ' || c.back() == '\t')) c.pop_back();
            size_t b = c.find_first_not_of(" \t");
            if (b == std::string::npos || c[b] == '#') continue;
            if (c.find('\0') != std::string::npos) {
                // A 0 byte would end the command early on the wire.
                std::fputs("qk: debug: a command line with a 0 byte was skipped\n", stderr);
                continue;
            }
            return c.substr(b);
        }
    }

private:
    std::optional<std::string> rawLine() {
        if (fromFile_) {
            if (at_ >= lines_.size()) return std::nullopt;
            return lines_[at_++];
        }
        if (tty_) {
            std::fputs("> ", stdout);
            std::fflush(stdout);
        }
        for (;;) {
            size_t nl = buf_.find('\n');
            if (nl != std::string::npos) {
                std::string l = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                return l;
            }
            if (eof_) {
                if (buf_.empty()) return std::nullopt;
                std::string l;
                l.swap(buf_);
                return l;
            }
            if (stopAsked()) return std::nullopt;
            pollfd p{0, POLLIN, 0};
            int r = ::poll(&p, 1, kSliceMs);
            if (r < 0 && errno != EINTR) eof_ = true;
            if (r <= 0) continue;
            char b[4096];
            ssize_t n = ::read(0, b, sizeof b);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) eof_ = true;
            else buf_.append(b, static_cast<size_t>(n));
        }
    }

    bool fromFile_ = false, tty_ = false, eof_ = false;
    std::vector<std::string> lines_;
    size_t at_ = 0;
    std::string buf_;
};

// Waits for the program's init message: peers that do not send an init
// carrying this session's token are refused and the wait goes on.  The
// init's members, or none (the program ended, the time ran out).
std::optional<QkDebugInit> awaitInit(int listener, Child &child, const std::string &token) {
    const auto until = Clock::now() + std::chrono::milliseconds(kConnectMs);
    while (Clock::now() < until) {
        if (stopAsked() || child.ended()) return std::nullopt;
        if (!waitReadable(listener, kSliceMs)) continue;
        Fd peer(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
        if (peer.fd < 0) continue;
        std::string buf, line;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (!readLine(peer.fd, buf, line, static_cast<int>(std::max<long long>(0, std::min<long long>(left, kPeerInitMs))))) {
            say("qk debug: a connection to the service port sent no init message; it was refused");
            continue;
        }
        std::optional<QkDebugInit> init = qk_debug_init(line, token);
        if (!init) {
            say("qk debug: a connection to the service port did not prove this session's token; it was refused");
            continue;
        }
        return init;
    }
    say("qk debug: the program did not connect to the debugger service");
    return std::nullopt;
}

// The debugger client: the handshake, then each command and its reply.
void client(int listener, Child &child, const std::string &token, Commands &commands) {
    std::optional<QkDebugInit> init = awaitInit(listener, child, token);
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
    if (!sendAll(cmd.fd, init->uuid) || !readLine(cmd.fd, rbuf, line, kReplyMs) || line != "ok") {
        say("qk debug: the program refused the handshake");
        return;
    }
    bool held = true;
    auto exchange = [&](const std::string &c, bool echo) {
        if (echo) say("> " + c);
        if (!sendAll(cmd.fd, c + std::string(1, '\0'))) {
            say("< (connection closed)");
            held = false;
            return;
        }
        const std::string word = c.substr(0, c.find(' '));
        const bool resumes = word == "go" || word == "step";
        if (!readLine(cmd.fd, rbuf, line, resumes ? kResumeMs : kReplyMs)) {
            say("< (no reply)");
            return;
        }
        say("< " + line);
        if (qk_debug_reply_quits(line)) held = false;
    };
    exchange("authenticate", true);
    while (held && !stopAsked()) {
        std::optional<std::string> c = commands.next();
        if (!c) break;
        // At a terminal the line typed after the prompt is the "> " line.
        exchange(*c, !commands.terminal());
    }
    if (held && !stopAsked()) exchange("quit", true);
}

}  // namespace

int qk_cmd_debug(int argc, char **argv) {
    // The usage on request, as every command gives it.
    if (argc >= 1 && (std::strcmp(argv[0], "--help") == 0 || std::strcmp(argv[0], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::vector<std::string> runargs = {"qk", "run"};
    std::string options, commandsFile;
    const char *file = nullptr;
    std::vector<QkLibrary> libs;
    for (int i = 0; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--threads" || a == "--runs" || a == "--options" || a == "--commands" || a == "--library" ||
            a == "--cmplib" || a == "--data") {
            if (i + 1 >= argc) return qk_usage(kUsage, "qk: debug: %s needs a value", argv[i]);
            std::string v = argv[++i];
            if (a == "--options") options = v;
            else if (a == "--commands") commandsFile = v;
            else if (a == "--library" && !qk_library_option("debug", v.c_str(), libs)) return qk_usage(kUsage, nullptr, nullptr);
            else runargs.insert(runargs.end(), {a, v});
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            return qk_usage(kUsage, "qk: debug: unknown option '%s'", argv[i]);
        } else if (file) {
            return qk_usage(kUsage, "qk: debug takes one FILE, not also '%s'", argv[i]);
        } else {
            file = argv[i];
        }
    }
    if (!file) return qk_usage(kUsage, "qk: debug needs a FILE", nullptr);
    Commands commands;
    if (!commands.open(commandsFile)) {
        std::fprintf(stderr, "qk: debug: cannot read the commands file '%s'\n", commandsFile.c_str());
        return 1;
    }
    // The service's listening socket on an ephemeral loopback port.
    Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t sl = sizeof sa;
    if (listener.fd < 0 || ::bind(listener.fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 ||
        ::listen(listener.fd, 8) != 0 || ::getsockname(listener.fd, reinterpret_cast<sockaddr *>(&sa), &sl) != 0) {
        std::fputs("qk: debug: no loopback port could be opened for the debugger service\n", stderr);
        return 1;
    }
    const std::string token = randomToken();
    options += (options.empty() ? "" : " ") + std::string("DEBUGPORT=") + std::to_string(ntohs(sa.sin_port));
    for (const QkLibrary &l : libs) runargs.insert(runargs.end(), {"--library", l.ref + "=" + l.dir});
    runargs.insert(runargs.end(), {"--options", options, file});

    int hostfd = -1;
    if (!qk_debughost_pipe(token + "@127.0.0.1", &hostfd)) {
        std::fputs("qk: debug: no pipe for the debugger's host string\n", stderr);
        return 1;
    }
    Fd hostpipe(hostfd);
    int pipefd[2];
    if (::pipe2(pipefd, O_CLOEXEC) != 0) {
        std::fputs("qk: debug: no pipe for the program's log\n", stderr);
        return 1;
    }
    Fd logread(pipefd[0]), logwrite(pipefd[1]);
    Child child;
    if (!child.start(runargs, logwrite.fd, hostpipe.fd)) {
        std::fputs("qk: debug: the program could not be started\n", stderr);
        return 1;
    }
    logwrite.reset();
    hostpipe.reset();
    LogSink log;
    std::thread reader([&] {
        char b[8192];
        for (;;) {
            ssize_t n = ::read(logread.fd, b, sizeof b);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            log.append(b, static_cast<size_t>(n));
        }
    });
    int rc = 0;
    {
        StopWatch watch(child);
        client(listener.fd, child, token, commands);
        listener.reset();
        child.awaitEnd();
    }
    // Reaped only now: the pid cannot be anyone else's while the watch may
    // still signal it.
    rc = child.wait();
    reader.join();
    log.print();
    return rc;
}
