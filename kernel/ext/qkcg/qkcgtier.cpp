// The optimising second tier as "qkcg" runs it: see qkcgtier.h.
#include "kernel/ext/qkcg/qkcgtier.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "kernel/cgopt/qkcgopt.h"
#include "kernel/kpriv.h"

namespace qkcgtier {

namespace {

// The library, opened once per process from the module folder of the
// first kernel that asks (never closed: its code may be running).
const QKCGOptFns *library(QKHandle *kernel) {
#ifdef QK_CGOPT_LIBRARY
    static std::once_flag once;
    static const QKCGOptFns *fns = nullptr;
    std::call_once(once, [kernel] {
        if (!kernel || !kernel->kernel_private) return;
        const std::string path = qkk::K(kernel)->moduleDir + "/" QK_CGOPT_LIBRARY;
        void *dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        auto entries = dl ? reinterpret_cast<QKCGOptEntriesFn>(dlsym(dl, "qkcgopt_entries")) : nullptr;
        const QKCGOptFns *f = entries ? entries() : nullptr;
        if (f && f->size >= static_cast<int32_t>(sizeof(QKCGOptFns))) fns = f;
    });
    return fns;
#else
    (void)kernel;
    return nullptr;
#endif
}

// Whether the library is there to be opened, without opening it: loading
// clang's and LLVM's libraries costs tens of milliseconds and tens of
// megabytes, which a program that never asks for the second tier (a short
// one: nearly all) must not pay.
bool installed(QKHandle *kernel) {
#ifdef QK_CGOPT_LIBRARY
    static std::once_flag once;
    static bool there = false;
    std::call_once(once, [kernel] {
        if (!kernel || !kernel->kernel_private) return;
        const std::string path = qkk::K(kernel)->moduleDir + "/" QK_CGOPT_LIBRARY;
        there = access(path.c_str(), R_OK) == 0;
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

}  // namespace

struct Tier {
    const QKCGOptFns *fns = nullptr;
    std::string text;
    Bindings bindings;
    std::thread worker;
    std::atomic<bool> done{false};
    QKCGOptCode *code = nullptr;  // written before done is set
    char message[512] = {};
    // QK_KERNEL_TRACE: the compile's end and the first name the new code
    // answers (the moment a client's entry moves to it) on standard error.
    bool trace = false;
    std::atomic<bool> answered{false};
};

namespace {

void compile(Tier *t) {
    const auto began = std::chrono::steady_clock::now();
    const size_t bytes = t->text.size();
    std::vector<QKCGOptSymbol> syms;
    syms.reserve(t->bindings.size());
    for (const auto &b : t->bindings) syms.push_back({b.first.c_str(), b.second});
    // Constants the optimiser folds may raise floating-point conditions in
    // this thread; a run on it (the "now" mode compiles in the caller's
    // thread) must not see them.
    t->code = t->fns->compile(t->text.data(), t->text.size(), syms.data(), syms.size(), t->message,
                              sizeof t->message);
    std::feclearexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
    if (t->trace) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
        if (t->code)
            std::fprintf(stderr, "qk kernel: qkcg: the second tier compiled %zu bytes of C in %lld ms\n", bytes,
                         static_cast<long long>(ms.count()));
        else
            std::fprintf(stderr, "qk kernel: qkcg: the second tier failed: %s\n", t->message);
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
    // A client asks when a program has run long enough (tierUp), and the
    // library is opened then; the "now" mode needs it at every compile.
    if (wanted == Mode::kAuto) return installed(kernel) ? Mode::kAuto : Mode::kOff;
    return library(kernel) ? Mode::kNow : Mode::kOff;
}

bool eligible(const std::string &text, size_t from) {
    return text.find("ON_EXCEPTION_GOTO(", from) == std::string::npos;
}

Tier *start(QKHandle *kernel, std::string text, Bindings bindings, bool wait) {
    const QKCGOptFns *fns = library(kernel);
    if (!fns) return nullptr;
    auto *t = new (std::nothrow) Tier;
    if (!t) return nullptr;
    t->fns = fns;
    t->trace = kernel && kernel->kernel_private && qkk::K(kernel)->traceLoader;
    t->text = std::move(text);
    t->bindings = std::move(bindings);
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

const char *error(Tier *t) { return t && t->done.load(std::memory_order_acquire) && !t->code ? t->message : ""; }

void finish(Tier *t) {
    if (!t) return;
    if (t->worker.joinable()) t->worker.join();
    if (t->code) t->fns->release(t->code);
    delete t;
}

}  // namespace qkcgtier
