// qiv.cpp - the stand-in object model for components (qkqiv.h): allocator,
// loggers by name with levels, trace lines and metric events, call
// contexts, instance records and locks, named anchors and the event relay.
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

#include "kernel/kpriv.h"
#include "qkqiv.h"

namespace {

struct Monitor {
    QKQivMonitor pub{};
    qkk::Kernel *k = nullptr;
    std::mutex mu;
    std::map<std::string, std::unique_ptr<QKQivLogger>> loggers;
    std::map<std::pair<std::string, int>, void *> anchors;
};

Monitor *self(QKQivMonitor *m) { return static_cast<Monitor *>(m->kernel_private); }

void *qAlloc(QKQivMonitor *, size_t size, uint32_t flags) {
    return (flags & 2) ? std::calloc(1, size ? size : 1) : std::malloc(size ? size : 1);
}
void qFree(QKQivMonitor *, void *block) { std::free(block); }

QKQivLogger *qLogger(QKQivMonitor *m, const char *name) {
    if (!name || !*name || std::strlen(name) >= sizeof(QKQivLogger::name)) return nullptr;
    if (m->refuseLogger[0] && std::strcmp(m->refuseLogger, name) == 0) return nullptr;
    Monitor *s = self(m);
    std::lock_guard g(s->mu);
    auto &slot = s->loggers[name];
    if (!slot) {
        slot = std::make_unique<QKQivLogger>();
        std::snprintf(slot->name, sizeof slot->name, "%s", name);
    }
    return slot.get();
}

int qTakes(QKQivMonitor *, QKQivLogger *lg, int level) {
    if (!lg) return 0;
    const int set = lg->level ? lg->level : lg->effective;
    if (set) return set <= level;
    return lg->test ? lg->test(lg, level) : 0;
}

void writeLine(QKQivMonitor *m, const std::string &line) {
    if (m->sink) {
        m->sink(m->sinkArg, line.c_str());
        return;
    }
    // A monitor's lines are diagnostics: messages, never the program's output.
    if (Monitor *s = self(m); s->k) qkk::sessionWriteLine(s->k, QK_LVL_TRACE, line);
}

void qTrace(QKQivMonitor *m, QKQivLogger *lg, int level, int line, const char *file, const char *fmt, ...) {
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

void qMetric(QKQivMonitor *m, QKQivLogger *lg, uint32_t code) {
    if (!qTakes(m, lg, 3)) return;
    writeLine(m, std::string(code == QKQIV_METRIC_START ? "3 metric start " : "3 metric stop ") + lg->name);
}

// The lock service: a lock held by another node is waited for; the test
// aid waitStatus answers without waiting.
QKStatus qLockWait(QKQivMonitor *m, QKQivLock *lock, int) {
    if (m->waitStatus) return m->waitStatus;
    auto *owner = reinterpret_cast<std::atomic<void *> *>(&lock->owner);
    void *mine = lock;
    for (;;) {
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
    auto it = s->anchors.find({name ? name : "", kind});
    return it == s->anchors.end() ? nullptr : it->second;
}

QKStatus qAnchorSet(QKQivMonitor *m, const char *name, int kind, void *value) {
    if (!name) return QK_E_INVALIDARG;
    Monitor *s = self(m);
    std::lock_guard g(s->mu);
    if (value) s->anchors[{name, kind}] = value;
    else s->anchors.erase({name, kind});
    return 0;
}

// The relay: one running event call per thread; the target runs on the
// caller's thread and its result (when not 0) is the answer.
thread_local bool relayBusy = false;

int32_t qEventCall(QKQivMonitor *, QKQivTarget *target, QKQivEvent *ev) {
    if (!target || !target->post || !ev) return 1;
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
    in->lock.tag = QKQIV_LOCK_TAG;
    return in;
}

void qInstanceFree(QKQivCallCtx *, QKQivInstance *in) { std::free(in); }

std::mutex monitorsMu;
std::map<QKHandle *, std::unique_ptr<Monitor>> monitors;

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
        m.kernel_private = slot.get();
        slot->k = qkk::K(h);
    }
    return &slot->pub;
}
