// The second tier's link (see qkcgopt.h), in the compile program: the
// object LLVM gave becomes a shared object by the system's LLVM linker
// (ld.lld), run as a child of the compile program with the object on its
// standard input and the shared object on its standard output, every name
// the object leaves undefined given its absolute address (--defsym).
#include "qkcgopt.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <llvm/Object/ObjectFile.h>
#include <llvm/Support/MemoryBuffer.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern char **environ;

namespace {

#ifndef QK_CGOPT_LINKER
#define QK_CGOPT_LINKER "ld.lld"
#endif

// The global names the object refers to and does not define; false with
// the reason in err when the object cannot be read.
bool undefined_names(const std::string &object, std::vector<std::string> &names, std::string &err) {
    auto file = llvm::object::ObjectFile::createObjectFile(llvm::MemoryBufferRef(object, "unit.o"));
    if (!file) {
        err = llvm::toString(file.takeError());
        return false;
    }
    for (const llvm::object::SymbolRef &sym : (*file)->symbols()) {
        auto flags = sym.getFlags();
        auto name = sym.getName();
        if (!flags || !name) {
            if (!flags) llvm::consumeError(flags.takeError());
            if (!name) llvm::consumeError(name.takeError());
            continue;
        }
        // The table of addresses the linker makes itself.
        if (name->empty() || *name == "_GLOBAL_OFFSET_TABLE_") continue;
        if ((*flags & llvm::object::SymbolRef::SF_Undefined) && (*flags & llvm::object::SymbolRef::SF_Global))
            names.push_back(name->str());
    }
    return true;
}

bool write_all(int fd, const char *p, size_t n) {
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool read_all(int fd, std::string &out) {
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        out.append(buf, static_cast<size_t>(n));
    }
}

}  // namespace

int qkcgopt_link_shared(const std::string &object, const QKCGOptAddresses &addresses, std::string &shared,
                        std::string &err) {
    std::vector<std::string> names;
    if (!undefined_names(object, names, err)) return 1;
    std::vector<std::string> args = {QK_CGOPT_LINKER, "-shared", "-Bsymbolic", "--no-undefined", "--eh-frame-hdr",
                                     "-z", "noexecstack", "--hash-style=gnu", "--build-id=none", "-o", "-",
                                     "/dev/stdin"};
    for (const std::string &name : names) {
        auto it = addresses.find(name);
        if (it == addresses.end()) {
            err = "undefined symbol '" + name + "'";
            return 1;
        }
        char value[32];
        std::snprintf(value, sizeof value, "=0x%llx", static_cast<unsigned long long>(it->second));
        args.push_back("--defsym=" + name + value);
    }
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The object in through a pipe, the shared object out through another
    // (the linker reads all its input before it writes), its messages into
    // a file in memory, read when it has failed.
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) {
        err = std::string("no pipe for the linker: ") + std::strerror(errno);
        return 1;
    }
    if (pipe2(out, O_CLOEXEC) != 0) {
        err = std::string("no pipe for the linker: ") + std::strerror(errno);
        close(in[0]);
        close(in[1]);
        return 1;
    }
    const int messages = memfd_create("qkcgopt-link", MFD_CLOEXEC);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    if (messages >= 0) posix_spawn_file_actions_adddup2(&fa, messages, STDERR_FILENO);
    else posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    bool fed = false, drained = false;
    if (rc == 0) {
        // A linker that ended early closes the pipe: no SIGPIPE here.
        signal(SIGPIPE, SIG_IGN);
        fed = write_all(in[1], object.data(), object.size());
        close(in[1]);
        drained = read_all(out[0], shared);
    } else {
        close(in[1]);
    }
    close(out[0]);
    int status = 0;
    if (rc == 0)
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    std::string said;
    if (messages >= 0) {
        if (lseek(messages, 0, SEEK_SET) == 0) read_all(messages, said);
        close(messages);
    }
    if (rc != 0) {
        err = std::string("the linker ") + QK_CGOPT_LINKER + " did not start: " + std::strerror(rc);
        return 1;
    }
    if (!fed || !drained || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || shared.empty()) {
        err = "the linker failed" + (said.empty() ? std::string() : ": " + said);
        return 1;
    }
    return 0;
}
