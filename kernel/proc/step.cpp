// step.cpp - one procedure step: the module of the procedure is loaded, the
// step is armed (sigsetjmp on the calling thread) and the module's handler
// runs once.  The step-end service (39/4) with a nonzero code comes back to
// the armed point by siglongjmp, so no C++ exception and no return path of
// the module is needed; a hardware fault that no condition handler of the
// module resumes ends the step there too.  Cleanup hooks (39/120) run at
// every end of the step, the last registered first.
#include <atomic>
#include <csignal>
#include <cstring>

#include "kernel/ext/qkcg/qkcgtier.h"
#include "kernel/proc/proc.h"
#include "qkexc.h"

namespace qkk {

namespace {

constexpr int32_t kAbnormalCode = 1012;

// Procedure names the kernel maps to another module.
struct ProcMap {
    const char *proc;
    const char *module;
};
constexpr ProcMap kProcModules[] = {{"ZUND", "gorwick"}, {"PROTO", "pellith"}};

// The step armed on this thread (read from fault handlers: no lock).
thread_local ProcStep *threadStep = nullptr;

int stepFault(QKExcService *svc, void *, QKStatus, void *) {
    procStepFault(svc);
    return QKEXC_PASS;
}

// 39/4: the step's return code; a nonzero code ends the step at once.
QKStatus setReturnCode(int32_t code, intptr_t, intptr_t) {
    ProcState *ps = procActive();
    ProcStep *st = ps ? ps->step : nullptr;
    if (!st) return QKPROC_E_NOSTEP;
    st->rc = code;
    if (code != 0 && pthread_equal(st->thread, pthread_self())) siglongjmp(st->resume, 1);
    return 0;
}

// 39/30: a pending memory condition (none: allocations fail where they happen).
QKStatus memoryCheck() { return 0; }

// 39/38: reports a memory condition the caller found.
QKStatus memoryCondition(QKStatus code) {
    if (ProcState *ps = procActive(); ps && code) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "Out of memory (condition 0x%08X).", code);
        procLine(ps, 4, buf);
    }
    return 0;
}

// 39/120: fn(arg) runs when the step ends.
QKStatus cleanupRegister(void (*fn)(void *), void *arg) {
    ProcState *ps = procActive();
    ProcStep *st = ps ? ps->step : nullptr;
    if (!st) return QKPROC_E_NOSTEP;
    if (!fn) return QK_E_INVALIDARG;
    st->cleanups.emplace_back(fn, arg);
    return 0;
}

// 39/132: the procedure start-up hands the kernel its step record.
QKStatus stepRecord(void *) { return procActive() && procActive()->step ? 0 : QKPROC_E_NOSTEP; }

// The host's request that the work stop at its next boundary (a signal):
// set once, never cleared, read by the procedures' observation loops and,
// through its address (service 20), by generated code at its loops.
std::atomic<int32_t> g_stopAsked{0};
static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t) && std::atomic<int32_t>::is_always_lock_free);

// The calls under way that cannot read the stop request (service 21): the
// system's threads add 1 on entering one and take 1 on leaving it.
std::atomic<int32_t> g_unstoppable{0};

// 39/140: 1 once the host asked the work to stop, else 0.
QKStatus stopRequested() { return g_stopAsked.load(std::memory_order_acquire) ? 1 : 0; }

// The observations the steps have run, for the host's progress line (an
// add beside an observation's run and its rows is nothing).
std::atomic<int64_t> g_observations{0};

// 39/141: the step's observation loop has run one more observation.
QKStatus observationDone() {
    g_observations.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

void runCleanups(ProcStep *st) {
    while (!st->cleanups.empty()) {
        auto [fn, arg] = st->cleanups.back();
        st->cleanups.pop_back();
        fn(arg);
    }
}

} // namespace

void procStepFault(QKExcService *svc) {
    if (ProcStep *st = threadStep) {
        st->abnormal = true;
        svc->resume(svc, &st->resume, 2);
    }
}

const std::vector<SlotEntry> &procStepEntries() {
    static const std::vector<SlotEntry> e = {
        slot(39, 4, setReturnCode),     slot(39, 30, memoryCheck), slot(39, 38, memoryCondition),
        slot(39, 120, cleanupRegister), slot(39, 132, stepRecord), slot(39, 140, stopRequested),
        slot(39, 141, observationDone),
    };
    return e;
}

} // namespace qkk

using namespace qkk;

const std::atomic<int32_t> *qkk::procStopWord() { return &g_stopAsked; }

// The second tier's compiles end with the request: a program that has
// been asked to stop never waits for one (not even one its first run waits
// for, QK_TIER2=now).
extern "C" void qkProcRequestStop(void) {
    g_stopAsked.store(1, std::memory_order_release);
    qkcgtier::stopAll();
}

std::atomic<int32_t> *qkk::procCallWord() { return &g_unstoppable; }

extern "C" int32_t qkProcUnstoppableCalls(void) { return g_unstoppable.load(std::memory_order_acquire); }

extern "C" int64_t qkProcObservations(void) { return g_observations.load(std::memory_order_relaxed); }

extern "C" const char *qkProcModuleName(const char *procName, char *buf, size_t room) {
    if (!buf || room == 0) return nullptr;
    std::string up;
    for (const char *p = procName ? procName : ""; *p; ++p) up += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    std::string module;
    for (const ProcMap &m : kProcModules)
        if (up == m.proc) module = m.module;
    if (module.empty())
        for (char c : up) module += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::snprintf(buf, room, "%s", module.c_str());
    return buf;
}

extern "C" QKStatus qkProcRunStep(QKHandle *h, const QKProcStep *step, QKProcStepResult *result) {
    if (!h || !step || !step->procName || !result) return QK_E_INVALIDARG;
    Kernel *k = K(h);
    ProcState *ps = procState(k);
    if (!ps) return QK_E_NOMEM;
    *result = {};
    char module[64];
    qkProcModuleName(step->procName, module, sizeof module);
    bool absent = false;
    ProcModule *m = procLoadModule(ps, module, &absent);
    if (!m) return absent ? QKPROC_E_NOPROC : QKPROC_E_REFUSED;
    if (m->table->kind != QK_MODULE_KIND_PROCEDURE) {
        procLine(ps, 4, "Module lib" + std::string(module) + ".so is refused: it is no procedure module.");
        return QKPROC_E_REFUSED;
    }
    const long errorsBefore = k->errorLines.load();
    // volatile: read after siglongjmp.
    auto *volatile st = new ProcStep;
    st->thread = pthread_self();
    st->desc = step;
    for (const char *p = step->procName; *p; ++p) st->procName += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    procListStart(ps, st->list, st->lineBuf);
    ProcStep *const outer = ps->step;
    ProcStep *const outerThread = threadStep;
    ps->step = st;
    threadStep = st;
    QKExcService *exc = h->exceptions;
    st->excRegistration = exc ? exc->registerHandler(exc, stepFault, st) : nullptr;
    if (sigsetjmp(st->resume, 1) == 0) {
        auto handler = reinterpret_cast<QKModuleHandler>(m->table->handler);
        handler(const_cast<QKProcStep *>(step), ps->hv, nullptr, nullptr);
    }
    if (st->excRegistration) exc->unregisterHandler(exc, st->excRegistration);
    // A log hook of the step does not outlive it (the step may have ended
    // while a hook was installed).
    sessionLogHookSet(k, nullptr);
    // A title the step's last output did not take is the step's.
    sessionFlushHeld(k);
    if (st->abnormal) {
        procLine(ps, 4, "The " + st->procName + " procedure ended abnormally.");
        st->rc = kAbnormalCode;
    }
    threadStep = outerThread;
    runCleanups(st);
    if (!outer) procTaskPoolEmpty(ps);
    ps->step = outer;
    result->returnCode = st->rc;
    result->errorLines = static_cast<int32_t>(k->errorLines.load() - errorsBefore);
    delete st;
    return 0;
}

extern "C" QKStatus qkProcSetSwitch(QKHandle *h, const char *name, int on) {
    ProcState *ps = h && name ? procState(K(h)) : nullptr;
    if (!ps) return QK_E_INVALIDARG;
    std::lock_guard g(ps->mu);
    std::string up;
    for (const char *p = name; *p; ++p) up += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    ProcOption &o = ps->options[up];
    o.isSwitch = true;
    o.on = on != 0;
    o.text = on ? "1" : "0";
    return 0;
}

extern "C" QKStatus qkProcSetOption(QKHandle *h, const char *name, const char *value, size_t length) {
    ProcState *ps = h && name ? procState(K(h)) : nullptr;
    if (!ps) return QK_E_INVALIDARG;
    std::lock_guard g(ps->mu);
    std::string up;
    for (const char *p = name; *p; ++p) up += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    if (!value) {
        ps->options.erase(up);
        return 0;
    }
    ProcOption &o = ps->options[up];
    o.isSwitch = false;
    o.text.assign(value, length);
    return 0;
}
