// The lock-down service: host state, allowed feature words and allowed paths,
// read from the kernel's name-value items at each call.
#include "qklockdown.h"

#include <stdarg.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "qkhost.h"
#include "qkwidepath.h"

namespace fs = std::filesystem;

namespace {

// Plain record in a kernel pool: it ends with the kernel.
struct Service {
    QKLockdown obj;
    QKHandle *kernel;
    QKPool *pool;
    QKChar *listText;      // pool block holding the last list handed out
    // getList refills this one record on each success and hands out its address.
    QKLockdownList list;
};

// kernel_private points back at the Service, which is how a callback gets from the public record
// to the rest.
Service *of(QKLockdown *ld) { return ld ? static_cast<Service *>(ld->kernel_private) : nullptr; }

bool readInt(QKHandle *h, const char32_t *name, int64_t *out) {
    size_t size = sizeof *out;
    std::u32string_view n(name);
    return h->nameValueGet(h, n.data(), n.size(), QK_NV_INT, out, &size) == QK_OK;
}

// The wide text of an item; empty when absent.
std::u32string readText(QKHandle *h, const char32_t *name) {
    std::u32string_view n(name);
    size_t size = 0;
    // The call without a buffer asks for the size in bytes, and QK_E_NVSIZE is the expected
    // answer; any other status counts as no text.
    if (h->nameValueGet(h, n.data(), n.size(), QK_NV_WTEXT, nullptr, &size) != QK_E_NVSIZE || size == 0)
        return {};
    std::u32string v(size / sizeof(QKChar), U'\0');
    size_t got = v.size() * sizeof(QKChar);
    if (h->nameValueGet(h, n.data(), n.size(), QK_NV_WTEXT, v.data(), &got) != QK_OK) return {};
    if (got / sizeof(QKChar) < v.size()) v.resize(got / sizeof(QKChar));
    while (!v.empty() && v.back() == 0) v.pop_back();
    return v;
}

// Absolute, symbolic links resolved as far as the path exists, "." and ".."
// taken out, no trailing separator.  False for a path that cannot be one.
bool canonical(const std::string &p, fs::path &out) {
    if (p.empty() || p.find('\0') != std::string::npos) return false;
    std::error_code ec;
    fs::path a = fs::absolute(fs::path(p), ec);
    if (ec) return false;
    fs::path c = fs::weakly_canonical(a, ec);
    if (ec) return false;
    c = c.lexically_normal();
    // A trailing separator leaves an empty last component, and within would then not match
    // "/data/" against "/data/x". The root has no file name either and is kept.
    if (!c.has_filename() && c != c.root_path()) c = c.parent_path();
    out = c;
    return true;
}

// True when path is dir or lies below it, whole components compared.
bool within(const fs::path &path, const fs::path &dir) {
    auto pi = path.begin();
    for (auto di = dir.begin(); di != dir.end(); ++di, ++pi) {
        // "/data/lib/a" is within "/data/lib", but "/data/library" is not, because "library" and
        // "lib" differ as components.
        if (pi == path.end() || *pi != *di) return false;
    }
    return true;
}

// Runs of separators, and those at either end, give no empty parts: "::a::b:" yields "a" and "b".
template <class F>
void eachPart(const std::u32string &text, char32_t sep, F f) {
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == sep) i++;
        size_t j = i;
        while (j < text.size() && text[j] != sep) j++;
        if (j > i) f(text.substr(i, j - i));
        i = j;
    }
}

uint8_t isOn(QKLockdown *ld) {
    Service *s = of(ld);
    int64_t v = 0;
    return s && readInt(s->kernel, U"QKLOCKDOWN.STATE", &v) && v != 0 ? 1 : 0;
}

QKStatus getList(QKLockdown *ld, int kind, QKLockdownList **out) {
    Service *s = of(ld);
    if (!s || !out) return QK_E_INVALIDARG;
    *out = nullptr;
    if (kind != QKLOCKDOWN_LIST_FEATURES) return QK_E_INVALIDARG;
    std::u32string words = readText(s->kernel, U"QKLOCKDOWN.FEATURES");
    // The words are joined again with single blanks around them: A and B become " A B ", length 5
    // and count 2. Without words the text is empty.
    std::u32string text = U" ";
    int64_t count = 0;
    eachPart(words, U' ', [&](const std::u32string &w) {
        text += w;
        text += U' ';
        count++;
    });
    if (count == 0) text.clear();
    // Allocated before the old block is freed, so a failure leaves the previous list intact. The
    // extra zero-filled character ends the text.
    QKChar *buf = static_cast<QKChar *>(s->pool->alloc(s->pool, (text.size() + 1) * sizeof(QKChar), QK_ZEROFILL));
    if (!buf) return QK_E_NOMEM;
    memcpy(buf, text.data(), text.size() * sizeof(QKChar));
    // Ends the life of the text from the previous call; a caller that needs it longer must copy
    // it.
    if (s->listText) s->pool->free(s->pool, s->listText);
    s->listText = buf;
    s->list = QKLockdownList{buf, (int64_t)text.size(), count};
    *out = &s->list;
    return QK_OK;
}

int checkWord(QKLockdown *ld, QKLockdownCheck *, const char *word, int) {
    Service *s = of(ld);
    // 1 means refused and 0 allowed, so a missing service or word is refused.
    if (!s || !word) return 1;
    if (!isOn(ld)) return 0;
    std::u32string words = readText(s->kernel, U"QKLOCKDOWN.FEATURES");
    std::u32string want;
    for (const char *p = word; *p; p++) want += (char32_t)(unsigned char)*p;
    bool found = false;
    // The match is exact, case included. An empty word or one that holds a blank matches nothing,
    // and without a feature list no word is allowed.
    eachPart(words, U' ', [&](const std::u32string &w) { found = found || w == want; });
    return found ? 0 : 1;
}

void refuse(QKJournal *jnl, ...) {
    if (!jnl || !jnl->messageToJnl) return;
    // The formatter reads the * argument as a 64-bit word, hence the int64_t cast in checkPath.
    // With a precision, S takes exactly that many characters, so the path needs no terminator.
    static constexpr char32_t kFmt[] = U"%1zFile \"%.*S\" is not in a directory that the lock-down state allows.";
    va_list ap;
    va_start(ap, jnl);
    jnl->messageToJnl(jnl, QK_LVL_ERROR, kFmt, std::char_traits<char32_t>::length(kFmt), ap);
    va_end(ap);
}

int checkPath(QKLockdown *ld, QKLockdownCheck *params, const QKChar *path, size_t len) {
    Service *s = of(ld);
    if (!s) return 1;
    if (!isOn(ld)) return 0;
    QKJournal *jnl = params ? params->jnl : nullptr;
    fs::path want;
    bool allowed = false;
    // Both sides are made canonical before they are compared: with "/data" allowed,
    // "/data/../etc/x" becomes "/etc/x" and is refused.
    if (path && len && canonical(qkWideToPath(path, len), want)) {
        std::u32string dirs = readText(s->kernel, U"QKLOCKDOWN.PATHS");
        eachPart(dirs, U':', [&](const std::u32string &d) {
            fs::path dir;
            if (!allowed && canonical(qkWideToPath(d.data(), d.size()), dir)) allowed = within(want, dir);
        });
    }
    if (!allowed) refuse(jnl, (int64_t)len, path ? path : U"");
    return allowed ? 0 : 1;
}

// Frees nothing, because the record belongs to the pool.
void release(QKLockdown *) {}

}  // namespace

extern "C" QKStatus qkLockdownInstall(QKHandle *h) {
    if (!h || !h->createPool) return QK_E_INVALIDARG;
    QKPoolParams pp{};
    pp.size = sizeof pp;
    QKPool *pool = h->createPool(h, &pp, nullptr, U"QKLOCKDOWN");
    if (!pool) return QK_E_NOMEM;
    // The zero fill leaves listText null, so the first getList has no old block to free.
    Service *s = static_cast<Service *>(pool->alloc(pool, sizeof(Service), QK_ZEROFILL));
    if (!s) {
        pool->destroy(pool);
        return QK_E_NOMEM;
    }
    s->obj.kernel_private = s;
    s->obj.release = release;
    s->obj.isOn = isOn;
    s->obj.getList = getList;
    s->obj.checkWord = checkWord;
    s->obj.checkPath = checkPath;
    s->kernel = h;
    s->pool = pool;
    // Published only after the callbacks and fields are set, so whoever finds the handle sees a
    // complete record.
    QKStatus st = qkHostSetHandle(h, "QKLOCKDOWN.HANDLE", &s->obj);
    // The service lives in this pool, so destroying the pool frees it too.
    if (st != QK_OK) pool->destroy(pool);
    return st;
}
