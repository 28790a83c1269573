// Typed access to the kernel's name-value items that hold the options of
// the random-number subsystem (OSENV.QOR_RNG_*, qkbug.RNGSEED): text,
// double and integer getters and setters, the word lookup of the message
// options, the message-limit counters and the integer reading of a text.
//
// A missing item (0x803FC26A) is no value and is reported by no one; any
// other failure of a get or set is written to the log at level 4.
//
// While the item OSENV.QOR_QKNR_DEBUG exists, every getter, qknrlset,
// qknrlimit and qknrlook writes a trace line at level 1 after its work
// (qknrlset before its set; qknrlook also one line per word it tries).  The
// functions call one another through their untraced cores, so that one
// public call writes its own lines only.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "base/client/qkclient.h"
#include "random/zrng.h"

namespace {

// Both statuses mean that the item exists but holds another kind; the number getters and lset then
// go over to its text form.
constexpr QKStatus kWrongKind1 = 0x803FC009u, kWrongKind2 = 0x803FC264u;
constexpr int kKindDouble = 2;
constexpr double kTwo53 = 9007199254740992.0;

// A length of 0 or less means terminated text, so a caller cannot name an empty text through len.
// The terminator is looked for without a null check; the public functions test name before they
// get here.
size_t wlen(const QKChar *s, int64_t len) {
    if (len > 0) return static_cast<size_t>(len);
    size_t n = 0;
    while (s[n]) n++;
    return n;
}

// Writes a failed get or set.
void failed(const char *op, const QKChar *name, size_t len, const char *fn, QKStatus st) {
    QKJournal *j = zrng_journal();
    if (!j) return;
    static constexpr QKChar kFailed[] = U"%hs failed for %.*S in %hs";
    qklMessageToJnl(j, 4, kFailed, std::size(kFailed) - 1, op, static_cast<int64_t>(len), name, fn);
    qklStatusToJnl(j, 4, st);
}

QKStatus nvget(const QKChar *name, size_t len, int kind, void *buf, size_t *size) {
    QKHandle *h = Exported_QKHandle;
    // Without a handle or its get function, everything reads as missing: getters return their
    // defaults quietly and tracing stays off.
    if (!h || !h->nameValueGet) return QK_E_NVABSENT;
    return h->nameValueGet(h, name, len, kind, buf, size);
}

QKStatus nvset(const QKChar *name, size_t len, int kind, const void *buf, size_t size) {
    QKHandle *h = Exported_QKHandle;
    if (!h || !h->nameValueSet) return QK_E_NVABSENT;
    return h->nameValueSet(h, name, len, kind, buf, size);
}

// Any status but missing counts as present, so an item of another kind, or one whose get fails for
// another reason, exists too. Only the status matters; the size is thrown away.
bool exists(const QKChar *name, size_t len) {
    size_t size = 0;
    const QKStatus st = nvget(name, len, QK_NV_WTEXT, nullptr, &size);
    return st != QK_E_NVABSENT;
}

constexpr QKChar kDebug[] = U"OSENV.QOR_QKNR_DEBUG";

// Asked anew at each call, so tracing can be switched while the process runs. It goes through
// nvget directly and not a public getter, which would ask tracing again without end.
bool tracing() { return exists(kDebug, std::size(kDebug) - 1); }

template <size_t N, class... A> void trace(int level, const QKChar (&fmt)[N], A... a) {
    if (QKJournal *j = zrng_journal()) qklMessageToJnl(j, level, fmt, N - 1, a...);
}

// Counter updates of all threads go through one lock, so that two threads
// writing messages at once never both read the same count.
std::recursive_mutex g_limitmu;

// Reads an item as text into buf and returns its length in characters, 0 for a missing item, a
// failure or a room of 1 or less. If buf has any room it ends up terminated on each of these
// paths, so callers may print it without looking at the result. fn is the public function named in
// the log.
int64_t fetch(const QKChar *name, int64_t len, QKChar *buf, int64_t room, const char *fn = "qknrtget") {
    if (buf && room > 0) buf[0] = 0;
    if (!name || !buf || room <= 1) return 0;
    const size_t n = wlen(name, len);
    // One character is held back for the terminator: a room of 101 offers the get 400 bytes, that
    // is 100 characters of 4 bytes. On return size holds the bytes delivered, from which the
    // terminator's place is worked out.
    size_t size = static_cast<size_t>(room - 1) * sizeof(QKChar);
    const QKStatus st = nvget(name, n, QK_NV_WTEXT, buf, &size);
    if (st == QK_E_NVABSENT) return 0;
    if (st != QK_OK) {
        failed("qkNameValueGet", name, n, fn, st);
        // A failed get may have left part of a text in buf; callers must see an empty one.
        buf[0] = 0;
        return 0;
    }
    const int64_t chars = static_cast<int64_t>(size / sizeof(QKChar));
    buf[chars] = 0;
    return chars;
}

}  // namespace

extern "C" int64_t qknrtget(const QKChar *name, int64_t len, QKChar *buf, int64_t room) {
    const int64_t k = fetch(name, len, buf, room);
    if (name && buf && room > 0 && tracing())
        trace(1, U"%hs(%.*S)='%s'", "qknrtget", static_cast<int64_t>(wlen(name, len)), name, buf);
    return k;
}

extern "C" int64_t qknrcget(const QKChar *name, int64_t len, char *buf, int64_t room) {
    if (buf && room > 0) buf[0] = 0;
    if (!name || !buf || room <= 1) return 0;
    // The wide copy has as many characters as the caller's buffer, so one wide character gives one
    // byte and a longer text is not needed.
    std::u32string w(static_cast<size_t>(room), U'\0');
    const int64_t n = fetch(name, len, reinterpret_cast<QKChar *>(w.data()), room, "qknrcget");
    int64_t k = 0;
    for (int64_t i = 0; i < n && k < room - 1; i++) buf[k++] = w[i] < 0x80 ? static_cast<char>(w[i]) : '?';
    buf[k] = 0;
    if (tracing()) trace(1, U"%hs(%.*S)='%hs'", "qknrcget", static_cast<int64_t>(wlen(name, len)), name, buf);
    // Measured again instead of returning k, so a zero character inside the item ends the count
    // there.
    return static_cast<int64_t>(std::strlen(buf));
}

namespace {

// Gets the item as a double first and parses its text only when the kind is wrong. Text counts as
// a number only if strtod takes all of it apart from trailing blanks: "2.5 " gives 2.5, while
// "2.5x" and a blank text give dflt without a message.
double dget(const QKChar *name, int64_t len, double dflt) {
    const size_t n = wlen(name, len);
    double v = 0;
    size_t size = sizeof v;
    const QKStatus st = nvget(name, n, kKindDouble, &v, &size);
    if (st == QK_OK) return v;
    if (st == QK_E_NVABSENT) return dflt;
    if (st == kWrongKind1 || st == kWrongKind2) {
        // Environment items are text: read the number they hold.
        QKChar text[101];
        const int64_t k = fetch(name, len, text, 101, "qknrdget");
        if (k <= 0) return dflt;
        std::string a;
        // A character outside ASCII becomes '?', which strtod cannot take, so such a text falls
        // back to the default instead of losing the character silently.
        for (int64_t i = 0; i < k; i++) a += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
        char *end = nullptr;
        const double d = std::strtod(a.c_str(), &end);
        while (end && *end == ' ') end++;
        if (end && *end == 0 && end != a.c_str()) return d;
        return dflt;
    }
    failed("qkNameValueGet", name, n, "qknrdget", st);
    return dflt;
}

}  // namespace

extern "C" double qknrdget(const QKChar *name, int64_t len, double dflt) {
    if (!name) return dflt;
    const double v = dget(name, len, dflt);
    if (tracing()) trace(1, U"%hs(%.*S)=%20g", "qknrdget", static_cast<int64_t>(wlen(name, len)), name, v);
    return v;
}

// Reads blanks, a sign, digits and an optional point followed by zeros only: " +12.00 " gives 12,
// but "12.5", "12x" and an empty text give the failure value -2^53. A text of exactly -2^53 cannot
// be told from a failure, so callers treat it as one.
extern "C" int64_t qknrstol(const QKChar *t) {
    constexpr int64_t kFail = -(1ll << 53);
    if (!t) return kFail;
    while (*t == U' ') t++;
    bool neg = false;
    if (*t == U'-' || *t == U'+') neg = *t++ == U'-';
    if (*t < U'0' || *t > U'9') return kFail;
    double v = 0;
    while (*t >= U'0' && *t <= U'9') {
        v = v * 10 + static_cast<double>(*t++ - U'0');
        // Past 2^53 a double no longer holds each integer, so reading stops here: a positive
        // number is capped at 2^53, a negative one fails. The rest of the text is not looked at.
        if (v > kTwo53) return neg ? kFail : (1ll << 53);
    }
    if (*t == U'.') {
        t++;
        while (*t == U'0') t++;
    }
    while (*t == U' ') t++;
    if (*t != 0) return kFail;
    return neg ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
}

namespace {

// The 2^53 range binds only numbers read from text; an integer item is returned as it is stored.
int64_t lget(const QKChar *name, int64_t len, int64_t dflt) {
    const size_t n = wlen(name, len);
    int64_t v = 0;
    size_t size = sizeof v;
    const QKStatus st = nvget(name, n, QK_NV_INT, &v, &size);
    if (st == QK_OK) return v;
    if (st == QK_E_NVABSENT) return dflt;
    if (st == kWrongKind1 || st == kWrongKind2) {
        if (tracing())
            if (QKJournal *j = zrng_journal()) qklStatusToJnl(j, 1, st);
        QKChar text[101];
        const int64_t k = fetch(name, len, text, 101, "qknrlget");
        if (k <= 0) {
            // The item exists but gave no text, so the wrong-kind status from the first get is
            // what is logged.
            failed("qkNameValueGet", name, n, "qknrlget", st);
            return dflt;
        }
        const int64_t r = qknrstol(text);
        if (r == -(1ll << 53)) {
            zrngmsg(4, ZRNG_MSG_OPTINT, k, text, static_cast<int64_t>(n), name, -(1ll << 53), 1ll << 53);
            return dflt;
        }
        return r;
    }
    failed("qkNameValueGet", name, n, "qknrlget", st);
    return dflt;
}

// An integer set; an item holding another kind takes the number as text.
QKStatus lset(const QKChar *name, int64_t len, int64_t v) {
    const size_t n = wlen(name, len);
    QKStatus st = nvset(name, n, QK_NV_INT, &v, sizeof v);
    if (st == kWrongKind1 || st == kWrongKind2) {
        char a[32];
        // The longest 64-bit value, -9223372036854775808, takes 20 characters, so 32 are enough
        // for both arrays. The wide copy needs no terminator because the set gets its size.
        const int k = std::snprintf(a, sizeof a, "%lli", static_cast<long long>(v));
        QKChar w[32];
        for (int i = 0; i < k; i++) w[i] = static_cast<unsigned char>(a[i]);
        if (tracing()) {
            if (QKJournal *j = zrng_journal()) qklStatusToJnl(j, 1, st);
            trace(1, U"%hs(%.*S)='%.*S'", "qknrlset", static_cast<int64_t>(n), name, static_cast<int64_t>(k), w);
        }
        st = nvset(name, n, QK_NV_WTEXT, w, static_cast<size_t>(k) * sizeof(QKChar));
    }
    // A missing status from a set, which nvset also gives without a handle, counts as done:
    // callers get 0 and nothing is logged.
    if (st == QK_OK || st == QK_E_NVABSENT) return 0;
    failed("qkNameValueSet", name, n, "qknrlset", st);
    return st;
}

}  // namespace

extern "C" int64_t qknrlget(const QKChar *name, int64_t len, int64_t dflt) {
    if (!name) return dflt;
    const int64_t v = lget(name, len, dflt);
    if (tracing())
        trace(1, U"%hs(%.*S)=%lli", "qknrlget", static_cast<int64_t>(wlen(name, len)), name, static_cast<long long>(v));
    return v;
}

extern "C" QKStatus qknrdset(const QKChar *name, int64_t len, double v) {
    if (!name) return 0;
    const size_t n = wlen(name, len);
    // Unlike lset this has no second try as text: an item of another kind is reported and its
    // status returned.
    const QKStatus st = nvset(name, n, kKindDouble, &v, sizeof v);
    if (st == QK_OK || st == QK_E_NVABSENT) return 0;
    failed("qkNameValueSet", name, n, "qknrdset", st);
    return st;
}

extern "C" QKStatus qknrtset(const QKChar *name, int64_t len, const QKChar *text, int64_t textlen) {
    if (!name) return 0;
    const size_t n = wlen(name, len);
    const QKChar empty[1] = {0};
    if (!text) text = empty;
    // Here 0 really means an empty text and only a negative length looks for the terminator,
    // unlike len for the name. qknrlook relies on this to blank an item.
    const size_t tl = textlen >= 0 ? static_cast<size_t>(textlen) : wlen(text, 0);
    const QKStatus st = nvset(name, n, QK_NV_WTEXT, text, tl * sizeof(QKChar));
    if (st == QK_OK || st == QK_E_NVABSENT) return 0;
    failed("qkNameValueSet", name, n, "qknrtset", st);
    return st;
}

extern "C" QKStatus qknrlset(const QKChar *name, int64_t len, int64_t v) {
    if (!name) return 0;
    if (tracing())
        trace(1, U"%hs(%.*S)=%lli", "qknrlset", static_cast<int64_t>(wlen(name, len)), name, static_cast<long long>(v));
    return lset(name, len, v);
}

// The variable arguments are pairs of a word and its value, ended by a null word. Each value must
// be passed as int64_t, since va_arg reads that type; a plain int would be undefined. The words
// must be in upper case because the item's text is raised before the comparison.
extern "C" int64_t qknrlook(const QKChar *name, int64_t len, int64_t dflt, ...) {
    if (!name) return dflt;
    const int64_t n = static_cast<int64_t>(wlen(name, len));
    const bool tr = tracing();
    QKChar text[101];
    int64_t k = fetch(name, len, text, 101);
    while (k > 0 && text[k - 1] == U' ') k--;
    for (int64_t i = 0; i < k; i++)
        if (text[i] >= U'a' && text[i] <= U'z') text[i] -= 32;
    int64_t result = dflt;
    if (k > 0) {
        bool found = false;
        va_list ap;
        va_start(ap, dflt);
        for (;;) {
            const QKChar *word = va_arg(ap, const QKChar *);
            if (!word) break;
            const int64_t value = va_arg(ap, int64_t);
            const size_t wl = wlen(word, 0);
            // Lengths are compared first, so "WARN" does not match "WARNING" and memcmp stays
            // within both texts.
            const bool same = wl == static_cast<size_t>(k) && std::memcmp(word, text, wl * sizeof(QKChar)) == 0;
            // Both formats must keep the same length: trace takes an array by reference, and
            // literals of different sizes would decay to pointers and not compile.
            if (tr)
                trace(1, same ? U"%hs(%.*S) '%.*S' == '%.*S' %i" : U"%hs(%.*S) '%.*S' != '%.*S' %i", "qknrlook", n, name,
                      k, text, static_cast<int64_t>(wl), word, static_cast<int>(value));
            if (same) {
                result = value;
                found = true;
                break;
            }
        }
        va_end(ap);
        if (!found) {
            // Written straight to the journal, not through zrngmsg: that function calls qknrlook
            // for its own options and would meet the same unknown word again. Blanking the item
            // afterwards makes later calls take dflt without repeating the message.
            if (QKJournal *j = zrng_journal()) qklStatusToJnl(j, 4, ZRNG_MSG_OPTWORD, k, text, n, name);
            qknrtset(name, len, nullptr, 0);
        }
    }
    if (tr) trace(1, U"%hs(%.*S)=%i '%.*S'", "qknrlook", n, name, static_cast<int>(result), k, text);
    return result;
}

// Counts an item down and returns the new count; zrngmsg drops a message once this is below 0. For
// its error limit, with initial 100 and no item set, the first call returns 100, the hundredth 1,
// the 101st 0 and later ones -1.
extern "C" int32_t qknrlimit(const QKChar *name, int64_t len, int64_t initial) {
    if (!name) return static_cast<int32_t>(initial);
    const size_t n = wlen(name, len);
    // Held from the read to the write of the count. It must be recursive because lget reports an
    // unreadable number through zrngmsg, which enters this function again on the same thread.
    std::lock_guard g(g_limitmu);
    int64_t v;
    if (exists(name, n)) {
        // -666 marks an unreadable count, which then restarts from 100.
        v = lget(name, len, -666);
        if (v == -666) {
            v = 100;
            if (tracing())
                trace(4, U"qkNameValueGet failed for %.*S in %hs. The existing value may not be a QKChar string or QORLONG.",
                      static_cast<int64_t>(n), name, "qknrlimit");
        }
        // An item already present is lowered on its first use: a preset 5 returns 4, 3, 2, 1, 0
        // and so lets five messages through, whereas a missing item starts at initial itself.
        v -= 1;
        if (v == 0) zrngmsg(2, ZRNG_MSG_LIMIT, static_cast<int64_t>(n), name);
        // Keeps a used-up count at -1 however many calls follow, so it cannot drift down to the
        // -666 marker.
        if (v < -1) v = -1;
    } else {
        // If items cannot be stored at all, each call ends here and returns initial, so nothing is
        // held back.
        v = initial;
    }
    lset(name, len, v);
    if (tracing()) trace(1, U"%hs(%.*S)=%lli", "qknrlimit", static_cast<int64_t>(n), name, static_cast<long long>(v));
    return static_cast<int32_t>(v);
}
