// Failed writes of qk's output reported (contract in qkoutput.h).
#include "host/qkoutput.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The standard error qk was started with (-1 when it could not be kept:
// reports then go to file descriptor 2, whatever it leads to now).
int gErrorFd = -1;
std::atomic<bool> gFailed{false};
std::atomic<bool> gReported{false};

void report(int err) {
    if (gReported.exchange(true)) return;
    char line[256];
    const int n = err ? std::snprintf(line, sizeof line, "qk: the output could not be written: %s\n", std::strerror(err))
                      : std::snprintf(line, sizeof line, "qk: the output could not be written\n");
    if (n <= 0) return;
    const int fd = gErrorFd >= 0 ? gErrorFd : STDERR_FILENO;
    // Past standard error's buffer: the report must not wait for an exit
    // that may not flush it, and nothing else of qk's is written to this copy.
    for (size_t done = 0; done < static_cast<size_t>(n);) {
        const ssize_t w = ::write(fd, line + done, static_cast<size_t>(n) - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += static_cast<size_t>(w);
    }
}

// Standard output's writes, whoever makes them (the kernel's sink, a
// command's printf, the flush at exit): each failure is seen where it
// happens, with its reason.
ssize_t writeOut(void *, const char *buf, size_t n) {
    for (size_t done = 0; done < n;) {
        const ssize_t w = ::write(STDOUT_FILENO, buf + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            qk_output_failed(w < 0 ? errno : EIO);
            return -1;
        }
        done += static_cast<size_t>(w);
    }
    return static_cast<ssize_t>(n);
}

}  // namespace

void qk_output_start() {
    gErrorFd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    // Past a file size limit a write fails with EFBIG, reported like any
    // other, where SIGXFSZ would end qk without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    cookie_io_functions_t io{};
    io.write = writeOut;
    if (std::FILE *out = ::fopencookie(nullptr, "w", io)) {
        // Buffered as the stream it replaces: by line on a terminal.
        std::setvbuf(out, nullptr, ::isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, BUFSIZ);
        stdout = out;
    }
}

int qk_output_error_fd() { return gErrorFd >= 0 ? gErrorFd : STDERR_FILENO; }

void qk_output_failed(int err) {
    gFailed.store(true);
    report(err);
}

int qk_output_finish(int rc) {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int err = flushed ? 0 : errno;
    // A failure of an earlier write (a printf whose buffer could not be
    // written) leaves the stream's error mark.
    if (!flushed || std::ferror(stdout)) qk_output_failed(err);
    if (!gFailed.load()) return rc;
    return rc == 0 ? 1 : rc;
}
