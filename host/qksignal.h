// SIGINT, SIGTERM and SIGHUP as qk takes them: a first one asks the command
// to stop at its next boundary (worker threads between runs, a job between
// steps), so that it ends through its ordinary path: libraries closed,
// WORK removed.  A second one ends the process at once.
#ifndef HOST_QKSIGNAL_H
#define HOST_QKSIGNAL_H

// The three signals are blocked before any code of qk runs (threads made
// later inherit the mask), and a SIGINT or SIGHUP that qk's parent set to
// be ignored is taken as qksignal.cpp says.  This starts the thread that
// waits for them.  Call first in main.
void qk_signals_start();

// The signal that asked qk to stop, or 0: one load, for loops.
int qk_stop_signal();
// As qk_stop_signal, once every stop signal already sent to qk has been
// taken: for a boundary that must see a stop asked before it (qk run's
// before its first run, a job's before a step), at a system call's cost.
int qk_stop_signal_settled();
// Its name as messages give it: "SIGINT", "SIGTERM", "SIGHUP".
const char *qk_signal_name(int sig);

// While held, SIGINT does not ask qk to stop: each one is counted for the
// command to take (qk debug at a terminal: Ctrl-C pauses its program).
void qk_signals_hold_interrupts(bool hold);
// The SIGINTs counted while held.
long qk_signals_interrupts();
// Asks qk to stop as a first signal sig does.
void qk_signals_stop(int sig);

// The runs of a command, counted from when it starts them, so that a stop
// can say how many ended.  A worker thread counts its own runs and adds
// them once, when its runs end (a stop ends them at the next boundary):
// one shared counter written per run was most of what eight threads did.
// Safe from several worker threads at once.
void qk_signals_runs_begin();
void qk_signals_runs_ended(long long n);

// The lines that say a stop ended the command were written by the process
// that did its work (qk debug's qk run, stopped by the signal passed on to
// it): qk_signals_finish writes them no second time.
void qk_signals_stop_told();

// After the command: ends its progress line (qkprogress.h); when a signal
// asked qk to stop, writes the NOTE that
// says so (after one that says how many runs ended, when runs had begun)
// and answers the exit status 128 + the signal; else answers rc.
int qk_signals_finish(int rc);

#endif  // HOST_QKSIGNAL_H
