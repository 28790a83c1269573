// The exception service: per-thread handlers for hardware exceptions,
// reached through signal handlers on an alternate signal stack.
//
// Registrations live in one fixed table (no allocation, so the signal
// handler reads it without locks).  Each slot names its owner by a thread
// serial number that is never reused, so a registration left by a thread
// that has ended can never be taken for one of a later thread that happens
// to get the same pthread id.
#include "qkexc.h"

#include <atomic>
#include <cerrno>
#include <cfenv>
#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <ucontext.h>

// Under ThreadSanitizer the sanitizer's own signal handler stands between the
// kernel and onSignal, and it is installed with every signal blocked (the
// sanitizer fills the mask of each handler it installs, whatever mask and
// SA_NODEFER the program asked for).  A resumption leaves that handler by
// siglongjmp to a context saved without the signal mask, so the thread would
// go on with every signal blocked, and its next exception would end the
// process.  Such a build puts back the mask the thread had when the exception
// was raised before it resumes.
#if defined(__SANITIZE_THREAD__)
#define QK_EXC_RESTORE_MASK 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QK_EXC_RESTORE_MASK 1
#endif
#endif
#ifndef QK_EXC_RESTORE_MASK
#define QK_EXC_RESTORE_MASK 0
#endif

namespace {

constexpr int kSlots = 1024;
constexpr uint64_t kReserved = ~uint64_t{0};
constexpr size_t kAltStackSize = 64 * 1024;
constexpr int kFpFlags = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

// One cache line per slot: a thread registering or withdrawing never
// shares a line with another thread's registration.
struct alignas(64) Slot {
    std::atomic<uint64_t> owner{0}; // 0 free, kReserved being filled, else the owner's serial
    QKExcHandler fn = nullptr;
    void *context = nullptr;
    uint64_t seq = 0;               // newer registrations have larger numbers
};

Slot g_slots[kSlots];
std::atomic<uint64_t> g_nextThread{0};
std::atomic<uint64_t> g_nextSeq{0};

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction g_old[4];
std::once_flag g_installed;

thread_local uint64_t t_serial = 0;

#if QK_EXC_RESTORE_MASK
// The context of the exception whose handlers are running on this thread
// (null outside onSignal): excResume reads the thread's mask from it.
thread_local const ucontext_t *t_raised = nullptr;

// Names the exception's context for the handlers onSignal calls, and names
// the outer one again when they all returned.
struct RaisedScope {
    const ucontext_t *outer;
    explicit RaisedScope(void *uc) : outer(t_raised) { t_raised = static_cast<const ucontext_t *>(uc); }
    ~RaisedScope() { t_raised = outer; }
};
#endif

uint64_t serial() {
    if (t_serial == 0) t_serial = ++g_nextThread;
    return t_serial;
}

// The alternate signal stack a thread gets on its first registration, taken
// down when the thread ends (only when it is still the thread's stack).
struct AltStack {
    void *block = nullptr;
    void ensure() {
        if (block) return;
        stack_t cur{};
        if (sigaltstack(nullptr, &cur) == 0 && !(cur.ss_flags & SS_DISABLE)) return; // the thread has one
        block = std::malloc(kAltStackSize);
        if (!block) return;
        stack_t st{};
        st.ss_sp = block;
        st.ss_size = kAltStackSize;
        st.ss_flags = 0;
        if (sigaltstack(&st, nullptr) != 0) {
            std::free(block);
            block = nullptr;
        }
    }
    ~AltStack() {
        if (!block) return;
        stack_t cur{};
        if (sigaltstack(nullptr, &cur) == 0 && cur.ss_sp == block) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
        }
        std::free(block);
    }
};
thread_local AltStack t_altstack;

// The lowest address of the thread's stack, found on its first
// registration (outside any signal handler: the query may read files and
// allocate), so that the handler can tell a stack overflow from another
// invalid access.  0 when unknown.
struct StackEnd {
    bool asked = false;
    uintptr_t low = 0;
    void ensure() {
        if (asked) return;
        asked = true;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
        void *addr = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attr, &addr, &size) == 0) low = reinterpret_cast<uintptr_t>(addr);
        pthread_attr_destroy(&attr);
    }
};
thread_local StackEnd t_stackend;

// A stack overflow: the access is at or below the stack's lowest page (in
// the guard area below it, or the gap the system keeps below a growing
// main stack) and so is the stack pointer.  Any other access keeps
// QKEXC_ACCESS.
bool overflowed(const siginfo_t *info, const void *uc) {
    constexpr uintptr_t kPage = 4096, kBelow = 1024 * 1024, kFrame = 64 * 1024;
    const uintptr_t low = t_stackend.low;
    if (!info || !uc || low <= kBelow) return false;
    const auto addr = reinterpret_cast<uintptr_t>(info->si_addr);
#if defined(__x86_64__)
    const auto sp = static_cast<uintptr_t>(static_cast<const ucontext_t *>(uc)->uc_mcontext.gregs[REG_RSP]);
#else
    const uintptr_t sp = addr;
#endif
    return addr < low + kPage && addr >= low - kBelow && sp < low + kFrame && sp >= low - kBelow;
}

QKExcService g_service{};

QKStatus codeOf(int sig, const siginfo_t *info, const void *uc) {
    switch (sig) {
    case SIGSEGV: return overflowed(info, uc) ? QKEXC_STACK : QKEXC_ACCESS;
    case SIGBUS: return QKEXC_BUS;
    case SIGILL: return QKEXC_ILLEGAL;
    case SIGFPE:
        return (info && (info->si_code == FPE_INTDIV || info->si_code == FPE_INTOVF)) ? QKEXC_INTDIV
                                                                                      : QKEXC_FLOAT;
    default: return QKEXC_ACCESS;
    }
}

int signalIndex(int sig) {
    for (int i = 0; i < 4; i++)
        if (kSignals[i] == sig) return i;
    return -1;
}

// Passes an exception no handler took on to what was there before us.
void passOn(int sig, siginfo_t *info, void *uc) {
    int i = signalIndex(sig);
    if (i >= 0 && (g_old[i].sa_flags & SA_SIGINFO) && g_old[i].sa_sigaction) {
        g_old[i].sa_sigaction(sig, info, uc);
        return;
    }
    if (i >= 0 && !(g_old[i].sa_flags & SA_SIGINFO) && g_old[i].sa_handler != SIG_DFL &&
        g_old[i].sa_handler != SIG_IGN) {
        g_old[i].sa_handler(sig);
        return;
    }
    // Default disposition: the faulting instruction runs again and ends the
    // process as it would have without us.
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
}

// A signal sent by kill, sigqueue or tgkill (a code of 0 or below; the
// kernel's own faults have codes above 0) is no exception of the running
// code: it takes the signal's default action, ending the process as it
// would have without us, rather than being taken for a fault and resumed.
[[noreturn]] void takeDefault(int sig) {
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
    // Not reached: the default action of these signals ends the process.
    std::_Exit(128 + sig);
}

void onSignal(int sig, siginfo_t *info, void *uc) {
    if (info && info->si_code <= 0) takeDefault(sig);
    // The thread's handlers, newest first: one that passes hands the
    // exception to the one the thread registered before it (a library's
    // handler of its runs over the handler of the procedure step that
    // called it, say), the last to the signal's previous disposition.
    const uint64_t me = t_serial;
    uint64_t below = UINT64_MAX;
#if QK_EXC_RESTORE_MASK
    RaisedScope raised(uc);
#endif
    while (me != 0) {
        Slot *best = nullptr;
        for (Slot &s : g_slots) {
            if (s.owner.load(std::memory_order_acquire) == me && s.seq < below && (!best || s.seq > best->seq))
                best = &s;
        }
        if (!best) break;
        below = best->seq;
        if (!best->fn) continue;
        int errno_saved = errno;
        int r = best->fn(&g_service, best->context, codeOf(sig, info, uc), info);
        errno = errno_saved;
        if (r != QKEXC_PASS) return;
    }
    passOn(sig, info, uc);
}

void installSignals() {
    struct sigaction sa{};
    sa.sa_sigaction = onSignal;
    sigemptyset(&sa.sa_mask);
    // SA_NODEFER: a handler leaves by siglongjmp to contexts saved without
    // the signal mask, so the signal must not stay blocked afterwards.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    for (int i = 0; i < 4; i++) sigaction(kSignals[i], &sa, &g_old[i]);
}

void *excRegister(QKExcService *, QKExcHandler fn, void *context) {
    if (!fn) return nullptr;
    std::call_once(g_installed, installSignals);
    t_altstack.ensure();
    t_stackend.ensure();
    uint64_t me = serial();
    for (Slot &s : g_slots) {
        uint64_t expect = 0;
        if (s.owner.compare_exchange_strong(expect, kReserved, std::memory_order_acq_rel)) {
            s.fn = fn;
            s.context = context;
            s.seq = ++g_nextSeq;
            s.owner.store(me, std::memory_order_release);
            return &s;
        }
    }
    return nullptr;
}

Slot *slotOf(void *reg) {
    auto *p = static_cast<Slot *>(reg);
    if (p < g_slots || p >= g_slots + kSlots) return nullptr;
    if ((reinterpret_cast<char *>(p) - reinterpret_cast<char *>(g_slots)) % sizeof(Slot) != 0) return nullptr;
    return p;
}

QKStatus excUnregister(QKExcService *, void *reg) {
    Slot *s = slotOf(reg);
    if (!s) return QK_E_INVALIDARG;
    uint64_t o = s->owner.load(std::memory_order_acquire);
    if (o == 0 || o == kReserved) return QK_E_INVALIDARG;
    if (!s->owner.compare_exchange_strong(o, kReserved, std::memory_order_acq_rel)) return QK_E_INVALIDARG;
    s->fn = nullptr;
    s->context = nullptr;
    s->owner.store(0, std::memory_order_release);
    return QK_OK;
}

int excOwned(QKExcService *, void *reg) {
    Slot *s = slotOf(reg);
    return s && t_serial != 0 && s->owner.load(std::memory_order_acquire) == t_serial ? 1 : 0;
}

[[noreturn]] void excResume(QKExcService *, void *jmpbuf, int value) {
#if QK_EXC_RESTORE_MASK
    if (const ucontext_t *uc = t_raised) {
        t_raised = nullptr;
        pthread_sigmask(SIG_SETMASK, &uc->uc_sigmask, nullptr);
    }
#endif
    siglongjmp(reinterpret_cast<__jmp_buf_tag *>(jmpbuf), value ? value : 1);
}

int fpPending() { return std::fetestexcept(kFpFlags) != 0; }
// Reading the flags is cheap, rewriting the environment is not: clear only
// what is set.
void fpClear() {
    if (std::fetestexcept(kFpFlags)) std::feclearexcept(kFpFlags);
}

} // namespace

extern "C" QKExcService *qkExcService(void) {
    static std::once_flag once;
    std::call_once(once, [] {
        g_service.registerHandler = excRegister;
        g_service.unregisterHandler = excUnregister;
        g_service.resume = excResume;
        g_service.ownedByCaller = excOwned;
        g_service.fpPending = fpPending;
        g_service.fpClear = fpClear;
    });
    return &g_service;
}
