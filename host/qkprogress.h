// The progress line of long work.  Work that lasts over 2 s (a series of
// runs, a job step over many rows, a long compile) shows one line on the
// terminal qk's standard error was when qk started: what is under way, how
// much of it is done of how much, the rate and the time left where known.
// The line is redrawn in place a few times a second and erased when the
// work ends, and before any other line reaches that terminal.  It is never
// written into a pipe or a file (nor into the --log file, which it does
// not reach), unless --progress asks for it; --no-progress keeps it off.
//
// The workers never wait for the line: while it is on, each advances a
// count of its own (QkProgressCount), and a timer thread, which exists
// only while the line is on, reads the counts when it draws; while it is
// off, nothing is counted for it.  QK_PROGRESS_DELAY_MS, when set,
// replaces the 2 s before the line first shows (0: at once, as the tests
// use it).
#ifndef HOST_QKPROGRESS_H
#define HOST_QKPROGRESS_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The options of every command that runs work, for its option table and
// its usage text.
#define QK_PROGRESS_OPTIONS {"progress", false}, {"no-progress", false}
#define QK_PROGRESS_OPTIONS_HELP                                                                  \
    "progress: --progress shows a progress line on standard error for work that lasts over 2 s\n" \
    "  even when standard error is no terminal; --no-progress never shows it\n"

// Takes --progress or --no-progress (the last given wins): true when name
// is one of them.
bool qk_progress_option(std::string_view name);

// What one worker thread has done, alone on its cache line: the worker
// stores into it (relaxed) and only the timer thread reads it.
struct alignas(64) QkProgressCount {
    std::atomic<int64_t> n{0};
};

// The work under way, as the line shows it.
struct QkProgressWork {
    std::string what;                // "compiling", "step 2 (ZUND)"; empty for a count alone
    const char *unit = nullptr;      // "runs", "rows"; null: work without a count
    int64_t total = 0;               // of the unit; 0 when not known
    std::function<int64_t()> done;   // read on the timer thread while the work is shown
};

// The work of command (as "run") from here on, in place of any shown
// before; the first call of a command starts the clock (and the timer
// thread, when the line is on).  Past the delay the new work is drawn at
// once.  What done reads must stay valid until the next call or the end.
// True when the line is on (done is read); false when it is off for the
// command, and the workers need not count for it.
bool qk_progress_show(const char *command, QkProgressWork work);

// The work has ended: the line is erased when it was drawn, and the timer
// thread ends.  Safe to call when nothing is shown.
void qk_progress_end();

// Ends the line when it goes out of scope, however the work is left (an
// exception too): declared after what the work's done reads.
struct QkProgressScope {
    QkProgressScope() = default;
    QkProgressScope(const QkProgressScope &) = delete;
    QkProgressScope &operator=(const QkProgressScope &) = delete;
    ~QkProgressScope() { qk_progress_end(); }
};

// Held around a write to standard output or standard error: when the line
// is drawn on the terminal the write reaches, it is erased first; the timer
// draws it again at its next tick, after the write.  Costs one relaxed load
// while no line is on.
class QkProgressPause {
public:
    QkProgressPause(bool toStdout, bool toStderr);
    ~QkProgressPause();
    QkProgressPause(const QkProgressPause &) = delete;
    QkProgressPause &operator=(const QkProgressPause &) = delete;

private:
    bool held_ = false;
};

// A process about to end at once (a second stop signal): the line is
// erased if it is drawn, without waiting for the timer thread.
void qk_progress_abandon();

#endif  // HOST_QKPROGRESS_H
