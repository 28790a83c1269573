// qk debug [OPTIONS] FILE: the debugger service for a user.  It listens on
// an ephemeral loopback port, makes a random 32-character session token and
// runs FILE as qk run does (in a child qk with DEBUGPORT=port added to the
// options and the same exit status).  The token reaches the child through
// an inherited pipe (host/qkdebughost.h), never through its command line.
//
// Its client (host/qkdebugclient.h) takes the program's init message from
// the peer that carries the token, connects back, proves itself with the 64
// identifier bytes, authenticates and sends the commands of --commands
// FILE, else those of standard input.  It prints "> LINE" for each command
// (at a terminal "> " is the prompt) and "< REPLY" for each reply, and
// sends quit at the end while the program is held.  The program's log
// follows the transcript; past 1 MiB it waits in an unlinked file, not in
// memory.
//
// Signals: the first SIGINT or SIGTERM (taken by host/qksignal) is passed
// on to the program, which gets 5 s to end before it is killed; at a
// terminal the first Ctrl-C pauses a running program instead, and the next
// one ends.  The child runs in a process group of its own, so the
// terminal's Ctrl-C reaches qk debug alone; it is killed when qk debug
// itself ends (PR_SET_PDEATHSIG), so no program outlives it.  A child that
// cannot be started says why.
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

#include "host/qkdebugclient.h"
#include "host/qkdebughost.h"
#include "host/qklibopt.h"
#include "host/qkopts.h"
#include "host/qkpathtext.h"
#include "host/qksignal.h"

extern char **environ;

int qk_cmd_debug(int argc, char **argv);

namespace {

constexpr const char kUsage[] =
    "usage: qk debug [--threads N] [--runs R] [--options TEXT] [--library REF=DIR]... [--cmplib LIB.DS]...\n"
    "                [--data LIB.DS]... [--commands FILE] FILE|-\n"
    "  runs FILE as qk run does, stopped at its first statement of worker thread 0,\n"
    "  and sends it the debugger commands of --commands FILE (else standard input,\n"
    "  each command sent as it is typed), one a line; blank lines and lines\n"
    "  starting with # are skipped; a program read from standard input (FILE -)\n"
    "  takes its commands from --commands FILE\n";

using Clock = std::chrono::steady_clock;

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

std::string randomToken() {
    static const char kChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::random_device rd;
    std::string t;
    for (int i = 0; i < 32; i++) t += kChars[rd() % (sizeof kChars - 1)];
    return t;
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
    // Starts the child, with qk debug's standard input when input is set
    // (its program is read from there), else /dev/null: true once it runs
    // qk; false with why set (the child's own word when it ended before
    // exec).
    bool start(std::vector<std::string> &args, int logfd, int hostfd, bool input, std::string &why) {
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
        // The child's word on a failure before exec: the step and errno.
        // Closed on exec, so an end of file says the exec was made.
        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0) {
            why = std::string("no pipe for the program's start: ") + std::strerror(errno);
            return false;
        }
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ < 0) {
            why = std::string("no process for the program: ") + std::strerror(errno);
            ::close(report[0]);
            ::close(report[1]);
            return false;
        }
        if (pid_ == 0) {
            // Only async-signal-safe calls until exec.
            ::close(report[0]);
            auto failed = [&](int step) {
                const int word[2] = {step, errno};
                ssize_t w = ::write(report[1], word, sizeof word);
                (void)w;
                ::_exit(127);
            };
            if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) failed(0);
            // A group of its own: a terminal's Ctrl-C is qk debug's to take.
            if (::setpgid(0, 0) != 0) failed(1);
            if (!input) {
                int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                if (devnull < 0 || ::dup2(devnull, 0) < 0) failed(2);
            }
            if (::dup2(logfd, 1) < 0 || ::dup2(logfd, 2) < 0) failed(3);
            if (hostfd == kHostFd) {
                if (::fcntl(kHostFd, F_SETFD, 0) != 0) failed(4);
            } else if (::dup2(hostfd, kHostFd) < 0) {
                failed(4);
            }
            ::execve("/proc/self/exe", argv.data(), envp.data());
            failed(5);
        }
        ::close(report[1]);
        int word[2] = {0, 0};
        ssize_t n;
        while ((n = ::read(report[0], word, sizeof word)) < 0 && errno == EINTR) {
        }
        ::close(report[0]);
        if (n <= 0) return true;
        static const char *const kSteps[] = {"it could not be tied to qk debug", "it could not get a process group",
                                             "it could not open /dev/null", "it could not be given the log",
                                             "it could not be given the debugger's host string", "qk could not be run"};
        const int step = word[0] >= 0 && word[0] <= 5 ? word[0] : 5;
        why = std::string(kSteps[step]) + " (" + std::strerror(word[1]) + ")";
        wait();
        return false;
    }
    pid_t pid() const { return pid_; }
    // After wait: the child ended as qk ends when the stop signal sig asked
    // it to, having written the lines that say so.
    bool stoppedBy(int sig) const { return reaped_ && WIFEXITED(status_) && WEXITSTATUS(status_) == 128 + sig; }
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
    // its exit status as qk run gives it, 128 + N when signal N ended it
    // (as a shell gives it: 137 after SIGKILL).
    int wait() {
        while (!reaped_) {
            if (::waitpid(pid_, &status_, 0) == pid_) reaped_ = true;
            else if (errno != EINTR) break;
        }
        if (!reaped_) return 1;
        if (WIFSIGNALED(status_)) return 128 + WTERMSIG(status_);
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : 1;
    }
    // The signal that ended the reaped child, or 0.
    int endingSignal() const { return reaped_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }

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

}  // namespace

int qk_cmd_debug(int argc, char **argv) {
    std::vector<std::string> runargs = {"qk", "run"};
    std::string options, commandsFile;
    std::vector<QkLibrary> libs;
    auto take = [&](std::string_view name, const char *value) -> int {
        if (name == "library") return qk_library_option("debug", value, libs) ? 0 : qk_usage(kUsage, nullptr, nullptr);
        if (name == "options") options = value;
        else if (name == "commands") commandsFile = value;
        else runargs.insert(runargs.end(), {"--" + std::string(name), value});  // qk run checks them
        return 0;
    };
    std::vector<const char *> operands;
    if (const int rc = qk_options("debug", kUsage,
                                  {{"threads", true}, {"runs", true}, {"options", true}, {"library", true},
                                   {"cmplib", true}, {"data", true}, {"commands", true, true}},
                                  argc, argv, take, operands);
        rc != kQkOptionsRead)
        return rc;
    if (operands.size() > 1) return qk_usage(kUsage, "qk: debug takes one FILE, not also '%s'", operands[1]);
    if (operands.empty()) return qk_usage(kUsage, "qk: debug needs a FILE", nullptr);
    const char *file = operands[0];
    if (commandsFile == "-") commandsFile.clear();
    // A program on standard input leaves the commands to a file.
    const bool programOnInput = std::strcmp(file, "-") == 0;
    if (programOnInput && commandsFile.empty())
        return qk_usage(kUsage, "qk: debug: the program is read from standard input; the commands need --commands FILE",
                        nullptr);
    QkDebugInput commands;
    if (std::string why; !commands.open(commandsFile, why)) {
        std::fprintf(stderr, "qk: debug: cannot read the commands file '%s': %s\n", qk_path_text(commandsFile).c_str(),
                     why.c_str());
        return 1;
    }
    // The service's listening socket on an ephemeral loopback port.
    Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t sl = sizeof sa;
    if (listener.fd < 0 || ::bind(listener.fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 ||
        ::listen(listener.fd, SOMAXCONN) != 0 || ::getsockname(listener.fd, reinterpret_cast<sockaddr *>(&sa), &sl) != 0) {
        std::fputs("qk: debug: no loopback port could be opened for the debugger service\n", stderr);
        return 1;
    }
    const std::string token = randomToken();
    options += (options.empty() ? "" : " ") + std::string("DEBUGPORT=") + std::to_string(ntohs(sa.sin_port));
    for (const QkLibrary &l : libs) runargs.insert(runargs.end(), {"--library", l.ref + "=" + l.dir});
    // "--" first: a FILE named "-x" is not taken for an option.
    runargs.insert(runargs.end(), {"--options", options, "--", file});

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
    std::string why;
    if (!child.start(runargs, logwrite.fd, hostpipe.fd, programOnInput, why)) {
        std::fprintf(stderr, "qk: debug: the program could not be started: %s\n", why.c_str());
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
        qk_debug_client(listener.fd, token, commands, [&] { return child.ended(); });
        listener.reset();
        child.awaitEnd();
    }
    // Reaped only now: the pid cannot be anyone else's while the watch may
    // still signal it.
    rc = child.wait();
    reader.join();
    log.print();
    // The program's log already says that the stop passed on to it ended
    // it: one note, not a second one from qk debug.
    if (const int sig = qk_stop_signal(); sig && child.stoppedBy(sig)) qk_signals_stop_told();
    // A program a signal ended wrote no line of its own about it.
    if (const int sig = child.endingSignal()) {
        const char *abbrev = sigabbrev_np(sig);
        std::fflush(stdout);
        if (abbrev) std::fprintf(stderr, "qk: debug: the program was ended by the signal SIG%s\n", abbrev);
        else std::fprintf(stderr, "qk: debug: the program was ended by signal %d\n", sig);
    }
    return rc;
}
