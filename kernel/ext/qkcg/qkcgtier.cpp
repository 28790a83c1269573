// The optimising second tier as "qkcg" runs it: see qkcgtier.h.
#include "kernel/ext/qkcg/qkcgtier.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cfenv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <cstdint>
#include <new>
#include <thread>

#include "kernel/kpriv.h"

extern char **environ;

namespace qkcgtier {

namespace {

#ifdef QK_CGOPT_PROGRAM
std::string modulePath(QKHandle *kernel, const char *file) {
    if (!kernel || !kernel->kernel_private) return {};
    return qkk::K(kernel)->moduleDir + "/" + file;
}
#endif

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

// Whether the compile program is there (looked at once).
bool installed(QKHandle *kernel) {
    static std::once_flag once;
    static bool there = false;
    std::call_once(once, [kernel] { there = !program(kernel).empty(); });
    return there;
}

Mode requested() {
    const char *v = std::getenv("QK_TIER2");
    if (v && std::strcmp(v, "off") == 0) return Mode::kOff;
    if (v && std::strcmp(v, "now") == 0) return Mode::kNow;
    if (v && std::strcmp(v, "wait") == 0) return Mode::kWait;
    return Mode::kAuto;
}

// The "now" mode: the compile program there, or kOff with the reason on
// standard error, once per process (a test that asks for the second tier
// must not pass on libtcc unawares).
Mode nowMode(QKHandle *kernel) {
    static std::once_flag once;
    static Mode mode = Mode::kOff;
    std::call_once(once, [kernel] {
        if (installed(kernel)) {
            mode = Mode::kNow;
            return;
        }
#ifdef QK_CGOPT_PROGRAM
        const char *why = "the compile program is not in the module folder";
#else
        const char *why = "this build has no second tier";
#endif
        std::fprintf(stderr, "qkcg: QK_TIER2=now, but the second tier cannot be used (%s): programs run on libtcc alone\n",
                     why);
    });
    return mode;
}

}  // namespace

struct Tier {
    QKHandle *kernel = nullptr;
    std::string text;
    Prepare prepare = nullptr;
    Bindings bindings;
    DataFn data = nullptr;
    void *datactx = nullptr;
    // Whether the compile runs in the caller's thread ("now"), which waits
    // for it: else its process runs at the lowest priority.
    bool waited = false;
    std::thread worker;
    std::atomic<bool> done{false};
    // The mapped shared object (dlopen's handle) and the file in memory it
    // was mapped from, kept open while it is mapped: the loader knows an
    // object by its path, and a path of a descriptor freed and reused
    // would name an older unit's object.  Written before done is set.
    void *code = nullptr;
    int file = -1;
    char message[512] = {};
    // The compile process while it runs (0 before and after), and whether
    // finish ended the compile; both under mu.
    std::mutex mu;
    pid_t pid = 0;
    bool cancelled = false;
    // Whether the process was given SCHED_IDLE, and whether a run waits for
    // the compile (wait()): once one does, the process runs under qk's own
    // policy, and is never given SCHED_IDLE again.  Both under mu.
    bool idle = false;
    bool awaited = false;
    bool refused = false;  // the compile program refused the text (written before done)
    // QK_KERNEL_TRACE: the compile's end and the first name the new code
    // answers (the moment a client's entry moves to it) on standard error.
    bool trace = false;
    std::atomic<bool> answered{false};
};

namespace {

// Every compile not yet finished, so that a stop request (a signal) ends
// them all at once, "now" mode's compile in a run's own thread included;
// once the stop is asked for, no compile starts.  Lock order: live().mu,
// then a tier's mu.
struct Live {
    std::mutex mu;
    std::vector<Tier *> tiers;
    bool stopping = false;
};
Live &live() {
    // Never destroyed (a compile may end while the process exits), and not
    // on the heap: a stop signal that finds memory run out still reaches it.
    alignas(Live) static unsigned char room[sizeof(Live)];
    static Live *l = new (room) Live;
    return *l;
}

void enlist(Tier *t) {
    Live &l = live();
    std::lock_guard<std::mutex> g(l.mu);
    l.tiers.push_back(t);
    if (l.stopping) t->cancelled = true;
}

void delist(Tier *t) {
    Live &l = live();
    std::lock_guard<std::mutex> g(l.mu);
    for (auto it = l.tiers.begin(); it != l.tiers.end(); ++it)
        if (*it == t) {
            l.tiers.erase(it);
            break;
        }
}

void say(Tier *t, const std::string &text) { std::snprintf(t->message, sizeof t->message, "%s", text.c_str()); }

// What the compile program reads (qkcgopt.h): the addresses of the names
// the code may refer to, the bindings first (they win over libtcc's names
// of the same spelling), then the variables and functions of libtcc's
// image, then the text.
std::string header(const Bindings &names) {
    std::string h = std::to_string(names.size()) + "\n";
    h.reserve(names.size() * 40 + 16);
    char address[24];
    for (const auto &n : names) {
        std::snprintf(address, sizeof address, "%llx ", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(n.second)));
        h.append(address).append(n.first).push_back('\n');
    }
    return h;
}

bool sendAll(int fd, const std::string &data) {
    for (size_t at = 0; at < data.size();) {
        const ssize_t n = send(fd, data.data() + at, data.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

// Starts the compile program with sv as its standard input and output: 0,
// or the error of the step that failed.  The attributes' own calls are
// checked: a failed one would start the program with qk's mask and actions.
int spawnProgram(const std::string &path, int sv, pid_t *pid) {
    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    int rc = posix_spawn_file_actions_init(&fa);
    if (rc != 0) return rc;
    if ((rc = posix_spawnattr_init(&attr)) != 0) {
        posix_spawn_file_actions_destroy(&fa);
        return rc;
    }
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&fa, sv, STDIN_FILENO);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&fa, sv, STDOUT_FILENO);
    if (rc == 0) rc = posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // qk blocks the stop signals in every thread: the program gets the
    // default mask and actions.
    sigset_t none, stops;
    sigemptyset(&none);
    sigemptyset(&stops);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&stops, sig);
    if (rc == 0) rc = posix_spawnattr_setsigmask(&attr, &none);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&attr, &stops);
    // A process group of its own: a stop key pressed at the terminal goes
    // to qk, which ends the compile itself, not to the compile program.
    if (rc == 0) rc = posix_spawnattr_setpgroup(&attr, 0);
    if (rc == 0) rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    char *argv[] = {const_cast<char *>(path.c_str()), nullptr};
    if (rc == 0) rc = posix_spawn(pid, path.c_str(), &fa, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    return rc;
}

// A compile no run waits for runs at the lowest scheduling priority
// (SCHED_IDLE): a run that shares its processor is never slowed by it.
// The spawn attributes cannot carry the policy (glibc's take only
// SCHED_OTHER, SCHED_FIFO and SCHED_RR, and answer EINVAL for the rest), so
// it is set on the started program before it has its text: the program
// reads all of its input before it compiles, and whatever it starts later
// inherits the policy.  0, or the error of the call.
int idleProgram(pid_t pid) {
    sched_param idle{};
    idle.sched_priority = 0;
    return sched_setscheduler(pid, SCHED_IDLE, &idle) == 0 ? 0 : errno;
}

// Gives the compile program that a run now waits for SCHED_OTHER again:
// every thread of it, and of every process it started under SCHED_IDLE
// (the linker), which would otherwise get no processor on a machine with
// none idle.  A process it starts after this inherits SCHED_OTHER; one
// started before is among its children by then.  0, or the first error
// (a task that ended meanwhile is not one).
int raiseProgram(pid_t pid, int depth = 0) {
    sched_param other{};
    other.sched_priority = 0;
    int rc = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR *d = opendir(tasks.c_str());
    if (!d) return sched_setscheduler(pid, SCHED_OTHER, &other) == 0 || errno == ESRCH ? 0 : errno;
    std::vector<pid_t> children;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        const pid_t tid = static_cast<pid_t>(std::atol(e->d_name));
        if (sched_setscheduler(tid, SCHED_OTHER, &other) != 0 && errno != ESRCH && rc == 0) rc = errno;
        // Read after the task's own policy is raised: a child it starts
        // later inherits SCHED_OTHER.
        if (FILE *f = std::fopen((tasks + "/" + e->d_name + "/children").c_str(), "r")) {
            long child = 0;
            while (std::fscanf(f, "%ld", &child) == 1) children.push_back(static_cast<pid_t>(child));
            std::fclose(f);
        }
    }
    closedir(d);
    if (depth < 4)
        for (pid_t child : children) {
            const int c = raiseProgram(child, depth + 1);
            if (rc == 0) rc = c;
        }
    return rc;
}

// Runs the compile program on t's text: the shared object in object, or
// false with the reason in t->message.  The program's standard input and
// output are one socket, so that a write to it never raises SIGPIPE here;
// its standard error goes nowhere (the message comes on its output).
bool runProgram(Tier *t, std::string &object) {
    const std::string path = program(t->kernel);
    if (path.empty()) {
        say(t, "the compile program is not in the module folder");
        return false;
    }
    Bindings names = std::move(t->bindings);
    if (t->data) t->data(t->datactx, names);
    const std::string head = header(names);
    Bindings().swap(names);
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        say(t, std::string("no socket for the compile program: ") + std::strerror(errno));
        return false;
    }
    int rc = 0;
    pid_t pid = 0;
    int idle = -1;  // not asked for
    {
        // The policy is set under mu, so that a run that begins to wait
        // for the compile (wait()) finds it set, or keeps it from being set.
        std::lock_guard<std::mutex> g(t->mu);
        rc = t->cancelled ? ECANCELED : spawnProgram(path, sv[1], &pid);
        if (rc == 0) t->pid = pid;
        if (rc == 0 && !t->waited && !t->awaited) {
            idle = idleProgram(pid);
            t->idle = idle == 0;
        }
    }
    close(sv[1]);
    if (rc != 0) {
        close(sv[0]);
        say(t, rc == ECANCELED ? "abandoned" : std::string("the compile program did not start: ") + std::strerror(rc));
        return false;
    }
    if (idle >= 0) {
        // A system that refuses the policy (a container's seccomp filter,
        // say): the program compiles as qk runs, and the trace says why.
        if (t->trace) {
            if (idle == 0)
                std::fprintf(stderr, "qk kernel: qkcg: the compile program (pid %ld) runs under SCHED_IDLE\n",
                             static_cast<long>(pid));
            else
                std::fprintf(stderr, "qk kernel: qkcg: the compile program (pid %ld) could not be given SCHED_IDLE: %s\n",
                             static_cast<long>(pid), std::strerror(idle));
        }
    }
    // The names and the text, then the program's answer until it ends.  A
    // program that ended early (killed, crashed) ends the write.
    if (sendAll(sv[0], head)) sendAll(sv[0], t->text);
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

// Maps the shared object the program gave: from a file in memory, by the
// file's path under /proc/self/fd (no file of the system is written).
void map(Tier *t, const std::string &object) {
    const int fd = memfd_create("qkcg-tier2", MFD_CLOEXEC);
    if (fd < 0) {
        say(t, std::string("no file in memory for the compiled code: ") + std::strerror(errno));
        return;
    }
    for (size_t at = 0; at < object.size();) {
        const ssize_t n = write(fd, object.data() + at, object.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            say(t, std::string("the compiled code could not be written to memory: ") + std::strerror(errno));
            close(fd);
            return;
        }
        at += static_cast<size_t>(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    void *dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
        const char *e = dlerror();
        say(t, std::string("the compiled code could not be mapped: ") + (e ? e : path));
        close(fd);
        return;
    }
    t->file = fd;
    t->code = dl;
}

void compile(Tier *t) {
    const auto began = std::chrono::steady_clock::now();
    size_t bytes = 0;
    try {
        if (t->prepare) t->prepare(t->text);
        bytes = t->text.size();
        if (t->trace) std::fprintf(stderr, "qk kernel: qkcg: the second tier compiles %zu bytes of C\n", bytes);
        std::string object;
        if (runProgram(t, object)) map(t, object);
    } catch (const std::bad_alloc &) {
        say(t, "not enough memory");
    }
    // The loader may raise floating-point conditions in this thread; a run
    // on it (the "now" mode compiles in the caller's thread) must not see
    // them.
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
    t->done.notify_all();
}

}  // namespace

Mode mode(QKHandle *kernel) {
    static const Mode wanted = requested();
    if (wanted == Mode::kOff) return Mode::kOff;
    // A client asks when a program is worth it (tierUp).  The "now" mode
    // compiles every unit.
    if (wanted == Mode::kAuto || wanted == Mode::kWait) return installed(kernel) ? wanted : Mode::kOff;
    return nowMode(kernel);
}

bool eligible(const std::string &text, size_t from) {
    return text.find("ON_EXCEPTION_GOTO(", from) == std::string::npos;
}

Tier *start(QKHandle *kernel, std::string text, Prepare prepare, Bindings bindings, DataFn data, void *datactx,
            bool wait) {
    auto *t = new (std::nothrow) Tier;
    if (!t) return nullptr;
    try {
        enlist(t);
    } catch (const std::bad_alloc &) {
        delete t;
        return nullptr;
    }
    t->kernel = kernel;
    t->trace = kernel && kernel->kernel_private && qkk::K(kernel)->traceLoader;
    t->text = std::move(text);
    t->prepare = prepare;
    t->bindings = std::move(bindings);
    t->data = data;
    t->datactx = datactx;
    t->waited = wait;
    // The "wait" mode's series wait for the compile they ask for from their
    // next run on: it is never given SCHED_IDLE, so that the switch does not
    // hang on a processor the machine never leaves idle (nor on leave to
    // raise the policy again, which an unprivileged process may not have).
    t->awaited = mode(kernel) == Mode::kWait;
    if (wait) {
        compile(t);
        return t;
    }
    try {
        t->worker = std::thread(compile, t);
    } catch (const std::system_error &) {
        delist(t);
        delete t;
        return nullptr;
    }
    return t;
}

bool ready(Tier *t) { return t && t->done.load(std::memory_order_acquire) && t->code; }

void *lookup(Tier *t, const char *name) {
    if (!ready(t)) return nullptr;
    void *code = dlsym(t->code, name);
    if (code && t->trace && !t->answered.exchange(true))
        std::fprintf(stderr, "qk kernel: qkcg: the second tier's code answers %s\n", name);
    return code;
}

void wait(Tier *t) {
    if (!t || t->done.load(std::memory_order_acquire)) return;
    {
        std::lock_guard<std::mutex> g(t->mu);
        const bool raise = !t->awaited && t->idle && t->pid > 0;
        t->awaited = true;
        if (raise) {
            t->idle = false;
            const int rc = raiseProgram(t->pid);
            if (t->trace) {
                if (rc == 0)
                    std::fprintf(stderr, "qk kernel: qkcg: a run waits for the compile program (pid %ld): it runs under SCHED_OTHER\n",
                                 static_cast<long>(t->pid));
                else
                    std::fprintf(stderr, "qk kernel: qkcg: a run waits for the compile program (pid %ld), which could not be given SCHED_OTHER: %s\n",
                                 static_cast<long>(t->pid), std::strerror(rc));
            }
        }
    }
    // done is set once, after the compile's last use of t; finish (which
    // frees t) is not called while a run of the image waits.
    t->done.wait(false, std::memory_order_acquire);
}

bool refused(Tier *t) { return t && t->done.load(std::memory_order_acquire) && t->refused; }

const char *error(Tier *t) { return t && t->done.load(std::memory_order_acquire) && !t->code ? t->message : ""; }

void traceKept(QKHandle *kernel, const char *name, int tier, int64_t ns1, int64_t ns2) {
    if (!kernel || !kernel->kernel_private || !qkk::K(kernel)->traceLoader) return;
    std::fprintf(stderr, "qk kernel: qkcg: %s keeps %s code (a run: %lld ns on libtcc's, %lld ns on the second tier's)\n",
                 name, tier == 2 ? "the second tier's" : "libtcc's", static_cast<long long>(ns1),
                 static_cast<long long>(ns2));
}

void stopAll() {
    Live &l = live();
    std::lock_guard<std::mutex> g(l.mu);
    l.stopping = true;
    for (Tier *t : l.tiers) {
        std::lock_guard<std::mutex> tg(t->mu);
        t->cancelled = true;
        if (t->pid > 0) kill(t->pid, SIGKILL);
    }
}

bool abandoned(Tier *t) {
    if (!t || !t->done.load(std::memory_order_acquire) || t->code) return false;
    std::lock_guard<std::mutex> g(t->mu);
    return t->cancelled;
}

void finish(Tier *t) {
    if (!t) return;
    delist(t);
    {
        // A compile nobody will use: its process ends now, so that qk ends
        // as soon as its runs have.
        std::lock_guard<std::mutex> g(t->mu);
        t->cancelled = true;
        if (t->pid > 0) kill(t->pid, SIGKILL);
    }
    if (t->worker.joinable()) t->worker.join();
    if (t->code) dlclose(t->code);
    if (t->file >= 0) close(t->file);
    delete t;
}

}  // namespace qkcgtier
