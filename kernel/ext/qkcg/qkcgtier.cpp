// The optimising second tier as "qkcg" runs it: see qkcgtier.h.
#include "kernel/ext/qkcg/qkcgtier.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "kernel/kpriv.h"

extern char **environ;

namespace qkcgtier {

namespace {

#ifdef QK_CGOPT_LIBRARY
std::string modulePath(QKHandle *kernel, const char *file) {
    if (!kernel || !kernel->kernel_private) return {};
    return qkk::K(kernel)->moduleDir + "/" + file;
}
#endif

// The library, opened once per process from the module folder of the
// first kernel that asks (never closed: its code may be running); why it
// is not there in why.  Opened on the compile's thread, never a run's:
// loading clang's and LLVM's libraries takes tens of milliseconds.
const QKCGOptFns *library(QKHandle *kernel, std::string *why = nullptr) {
#ifdef QK_CGOPT_LIBRARY
    static std::once_flag once;
    static const QKCGOptFns *fns = nullptr;
    static std::string failure;
    std::call_once(once, [kernel] {
        const std::string path = modulePath(kernel, QK_CGOPT_LIBRARY);
        void *dl = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!dl) {
            const char *e = dlerror();
            failure = e ? e : path + " could not be opened";
            return;
        }
        auto entries = reinterpret_cast<QKCGOptEntriesFn>(dlsym(dl, "qkcgopt_entries"));
        const QKCGOptFns *f = entries ? entries() : nullptr;
        if (f && f->size >= static_cast<int32_t>(sizeof(QKCGOptFns))) fns = f;
        else failure = path + " has no usable entries";
    });
    if (!fns && why) *why = failure;
    return fns;
#else
    (void)kernel;
    if (why) *why = "this build has no second tier";
    return nullptr;
#endif
}

// The compile program, when it is in the module folder.
std::string program(QKHandle *kernel) {
#ifdef QK_CGOPT_PROGRAM
    std::string path = modulePath(kernel, QK_CGOPT_PROGRAM);
    if (!path.empty() && access(path.c_str(), X_OK) == 0) return path;
#else
    (void)kernel;
#endif
    return {};
}

// Whether the library and the compile program are there, without opening
// the library: loading clang's and LLVM's libraries costs tens of
// milliseconds and tens of megabytes, which a program that never asks for
// the second tier (a short one: nearly all) must not pay.
bool installed(QKHandle *kernel) {
#ifdef QK_CGOPT_LIBRARY
    static std::once_flag once;
    static bool there = false;
    std::call_once(once, [kernel] {
        const std::string path = modulePath(kernel, QK_CGOPT_LIBRARY);
        there = !path.empty() && access(path.c_str(), R_OK) == 0 && !program(kernel).empty();
    });
    return there;
#else
    (void)kernel;
    return false;
#endif
}

Mode requested() {
    const char *v = std::getenv("QK_TIER2");
    if (v && std::strcmp(v, "off") == 0) return Mode::kOff;
    if (v && std::strcmp(v, "now") == 0) return Mode::kNow;
    return Mode::kAuto;
}

// The "now" mode: the library loaded and the program there, or kOff with
// the reason on standard error, once per process (a test that asks for the
// second tier must not pass on libtcc unawares).
Mode nowMode(QKHandle *kernel) {
    static std::once_flag once;
    static Mode mode = Mode::kOff;
    std::call_once(once, [kernel] {
        std::string why;
        if (!library(kernel, &why)) {
        } else if (program(kernel).empty()) {
            why = "the compile program is not in the module folder";
        } else {
            mode = Mode::kNow;
            return;
        }
        std::fprintf(stderr, "qkcg: QK_TIER2=now, but the second tier cannot be used (%s): programs run on libtcc alone\n",
                     why.c_str());
    });
    return mode;
}

}  // namespace

struct Tier {
    QKHandle *kernel = nullptr;
    std::string text;
    Prepare prepare = nullptr;
    Bindings bindings;
    QKCGOptDataFn data = nullptr;
    void *datactx = nullptr;
    std::thread worker;
    std::atomic<bool> done{false};
    const QKCGOptFns *fns = nullptr;  // written before done is set
    QKCGOptCode *code = nullptr;      // written before done is set
    char message[512] = {};
    // The compile process while it runs (0 before and after), and whether
    // finish ended the compile; both under mu.
    std::mutex mu;
    pid_t pid = 0;
    bool cancelled = false;
    bool refused = false;  // the compile program refused the text (written before done)
    // QK_KERNEL_TRACE: the compile's end and the first name the new code
    // answers (the moment a client's entry moves to it) on standard error.
    bool trace = false;
    std::atomic<bool> answered{false};
};

namespace {

void say(Tier *t, const std::string &text) { std::snprintf(t->message, sizeof t->message, "%s", text.c_str()); }

// Runs the compile program on t's text: its object in object, or false
// with the reason in t->message.  The program's standard input and output
// are one socket, so that a write to it never raises SIGPIPE here; its
// standard error goes nowhere (the message comes on its output).
bool runProgram(Tier *t, std::string &object) {
    const std::string path = program(t->kernel);
    if (path.empty()) {
        say(t, "the compile program is not in the module folder");
        return false;
    }
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        say(t, std::string("no socket for the compile program: ") + std::strerror(errno));
        return false;
    }
    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, sv[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&fa, sv[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_init(&attr);
    // qk blocks the stop signals in every thread: the program gets the
    // default mask and actions.
    sigset_t none, stops;
    sigemptyset(&none);
    sigemptyset(&stops);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&stops, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &stops);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char *argv[] = {const_cast<char *>(path.c_str()), nullptr};
    int rc = 0;
    pid_t pid = 0;
    {
        std::lock_guard<std::mutex> g(t->mu);
        rc = t->cancelled ? ECANCELED : posix_spawn(&pid, path.c_str(), &fa, &attr, argv, environ);
        if (rc == 0) t->pid = pid;
    }
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    close(sv[1]);
    if (rc != 0) {
        close(sv[0]);
        say(t, rc == ECANCELED ? "abandoned" : std::string("the compile program did not start: ") + std::strerror(rc));
        return false;
    }
    // The text, then the program's answer until it ends.  A program that
    // ended early (killed, crashed) ends the write.
    for (size_t at = 0; at < t->text.size();) {
        const ssize_t n = send(sv[0], t->text.data() + at, t->text.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += static_cast<size_t>(n);
    }
    shutdown(sv[0], SHUT_WR);
    std::string().swap(t->text);
    std::string out;
    bool readable = true;
    try {
        char buf[1 << 16];
        for (;;) {
            const ssize_t n = read(sv[0], buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            out.append(buf, static_cast<size_t>(n));
        }
    } catch (const std::bad_alloc &) {
        readable = false;
    }
    close(sv[0]);
    {
        // Not killed once this is 0: the process is reaped next.
        std::lock_guard<std::mutex> g(t->mu);
        t->pid = 0;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    bool cancelled;
    {
        std::lock_guard<std::mutex> g(t->mu);
        cancelled = t->cancelled;
    }
    if (cancelled) {
        say(t, "abandoned");
    } else if (!readable) {
        say(t, "not enough memory for the compiled object");
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        object.swap(out);
        return true;
    } else if (WIFEXITED(status) && (WEXITSTATUS(status) == 1 || WEXITSTATUS(status) == 3)) {
        t->refused = WEXITSTATUS(status) == 3;
        say(t, out);
    } else if (WIFSIGNALED(status)) {
        say(t, "the compile program ended by signal " + std::to_string(WTERMSIG(status)));
    } else {
        say(t, "the compile program failed (status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")");
    }
    return false;
}

void compile(Tier *t) {
    const auto began = std::chrono::steady_clock::now();
    size_t bytes = 0;
    try {
        if (t->prepare) t->prepare(t->text);
        bytes = t->text.size();
        std::string object;
        if (runProgram(t, object)) {
            std::string why;
            const QKCGOptFns *fns = library(t->kernel, &why);
            if (!fns) {
                say(t, "the second tier's library could not be loaded: " + why);
            } else {
                std::vector<QKCGOptSymbol> syms;
                syms.reserve(t->bindings.size());
                for (const auto &b : t->bindings) syms.push_back({b.first.c_str(), b.second});
                t->fns = fns;
                t->code = fns->link(object.data(), object.size(), syms.data(), syms.size(), t->data, t->datactx,
                                    t->message, sizeof t->message);
            }
        }
    } catch (const std::bad_alloc &) {
        t->code = nullptr;
        say(t, "not enough memory");
    }
    // Linking may run initialisers that raise floating-point conditions in
    // this thread; a run on it (the "now" mode compiles in the caller's
    // thread) must not see them.
    std::feclearexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
    if (t->trace) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
        if (t->code)
            std::fprintf(stderr, "qk kernel: qkcg: the second tier compiled %zu bytes of C in %lld ms\n", bytes,
                         static_cast<long long>(ms.count()));
        else if (std::strcmp(t->message, "abandoned") == 0)
            std::fprintf(stderr, "qk kernel: qkcg: the second tier's compile was abandoned after %lld ms\n",
                         static_cast<long long>(ms.count()));
        else
            std::fprintf(stderr, "qk kernel: qkcg: the second tier %s, the program stays on libtcc: %s\n",
                         t->refused ? "refused the unit" : "failed", t->message);
    }
    // The text and bindings are no longer needed: give their memory back
    // while the program runs.
    std::string().swap(t->text);
    Bindings().swap(t->bindings);
    t->done.store(true, std::memory_order_release);
}

}  // namespace

Mode mode(QKHandle *kernel) {
    static const Mode wanted = requested();
    if (wanted == Mode::kOff) return Mode::kOff;
    // A client asks when a program is worth it (tierUp); the library is
    // opened when a compile has given an object.  The "now" mode needs it
    // at every compile.
    if (wanted == Mode::kAuto) return installed(kernel) ? Mode::kAuto : Mode::kOff;
    return nowMode(kernel);
}

bool eligible(const std::string &text, size_t from) {
    return text.find("ON_EXCEPTION_GOTO(", from) == std::string::npos;
}

Tier *start(QKHandle *kernel, std::string text, Prepare prepare, Bindings bindings, QKCGOptDataFn data, void *datactx,
            bool wait) {
    auto *t = new (std::nothrow) Tier;
    if (!t) return nullptr;
    t->kernel = kernel;
    t->trace = kernel && kernel->kernel_private && qkk::K(kernel)->traceLoader;
    t->text = std::move(text);
    t->prepare = prepare;
    t->bindings = std::move(bindings);
    t->data = data;
    t->datactx = datactx;
    if (wait) {
        compile(t);
        return t;
    }
    try {
        t->worker = std::thread(compile, t);
    } catch (const std::system_error &) {
        delete t;
        return nullptr;
    }
    return t;
}

bool ready(Tier *t) { return t && t->done.load(std::memory_order_acquire) && t->code; }

void *lookup(Tier *t, const char *name) {
    if (!ready(t)) return nullptr;
    void *code = t->fns->lookup(t->code, name);
    if (code && t->trace && !t->answered.exchange(true))
        std::fprintf(stderr, "qk kernel: qkcg: the second tier's code answers %s\n", name);
    return code;
}

bool refused(Tier *t) { return t && t->done.load(std::memory_order_acquire) && t->refused; }

const char *error(Tier *t) { return t && t->done.load(std::memory_order_acquire) && !t->code ? t->message : ""; }

void finish(Tier *t) {
    if (!t) return;
    {
        // A compile nobody will use: its process ends now, so that qk ends
        // as soon as its runs have.
        std::lock_guard<std::mutex> g(t->mu);
        t->cancelled = true;
        if (t->pid > 0) kill(t->pid, SIGKILL);
    }
    if (t->worker.joinable()) t->worker.join();
    if (t->code) t->fns->release(t->code);
    delete t;
}

}  // namespace qkcgtier
