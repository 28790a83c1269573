// Stopping qk cleanly on SIGINT, SIGTERM and SIGHUP (contract in qksignal.h).
//
// The signals are blocked in every thread and taken by one thread of their
// own through sigwait, so nothing runs in a signal handler: the first sets
// the stop request that the run and job loops read, and the kernel's, which
// the observation loops of procedure steps read; a second writes a line
// on standard error and ends the process at once (_exit: WORK may be left
// behind then, the library files stay valid, SQLite's journal undoing any
// write left half done).
//
// Work inside a call of an outside library that cannot read the request (a
// large LAPACK factorisation, counted by the kernel: qkProcUnstoppableCalls)
// is not waited for: when such a call is still under way half a second
// after the first signal, the process ends from here with the stop's own
// lines, WORK removed, as the ordinary path would have ended it.
#include "host/qksignal.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <thread>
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

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

void watch() {
    const sigset_t set = stopSignals();
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) continue;
        if (sig == SIGINT && g_holdInterrupts.load() && !g_stop.load()) {
            g_interrupts.fetch_add(1);
            continue;
        }
        int none = 0;
        if (g_stop.compare_exchange_strong(none, sig)) {
            // Steps of a job read the request too: a procedure that runs
            // its program per observation stops before the next one.
            requestStop(sig);
            continue;
        }
        qk_progress_abandon();
        static const char kAtOnce[] = "qk: stopped at once on a second signal\n";
        ssize_t w = write(STDERR_FILENO, kAtOnce, sizeof kAtOnce - 1);
        (void)w;
        _exit(128 + sig);
    }
}

}  // namespace

void qk_signals_start() {
    const sigset_t set = stopSignals();
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
    try {
        std::thread(watch).detach();
    } catch (...) {
        // No watcher: the signals keep their default action.
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    }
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
