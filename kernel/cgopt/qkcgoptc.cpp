// qkcgoptc: the second tier's compile program (see qkcgopt.h).  Reads the
// addresses of the names a unit's code refers to and the unit's C text on
// standard input; exits 0 with the shared object on standard output, or 1
// (failed) or 3 (refused) with the message there.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "qkcgopt.h"

#include <llvm/Support/CommandLine.h>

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

// The line of input at `at` (without its newline), `at` moved past it;
// false at the end of the input.
bool line(const std::string &input, size_t &at, std::string &out) {
    const size_t end = input.find('\n', at);
    if (end == std::string::npos) return false;
    out.assign(input, at, end - at);
    at = end + 1;
    return true;
}

// The table of addresses ahead of the text; `at` moved to the text.
bool addresses(const std::string &input, size_t &at, QKCGOptAddresses &table) {
    std::string l;
    if (!line(input, at, l) || l.empty() || l.size() > 9 || l.find_first_not_of("0123456789") != std::string::npos)
        return false;
    for (unsigned long n = std::stoul(l); n > 0; n--) {
        if (!line(input, at, l)) return false;
        const size_t space = l.find(' ');
        if (space == 0 || space == std::string::npos || space > 16 || space + 1 == l.size() ||
            l.find_first_not_of("0123456789abcdef") != space)
            return false;
        table.emplace(l.substr(space + 1), std::strtoull(l.substr(0, space).c_str(), nullptr, 16));
    }
    return true;
}

}  // namespace

int main() {
    // Ends with the thread that started it, should qk end without killing
    // it (a second signal ends qk at once).
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // No branch of the text is folded into a select.  A fast block that
    // computes in locals keeps the old value of a variable for its checked
    // copy when the test of the new one fails: folded, the test joined the
    // chain of operations that carries the variable from one pass of a
    // loop to the next (a select waits for the test, a predicted branch
    // does not), and the loop took 1.3 times as long as libtcc's.
    const char *options[] = {"qkcgoptc", "-two-entry-phi-node-folding-threshold=0", "-phi-node-folding-threshold=0"};
    llvm::cl::ParseCommandLineOptions(3, options);
    std::string input, object, shared, err;
    if (!readAll(STDIN_FILENO, input)) return 2;
    QKCGOptAddresses table;
    size_t at = 0;
    int status = 1;
    if (!addresses(input, at, table))
        err = "the table of addresses ahead of the text is damaged";
    else if ((status = qkcgopt_compile_object(input.data() + at, input.size() - at, object, err)) == 0)
        status = qkcgopt_link_shared(object, table, shared, err);
    if (!writeAll(STDOUT_FILENO, status == 0 ? shared : err)) return 2;
    return status;
}
