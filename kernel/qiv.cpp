// qiv.cpp - the stand-in object model for components (qkqiv.h): allocator,
// loggers by name with levels, trace lines and metric events, call
// contexts, instance records and locks, named anchors and the event relay,
// and the services a component's own call contexts and event calls use.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kernel/kpriv.h"
#include "qkqiv.h"

namespace {

// Keeps one table of functions per kernel handle and serves the calls made through it.
// qkQivMonitor makes a Monitor at the first request for a handle, fills its public record with the
// functions below and points kernel_private back at the whole, which is how they reach the
// loggers, the anchors and the kernel. Trace lines, metric events and posted messages all end in
// writeLine. A Monitor's mu guards its loggers and anchors, monitorsMu guards the table of
// monitors, and the task-end list, the task word and the relay flag belong to the thread.
struct Monitor {
    QKQivMonitor pub{};
    qkk::Kernel *k = nullptr;
    std::mutex mu;
    std::map<std::string, std::unique_ptr<QKQivLogger>> loggers;
    std::map<std::pair<std::string, int>, void *> anchors;
};

// Undoes the pointer stored by qkQivMonitor, so it holds only for a monitor made there; a record
// filled in elsewhere must not be passed.
Monitor *self(QKQivMonitor *m) { return static_cast<Monitor *>(m->kernel_private); }

void *qAlloc(QKQivMonitor *, size_t size, uint32_t flags) {
    // A request for 0 bytes asks for 1, since malloc(0) may answer null, which a caller could take
    // for a lack of memory. The bit of value 2 asks for zeroed memory: flags 3 clears the block,
    // flags 1 does not.
    return (flags & 2) ? std::calloc(1, size ? size : 1) : std::malloc(size ? size : 1);
}
void qFree(QKQivMonitor *, void *block) { std::free(block); }

QKQivLogger *qLogger(QKQivMonitor *m, const char *name) {
    // A name as long as the array has no place for its NUL and is refused, not cut; cutting would
    // let two loggers show the same name.
    if (!name || !*name || std::strlen(name) >= sizeof(QKQivLogger::name)) return nullptr;
    if (m->refuseLogger[0] && std::strcmp(m->refuseLogger, name) == 0) return nullptr;
    Monitor *s = self(m);
    std::lock_guard g(s->mu);
    // The lookup makes an empty slot for a new name, filled below under the same lock. Each logger
    // is a heap object of its own, so the pointer handed out stays good while the map grows, and
    // later calls with the name get the same one.
    auto &slot = s->loggers[name];
    if (!slot) {
        slot = std::make_unique<QKQivLogger>();
        std::snprintf(slot->name, sizeof slot->name, "%s", name);
    }
    return slot.get();
}

int qTakes(QKQivMonitor *, QKQivLogger *lg, int level) {
    if (!lg) return 0;
    // The logger's own level goes before the inherited one, and 0 means not set. A set level is
    // the lowest that passes: with 3 set, a line of level 3 or 4 is taken and one of level 2 is
    // not. Only when both are 0 does the logger's test function decide.
    const int set = lg->level ? lg->level : lg->effective;
    if (set) return set <= level;
    return lg->test ? lg->test(lg, level) : 0;
}

void writeLine(QKQivMonitor *m, const std::string &line) {
    // A sink replaces the session's log and gets the line alone. Without a sink and without a
    // kernel the line is dropped.
    if (m->sink) {
        m->sink(m->sinkArg, line.c_str());
        return;
    }
    // A monitor's lines are diagnostics: messages, never the program's output.
    if (Monitor *s = self(m); s->k) qkk::sessionWriteLine(s->k, QK_LVL_TRACE, line);
}

void qTrace(QKQivMonitor *m, QKQivLogger *lg, int level, int line, const char *file, const char *fmt, ...) {
    // The level is tested before any formatting, so a line that is not taken costs little and its
    // arguments are not read.
    if (!qTakes(m, lg, level) || !fmt) return;
    va_list ap;
    va_start(ap, fmt);
    char text[2048];
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    char head[160];
    std::snprintf(head, sizeof head, "%d %s(%d,25): ", level, file ? file : "", line);
    writeLine(m, std::string(head) + text);
}

const char *qMetric(QKQivMonitor *m, QKQivLogger *lg, uint32_t code, va_list) {
    // Each thread has its own text, and the pointer returned is good until that thread's next
    // accepted metric event; a caller that needs it longer must copy it.
    static thread_local std::string text;
    if (!qTakes(m, lg, 3)) return nullptr;
    text = std::string(code == QKQIV_METRIC_START ? "metric start " : "metric stop ") + lg->name;
    writeLine(m, "3 " + text);
    return text.c_str();
}

// The formatter: the 16-bit format as UTF-8 (a unit outside the basic
// plane's ASCII kept as its UTF-8 form), then printf's conversions.
char *qFormat(QKQivMonitor *, QKQivLogger *, const char16_t *fmt, size_t len, va_list ap) {
    if (!fmt) return nullptr;
    std::string f;
    for (size_t i = 0; i < len && fmt[i]; i++) {
        uint32_t c = fmt[i];
        // A high surrogate counts only with a low one after it, which ++i then consumes. For D83D
        // DE00 the sum is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A half without its partner
        // falls to the next branch and becomes U+FFFD, since UTF-8 has no form for it.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < len && fmt[i + 1] >= 0xDC00 && fmt[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (fmt[++i] - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        // The first byte tells the length and each later byte carries six bits: 0xE9 becomes C3
        // A9, from 0xC0 | 3 and 0x80 | 0x29.
        if (c < 0x80) {
            f += static_cast<char>(c);
        } else if (c < 0x800) {
            f += static_cast<char>(0xC0 | (c >> 6));
            f += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            f += static_cast<char>(0xE0 | (c >> 12));
            f += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            f += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            f += static_cast<char>(0xF0 | (c >> 18));
            f += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            f += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            f += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    va_list copy;
    // Measuring uses up an argument list, so it runs on a copy and leaves ap unread for the second
    // pass that writes the text.
    va_copy(copy, ap);
    const int n = std::vsnprintf(nullptr, 0, f.c_str(), copy);
    va_end(copy);
    if (n < 0) return nullptr;
    // The block comes from malloc, as qAlloc's do, so qFree can release it. Null tells that memory
    // ran out or that the conversion failed.
    auto *out = static_cast<char *>(std::malloc(static_cast<size_t>(n) + 1));
    if (out) std::vsnprintf(out, static_cast<size_t>(n) + 1, f.c_str(), ap);
    return out;
}

void qStatusPost(QKQivMonitor *m, QKStatus status, int severity) {
    char line[64];
    std::snprintf(line, sizeof line, "%s: status 0x%08X posted by a component.",
                  severity >= 4 ? "ERROR" : severity == 3 ? "WARNING" : "NOTE", static_cast<unsigned>(status));
    writeLine(m, line);
}

void qStatusPostText(QKQivMonitor *m, QKStatus status, int severity, const char *text) {
    char line[160];
    // The text is held to 100 bytes so that the closing full stop still fits: the words around it
    // take at most 51 bytes of the 160.
    std::snprintf(line, sizeof line, "%s: status 0x%08X posted by a component: %.100s.",
                  severity >= 4 ? "ERROR" : severity == 3 ? "WARNING" : "NOTE", static_cast<unsigned>(status),
                  text ? text : "");
    writeLine(m, line);
}

void qMessagePost(QKQivMonitor *m, int severity, const char *fmt, ...) {
    if (!fmt) return;
    // The kernel's %hs is a narrow (UTF-8) text: printf's %s.
    std::string f;
    for (const char *p = fmt; *p; p++) {
        // Each "%hs" becomes "%s". A "%%" is copied as a pair, so that in "%%hs" the second
        // percent sign does not start a conversion and the output reads "%hs".
        if (p[0] == '%' && p[1] == 'h' && p[2] == 's') {
            f += "%s";
            p += 2;
        } else {
            f += *p;
            if (p[0] == '%' && p[1] == '%') f += *++p;
        }
    }
    va_list ap, copy;
    va_start(ap, fmt);
    va_copy(copy, ap);
    const int n = std::vsnprintf(nullptr, 0, f.c_str(), copy);
    va_end(copy);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    // The string has n characters and its own terminator after them; vsnprintf is told n + 1 and
    // writes its NUL onto that terminator.
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, f.c_str(), ap);
    va_end(ap);
    writeLine(m, std::string(severity >= 4 ? "ERROR: " : severity == 3 ? "WARNING: " : "NOTE: ") + text);
}

void *qExtensionLoad(QKQivMonitor *m, const QKChar *name, size_t len) {
    auto *mon = static_cast<Monitor *>(m->kernel_private);
    QKHandle *h = mon && mon->k ? &mon->k->h : nullptr;
    return h && h->loadExtension && name ? h->loadExtension(h, name, len, nullptr) : nullptr;
}

// No identity service runs here: every caller is without one, unless a
// test sets another answer (0: a token).
QKStatus qIdentityToken(QKQivMonitor *m, int, void **token) {
    *token = m->identityStatus == 0 ? m : nullptr;  // a token with nothing to release
    return m->identityStatus;
}
void qIdentityRelease(QKQivMonitor *, void *) {}

// Task-end callbacks: the thread's list, run in the order registered when
// the thread ends.
struct Cleanup {
    void (*fn)(void *);
    void *arg;
    bool live;
};
struct TaskEnd {
    // Entries are heap objects so that the address given out as the registration stays the same
    // when the vector grows.
    std::vector<std::unique_ptr<Cleanup>> list;
    void *word = nullptr;
    ~TaskEnd() {
        for (auto &c : list)
            if (c->live) c->fn(c->arg);
    }
};
thread_local TaskEnd taskEnd;

void *qCleanupRegister(QKQivMonitor *, void (*fn)(void *), void *arg) {
    if (!fn) return nullptr;
    // A failed allocation becomes a null answer here, so that no C++ exception passes into the
    // component that called.
    try {
        taskEnd.list.push_back(std::make_unique<Cleanup>(Cleanup{fn, arg, true}));
    } catch (...) {
        return nullptr;
    }
    return taskEnd.list.back().get();
}

void qCleanupUnregister(QKQivMonitor *, void *registration) {
    // Only the calling thread's list is searched, so a callback must be taken off by the thread
    // that registered it. An unknown registration is ignored, and the callback removed is not run.
    auto &l = taskEnd.list;
    for (auto it = l.begin(); it != l.end(); ++it)
        if (it->get() == registration) {
            l.erase(it);
            return;
        }
}

void **qTaskWord(QKQivMonitor *) { return &taskEnd.word; }

// The address differs between running threads and stays the same within one, for as long as the
// thread lives.
void *qThreadContext(QKQivMonitor *) { return &taskEnd; }

// The distributed-object service: one record for the process, put under
// "__DOSM_SERVICE" of every monitor not shut down when the start entry
// (under "__QIV_DOSMSTART_CALLBACK") runs.
int connections = 0;
void *serviceConnect(QKQivService *, void *const connection[2], const QKQivCallCtx *) {
    return connection[0];
}
QKQivService dosmService = {{0x51495644u, 0x4F534D31u}, {&connections, nullptr}, nullptr, serviceConnect};

// The lock service: a lock held by another node is waited for; the test
// aid waitStatus answers without waiting.
QKStatus qLockWait(QKQivMonitor *m, QKQivLock *lock, int) {
    if (m->waitStatus) return m->waitStatus;
    auto *owner = reinterpret_cast<std::atomic<void *> *>(&lock->owner);
    // The lock's own address marks it as taken, which does not tell by whom. A thread that holds
    // the lock must therefore release it before waiting for it again, or it would wait for itself.
    void *mine = lock;
    for (;;) {
        // Set anew in each round because a failed exchange stores the present owner in it; kept,
        // that value would match in the next round and take a lock that is still held.
        void *expected = nullptr;
        if (owner->compare_exchange_weak(expected, mine, std::memory_order_acquire)) return 0;
        std::this_thread::yield();
    }
}

void qLockRelease(QKQivMonitor *, QKQivLock *lock) {
    reinterpret_cast<std::atomic<void *> *>(&lock->owner)->store(nullptr, std::memory_order_release);
}

void *qAnchorFind(QKQivMonitor *m, const char *name, int kind) {
    Monitor *s = self(m);
    std::lock_guard g(s->mu);
    // The kind is part of the key, so one name can hold a value under each of several kinds.
    auto it = s->anchors.find({name ? name : "", kind});
    return it == s->anchors.end() ? nullptr : it->second;
}

QKStatus qAnchorSet(QKQivMonitor *m, const char *name, int kind, void *value) {
    if (!name) return QK_E_INVALIDARG;
    Monitor *s = self(m);
    std::lock_guard g(s->mu);
    // A null value removes the entry, so that qAnchorFind's null has one meaning: nothing is set.
    if (value) s->anchors[{name, kind}] = value;
    else s->anchors.erase({name, kind});
    return 0;
}

// The relay: one running event call per thread; the target runs on the
// caller's thread and its result (when not 0) is the answer.
thread_local bool relayBusy = false;

int32_t qEventCall(QKQivMonitor *, QKQivTarget *target, QKQivEvent *ev) {
    if (!target || !target->post || !ev) return 1;
    // A target that makes another event call from its post function gets 1 at once, and the outer
    // call goes on.
    if (relayBusy) return 1;
    relayBusy = true;
    const int32_t st = target->post(target, ev);
    relayBusy = false;
    if (st != 0) return st;
    return ev->result;
}

void qCtxInit(QKQivMonitor *m, QKQivCallCtx *ctx) {
    std::memset(ctx, 0, sizeof *ctx);
    ctx->monitor = m;
}

QKQivInstance *qInstanceNew(QKQivCallCtx *ctx) {
    auto *in = static_cast<QKQivInstance *>(std::calloc(1, sizeof(QKQivInstance)));
    if (!in) {
        ctx->error = QKQIV_E_NOMEM;
        return nullptr;
    }
    // Set after calloc has cleared the record, so a new instance has a tagged lock without an
    // owner and zeroes elsewhere.
    in->lock.tag = QKQIV_LOCK_TAG;
    return in;
}

void qInstanceFree(QKQivCallCtx *, QKQivInstance *in) { std::free(in); }

std::mutex monitorsMu;
std::map<QKHandle *, std::unique_ptr<Monitor>> monitors;

int startService() {
    // Takes monitorsMu first and then, inside the anchor calls, each monitor's mu. Code that holds
    // a monitor's mu must not ask for monitorsMu, or the two orders could block each other.
    std::lock_guard g(monitorsMu);
    for (auto &[h, mon] : monitors) {
        QKQivMonitor *m = &mon->pub;
        if (!qAnchorFind(m, "__DOSM_SERVICE_DOWN", 0)) qAnchorSet(m, "__DOSM_SERVICE", 0, &dosmService);
    }
    return 0;
}

}  // namespace

extern "C" QKQivMonitor *qkQivMonitor(QKHandle *h) {
    if (!h) return nullptr;
    std::lock_guard g(monitorsMu);
    auto &slot = monitors[h];
    if (!slot) {
        slot = std::make_unique<Monitor>();
        QKQivMonitor &m = slot->pub;
        m.size = sizeof m;
        m.alloc = qAlloc;
        m.free = qFree;
        m.logger = qLogger;
        m.takes = qTakes;
        m.trace = qTrace;
        m.metricEvent = qMetric;
        m.lockWait = qLockWait;
        m.lockRelease = qLockRelease;
        m.anchorFind = qAnchorFind;
        m.anchorSet = qAnchorSet;
        m.eventCall = qEventCall;
        m.ctxInit = qCtxInit;
        m.instanceNew = qInstanceNew;
        m.instanceFree = qInstanceFree;
        m.identityStatus = QKQIV_S_NOIDENTITY;
        m.format = qFormat;
        m.statusPost = qStatusPost;
        m.identityToken = qIdentityToken;
        m.identityRelease = qIdentityRelease;
        m.cleanupRegister = qCleanupRegister;
        m.cleanupUnregister = qCleanupUnregister;
        m.taskWord = qTaskWord;
        m.threadContext = qThreadContext;
        m.statusPostText = qStatusPostText;
        m.messagePost = qMessagePost;
        m.exceptions = h->exceptions;
        m.extensionLoad = qExtensionLoad;
        m.kernel_private = slot.get();
        slot->k = qkk::K(h);
        // Written without mu because no other thread can reach the monitor yet: monitorsMu is held
        // and the pointer has not been returned.
        slot->anchors[{"__QIV_DOSMSTART_CALLBACK", 0}] = reinterpret_cast<void *>(startService);
    }
    return &slot->pub;
}
