// The progress line of long work (contract in qkprogress.h).
//
// While a command's line is on, one timer thread wakes every quarter of a
// second and, once the delay has passed, draws the line: "\r", the text,
// then "\033[K" to erase what is left of the line before, the text cut to
// the terminal's width (a line that wrapped could not be taken back with
// "\r").  Erasing is "\r\033[K".  One lock orders the drawing with the
// writes of the two streams (QkProgressPause), which come from the main
// thread and, in a single-thread run, from the worker thread as its lines
// are written.
#include "host/qkprogress.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/qkoutput.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kTick = std::chrono::milliseconds(250);
constexpr long kDefaultDelayMs = 2000;
// The rate is taken over the last seconds only: a series that speeds up
// (the optimising tier taking over) gets the time left of its new pace.
constexpr auto kRateWindow = std::chrono::seconds(4);
// A rate from less than this is too rough to show.
constexpr auto kRateLeast = std::chrono::milliseconds(500);
// Without a terminal to ask (--progress into a pipe), the line's width.
constexpr size_t kDefaultWidth = 80;

enum class Mode { Auto, On, Off };
Mode gMode = Mode::Auto;

struct Sample {
    Clock::time_point at;
    int64_t done;
};

struct Line {
    std::mutex mu;
    std::condition_variable wake;
    std::thread timer;
    bool on = false;     // the command's line is on: the timer thread runs
    bool stop = false;   // the timer thread is asked to end
    bool shown = false;  // the line is drawn now
    int fd = -1;         // where it is drawn: the standard error qk was started with
    bool eraseOut = false, eraseErr = false;  // standard output / error lead there too
    Clock::time_point start, phaseStart, drawnAt;
    Clock::duration delay{};
    std::string command;
    QkProgressWork work;
    std::deque<Sample> samples;

    ~Line() {
        // A command that ended without qk_progress_end (an exception on
        // its way to main): the thread must not outlive the process's
        // objects.
        std::thread t;
        {
            std::lock_guard<std::mutex> g(mu);
            stop = true;
            t = std::move(timer);
        }
        wake.notify_all();
        if (t.joinable()) t.join();
    }
};

Line gLine;
// gLine.on, read by the streams without the lock.
std::atomic<bool> gActive{false};

void writeAll(int fd, const std::string &s) {
    for (size_t done = 0; done < s.size();) {
        const ssize_t w = ::write(fd, s.data() + done, s.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;  // the line is a courtesy: a terminal gone takes nothing else with it
        done += static_cast<size_t>(w);
    }
}

bool sameFile(int a, int b) {
    struct stat sa {}, sb {};
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

long delayMs() {
    const char *v = std::getenv("QK_PROGRESS_DELAY_MS");
    if (!v || !*v) return kDefaultDelayMs;
    char *end = nullptr;
    errno = 0;
    const long ms = std::strtol(v, &end, 10);
    return errno == 0 && *end == 0 && ms >= 0 ? ms : kDefaultDelayMs;
}

// 1234567 as "1,234,567".
std::string thousands(int64_t v) {
    std::string digits = std::to_string(v < 0 ? -v : v), out;
    for (size_t i = 0; i < digits.size(); i++) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return v < 0 ? "-" + out : out;
}

// Whole seconds as "42 s", "3 min 05 s" or "2 h 07 min".
std::string duration(double seconds) {
    const long long s = seconds < 0 ? 0 : static_cast<long long>(std::llround(seconds));
    char buf[48];
    if (s < 60) std::snprintf(buf, sizeof buf, "%lld s", s);
    else if (s < 3600) std::snprintf(buf, sizeof buf, "%lld min %02lld s", s / 60, s % 60);
    else std::snprintf(buf, sizeof buf, "%lld h %02lld min", s / 3600, s / 60 % 60);
    return buf;
}

double secondsOf(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The line's text now: "qk run: 412,000 of 1,000,000 runs (41%), 51,200
// runs/s, 11 s left"; work without a total gives its time so far in place
// of the time left, work without a count its time alone.
std::string text(Line &l, Clock::time_point now) {
    const QkProgressWork &w = l.work;
    std::string t = "qk " + l.command + ": ";
    const double elapsed = secondsOf(now - l.phaseStart);
    if (!w.unit || !w.done) return t + (w.what.empty() ? std::string("working") : w.what) + ", " + duration(elapsed);
    const int64_t done = w.done();
    // Work that may count nothing (a step without input rows) shows its
    // time until it does.
    if (w.total == 0 && done == 0) return t + w.what + ", " + duration(elapsed);
    if (!w.what.empty()) t += w.what + ": ";
    t += thousands(done);
    if (w.total > 0) t += " of " + thousands(w.total);
    t += ' ';
    t += w.unit;
    if (w.total > 0) t += " (" + std::to_string(done >= w.total ? 100 : done * 100 / w.total) + "%)";
    l.samples.push_back({now, done});
    while (l.samples.size() > 2 && now - l.samples[1].at >= kRateWindow) l.samples.pop_front();
    double rate = -1;
    if (const Clock::duration span = now - l.samples.front().at; span >= kRateLeast)
        rate = static_cast<double>(done - l.samples.front().done) / secondsOf(span);
    if (rate >= 0) t += ", " + thousands(std::llround(rate)) + " " + w.unit + "/s";
    if (w.total > 0 && rate > 0 && done < w.total)
        t += ", " + duration(static_cast<double>(w.total - done) / rate) + " left";
    else
        t += ", " + duration(elapsed) + " elapsed";
    return t;
}

size_t width(int fd) {
    struct winsize ws {};
    if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1) return ws.ws_col;
    return kDefaultWidth;
}

// Called with the lock held.
void draw(Line &l, Clock::time_point now) {
    std::string t = text(l, now);
    // One column short of the width: a line that fills the last column
    // leaves some terminals' cursor on the next line.  A cut never splits
    // a UTF-8 character.
    if (const size_t room = width(l.fd) - 1; t.size() > room) {
        size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(t[cut]) & 0xC0) == 0x80) cut--;
        t.resize(cut);
    }
    writeAll(l.fd, "\r" + t + "\033[K");
    l.shown = true;
    l.drawnAt = now;
}

// Called with the lock held.
void erase(Line &l) {
    if (!l.shown) return;
    writeAll(l.fd, "\r\033[K");
    l.shown = false;
}

void tick() {
    std::unique_lock<std::mutex> g(gLine.mu);
    while (!gLine.stop) {
        const Clock::time_point now = Clock::now();
        // A line drawn at its work's start is not drawn again at once.
        if (now - gLine.start >= gLine.delay && now - gLine.drawnAt >= kTick / 2) draw(gLine, now);
        gLine.wake.wait_until(g, now + kTick, [] { return gLine.stop; });
    }
}

// Called with the lock held, at a command's first work: whether the line
// is on, and where it goes.
bool begin(Clock::time_point now) {
    const int fd = qk_output_error_fd();
    if (gMode == Mode::Off || (gMode == Mode::Auto && !isatty(fd))) return false;
    gLine.fd = fd;
    gLine.eraseOut = sameFile(STDOUT_FILENO, fd);
    gLine.eraseErr = sameFile(STDERR_FILENO, fd);
    gLine.start = now;
    gLine.drawnAt = now - kTick;
    gLine.delay = std::chrono::milliseconds(delayMs());
    gLine.stop = false;
    try {
        gLine.timer = std::thread(tick);
    } catch (const std::system_error &) {
        return false;  // no thread: the work goes on without its line
    }
    gLine.on = true;
    gActive.store(true, std::memory_order_release);
    return true;
}

}  // namespace

bool qk_progress_option(std::string_view name) {
    if (name == "progress") gMode = Mode::On;
    else if (name == "no-progress") gMode = Mode::Off;
    else return false;
    return true;
}

bool qk_progress_show(const char *command, QkProgressWork work) {
    std::lock_guard<std::mutex> g(gLine.mu);
    const Clock::time_point now = Clock::now();
    if (!gLine.on && !begin(now)) return false;
    gLine.command = command;
    gLine.work = std::move(work);
    gLine.samples.clear();
    gLine.phaseStart = now;
    if (now - gLine.start >= gLine.delay) draw(gLine, now);
    return true;
}

void qk_progress_end() {
    std::thread t;
    {
        std::lock_guard<std::mutex> g(gLine.mu);
        if (!gLine.on) return;
        gLine.stop = true;
        t = std::move(gLine.timer);
    }
    gLine.wake.notify_all();
    if (t.joinable()) t.join();
    std::lock_guard<std::mutex> g(gLine.mu);
    erase(gLine);
    gLine.on = false;
    gActive.store(false, std::memory_order_release);
    gLine.work = QkProgressWork{};
    gLine.samples.clear();
}

QkProgressPause::QkProgressPause(bool toStdout, bool toStderr) {
    if (!gActive.load(std::memory_order_acquire)) return;
    gLine.mu.lock();
    held_ = true;
    if ((toStdout && gLine.eraseOut) || (toStderr && gLine.eraseErr)) erase(gLine);
}

QkProgressPause::~QkProgressPause() {
    if (held_) gLine.mu.unlock();
}

void qk_progress_abandon() {
    if (!gActive.load(std::memory_order_acquire) || !gLine.mu.try_lock()) return;
    erase(gLine);
    gLine.mu.unlock();
}
