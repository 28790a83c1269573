// Stopping qk cleanly on SIGINT, SIGTERM and SIGHUP (contract in qksignal.h).
//
// The signals are blocked in every thread and taken by one thread of their
// own, so nothing runs in a signal handler: the first sets the stop
// request that the run and job loops read, and the kernel's, which the
// observation loops of procedure steps read; a second writes a line on
// standard error and ends the process at once (_exit: WORK may be left
// behind then, the library files stay valid, SQLite's journal undoing any
// write left half done).
//
// From the first instruction: the signals are blocked, and their actions
// set, by an entry of the executable's pre-initialisation array, which the
// dynamic loader runs before any constructor of qk or of its libraries,
// on the only thread there is.  A signal sent from then on waits, pending,
// for the watcher (a blocked signal is kept even when its action is
// "ignore"); none can be lost in between.  The action qk's parent left
// decides what qk does with each:
// - SIGTERM always asks qk to stop: it is how a stop is asked.
// - SIGINT that the parent set to be ignored (a shell without job control
//   starts its background jobs so, and `trap '' INT` does) shields qk from
//   the terminal's interrupt key, as that parent asked: a SIGINT from the
//   terminal is dropped.  One that a process sends to qk (kill -INT) is a
//   request addressed to qk and stops it, as it would without the shield.
// - SIGHUP that the parent set to be ignored (nohup) stays ignored, and is
//   neither blocked nor waited for: qk outlives its terminal, as its user
//   asked.
// The watcher waits on a signalfd and reads the signals under a lock,
// which a boundary that must see a signal already sent (qk run's before
// its first run, a job's before each step) takes to read any still
// pending: what was sent before the boundary is taken by the time it is
// passed, whichever thread takes it.
//
// Work inside a call of an outside library that cannot read the request (a
// large LAPACK factorisation, counted by the kernel: qkProcUnstoppableCalls)
// is not waited for: when such a call is still under way half a second
// after the first signal, the process ends from here with the stop's own
// lines, WORK removed, as the ordinary path would have ended it.
#include "host/qksignal.h"

#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <thread>
#include <ucontext.h>
#include <unistd.h>

#include "host/qkprogress.h"
#include "qkhost.h"
#include "qkproc.h"

namespace {

std::atomic<int> g_stop{0};
std::atomic<bool> g_runsBegun{false};
std::atomic<long long> g_runsEnded{0};
std::atomic<bool> g_holdInterrupts{false};
std::atomic<long> g_interrupts{0};
std::atomic<bool> g_stopTold{false};

// The command has ended (qk_signals_finish): the stop guard has nothing
// left to do.  Under endMu(); the two are never destroyed, since the guard
// may still wait on them while the process exits.
bool g_ended = false;
std::mutex &endMu() {
    static auto *m = new std::mutex;
    return *m;
}
std::condition_variable &endCv() {
    static auto *cv = new std::condition_variable;
    return *cv;
}

// The lines that end a stopped command: on standard error, after what
// standard output holds.
void writeStopLines(int sig) {
    std::fflush(stdout);
    if (g_runsBegun.load()) {
        const long long n = g_runsEnded.load();
        std::fprintf(stderr, "NOTE: %lld run%s ended before the stop.\n", n, n == 1 ? "" : "s");
    }
    std::fprintf(stderr, "NOTE: qk was stopped by %s: the work ended at a statement boundary and WORK was removed.\n",
                 qk_signal_name(sig));
}

// After the first stop request: waits for the command to end; from half a
// second on, a call that cannot read the request still under way ends the
// process here (endMu() stays held, so the ordinary path cannot write its
// lines as well).
void guardStop(int sig) {
    using namespace std::chrono_literals;
    constexpr auto kPatience = 500ms, kLook = 50ms;
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(endMu());
    for (;;) {
        if (endCv().wait_for(lock, kLook, [] { return g_ended; })) return;
        if (std::chrono::steady_clock::now() - start >= kPatience && qkProcUnstoppableCalls() > 0) break;
    }
    qk_progress_abandon();
    writeStopLines(sig);
    qkHostAbandonWork();
    _exit(128 + sig);
}

// The first request to stop: to the run and job loops, the kernel's word,
// and the guard of calls that cannot read it.
void requestStop(int sig) {
    qkProcRequestStop();
    try {
        std::thread(guardStop, sig).detach();
    } catch (...) {
        // No guard: the work is waited for as it always is.
    }
}

constexpr int kStops[3] = {SIGINT, SIGTERM, SIGHUP};

// Set before main, on the only thread, and read-only after.
sigset_t g_taken;                  // the stop signals qk takes: blocked, waited for
bool g_interruptShielded = false;  // SIGINT came ignored: the terminal's is dropped
struct sigaction g_inherited[3];   // the actions qk's parent left, for a fallback

// The terminal's interrupt key, which an ignored SIGINT shields qk from
// (the kernel sends it; a process's kill, sigqueue or tgkill has a code
// of 0 or below).
bool dropped(int sig, int code) { return sig == SIGINT && g_interruptShielded && code == SI_KERNEL; }

// Reached only by a thread that unblocked a stop signal (none of qk's
// does): the thread blocks them again once this returns, and the signal
// goes back to the process, pending, for the watcher.
void passToWatcher(int sig, siginfo_t *info, void *context) {
    if (dropped(sig, info ? info->si_code : SI_USER)) return;
    auto *uc = static_cast<ucontext_t *>(context);
    sigorset(&uc->uc_sigmask, &uc->uc_sigmask, &g_taken);
    kill(getpid(), sig);
}

// Before any constructor runs (the pre-initialisation array below).
void takeStopSignals(int, char **, char **) {
    sigemptyset(&g_taken);
    for (int sig : kStops) sigaddset(&g_taken, sig);
    sigprocmask(SIG_BLOCK, &g_taken, nullptr);
    for (int i = 0; i < 3; i++) {
        const int sig = kStops[i];
        if (sigaction(sig, nullptr, &g_inherited[i]) != 0) continue;
        const bool ignored = !(g_inherited[i].sa_flags & SA_SIGINFO) && g_inherited[i].sa_handler == SIG_IGN;
        if (ignored && sig == SIGHUP) {
            // Unblocked, the ignored signal is discarded as it comes.
            sigdelset(&g_taken, sig);
            sigset_t hup;
            sigemptyset(&hup);
            sigaddset(&hup, sig);
            sigprocmask(SIG_UNBLOCK, &hup, nullptr);
            continue;
        }
        if (ignored && sig == SIGINT) g_interruptShielded = true;
        struct sigaction act{};
        act.sa_sigaction = passToWatcher;
        act.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&act.sa_mask);
        sigaction(sig, &act, nullptr);
    }
}

__attribute__((section(".preinit_array"), used)) void (*const kTakeStopSignals)(int, char **, char **) =
    takeStopSignals;

// The watcher's descriptor, and the lock under which signals are read
// from it and acted on.
int g_signalfd = -1;
std::mutex &takeMu() {
    static auto *m = new std::mutex;
    return *m;
}

// One signal read: what it asks for.  Under takeMu().
void take(int sig, int code) {
    if (dropped(sig, code)) return;
    if (sig == SIGINT && g_holdInterrupts.load() && !g_stop.load()) {
        g_interrupts.fetch_add(1);
        return;
    }
    int none = 0;
    if (g_stop.compare_exchange_strong(none, sig)) {
        // Steps of a job read the request too: a procedure that runs
        // its program per observation stops before the next one.
        requestStop(sig);
        return;
    }
    qk_progress_abandon();
    static const char kAtOnce[] = "qk: stopped at once on a second signal\n";
    ssize_t w = write(STDERR_FILENO, kAtOnce, sizeof kAtOnce - 1);
    (void)w;
    _exit(128 + sig);
}

// Reads and acts on the signals pending now.  Under takeMu().
void takePending() {
    signalfd_siginfo si[8];
    for (;;) {
        const ssize_t n = read(g_signalfd, si, sizeof si);
        if (n < 0 && errno == EINTR) continue;
        if (n < static_cast<ssize_t>(sizeof si[0])) return;
        for (size_t i = 0; i < static_cast<size_t>(n) / sizeof si[0]; i++)
            take(static_cast<int>(si[i].ssi_signo), si[i].ssi_code);
    }
}

void watch() {
    for (;;) {
        pollfd p{g_signalfd, POLLIN, 0};
        if (poll(&p, 1, -1) < 0) continue;
        std::lock_guard<std::mutex> lock(takeMu());
        takePending();
    }
}

}  // namespace

void qk_signals_start() {
    g_signalfd = signalfd(-1, &g_taken, SFD_NONBLOCK | SFD_CLOEXEC);
    if (g_signalfd >= 0 && g_signalfd <= STDERR_FILENO) {
        // A standard descriptor qk was started without stays closed: output
        // to it must fail as it would, not reach the signals.
        const int above = fcntl(g_signalfd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        close(g_signalfd);
        g_signalfd = above;
    }
    if (g_signalfd >= 0) {
        try {
            std::thread(watch).detach();
            return;
        } catch (...) {
            close(g_signalfd);
            g_signalfd = -1;
        }
    }
    // No watcher: the signals get back the actions qk was started with.
    for (int i = 0; i < 3; i++) sigaction(kStops[i], &g_inherited[i], nullptr);
    pthread_sigmask(SIG_UNBLOCK, &g_taken, nullptr);
}

int qk_stop_signal_settled() {
    if (g_signalfd >= 0) {
        std::lock_guard<std::mutex> lock(takeMu());
        takePending();
    }
    return qk_stop_signal();
}

int qk_stop_signal() { return g_stop.load(std::memory_order_relaxed); }

const char *qk_signal_name(int sig) {
    switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}

void qk_signals_hold_interrupts(bool hold) { g_holdInterrupts.store(hold); }

long qk_signals_interrupts() { return g_interrupts.load(); }

void qk_signals_stop(int sig) {
    int none = 0;
    if (g_stop.compare_exchange_strong(none, sig)) requestStop(sig);
}

void qk_signals_stop_told() { g_stopTold.store(true); }

void qk_signals_runs_begin() { g_runsBegun.store(true, std::memory_order_relaxed); }

void qk_signals_runs_ended(long long n) {
    if (n > 0) g_runsEnded.fetch_add(n, std::memory_order_relaxed);
}

int qk_signals_finish(int rc) {
    {
        std::lock_guard<std::mutex> lock(endMu());
        g_ended = true;
    }
    endCv().notify_all();
    // Whatever work was shown has ended: its line goes before the last lines.
    qk_progress_end();
    const int sig = qk_stop_signal();
    if (!sig) return rc;
    if (!g_stopTold.load()) writeStopLines(sig);
    return 128 + sig;
}
