// The debugger's host string through an inherited pipe (contract in
// qkdebughost.h).
#include "host/qkdebughost.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// A host string is 32 token bytes, "@" and a host name; anything longer
// than this is not one.
constexpr size_t kMaxHostString = 512;
// Bounds each wait, not the whole read: every piece that arrives starts a new wait.
constexpr int kReadMs = 5000;

bool plausible(const std::string &h) {
    // 34 is the 32 token bytes, the "@" and at least one byte of host name; testing the size first
    // keeps h[32] in range.
    if (h.size() < 34 || h.size() > kMaxHostString || h[32] != '@') return false;
    // The string is later appended unquoted to the options text, where a blank would end it early.
    // Bytes above 0x7F pass.
    for (unsigned char c : h)
        if (c <= ' ' || c == 0x7F || c == '\'' || c == '"') return false;
    return true;
}

}  // namespace

bool qk_debughost_pipe(const std::string &hoststr, int *readfd) {
    int p[2];
    // With close-on-exec set on both ends, whoever starts the child must clear the flag on the
    // read end, or duplicate it, for it to be inherited.
    if (::pipe2(p, O_CLOEXEC) != 0) return false;
    // The string is far below a pipe's capacity: the write never waits.
    const ssize_t n = ::write(p[1], hoststr.data(), hoststr.size());
    ::close(p[1]);
    if (n != static_cast<ssize_t>(hoststr.size())) {
        ::close(p[0]);
        return false;
    }
    *readfd = p[0];
    return true;
}

bool qk_debughost_take(const char *options, std::string &withHost) {
    withHost.clear();
    const char *v = std::getenv(kQkDebugHostFdVar);
    if (!v) return true;
    char *end = nullptr;
    errno = 0;
    const long fd = std::strtol(v, &end, 10);
    ::unsetenv(kQkDebugHostFdVar);
    auto refuse = [] {
        std::fprintf(stderr, "qk: run: %s does not name a descriptor holding the debugger's host string\n",
                     kQkDebugHostFdVar);
        return false;
    };
    // Refuses an empty value, trailing text such as "7x", the standard streams 0 to 2 and a number
    // that is not open.
    if (errno != 0 || end == v || *end != 0 || fd < 3 || fd > 1024 || ::fcntl(static_cast<int>(fd), F_GETFD) < 0)
        return refuse();
    std::string h;
    char buf[256];
    // End of file, a timeout and a read error all just leave the loop; plausible then judges
    // whatever was collected.
    for (;;) {
        pollfd p{static_cast<int>(fd), POLLIN, 0};
        int r = ::poll(&p, 1, kReadMs);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        ssize_t n = ::read(static_cast<int>(fd), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        h.append(buf, static_cast<size_t>(n));
        if (h.size() > kMaxHostString) break;
    }
    ::close(static_cast<int>(fd));
    if (!plausible(h)) return refuse();
    // Options "A" give "A DEBUGHOST=..."; null or empty options add no leading blank.
    withHost = options && *options ? std::string(options) + " " : std::string();
    withHost += "DEBUGHOST=" + h;
    return true;
}
