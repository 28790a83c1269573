// Path lock-down policy: option bits, the whitelist, and the kernel's lock-down service.
#include "base/lockdown.h"

#include <string.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/client/qkclient.h"
#include "qklockdown.h"
#include "qkwidepath.h"

namespace fs = std::filesystem;

namespace {

constexpr std::u32string_view kServiceItem = U"QKLOCKDOWN.HANDLE";          // 17 characters
constexpr std::u32string_view kWhitelistItem = U"OSENV.QKMPI_WHITELIST_PATHS"; // 27 characters
// The lengths are handed to nameValueGet apart from the text, so the build stops here when an edit
// changes the spelling of an item name by a character.
static_assert(kServiceItem.size() == 17 && kWhitelistItem.size() == 27);

enum class Svc { None, Ok, Broken };

// None: the kernel offers no lock-down service at all.  Broken: it names one
// that cannot be used; the callers then refuse rather than allow.
Svc obtain(QKLockdown **out) {
    *out = nullptr;
    QKHandle *h = Exported_QKHandle;
    if (!h || !h->nameValueGet) return Svc::None;
    void *p = nullptr;
    size_t size = sizeof p;
    QKStatus st = h->nameValueGet(h, kServiceItem.data(), kServiceItem.size(), QK_NV_HANDLE, &p, &size);
    // Just these two statuses mean that the kernel has no such item. Every other failure, and a
    // success with a null pointer, falls through to Broken, so an error is not read as "no
    // lock-down".
    if (st == QK_E_NVABSENT || st == QK_E_NOTSUPPORTED) return Svc::None;
    if (st != QK_OK || !p) return Svc::Broken;
    QKLockdown *ld = static_cast<QKLockdown *>(p);
    // All four entry points are tested together, so callers may use any of them without a test of
    // their own. A service lacking one is Broken even for a caller that would not need it.
    if (!ld->isOn || !ld->getList || !ld->checkWord || !ld->checkPath) return Svc::Broken;
    *out = ld;
    return Svc::Ok;
}

// A null context counts as undecided and leaves the matter to the service. optionOn reads ctx
// without a test, so it may be asked only after this answered true.
bool decidedByOption(const GCMP *ctx) { return ctx && (ctx->optbits & CMPLD_DECIDED); }
bool optionOn(const GCMP *ctx) { return ctx->optbits & CMPLD_ON; }

// The bytes of a path held as wide text (qkwidepath.h); false for a
// character that is not a Unicode scalar value (a byte of the path's own
// aside) or for a NUL inside the path.
bool toUtf8(const QKChar *s, int64_t n, std::string &out) {
    out.clear();
    for (int64_t i = 0; i < n; i++) {
        const auto c = static_cast<uint32_t>(s[i]);
        // A NUL inside the counted text is refused because file system calls would stop at it and
        // so judge a shorter path than the caller gave.
        if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF && !qkIsPathByteCode(c))) return false;
    }
    out = qkWideToPath(s, static_cast<size_t>(n));
    return true;
}

// Absolute, symbolic links resolved as far as the path exists, "." and ".."
// taken out, no trailing separator.
bool canonical(const QKChar *s, int64_t n, fs::path &out) {
    std::string u;
    if (!s || n <= 0 || !toUtf8(s, n, u)) return false;
    std::error_code ec;
    // Made absolute first: weakly_canonical leaves a relative path relative when no part of it
    // exists, and such a path could not match an absolute whitelist entry.
    fs::path a = fs::absolute(fs::path(u), ec);
    if (ec) return false;
    fs::path c = fs::weakly_canonical(a, ec);
    if (ec) return false;
    c = c.lexically_normal();
    // "/data/" ends in an empty component, which parent_path drops to give "/data". Left in,
    // within would look for that empty component in "/data/x.txt" and fail. The root path has no
    // file name either and stays as it is.
    if (!c.has_filename() && c != c.root_path()) c = c.parent_path();
    out = c;
    return true;
}

// True when path is dir or lies below it, whole components compared.
bool within(const fs::path &path, const fs::path &dir) {
    auto pi = path.begin();
    for (auto di = dir.begin(); di != dir.end(); ++di, ++pi) {
        // "/data/x.txt" splits into "/", "data", "x.txt". The directory "/data" runs out after two
        // equal components, so the path is inside; "/datax/y" differs at the second. A path with
        // fewer components than dir is outside.
        if (pi == path.end() || *pi != *di) return false;
    }
    return true;
}

int64_t wideLen(const QKChar *s) {
    int64_t n = 0;
    while (s[n]) n++;
    return n;
}

bool whitelisted(const GCMP *ctx, const QKChar *path, int64_t len) {
    const CMPLOCKDOWNLIST *wl = static_cast<const CMPLOCKDOWNLIST *>(ctx->lockdown);
    if (!wl || wl->count <= 0) return false;
    fs::path want;
    // A path that cannot be canonicalised is refused. An entry that cannot be is merely skipped
    // below and admits nothing. Entries are resolved at each check, so symbolic links count as
    // they stand at that moment.
    if (!canonical(path, len, want)) return false;
    for (int32_t i = 0; i < wl->count; i++) {
        fs::path dir;
        if (wl->paths[i] && canonical(wl->paths[i], wideLen(wl->paths[i]), dir) && within(want, dir)) return true;
    }
    return false;
}

// True when the blank-separated words of the text include word.
bool hasWord(const QKChar *text, int64_t len, std::u32string_view word) {
    int64_t i = 0;
    while (i < len) {
        while (i < len && text[i] == U' ') i++;
        int64_t j = i;
        while (j < len && text[j] != U' ') j++;
        // The whole word must be equal, case included: "PYTHON_EMBED" in the text does not count
        // as "PYTHON".
        if (j > i && std::u32string_view(text + i, (size_t)(j - i)) == word) return true;
        i = j;
    }
    return false;
}

int serviceWordAllowed(QKLockdown *ld, const char *word) {
    QKLockdownCheck params{};
    params.w2 = 1;
    // The service answers 0 for an allowed word; this turns it into 1 for allowed.
    return ld->checkWord(ld, &params, word, 0) == 0;
}

}  // namespace

extern "C" {

int cmpLockDown(GCMP *ctx) {
    if (decidedByOption(ctx)) return optionOn(ctx) ? 1 : 0;
    QKLockdown *ld;
    switch (obtain(&ld)) {
    case Svc::None: return 0;
    case Svc::Broken: return 1;
    case Svc::Ok: break;
    }
    return ld->isOn(ld) ? 1 : 0;
}

int cmpLockDownPython(GCMP *ctx) {
    // With the option off, Python is allowed whatever the PYTHON bit says. For example 0x02 gives
    // 1, 0x12 (on, no PYTHON) gives 0 and 0x1A gives 1.
    if (decidedByOption(ctx)) return !optionOn(ctx) || (ctx->optbits & CMPLD_PYTHON) ? 1 : 0;
    QKLockdown *ld;
    switch (obtain(&ld)) {
    case Svc::None: return 1;
    case Svc::Broken: return 0;
    case Svc::Ok: break;
    }
    if (!ld->isOn(ld)) return 1;
    QKLockdownList *list = nullptr;
    // With lock-down on, a feature list that fails, is null or has no entries refuses Python.
    if (ld->getList(ld, QKLOCKDOWN_LIST_FEATURES, &list) != QK_OK || !list || list->count <= 0) return 0;
    // Copy what the list says before asking the service again: a list is valid
    // only until the service's next call.
    int64_t len = list->length;
    bool listed = len <= 0 || (list->text && hasWord(list->text, len, U"PYTHON"));
    QKLockdown *again;
    // Here even None refuses: lock-down was found on a moment ago, so a service that has since
    // gone must not allow. Python needs both the list and the word check to agree.
    if (obtain(&again) != Svc::Ok) return 0;
    if (!serviceWordAllowed(again, "PYTHON")) return 0;
    return listed ? 1 : 0;
}

int cmpLockDownEmbed(GCMP *ctx) {
    if (decidedByOption(ctx)) {
        if (!optionOn(ctx)) return 1;
        // Embedding needs both bits: 0x16 (decided, on, EMBED alone) is refused, 0x1E is allowed.
        uint8_t both = CMPLD_PYTHON | CMPLD_EMBED;
        return (ctx->optbits & both) == both ? 1 : 0;
    }
    QKLockdown *ld;
    switch (obtain(&ld)) {
    case Svc::None: return 1;
    case Svc::Broken: return 0;
    case Svc::Ok: break;
    }
    if (!ld->isOn(ld)) return 1;
    return serviceWordAllowed(ld, "PYTHON_EMBED") ? 1 : 0;
}

int cmpLockDownPath(GCMP *ctx, QKJournal *jnl, const QKChar *path, int64_t len) {
    if (!jnl && ctx) jnl = ctx->errjnl;
    // A negative length means an empty path here, not "up to the terminating zero". Under the
    // option with lock-down on, an empty path is refused.
    if (len < 0) len = 0;
    if (decidedByOption(ctx)) {
        if (!optionOn(ctx)) return 1;
        if (path && len > 0 && whitelisted(ctx, path, len)) return 1;
        qklStatusToJnl(jnl, QK_LVL_ERROR, CMPLD_MSG_NOTINLIST, (int64_t)len, path ? path : U"");
        return 0;
    }
    QKLockdown *ld;
    switch (obtain(&ld)) {
    case Svc::None: return 1;
    case Svc::Broken:
        // No service to report the refusal: report it here.
        qklStatusToJnl(jnl, QK_LVL_ERROR, CMPLD_MSG_NOTINLIST, (int64_t)len, path ? path : U"");
        return 0;
    case Svc::Ok: break;
    }
    if (!ld->isOn(ld)) return 1;
    QKLockdownCheck params{};
    // The service reports to the compiler's error journal even when the caller passed another one;
    // jnl serves only when there is no context or it has no journal. Refusals decided in this
    // function go to jnl first.
    params.jnl = ctx ? ctx->errjnl : jnl;
    if (!params.jnl) params.jnl = jnl;
    return ld->checkPath(ld, &params, path ? path : U"", (size_t)len) == 0 ? 1 : 0;
}

QKStatus prtLockDownMsg(QKJournal *jnl, QKStatus code) {
    QKChar buf[64];
    size_t written = 0;
    QKStatus st = qklStatusToBuf(jnl, CMPLD_MSG_PYTHON, buf, 64, &written);
    if (QK_FAILED(st)) return st;
    // The count becomes the length argument of the second message, so it is held to the size of
    // buf to keep the read inside it.
    if (written > 64) written = 64;
    return qklStatusToJnl(jnl, QK_LVL_ERROR, code, (int64_t)written, buf);
}

QKStatus cmpBuildLockDownPathList(GCMP *ctx) {
    if (!ctx || !ctx->cs) return QK_OK;
    // Cleared before anything can fail, so each early return below leaves no list, and whitelisted
    // then refuses every path.
    ctx->lockdown = nullptr;
    QKHandle *h = Exported_QKHandle;
    QKPool *pool = ctx->cs->mainpool;
    if (!h || !h->nameValueGet || !pool) return QK_OK;
    size_t size = 0;
    QKStatus st = h->nameValueGet(h, kWhitelistItem.data(), kWhitelistItem.size(), QK_NV_WTEXT, nullptr, &size);
    // The call without a buffer is expected to fail with QK_E_NVSIZE and give the size in bytes.
    // Any other answer is taken as "nothing to list", not as an error.
    if (st != QK_E_NVSIZE || size == 0) return QK_OK;
    QKChar *value = static_cast<QKChar *>(pool->alloc(pool, size + sizeof(QKChar), QK_ZEROFILL));
    if (!value) return QK_OK;
    size_t got = size;
    if (h->nameValueGet(h, kWhitelistItem.data(), kWhitelistItem.size(), QK_NV_WTEXT, value, &got) != QK_OK) {
        pool->free(pool, value);
        return QK_OK;
    }
    int64_t n = (int64_t)(size / sizeof(QKChar));
    while (n > 0 && value[n - 1] == 0) n--;
    // Entries: runs between colons; empty runs make no entry.
    auto forEach = [&](auto f) {
        // For ":/a::/b" (n = 7) f gets (1, 3) and (5, 7), the end being exclusive. A false from f
        // stops the walk and becomes its result.
        int64_t i = 0;
        while (i < n) {
            while (i < n && value[i] == U':') i++;
            int64_t j = i;
            while (j < n && value[j] != U':') j++;
            if (j > i && !f(i, j)) return false;
            i = j;
        }
        return true;
    };
    int32_t count = 0;
    // First pass: count the entries so that the pointer array can be allocated at its exact size.
    // The second pass walks the same text, so it fills exactly count slots.
    forEach([&](int64_t, int64_t) { return ++count > 0; });
    if (count == 0) {
        pool->free(pool, value);
        return QK_OK;
    }
    CMPLOCKDOWNLIST *wl = static_cast<CMPLOCKDOWNLIST *>(pool->alloc(pool, sizeof(CMPLOCKDOWNLIST), QK_ZEROFILL));
    QKChar **paths = wl ? static_cast<QKChar **>(pool->alloc(pool, sizeof(QKChar *) * (size_t)count, QK_ZEROFILL))
                        : nullptr;
    int32_t k = 0;
    bool ok = paths && forEach([&](int64_t i, int64_t j) {
        // The extra zero-filled character is the terminator that wideLen depends on when the entry
        // is compared later.
        QKChar *p = static_cast<QKChar *>(pool->alloc(pool, sizeof(QKChar) * (size_t)(j - i + 1), QK_ZEROFILL));
        if (!p) return false;
        memcpy(p, value + i, sizeof(QKChar) * (size_t)(j - i));
        paths[k++] = p;
        return true;
    });
    pool->free(pool, value);
    if (!ok) {
        // Only the first k slots hold copies when an allocation failed part way.
        for (int32_t i = 0; i < k; i++) pool->free(pool, paths[i]);
        if (paths) pool->free(pool, paths);
        if (wl) pool->free(pool, wl);
        return QK_E_NOMEM;
    }
    wl->paths = paths;
    wl->count = count;
    // The list is attached only when complete, so no check can meet a half-filled one.
    ctx->lockdown = wl;
    return QK_OK;
}

}  // extern "C"
