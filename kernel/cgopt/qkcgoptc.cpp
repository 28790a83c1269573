// qkcgoptc: the second tier's compile program (see qkcgopt.h).  Reads a
// unit's C text on standard input; exits 0 with the object on standard
// output, or 1 (failed) or 3 (refused) with the message there.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "qkcgopt.h"

namespace {

bool readAll(int fd, std::string &text) {
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.append(buf, static_cast<size_t>(n));
    }
}

bool writeAll(int fd, const std::string &data) {
    for (size_t at = 0; at < data.size();) {
        const ssize_t n = write(fd, data.data() + at, data.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

int main() {
    // Ends with the thread that started it, should qk end without killing
    // it (a second signal ends qk at once).
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::string text, object, err;
    if (!readAll(STDIN_FILENO, text)) return 2;
    const int status = qkcgopt_compile_object(text.data(), text.size(), object, err);
    if (!writeAll(STDOUT_FILENO, status == 0 ? object : err)) return 2;
    return status;
}
