// handle.cpp - the kernel handle: its entries in contract order, and the
// host calls that start and stop a kernel.
#include <malloc.h>

#include <mutex>
#include <new>

#include "kernel/kpriv.h"
#include "kernel/nls.h"
#include "qkexc.h"
#include "qklockdown.h"

#ifndef QK_DEFAULT_MODULE_DIR
#define QK_DEFAULT_MODULE_DIR "."
#endif

// The contract order of the handle's words.
static_assert(offsetof(QKHandle, kernel_private) == 0 * 8);
static_assert(offsetof(QKHandle, createJournal) == 1 * 8);
static_assert(offsetof(QKHandle, createPool) == 2 * 8);
static_assert(offsetof(QKHandle, loadExtension) == 3 * 8);
static_assert(offsetof(QKHandle, exceptions) == 4 * 8);
static_assert(offsetof(QKHandle, nameValueGet) == 5 * 8);
static_assert(offsetof(QKHandle, nameValueSet) == 6 * 8);
static_assert(offsetof(QKHandle, nls) == 7 * 8);
static_assert(offsetof(QKHandle, service) == 8 * 8);
static_assert(offsetof(QKHandle, defaultLocale) == 9 * 8);
static_assert(offsetof(QKHandle, flags) == 10 * 8);
static_assert(offsetof(QKHandle, timeHook) == 11 * 8);
static_assert(offsetof(QKHandle, capture) == 12 * 8);
static_assert(offsetof(QKHandle, formatBuff) == 13 * 8);
static_assert(offsetof(QKHandle, render) == 14 * 8);
static_assert(offsetof(QKHandle, renderFmt) == 15 * 8);
static_assert(offsetof(QKHandle, statusBuff) == 16 * 8);
static_assert(offsetof(QKHandle, createLock) == 17 * 8);
static_assert(sizeof(QKHandle) == 18 * 8);
static_assert(sizeof(QKPool) == 7 * 8 && sizeof(QKJournal) == 8 * 8 && sizeof(QKLock) == 5 * 8);
static_assert(sizeof(QKExtHeader) == 10 * 8);

namespace qkk {

namespace {

QKJournal *hCreateJournal(QKHandle *h, const QKJournalParams *params, void *, const QKChar *name) {
    if (!h) return nullptr;
    return journalCreate(K(h), params, name, false);
}

QKPool *hCreatePool(QKHandle *h, const QKPoolParams *params, void *, const QKChar *name) {
    if (!h) return nullptr;
    return poolCreate(K(h), params, name);
}

void *hLoadExtension(QKHandle *h, const QKChar *name, size_t len, void *) {
    if (!h || !name || len == 0 || len > 256) return nullptr;
    try {
        return loadExtension(K(h), toUtf8(name, len));
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

QKStatus hNameValueGet(QKHandle *h, const QKChar *name, size_t len, int kind, void *buf, size_t *size) {
    if (!h || !name) return QK_E_INVALIDARG;
    return nvGet(K(h), std::u32string_view(name, len), kind, buf, size);
}

QKStatus hNameValueSet(QKHandle *h, const QKChar *name, size_t len, int kind, const void *buf, size_t size) {
    if (!h || !name) return QK_E_INVALIDARG;
    return nvSet(K(h), std::u32string_view(name, len), kind, buf, size);
}

QKStatus hService(QKHandle *h, int number, void *arg, uint32_t flags) {
    if (!h) return QK_E_INVALIDARG;
    return service(K(h), number, arg, flags);
}

// Capture and render have no use in this system: not supported.
QKStatus hCapture(QKHandle *, void *, void *, va_list) { return QK_E_NOTSUPPORTED; }
QKStatus hRender(QKHandle *, QKFmtContext *, void *, void *) { return QK_E_NOTSUPPORTED; }
QKStatus hRenderFmt(QKHandle *, QKFmtContext *, void *, void *, void *, va_list) { return QK_E_NOTSUPPORTED; }

QKStatus hFormatBuff(QKHandle *h, QKFmtContext *, const QKChar *fmt, size_t fmtlen, QKChar *buf, size_t room,
                     size_t *written, void *, va_list ap) {
    Out o(buf, room);
    va_list cp;
    va_copy(cp, ap);
    QKStatus st = formatTo(o, fmt, fmtlen, &cp);
    va_end(cp);
    o.terminate();
    if (written) *written = o.size();
    return st;
}

QKStatus hStatusBuff(QKHandle *h, QKFmtContext *, QKStatus code, QKChar *buf, size_t room, size_t *written,
                     va_list ap) {
    if (!h) return QK_E_INVALIDARG;
    Out o(buf, room);
    va_list cp;
    va_copy(cp, ap);
    QKStatus st = statusTo(K(h), o, code, &cp);
    va_end(cp);
    o.terminate();
    if (written) *written = o.size();
    return st;
}

QKLock *hCreateLock(QKHandle *h, const QKChar *name) {
    if (!h) return nullptr;
    return lockCreate(K(h), name);
}

} // namespace

// A compile allocates buffers of hundreds of kilobytes to megabytes (the
// generated text, the C compiler's token and section buffers) and frees
// them when it ends.  Under the allocator's defaults such blocks are fresh
// mappings, and the heap's free top is handed back after each compile, so
// every compile faults in new pages: half its time in a series of compiles.
// Blocks below 2 MB come from the heap, and up to 8 MB of free top is kept.
void keepCompileBuffersWarm() {
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_MMAP_THRESHOLD, 2 << 20);
        mallopt(M_TRIM_THRESHOLD, 8 << 20);
    });
}

} // namespace qkk

using namespace qkk;

extern "C" QKHandle *qkHostStart(const QKHostConfig *cfg) {
    QKHostConfig c{};
    if (cfg) c = *cfg;
    keepCompileBuffersWarm();
    auto *k = new (std::nothrow) Kernel;
    if (!k) return nullptr;
    if (c.moduleDir) k->moduleDir = c.moduleDir;
    else if (const char *env = std::getenv("QK_MODULE_DIR"); env && *env) k->moduleDir = env;
    else k->moduleDir = QK_DEFAULT_MODULE_DIR;
    k->sink = c.logSink;
    k->sinkCtx = c.logSinkCtx;
    k->streamSink = c.streamSink;
    k->streamSinkCtx = c.streamSinkCtx;
    k->extraBuiltins = c.builtins;
    k->extraBuiltinCount = c.builtins ? c.builtinCount : 0;
    k->exitHook = c.exitHook;
    k->exitHookCtx = c.exitHookCtx;
    const char *tr = std::getenv("QK_KERNEL_TRACE");
    k->traceLoader = (c.flags & QK_HOST_TRACE_LOADER) || (tr && *tr && *tr != '0');
    const char *poison = std::getenv("QK_POOL_POISON");
    k->poisonPools = (c.flags & QK_HOST_POISON_POOLS) || (poison && *poison && *poison != '0');

    k->localeOwner.handle = &k->h;
    k->locale.owner = &k->localeOwner;
    k->locale.name = "en_US";

    QKHandle &h = k->h;
    h.kernel_private = k;
    h.createJournal = hCreateJournal;
    h.createPool = hCreatePool;
    h.loadExtension = hLoadExtension;
    h.exceptions = qkExcService(); // process-wide: signal dispositions are per process
    h.nameValueGet = hNameValueGet;
    h.nameValueSet = hNameValueSet;
    h.nls = nullptr;
    h.service = hService;
    h.defaultLocale = &k->locale;
    h.flags = 0;
    h.timeHook = nullptr;
    h.capture = hCapture;
    h.formatBuff = hFormatBuff;
    h.render = hRender;
    h.renderFmt = hRenderFmt;
    h.statusBuff = hStatusBuff;
    h.createLock = hCreateLock;

    k->sessionLog = journalCreate(k, nullptr, U"Session Log", true);
    if (!k->sessionLog) {
        delete k;
        return nullptr;
    }
    h.nls = qkNlsCreate(&h); // null when ICU cannot be set up: the system then works without it
    qkLockdownInstall(&h);   // off until the host's settings turn it on
    return &h;
}

extern "C" void qkHostStop(QKHandle *h) {
    if (!h) return;
    Kernel *k = K(h);
    statusShutdown(k);
    // The service gives back the extensions it loaded, so it goes before the
    // loader's own tear-down.
    if (QKNls *nls = h->nls) {
        h->nls = nullptr;
        qkNlsDestroy(nls);
    }
    procShutdown(k);
    loaderShutdown(k);
    librefShutdown(k);
    locksShutdown(k);
    poolsShutdown(k);
    journalsShutdown(k);
    sessionFlushHeld(k);
    k->sessionLog = nullptr;
    delete k;
}

extern "C" QKJournal *qkHostSessionLog(QKHandle *h) { return h ? K(h)->sessionLog : nullptr; }

extern "C" const char *qkHostModuleDir(QKHandle *h) { return h ? K(h)->moduleDir.c_str() : nullptr; }

static QKStatus setItem(QKHandle *h, const char *name, int kind, const void *buf, size_t size) {
    if (!h || !name) return QK_E_INVALIDARG;
    std::u32string n = toWide(name);
    return nvSet(K(h), n, kind, buf, size);
}

extern "C" QKStatus qkHostSetInt(QKHandle *h, const char *name, int64_t v) {
    return setItem(h, name, QK_NV_INT, &v, sizeof v);
}

extern "C" QKStatus qkHostSetDouble(QKHandle *h, const char *name, double v) {
    return setItem(h, name, 2, &v, sizeof v);
}

extern "C" QKStatus qkHostSetHandle(QKHandle *h, const char *name, void *v) {
    return setItem(h, name, QK_NV_HANDLE, &v, sizeof v);
}

extern "C" QKStatus qkHostSetText(QKHandle *h, const char *name, const char *utf8) {
    if (!utf8) return setItem(h, name, QK_NV_WTEXT, nullptr, 0);
    std::u32string v = toWide(utf8);
    // An empty text is still a value: hand a valid pointer.
    return setItem(h, name, QK_NV_WTEXT, v.c_str(), v.size() * sizeof(QKChar));
}
