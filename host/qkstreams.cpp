// The session log's two streams (contract in qkstreams.h).
#include "host/qkstreams.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/qkmoduledir.h"
#include "host/qkpathtext.h"
#include "host/qkprogress.h"

namespace {

struct Streams {
    bool combined = false;    // both streams lead to one file: every line through standard output
    bool outTerminal = false; // standard output is a terminal: flushed after every block
};

// The file standard output and standard error lead to, compared by device
// and inode: one terminal, one pipe or one file (`2>&1`) alike.
Streams look() {
    Streams s;
    struct stat out {}, err {};
    s.combined = fstat(STDOUT_FILENO, &out) == 0 && fstat(STDERR_FILENO, &err) == 0 && out.st_dev == err.st_dev &&
                 out.st_ino == err.st_ino;
    s.outTerminal = isatty(STDOUT_FILENO) != 0;
    return s;
}

// qk_streams_drop_output: the session's output lines go nowhere.
std::atomic<bool> gDropOutput{false};

std::once_flag gLooked;
Streams gStreams;

const Streams &streams() {
    std::call_once(gLooked, [] { gStreams = look(); });
    return gStreams;
}

void writeAll(std::FILE *f, const std::string &text) {
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), f);
}

// The kernel's stream sink: a block of lines, in order.  Consecutive
// messages go to standard error in one write (it is unbuffered); output
// goes into standard output's buffer, which is written before any message
// when both are on a terminal, so the lines show in the order written.
void sink(void *, const QKLogLine *lines, size_t count) noexcept {
    const Streams &s = streams();
    // A progress line on the terminal these lines go to is erased first.
    bool toOut = false, toErr = false;
    for (size_t i = 0; i < count; i++) (lines[i].message && !s.combined ? toErr : toOut) = true;
    QkProgressPause pause(toOut, toErr);
    // The messages in a row, for one write; when memory runs out for them,
    // each is written alone (the sink is called from the kernel's log
    // writer, where nothing may throw).
    std::string messages;
    auto writeMessages = [&] {
        if (messages.empty()) return;
        if (s.outTerminal) std::fflush(stdout);
        writeAll(stderr, messages);
        messages.clear();
    };
    for (size_t i = 0; i < count; i++) {
        const QKLogLine &l = lines[i];
        if (!l.message && gDropOutput.load(std::memory_order_relaxed)) continue;
        if (l.message && !s.combined) {
            const size_t before = messages.size();
            try {
                messages.append(l.text, l.len);
                messages += '\n';
            } catch (const std::bad_alloc &) {
                messages.resize(before);
                writeMessages();
                std::fwrite(l.text, 1, l.len, stderr);
                std::fputc('\n', stderr);
            }
            continue;
        }
        writeMessages();
        std::fwrite(l.text, 1, l.len, stdout);
        std::fputc('\n', stdout);
    }
    writeMessages();
    if (s.combined || s.outTerminal) std::fflush(stdout);
}

}  // namespace

bool qk_log_to(const char *path) {
    std::fflush(stdout);
    std::fflush(stderr);
    if (std::strcmp(path, "-") == 0) {
        if (dup2(STDOUT_FILENO, STDERR_FILENO) < 0) {
            std::fprintf(stderr, "qk: --log -: %s\n", std::strerror(errno));
            return false;
        }
    } else {
        const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) {
            std::fprintf(stderr, "qk: --log %s: %s\n", qk_path_text(path).c_str(), std::strerror(errno));
            return false;
        }
        const bool ok = dup2(fd, STDOUT_FILENO) >= 0 && dup2(fd, STDERR_FILENO) >= 0;
        const int err = errno;
        ::close(fd);
        if (!ok) {
            std::fprintf(stderr, "qk: --log %s: %s\n", qk_path_text(path).c_str(), std::strerror(err));
            return false;
        }
    }
    // Both streams are one file now, whatever they were before.
    streams();
    gStreams = look();
    return true;
}

void qk_streams_drop_output(bool drop) { gDropOutput.store(drop, std::memory_order_relaxed); }

void qk_streams_config(QKHostConfig &config) {
    config.size = sizeof config;
    // Every kernel qk starts looks for the deliverables in one folder.
    config.moduleDir = qk_module_dir();
    config.streamSink = sink;
    config.streamSinkCtx = nullptr;
}

QKHandle *qk_kernel_start() {
    QKHostConfig config{};
    qk_streams_config(config);
    QKHandle *h = qkHostStart(&config);
    if (!h) {
        qk_streams_sync();
        std::fputs("qk: the kernel could not be started\n", stderr);
    }
    return h;
}

void qk_streams_sync() {
    // A progress line goes first too: qk's own line must not land on it.
    QkProgressPause pause(true, true);
    std::fflush(stdout);
}
