// The external-library bridge (contract in efnbridge.h): LoadLibrary starts
// the bridge program for the calling thread and library version, with the
// library's name as its argument (an argument vector, never a shell
// command); UnloadLibrary ends it; SetVersion picks the version a thread's
// bridged calls use; efnBridgeCall sends one call over the child's pipes.
//
// Pipes are made close-on-exec, so a child holds only its own two ends and
// a child of another thread never keeps a pipe open.  A child whose answer
// breaks the wire is ended and waited for: its pipe could only carry
// garbage afterwards.  SIGPIPE is blocked on the calling thread while it
// writes to a child and a signal raised by a write to a dead child is taken
// back, so a child that died never ends the process.
#include "external/efnbridge.h"

#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <string>
#include <vector>

#include "base/client/qkclient.h"
#include "base/cmpstop.h"
#include "base/lockdown.h"
#include "base/qkwideutf8.h"
#include "external/efnmodel.h"
#include "runtime/cmpfunc.h"
#include "runtime/cmpinst.h"
#include "runtime/cmppdvaddr.h"

extern char **environ;

namespace {

constexpr char kTableName[] = "__DvkExtBridge";
constexpr size_t kMaxCommand = 2047;
constexpr uint64_t kMaxElements = uint64_t(1) << 28;

template <size_t N, class... A> void say(QKJournal *j, int level, const char32_t (&fmt)[N], A... a) {
    if (j) qklMessageToJnl(j, level, reinterpret_cast<const QKChar *>(fmt), N - 1, a...);
}

QKJournal *journal(CMPTHREAD *t) { return t ? reinterpret_cast<QKJournal *>(t->jrnlog) : nullptr; }

// LoadLibrary, UnloadLibrary and SetVersion answer 0 after an error message
// of their own: the error still counts as one of the run, which then fails.
int runerror(CMPTHREAD *t) {
    if (CMPEXECRT *e = t && t->m ? cmprt_exec(t) : nullptr) e->nerrors++;
    if (t && t->s && t->s->_error_) *t->s->_error_ = 1;
    return 0;
}

EFNBRIDGETHREAD *tableof(GCMP *ctx) {
    auto *f = ctx ? static_cast<CMPFUNC *>(cmpfuns(kTableName, sizeof kTableName - 1, ctx)) : nullptr;
    return f ? static_cast<EFNBRIDGETHREAD *>(f->user) : nullptr;
}

// The thread's record, or null (reported) when there is no table.
EFNBRIDGETHREAD *record(void *table, CMPTHREAD *t) {
    if (!table || !t || t->threadn < 0) {
        say(journal(t), QK_LVL_ERROR, U"%1zDova bridging function not properly installed.");
        return nullptr;
    }
    return static_cast<EFNBRIDGETHREAD *>(table) + t->threadn;
}

double numarg(CMPOP *op, int i, CMPTHREAD *t, int lag) {
    const char *p = op && op->nargs >= i && op->slot[i] ? cmp_pdvaddr(op->slot[i], t, lag) : nullptr;
    return p ? *reinterpret_cast<const double *>(p) : NAN;
}

std::string chararg(CMPOP *op, int i, CMPTHREAD *t, int lag) {
    const auto *x = op && op->nargs >= i && op->slot[i]
                        ? reinterpret_cast<const X_STRING *>(cmp_pdvaddr(op->slot[i], t, lag))
                        : nullptr;
    if (!x || !x->data || x->curlen <= 0) return {};
    std::string s(x->data, static_cast<size_t>(x->curlen));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The version argument: 0 to 19 (its integer part), or -1 after reporting.
template <size_t N> int version(double v, CMPTHREAD *t, const char32_t (&msg)[N]) {
    if (std::isnan(v) || v < 0 || v >= static_cast<double>(EFN_BRIDGE_VERSIONS)) {
        say(journal(t), QK_LVL_ERROR, msg);
        return -1;
    }
    return static_cast<int>(v);
}

// SIGPIPE held back on this thread while it talks to a child.
class PipeGuard {
public:
    PipeGuard() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
        sigpending(&pending);
        had_ = sigismember(&pending, SIGPIPE) == 1;
    }
    ~PipeGuard() {
        if (broken && !had_) {
            const timespec zero{0, 0};
            while (sigtimedwait(&pipe_, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    bool broken = false;
    bool stopped = false;  // the host asked to stop while writing

private:
    sigset_t pipe_, old_;
    bool had_ = false;
};

// Waits until fd can be read (or written): true, or false once the host
// asks the work to stop.  A call into the child may run as long as its
// function does, but never past a stop: the caller then ends the child.
bool ready(int fd, short events) {
    constexpr int kPollMs = 100;
    for (;;) {
        if (cmpstop_requested()) return false;
        pollfd p{fd, events, 0};
        const int k = poll(&p, 1, kPollMs);
        if (k > 0) return true;
        if (k < 0 && errno != EINTR) return true;  // the read or write itself reports it
    }
}

int64_t sendall(int fd, const void *data, int64_t n, PipeGuard &g) {
    const char *p = static_cast<const char *>(data);
    int64_t done = 0;
    while (done < n) {
        if (!ready(fd, POLLOUT)) {
            g.stopped = true;
            break;
        }
        const ssize_t k = write(fd, p + done, static_cast<size_t>(n - done));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
            if (k < 0 && errno == EPIPE) g.broken = true;
            break;
        }
        done += k;
    }
    return done;
}

// Reads what the child sends, buffered: a child writes its whole answer
// before it reads again, so reading ahead within one call is safe.
class Reader {
public:
    explicit Reader(int fd) : fd_(fd) {}
    // Bytes moved into to (all n unless the child stopped).
    __attribute__((noinline)) int64_t get(void *to, int64_t n) {
        char *out = static_cast<char *>(to);
        int64_t done = 0;
        while (done < n) {
            if (pos_ == end_) {
                if (!ready(fd_, POLLIN)) {
                    stopped = true;
                    break;
                }
                // Large blocks go straight to their place.
                if (out && n - done >= static_cast<int64_t>(sizeof buf_)) {
                    const ssize_t k = read(fd_, out + done, static_cast<size_t>(n - done));
                    if (k < 0 && errno == EINTR) continue;
                    if (k <= 0) break;
                    done += k;
                    continue;
                }
                const ssize_t k = read(fd_, buf_, sizeof buf_);
                if (k < 0 && errno == EINTR) continue;
                if (k <= 0) break;
                pos_ = 0;
                end_ = k;
            }
            const int64_t m = std::min<int64_t>(n - done, end_ - pos_);
            if (out) std::memcpy(out + done, buf_ + pos_, static_cast<size_t>(m));
            pos_ += m;
            done += m;
        }
        return done;
    }

    bool stopped = false;  // the host asked to stop while waiting

private:
    int fd_;
    int64_t pos_ = 0, end_ = 0;
    char buf_[4096];
};

// The system's own bridge program: beside the running program for location
// form 1, else $QKMPI_DIR/bin/qkbridge.
std::string ownProgram(const EFNBRIDGETHREAD *rec) {
    if (rec->form == 1) {
        char self[PATH_MAX + 1];
        const ssize_t n = readlink("/proc/self/exe", self, PATH_MAX);
        if (n > 0) {
            std::string s(self, static_cast<size_t>(n));
            return s.substr(0, s.rfind('/') + 1) + "qkbridge";
        }
    }
    const char *dir = std::getenv("QKMPI_DIR");
    return std::string(dir ? dir : "") + "/bin/qkbridge";
}

// The bridge program: a literal third argument, QORDOVAEXTBRIDGE, or the
// system's own.
std::string program(CMPOP *op, CMPTHREAD *t, int lag, const EFNBRIDGETHREAD *rec) {
    if (op->nargs >= 3 && op->slot[3] && op->slot[3]->kind == 'l' && op->slot[3]->type == 'c')
        return chararg(op, 3, t, lag);
    if (const char *e = std::getenv("QORDOVAEXTBRIDGE"); e && *e) return e;
    return ownProgram(rec);
}

// A debugger to start the bridge program under, for this MPI rank.
std::string debugger() {
    const char *rank = std::getenv("PMI_RANK");
    const char *dbg = std::getenv("QKMPI_DEBUGGER");
    if (!rank || !dbg || !*dbg) return {};
    char name[64];
    std::snprintf(name, sizeof name, "QKMPI_DEBUGRANK%d", std::atoi(rank));
    return std::getenv(name) ? dbg : std::string();
}

void closefds(std::initializer_list<int> fds) {
    for (int fd : fds)
        if (fd >= 0) close(fd);
}

// Starts argv with pipes on its standard input and output: 0, or -1 with
// nothing left open.
int spawn(const std::vector<std::string> &args, EFNBRIDGEENTRY *e) {
    int to[2] = {-1, -1}, from[2] = {-1, -1};
    if (pipe2(to, O_CLOEXEC) != 0) return -1;
    if (pipe2(from, O_CLOEXEC) != 0) {
        closefds({to[0], to[1]});
        return -1;
    }
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    pid_t pid = 0;
    int rc = posix_spawn_file_actions_init(&fa);
    if (rc == 0 && (rc = posix_spawnattr_init(&attr)) != 0) posix_spawn_file_actions_destroy(&fa);
    if (rc == 0) {
        // dup2 clears close-on-exec on the child's 0 and 1; every other
        // descriptor of the pipes closes at exec.
        rc = posix_spawn_file_actions_adddup2(&fa, to[0], 0);
        if (rc == 0) rc = posix_spawn_file_actions_adddup2(&fa, from[1], 1);
        // The calling thread blocks the stop signals (and SIGPIPE while it
        // writes to a child); a mask and an ignored disposition would pass
        // through exec, and the SIGTERM that ends the child would never
        // arrive.  The child starts with none blocked and their defaults.
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGPIPE, SIGQUIT}) sigaddset(&defaults, sig);
        if (rc == 0) rc = posix_spawnattr_setsigmask(&attr, &none);
        if (rc == 0) rc = posix_spawnattr_setsigdefault(&attr, &defaults);
        if (rc == 0) rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        if (rc == 0) rc = posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), environ);
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&fa);
    }
    closefds({to[0], from[1]});
    if (rc != 0) {
        closefds({to[1], from[0]});
        return -1;
    }
    e->pid = static_cast<int32_t>(pid);
    e->rfd = from[0];
    e->wfd = to[1];
    return 0;
}

// The canonical path of an existing file named with a directory, or "".
std::string canonical(const std::string &path) {
    char real[PATH_MAX + 1];
    if (path.find('/') == std::string::npos || !realpath(path.c_str(), real)) return {};
    return real;
}

// Whether the lock-down policy admits the folder of a canonical path (a
// refusal of the policy's own is reported by it).
bool folderAdmitted(GCMP *ctx, CMPTHREAD *t, const std::string &canon) {
    const std::string dir = canon.substr(0, canon.rfind('/'));
    const std::u32string wide = qk_utf8_to_wide(dir.data(), dir.size());
    return cmpLockDownPath(ctx, journal(t), reinterpret_cast<const QKChar *>(wide.data()),
                           static_cast<int64_t>(wide.size())) != 0;
}

// Under lock-down the library must lie in a directory the policy admits; the
// canonical path that was checked is the one loaded.
bool admitted(GCMP *ctx, CMPTHREAD *t, std::string &lib) {
    if (!ctx || !cmpLockDown(ctx)) return true;
    const std::string canon = canonical(lib);
    if (canon.empty() || !folderAdmitted(ctx, t, canon)) {
        say(journal(t), QK_LVL_ERROR,
            U"%1zThe library %hs passed to LoadLibrary is not in a directory that LOCKDOWN allows.", lib.c_str());
        return false;
    }
    lib = canon;
    return true;
}

// Under lock-down the bridge program runs what it is given: it must be the
// system's own, or lie in a directory the policy admits, else any program
// (a shell, an interpreter) would run any file of an admitted directory.
// The canonical path that was checked is the one started.
bool programAdmitted(GCMP *ctx, CMPTHREAD *t, std::string &prog, const EFNBRIDGETHREAD *rec) {
    if (!ctx || !cmpLockDown(ctx)) return true;
    const std::string canon = canonical(prog);
    if (!canon.empty() && (canon == canonical(ownProgram(rec)) || folderAdmitted(ctx, t, canon))) {
        prog = canon;
        return true;
    }
    if (QKJournal *j = journal(t)) {
        const std::u32string wide = qk_utf8_to_wide(prog.data(), prog.size());
        qklStatusToJnl(j, QK_LVL_ERROR, CMPLD_MSG_NOTALLOWED, static_cast<int64_t>(wide.size()),
                       reinterpret_cast<const QKChar *>(wide.data()));
    }
    return false;
}

int32_t readstatus(int fd, int64_t *got, bool *stopped) {
    int32_t v = 0;
    Reader r(fd);
    *got = r.get(&v, 4);
    *stopped = r.stopped;
    return v;
}

}  // namespace

extern "C" {

int cmpLoadLibrary(CMPFUNC *, CMPOP *op, GCMP *ctx, CMPTHREAD *t, int lag) {
    if (!op || !t) return 0;
    auto *res = op->slot[0] ? reinterpret_cast<double *>(cmp_pdvaddr(op->slot[0], t, lag)) : nullptr;
    if (res) *res = -1;
    const int v = version(numarg(op, 1, t, lag), t, U"%1zInvalid version passed to LoadLibrary.");
    if (v < 0) return runerror(t);
    EFNBRIDGETHREAD *rec = record(tableof(ctx), t);
    if (!rec) return runerror(t);
    std::string lib = chararg(op, 2, t, lag);
    if (!admitted(ctx, t, lib)) return runerror(t);
    std::string prog = program(op, t, lag, rec);
    if (!programAdmitted(ctx, t, prog, rec)) return runerror(t);
    std::vector<std::string> args;
    if (std::string d = debugger(); !d.empty()) args.push_back(d);
    args.push_back(prog);
    args.push_back(lib);
    size_t len = args.size() - 1;
    for (const std::string &a : args) len += a.size();
    EFNBRIDGEENTRY *e = &rec->entry[v];
    // An entry in use gives its child up first.
    efn_bridgeend(e);
    const int tn = static_cast<int>(t->threadn);
    if (len > kMaxCommand || spawn(args, e) != 0) {
        say(journal(t), QK_LVL_ERROR, U"%1zLoadLibrary failed to spawn the bridge process for thread %d.", tn);
        return runerror(t);
    }
    int64_t got = 0;
    bool stopped = false;
    const int32_t status = readstatus(e->rfd, &got, &stopped);
    const auto n = static_cast<int64_t>(lib.size());
    if (stopped) {
        // The host is stopping: the child goes, quietly.
        efn_bridgeend(e);
        return -1;
    }
    if (got < 4) {
        say(journal(t), QK_LVL_ERROR,
            U"%1zData transfer to bridge failed. %d bytes of the intended %d bytes were received from the bridge.",
            static_cast<int>(got), 4);
        efn_bridgeend(e);
        runerror(t);
        return -1;
    }
    if (status == 0) {
        if (res) *res = 0;
        return 0;
    }
    if (status == EFN_BRIDGE_RC_NOLIB)
        say(journal(t), QK_LVL_ERROR, U"%1zBridged process could not load library %.*hS for thread %d.", n,
            lib.data(), tn);
    else
        say(journal(t), QK_LVL_ERROR, U"%1zLoading library %.*hS failed for thread %d with unknown return code: %d.",
            n, lib.data(), tn, static_cast<int>(status));
    efn_bridgeend(e);
    return runerror(t);
}

int cmpUnloadLibrary(CMPFUNC *, CMPOP *op, GCMP *ctx, CMPTHREAD *t, int lag) {
    const int v = version(numarg(op, 1, t, lag), t, U"%1zInvalid version passed to UnloadLibrary.");
    if (v < 0) return runerror(t);
    EFNBRIDGETHREAD *rec = record(tableof(ctx), t);
    if (!rec) return runerror(t);
    efn_bridgeend(&rec->entry[v]);
    return 0;
}

int cmpSetVersion(CMPFUNC *, CMPOP *op, GCMP *ctx, CMPTHREAD *t, int lag) {
    const int v = version(numarg(op, 1, t, lag), t, U"%1zInvalid version passed to SetVersion.");
    if (v < 0) return runerror(t);
    EFNBRIDGETHREAD *rec = record(tableof(ctx), t);
    if (!rec) return runerror(t);
    rec->version = v;
    return 0;
}

}  // extern "C"

namespace {

bool character(const CMPSTRMEMD &d) { return d.code == EFN_CHAR || d.code == EFN_STRING; }
bool pointer(const CMPSTRMEMD &d) { return d.code == EFN_STRING || (d.flags[0] & (EFN_M0_PTR | EFN_M0_ARRAY)); }
int width(const CMPSTRMEMD &d) {
    switch (d.code) {
    case EFN_DOUBLE:
    case EFN_LONG: return 8;
    case EFN_INT: return 4;
    case EFN_CHAR:
    case EFN_STRING: return 1;
    default: return 0;
    }
}
bool isinput(const CMPSTRMEMD &d) { return (d.flags[1] & 0x01) || !(d.flags[1] & EFN_M1_OUTPUT); }
bool isoutput(const CMPSTRMEMD &d) { return (d.flags[1] & EFN_M1_OUTPUT) && !(d.flags[0] & EFN_M0_CONST); }

// A number as the C type sends it: a missing value becomes the package's
// mapped value (0 where the type has none).
void tointeger(char *place, const CMPSTRMEMD &d, const EFNMAP *m, double v) {
    const bool u = d.flags[0] & EFN_M0_UNSIGNED;
    if (d.code == EFN_INT) {
        int32_t x = 0;
        if (std::isnan(v)) {
            if (m && !u && (m->flags & EFN_MISS_INT)) x = m->intv;
            else if (m && u && (m->flags & EFN_MISS_UINT)) x = static_cast<int32_t>(m->uintv);
        } else if (std::fabs(v) < 4294967296.0) {
            x = u ? static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(v))) : static_cast<int32_t>(v);
        }
        std::memcpy(place, &x, 4);
    } else {
        int64_t x = 0;
        if (std::isnan(v)) {
            if (m && !u && (m->flags & EFN_MISS_LONG)) x = m->longv;
            else if (m && u && (m->flags & EFN_MISS_ULONG)) x = static_cast<int64_t>(m->ulongv);
        } else if (std::fabs(v) < 9.2e18) {
            x = static_cast<int64_t>(v);
        }
        std::memcpy(place, &x, 8);
    }
}

// An int or long received, as a number: the mapped value is missing.
double fromint(const char *place, const CMPSTRMEMD &d, const EFNMAP *m) {
    const bool u = d.flags[0] & EFN_M0_UNSIGNED;
    if (d.code == EFN_INT) {
        int32_t x;
        std::memcpy(&x, place, 4);
        if (m && !u && (m->flags & EFN_MISS_INT) && x == m->intv) return NAN;
        if (m && u && (m->flags & EFN_MISS_UINT) && static_cast<uint32_t>(x) == m->uintv) return NAN;
        return u ? static_cast<double>(static_cast<uint32_t>(x)) : x;
    }
    int64_t x;
    std::memcpy(&x, place, 8);
    if (m && !u && (m->flags & EFN_MISS_LONG) && x == m->longv) return NAN;
    if (m && u && (m->flags & EFN_MISS_ULONG) && static_cast<uint64_t>(x) == m->ulongv) return NAN;
    return u ? static_cast<double>(static_cast<uint64_t>(x)) : static_cast<double>(x);
}

// One call's exchange.
struct Call {
    CMPFUNC *f;
    EFNDECL *d;
    CMPOP *op;
    CMPTHREAD *t;
    int lag;
    EFNBRIDGEENTRY *e;
    const EFNMAP *map;
    std::string fname;
    void *const *places;
    Reader *reader = nullptr;  // the child's answer, once it is read

    // Where slot i's value lies: the place the running code named for it
    // (a temporary held in a C local of the generated function has no
    // place in the data vector), else its place in the data vector.
    char *at(int i) const {
        if (places && places[i]) return static_cast<char *>(places[i]);
        return op->slot[i] ? cmp_pdvaddr(op->slot[i], t, lag) : nullptr;
    }

    QKJournal *jnl() const { return journal(t); }
    const char *fn() const { return fname.data(); }
    int64_t fl() const { return static_cast<int64_t>(fname.size()); }

    // The host asked to stop during the call: the child, which may be
    // inside a function that never returns, is ended without a message.
    int stop() {
        efn_bridgeend(e);
        return -1;
    }
    int shortsend(int64_t done, int64_t want) {
        say(jnl(), QK_LVL_ERROR,
            U"%1zData transfer to bridge failed. %d bytes of the intended %d bytes were sent to the bridge.",
            static_cast<int>(done), static_cast<int>(want));
        efn_bridgeend(e);
        return -1;
    }
    int shortrecv(int64_t done, int64_t want) {
        if (reader && reader->stopped) return stop();
        say(jnl(), QK_LVL_ERROR,
            U"%1zData transfer to bridge failed. %d bytes of the intended %d bytes were received from the bridge.",
            static_cast<int>(done), static_cast<int>(want));
        efn_bridgeend(e);
        return -1;
    }

    // Where an argument's value lies and how many elements it has; arrays
    // are copied into their exchange buffer first.
    char *place(int i, const CMPSTRMEMD &D, int64_t *count) {
        *count = 0;
        CMPSYM *a = op->slot[i];
        if (!a) return nullptr;
        if (character(D)) {
            auto *x = reinterpret_cast<X_STRING *>(at(i));
            if (!x || !x->data) return nullptr;
            *count = x->curlen > 0 ? x->curlen : 0;
            return x->data;
        }
        if (a->kind == 'a') {
            auto *arr = static_cast<CMPARRAY *>(a->value);
            double *buf = cmppdv_carray(t, t->st, op, lag, nullptr, a, 1);
            *count = buf && arr ? static_cast<int64_t>(arr->n) : 0;
            return reinterpret_cast<char *>(buf);
        }
        *count = 1;
        return at(i);
    }

    // How many elements an output argument can take: a character
    // variable's length, an array's elements, else one value.
    int64_t room(int i, const CMPSTRMEMD &D) {
        CMPSYM *a = op->slot[i];
        if (!a || a->kind == 'l') return 0;
        if (character(D)) {
            const auto *x = reinterpret_cast<const X_STRING *>(at(i));
            return x ? (x->maxlen > 0 ? x->maxlen : 32767) : 0;
        }
        if (a->kind == 'a') {
            const auto *arr = static_cast<const CMPARRAY *>(a->value);
            return arr ? static_cast<int64_t>(arr->n) : 0;
        }
        return 1;
    }

    // Appends the inputs as the wire sends them.
    void inputs(std::vector<char> &out) {
        const auto *descs = static_cast<const CMPSTRMEMD *>(f->argdescs);
        const int nargs = op->nargs < d->filled ? op->nargs : d->filled;
        for (int i = 1; i <= nargs; i++) {
            const CMPSTRMEMD &D = descs[i - 1];
            if (!isinput(D)) {
                // An output pointer tells the child the room it has, so that
                // the child's buffer is as large as the argument.
                if (pointer(D)) {
                    const uint64_t c = static_cast<uint64_t>(room(i, D));
                    out.insert(out.end(), reinterpret_cast<const char *>(&c), reinterpret_cast<const char *>(&c) + 8);
                }
                continue;
            }
            int64_t count = 0;
            const char *p = place(i, D, &count);
            if (!p) count = 0;
            if (!pointer(D)) count = count > 0 ? 1 : 0;
            if (pointer(D)) {
                const uint64_t c = static_cast<uint64_t>(count);
                out.insert(out.end(), reinterpret_cast<const char *>(&c), reinterpret_cast<const char *>(&c) + 8);
            }
            const int w = width(D);
            if (count == 0 || w == 0) {
                // A scalar without a value still sends its bytes.
                if (!pointer(D) && w > 0) out.insert(out.end(), static_cast<size_t>(w), character(D) ? ' ' : 0);
                continue;
            }
            if (character(D)) {
                out.insert(out.end(), p, p + count);
            } else if (D.code == EFN_DOUBLE) {
                out.insert(out.end(), p, p + count * 8);
            } else {
                const auto *v = reinterpret_cast<const double *>(p);
                for (int64_t k = 0; k < count; k++) {
                    char b[8];
                    tointeger(b, D, map, v[k]);
                    out.insert(out.end(), b, b + w);
                }
            }
        }
    }

    int fail(int32_t rc) {
        switch (rc) {
        case EFN_BRIDGE_RC_LENSEND:
            say(jnl(), QK_LVL_ERROR,
                U"%1zBridged function %.*hS failed when attempting to send the length of the function name to the "
                U"bridge.",
                fl(), fn());
            break;
        case EFN_BRIDGE_RC_TOOLONG:
            say(jnl(), QK_LVL_ERROR, U"%1zThe name of bridged function %.*hS is too long for the bridge.", fl(), fn());
            break;
        case EFN_BRIDGE_RC_NAMESEND:
            say(jnl(), QK_LVL_ERROR,
                U"%1zBridged function %.*hS failed when attempting to send the function name to the bridge.", fl(),
                fn());
            break;
        case EFN_BRIDGE_RC_NOTFOUND:
            say(jnl(), QK_LVL_ERROR, U"%1zBridged function %.*hS not found in loaded library.", fl(), fn());
            break;
        case EFN_BRIDGE_RC_SIGNAL:
            say(jnl(), QK_LVL_ERROR, U"%1zSignal caught while calling bridged function %.*hS.", fl(), fn());
            break;
        default:
            say(jnl(), QK_LVL_ERROR, U"%1zBridged function %.*hS failed with unknown return code: %d.", fl(), fn(),
                static_cast<int>(rc));
            break;
        }
        return rc;
    }

    // Reads m elements of width w into room elements at p (null: only
    // dropped); 0 or -1.
    int take(Reader &r, char *p, int64_t m, int64_t room, int w, int argno) {
        const int64_t keep = std::min(m, room);
        if (m > room)
            say(jnl(), QK_LVL_WARNING,
                U"%2zArgument number %d to bridged function %.*hS may be truncated. The bridged process attempted to "
                U"send more data than the argument had space.",
                argno, fl(), fn());
        if (keep > 0) {
            const int64_t got = r.get(p, keep * w);
            if (got < keep * w) return shortrecv(got, keep * w);
        }
        if (m > keep) {
            const int64_t got = r.get(nullptr, (m - keep) * w);
            if (got < (m - keep) * w) return shortrecv(got, (m - keep) * w);
        }
        return 0;
    }

    int receive(Reader &r) {
        const auto *descs = static_cast<const CMPSTRMEMD *>(f->argdescs);
        const auto *rd = static_cast<const CMPSTRMEMD *>(f->resultdesc);
        // The result.
        if (rd && !pointer(*rd) && rd->code != EFN_VOID) {
            char b[8] = {};
            const int w = width(*rd);
            CMPSYM *res = op->slot[0];
            if (w > 0) {
                const int64_t got = r.get(b, w);
                char *p = res ? at(0) : nullptr;
                if (p && character(*rd)) {
                    char text[2] = {b[0], 0};
                    cmppdv_c2xstr(t, text, reinterpret_cast<X_STRING *>(p), res, 0);
                } else if (p && rd->code == EFN_DOUBLE) {
                    if (got == w) std::memcpy(p, b, 8);
                } else if (p) {
                    *reinterpret_cast<double *>(p) = fromint(b, *rd, map);
                }
                if (got < w) return shortrecv(got, w);
            }
        }
        const int nargs = op->nargs < d->filled ? op->nargs : d->filled;
        for (int i = 1; i <= nargs; i++) {
            const CMPSTRMEMD &D = descs[i - 1];
            if (!isoutput(D)) continue;
            CMPSYM *a = op->slot[i];
            uint64_t m = 1;
            if (pointer(D)) {
                const int64_t got = r.get(&m, 8);
                if (got < 8) return shortrecv(got, 8);
            }
            const int w = width(D);
            if (m == 0 || w == 0) continue;
            if (m > kMaxElements) return shortrecv(0, static_cast<int64_t>(m) * w);
            const bool store = a && a->kind != 'l';
            if (character(D)) {
                std::string s(static_cast<size_t>(m), '\0');
                auto *x = store ? reinterpret_cast<X_STRING *>(at(i)) : nullptr;
                const int64_t room = x ? (x->maxlen > 0 ? x->maxlen : 32767) : 0;
                if (int rc = take(r, s.data(), static_cast<int64_t>(m), room, 1, i)) return rc;
                if (x) {
                    s.resize(static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(m), room)));
                    s.resize(std::strlen(s.c_str()));
                    cmppdv_c2xstr(t, s.c_str(), x, a, 0);
                }
                continue;
            }
            const bool array = a && a->kind == 'a';
            int64_t room = 1;
            double *dest = nullptr;
            if (store && array) {
                auto *arr = static_cast<CMPARRAY *>(a->value);
                dest = cmppdv_carray(t, t->st, op, lag, nullptr, a, 1);
                room = dest && arr ? static_cast<int64_t>(arr->n) : 0;
            } else if (store) {
                dest = reinterpret_cast<double *>(at(i));
                room = dest ? 1 : 0;
            } else {
                room = 0;
            }
            if (D.code == EFN_DOUBLE) {
                if (int rc = take(r, reinterpret_cast<char *>(dest), static_cast<int64_t>(m), room, 8, i)) return rc;
            } else {
                std::vector<char> buf(static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(m), room) * w) + 8);
                if (int rc = take(r, buf.data(), static_cast<int64_t>(m), room, w, i)) return rc;
                for (int64_t k = 0; k < std::min<int64_t>(static_cast<int64_t>(m), room); k++)
                    dest[k] = fromint(buf.data() + k * w, D, map);
            }
            if (array && dest) cmppdv_carray(t, t->st, op, lag, dest, a, 0);
        }
        return 0;
    }
};

}  // namespace

extern "C" int efnBridgeCall(void *fv, void *opv, void *tv, int lag, void *table, void **places) {
    auto *f = static_cast<CMPFUNC *>(fv);
    auto *op = static_cast<CMPOP *>(opv);
    auto *t = static_cast<CMPTHREAD *>(tv);
    auto *d = f ? static_cast<EFNDECL *>(f->user) : nullptr;
    if (!f || !op || !t || !d) return -1;
    EFNBRIDGETHREAD *rec = record(table, t);
    if (!rec) return -1;
    const int v = rec->version >= 0 && rec->version < EFN_BRIDGE_VERSIONS ? rec->version : 0;
    EFNBRIDGEENTRY *e = &rec->entry[v];
    if (e->pid <= 0 || e->rfd <= 0 || e->wfd <= 0) {
        say(journal(t), QK_LVL_ERROR, U"%1zNo libraries loaded for thread %d and version %d.",
            static_cast<int>(t->threadn), v);
        return -1;
    }
    Call c{f, d, op, t, lag, e, d->hdr ? &d->hdr->map : nullptr,
           std::string(f->name ? f->name : "", static_cast<size_t>(f->namelen)), places};
    // The name stage and the inputs go in one write, before the name's
    // answer is read: one wake-up of each process per call.  The bytes on
    // the pipe are those of the wire; a child that did not find the name
    // has the inputs in its way and is ended.
    const std::string wire = c.fname + "_T";
    std::vector<char> out(4 + wire.size());
    const int32_t n = static_cast<int32_t>(wire.size());
    std::memcpy(out.data(), &n, 4);
    std::memcpy(out.data() + 4, wire.data(), wire.size());
    c.inputs(out);
    PipeGuard g;
    const auto want = static_cast<int64_t>(out.size());
    const int64_t sent = sendall(e->wfd, out.data(), want, g);
    if (sent < want) return g.stopped ? c.stop() : c.shortsend(sent, want);
    Reader r(e->rfd);
    c.reader = &r;
    int32_t answer = 0;
    int64_t got = r.get(&answer, 4);
    if (got < 4) return c.shortrecv(got, 4);
    if (answer != 0) {
        say(journal(t), QK_LVL_ERROR, U"%1zUnable to find function: %.*hS", static_cast<int64_t>(wire.size()),
            wire.data());
        efn_bridgeend(e);
        return -1;
    }
    int32_t rc = 0;
    got = r.get(&rc, 4);
    if (got < 4) return c.shortrecv(got, 4);
    if (rc != 0) return c.fail(rc);
    return c.receive(r);
}

namespace {

int instarg(QKCMP_INST *inst, int (*fn)(CMPFUNC *, CMPOP *, GCMP *, CMPTHREAD *, int)) {
    return inst ? fn(static_cast<CMPFUNC *>(inst->function), inst->op, cmpinst_context(inst), inst->thread,
                     inst->nlag)
                : 0;
}

int loadlib(QKCMP_INST *inst) { return instarg(inst, cmpLoadLibrary); }
int unloadlib(QKCMP_INST *inst) { return instarg(inst, cmpUnloadLibrary); }
int setversion(QKCMP_INST *inst) { return instarg(inst, cmpSetVersion); }
int extbridge(QKCMP_INST *) { return 0; }

// Set-up of a call site: the client must have installed the bridge table.
int bridgeinit(QKCMP_INST *inst) {
    GCMP *ctx = cmpinst_context(inst);
    if (!tableof(ctx)) {
        if (ctx) say(ctx->errjnl, QK_LVL_ERROR, U"%1zDova bridging function not properly installed.");
        return 1;
    }
    if (inst->op) {
        for (int i = 1; i <= inst->op->nargs; i++)
            if (inst->op->slot[i]) inst->op->slot[i]->flag1 |= SYM_F1_REF;
    }
    return 0;
}

}  // namespace

extern "C" int quelixlib_install(GCMP *ctx) {
    QKCMP_INSTARG load[3]{};
    load[0].ctype = QKCMP_CT_DOUBLE;
    load[1].ctype = QKCMP_CT_CHAR;
    load[2].ctype = QKCMP_CT_CHAR;
    QKCMP_INSTARG one[1]{};
    one[0].ctype = QKCMP_CT_DOUBLE;
    QKCMP_INSTREC rec{};
    rec.setup = bridgeinit;
    rec.run = loadlib;
    rec.name = "LoadLibrary";
    rec.nargs = 2;
    rec.args = load;
    rec.result.ctype = QKCMP_CT_DOUBLE;
    rec.flags[1] = QKCMP_IF1_VARARGS;
    if (int rc = qkcmpinst(&rec, ctx)) return rc;
    rec = QKCMP_INSTREC{};
    rec.setup = bridgeinit;
    rec.run = unloadlib;
    rec.name = "UnloadLibrary";
    rec.nargs = 1;
    rec.args = one;
    rec.result.ctype = QKCMP_CT_VOID;
    if (int rc = qkcmpinst(&rec, ctx)) return rc;
    rec.run = setversion;
    rec.name = "SetVersion";
    qkcmpinst(&rec, ctx);
    rec = QKCMP_INSTREC{};
    rec.setup = bridgeinit;
    rec.run = extbridge;
    rec.name = "__ExtBridge";
    rec.result.ctype = QKCMP_CT_VOID;
    rec.flags[1] = QKCMP_IF1_VARARGS;
    return qkcmpinst(&rec, ctx);
}
