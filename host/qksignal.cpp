// Stopping qk cleanly on SIGINT, SIGTERM and SIGHUP (contract in qksignal.h).
//
// The signals are blocked in every thread and taken by one thread of their
// own through sigwait, so nothing runs in a signal handler: the first sets
// the stop request that the run and job loops read, and the kernel's, which
// the observation loops of procedure steps read; a second writes a line
// on standard error and ends the process at once (_exit: WORK may be left
// behind then, the library files stay valid, SQLite's journal undoing any
// write left half done).
#include "host/qksignal.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <thread>
#include <unistd.h>

#include "host/qkprogress.h"
#include "qkproc.h"

namespace {

std::atomic<int> g_stop{0};
std::atomic<bool> g_runsBegun{false};
std::atomic<long long> g_runsEnded{0};
std::atomic<bool> g_holdInterrupts{false};
std::atomic<long> g_interrupts{0};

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
            qkProcRequestStop();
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
    if (g_stop.compare_exchange_strong(none, sig)) qkProcRequestStop();
}

void qk_signals_runs_begin() { g_runsBegun.store(true, std::memory_order_relaxed); }

void qk_signals_runs_ended(long long n) {
    if (n > 0) g_runsEnded.fetch_add(n, std::memory_order_relaxed);
}

int qk_signals_finish(int rc) {
    // Whatever work was shown has ended: its line goes before the last lines.
    qk_progress_end();
    const int sig = qk_stop_signal();
    if (!sig) return rc;
    // Messages: on standard error, after what standard output holds.
    std::fflush(stdout);
    if (g_runsBegun.load()) {
        const long long n = g_runsEnded.load();
        std::fprintf(stderr, "NOTE: %lld run%s ended before the stop.\n", n, n == 1 ? "" : "s");
    }
    std::fprintf(stderr, "NOTE: qk was stopped by %s: the work ended at a statement boundary and WORK was removed.\n",
                 qk_signal_name(sig));
    return 128 + sig;
}
