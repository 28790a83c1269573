// mcnglue.cpp - the module glue: text, number and dispatch routines every
// procedure module carries.  Texts are bytes with explicit lengths, blank
// padded like the kernel's names and fields.  The routines keep no state;
// the tables they read (host vector words 6 and 27) are the kernel's and do
// not change while a module runs.  In kernel text mode (host vector word
// 13) collating and translation go to the kernel's services instead.
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "modules/common/mcn.h"

namespace {

constexpr unsigned char kBlank = 0x20;

// Text mode is on when word 3 of the kernel's text-mode record is set and byte 72 of what it
// points to is not zero. A missing pointer on the way there means off.
bool kernelTextMode() {
    void **hv = mcn_hostvec;
    if (!hv || !hv[QKHV_TEXTMODE]) return false;
    void *rec = static_cast<void **>(hv[QKHV_TEXTMODE])[3];
    return rec && static_cast<const unsigned char *>(rec)[72] != 0;
}

// Null before mcn_main has stored the host vector; mcn_collcompare then falls back to plain byte
// values.
const unsigned char *weights() {
    return mcn_hostvec ? static_cast<const unsigned char *>(mcn_hostvec[QKHV_WEIGHTS]) : nullptr;
}

// The comparison both compare routines share; value(c) is the compared value of a byte.
template <class Value>
int64_t comparePadded(const unsigned char *a, int64_t la, const unsigned char *b, int64_t lb, Value value) {
    // A null text or a negative length counts as an empty text, which compares like one made of
    // blanks only.
    if (!a) la = 0;
    if (!b) lb = 0;
    if (la < 0) la = 0;
    if (lb < 0) lb = 0;
    const int64_t m = la < lb ? la : lb;
    for (int64_t k = 0; k < m; ++k) {
        unsigned va = value(a[k]), vb = value(b[k]);
        // The result carries both order and place: its sign tells which text is lower, its size is
        // the 1-based position of the first difference. "abc" against "abd" gives -3.
        if (va != vb) return va < vb ? -(k + 1) : k + 1;
    }
    // The rest of the longer text is compared with blanks, as if the shorter one were padded. The
    // blank goes through value() too, so that both sides are on the same scale. "ab" against "ab
    // " gives 0, "ab" against "abx" gives -3.
    const unsigned blank = value(kBlank);
    if (la > lb) {
        for (int64_t k = m; k < la; ++k) {
            unsigned v = value(a[k]);
            if (v != blank) return v < blank ? -(k + 1) : k + 1;
        }
    } else {
        for (int64_t k = m; k < lb; ++k) {
            unsigned v = value(b[k]);
            if (v != blank) return v < blank ? k + 1 : -(k + 1);
        }
    }
    return 0;
}

// Splits a format specification with the kernel's format parser; width and
// decimals -1 (absent) become 0.
QKStatus parseFormat(const char *spec, int32_t kind, char *name, int64_t room, int *width, int *decimals) {
    // KIND is passed through to the parser; a null specification is handed on with length 0.
    QKFmtToken tok{};
    tok.kind = kind;
    tok.text = spec;
    tok.length = spec ? static_cast<int32_t>(std::strlen(spec)) : 0;
    *width = -1;
    *decimals = -1;
    auto st = static_cast<QKStatus>(hostFormatParse(&tok, name, room, width, decimals));
    if (*width < 0) *width = 0;
    if (*decimals < 0) *decimals = 0;
    return st;
}

} // namespace

// The 1-based column at which a text of WIDTH starts when centred: a line of 132 and a width of 80
// give (132 - 80) / 2 + 1 = 27. Without an active listing, or when the text is wider than the
// line, it is column 1.
extern "C" int mcn_centercol(int width) {
    auto *st = reinterpret_cast<const QKListState *>(hostListInfo(0, 0));
    if (st && st->active && st->lineSize >= width) return (st->lineSize - width) / 2 + 1;
    return 1;
}

// Reads a whole number from the start of the text and returns how it went: 0 a number, 1 neither
// sign nor digit found, 2 a sign that is not allowed or has no digits after it, 3 a number too
// large. *count is the number of bytes passed over, so "  -42x" gives count 5, value -42 and 0. A
// negative length means the text ends with a NUL.
extern "C" int mcn_scannum(const char *text, int64_t length, int sign_allowed, int *count, int *value) {
    if (length < 0) length = text ? static_cast<int64_t>(std::strlen(text)) : 0;
    if (length <= 0) {
        *count = 0;
        *value = 0;
        return 1;
    }
    int state = 1;
    bool negative = false;
    int v = 0;
    int64_t i = 0;
    for (; i < length; ++i) {
        const char c = text[i];
        // Blanks are skipped before the sign and between sign and digits; once a digit has been
        // read, a blank ends the number.
        if ((state == 1 || state == 2) && c == ' ') continue;
        if (state == 1 && (c == '-' || c == '+')) {
            if (!sign_allowed) {
                *count = static_cast<int>(i);
                *value = 0;
                return 2;
            }
            state = 2;
            negative = c == '-';
            continue;
        }
        if (c >= '0' && c <= '9') {
            const int d = c - '0';
            // After an overflow the remaining digits are still passed over, so *count points
            // behind the whole number.
            if (state == 3) continue;
            // Tests before multiplying, so v never overflows. With v = 214748364 the digit 7 still
            // fits, since (2147483647 - 7) / 10 is 214748364, while 8 gives 214748363 and is
            // refused. The sign plays no part, so -2147483648 is refused as well.
            if (v > (2147483647 - d) / 10) {
                v = 0;
                state = 3;
            } else {
                v = v * 10 + d;
                state = 0;
            }
            continue;
        }
        break;
    }
    *count = static_cast<int>(i);
    *value = negative ? -v : v;
    return state;
}

// *value is the looked-up number plus the decimals of the specification, or 0 when the lookup
// fails; *width is set in both cases. The status returned is that of the lookup.
extern "C" QKStatus mcn_fmtsplit(const char *name, int *value, int16_t *width) {
    char fname[257];
    // The lookup takes exactly 8 bytes of the name, so the buffer starts out blank.
    std::memset(fname, ' ', sizeof fname);
    int w = 0, d = 0;
    parseFormat(name, 7, fname, sizeof fname, &w, &d);
    *width = static_cast<int16_t>(w);
    int looked = 0;
    QKHostTask *task = mcn_task();
    auto st = static_cast<QKStatus>(hostFormatLookup(task ? task->pool : nullptr, fname, 8, 'I', 0, &looked));
    *value = st == 0 ? looked + d : 0;
    return st;
}

// Returns 0 when the magnitude is at most LIMIT, -1 when it is beyond, and 1 for a value that is
// no finite number. Only the -1 case raises the counter, which may be null.
extern "C" int mcn_limitcheck(double a, double limit, int *counter) {
    uint64_t bits;
    std::memcpy(&bits, &a, sizeof bits);
    // An exponent field of all ones marks infinities and NaNs; they must leave before the
    // comparison, which a NaN would fail and so be counted.
    if ((bits & 0x7FF0000000000000ull) == 0x7FF0000000000000ull) return 1;
    if (std::fabs(a) <= limit) return 0;
    if (counter) ++*counter;
    return -1;
}

// Stops at the first value that is not within the limit, so one call raises the counter by at most
// one.
extern "C" int mcn_limitcheckn(const double *a, int64_t n, double limit, int *counter) {
    for (int64_t i = 0; i < n; ++i) {
        int r = mcn_limitcheck(a[i], limit, counter);
        if (r) return r;
    }
    return 0;
}

// Fills FMT from a specification. The name buffer comes from the host pool and stays in fmt->name,
// so it must outlive this call. If there is no memory, FMT is left untouched.
extern "C" QKStatus mcn_blankbuf(McnFormat *fmt, const char *spec) {
    auto *pool = mcn_hostvec ? static_cast<QKHostPool *>(mcn_hostvec[QKHV_POOL]) : nullptr;
    char *buf = pool ? static_cast<char *>(pool->alloc(pool, 257, 0x3006)) : nullptr;
    if (!buf) return QK_E_NOMEM;
    std::memset(buf, ' ', 257);
    int w = 0, d = 0;
    QKStatus st = parseFormat(spec, 0, buf, 257, &w, &d);
    fmt->width = static_cast<int16_t>(w);
    fmt->decimals = static_cast<int16_t>(d);
    fmt->name = buf;
    int64_t n = mcn_trimlen(buf, 257);
    // An all-blank name keeps length 1, so the length is never 0.
    fmt->namelen = static_cast<int16_t>(n < 1 ? 1 : n);
    return st;
}

// Writes the number right-aligned and blank padded, without a NUL: -42 in width 5 becomes "  -42".
// A number that does not fit fills the field with asterisks. With no width nothing is written, and
// only the value 0 succeeds.
extern "C" QKStatus mcn_itoa(int64_t value, char *buffer, int width) {
    if (width <= 0) return value == 0 ? 0 : MCN_E_FIELD;
    char digits[24];
    int n = 0;
    // The negation is done unsigned because the lowest int64_t has no positive counterpart.
    uint64_t u = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
        digits[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    const int need = n + (value < 0);
    if (need > width) {
        std::memset(buffer, '*', width);
        return MCN_E_FIELD;
    }
    int p = width - need;
    std::memset(buffer, ' ', p);
    if (value < 0) buffer[p++] = '-';
    while (n) buffer[p++] = digits[--n];
    return 0;
}

// Compares by the kernel's weight table, or by byte values if there is none. FIFTH matters only to
// the kernel's service in text mode.
extern "C" int mcn_collcompare(const char *a, int64_t la, const char *b, int64_t lb, intptr_t fifth) {
    if (kernelTextMode()) return static_cast<int>(hostCollateCompare(a, la, b, lb, fifth));
    const unsigned char *w = weights();
    auto ua = reinterpret_cast<const unsigned char *>(a);
    auto ub = reinterpret_cast<const unsigned char *>(b);
    if (!w) return static_cast<int>(comparePadded(ua, la, ub, lb, [](unsigned char c) { return unsigned(c); }));
    return static_cast<int>(comparePadded(ua, la, ub, lb, [w](unsigned char c) { return unsigned(w[c]); }));
}

extern "C" QKStatus mcn_translate(int index, const char *src, char *dst, int64_t length) {
    if (index < 0 || index > 4) return MCN_E_XLATE;
    if (length <= 0) return 0;
    // Index 4 uses its table even in kernel text mode.
    if (kernelTextMode() && index != 4) {
        switch (index) {
        case 0: hostSvc4_7(src, length, dst, length, 1); return 0;
        case 1: hostSvc4_39(src, length, dst, length, 1); return 0;
        // The service works in place, so the text is moved to DST first; memmove allows the two to
        // overlap.
        case 2: std::memmove(dst, src, length); hostTextUpcase(dst, length); return 0;
        default: std::memmove(dst, src, length); hostSvc0_330(dst, length); return 0;
        }
    }
    void **rec = mcn_hostvec ? static_cast<void **>(mcn_hostvec[QKHV_XLATE]) : nullptr;
    // The five tables lie in words 2 to 6 of the record.
    auto *table = rec ? static_cast<const unsigned char *>(rec[2 + index]) : nullptr;
    if (!table) return MCN_E_XLATE;
    for (int64_t i = 0; i < length; ++i) dst[i] = static_cast<char>(table[static_cast<unsigned char>(src[i])]);
    return 0;
}

// Method tables: word 1 the next table, word 2 the buckets, the bucket mask
// at byte 128; a node: next, value, descriptor, key at byte 24; a
// descriptor: the function, an extra argument at byte 16.
extern "C" intptr_t mcn_methodcall(void *object, void *first_table, uint32_t key, intptr_t a, intptr_t b) {
    using Method = intptr_t (*)(void *, void *, int32_t, intptr_t, intptr_t);
    if (!object) return MCN_E_NOMETHOD;
    // Without a table from the caller, the search starts at the one in the object's first word.
    auto *table = static_cast<char *>(first_table ? first_table : *static_cast<void **>(object));
    while (table) {
        auto **words = reinterpret_cast<void **>(table);
        auto **buckets = static_cast<void **>(words[2]);
        uint32_t mask;
        std::memcpy(&mask, table + 128, sizeof mask);
        if (buckets) {
            // The mask picks the bucket: key 0x13 with mask 0xF looks in bucket 3. Different keys
            // can share a bucket, so the full key is compared as well.
            for (auto *node = static_cast<char *>(buckets[key & mask]); node;
                 node = *reinterpret_cast<char **>(node)) {
                uint32_t nodeKey;
                std::memcpy(&nodeKey, node + 24, sizeof nodeKey);
                if (nodeKey != key) continue;
                auto **nw = reinterpret_cast<void **>(node);
                auto *desc = static_cast<char *>(nw[2]);
                int32_t extra;
                std::memcpy(&extra, desc + 16, sizeof extra);
                return (*reinterpret_cast<Method *>(desc))(object, nw[1], extra, a, b);
            }
        }
        // The next table is searched only when this one lacks the key, so an entry in an earlier
        // table takes precedence over later ones.
        table = static_cast<char *>(words[1]);
    }
    return MCN_E_NOMETHOD;
}

// Returns the byte found, as 0 to 255, and not its position; DFLT comes back when no byte of the
// text is in the set.
extern "C" int mcn_firstinset(const char *text, int64_t length, const char *set, int64_t setlen, int dflt) {
    if (text && set) {
        for (int64_t i = 0; i < length; ++i)
            if (setlen > 0 && std::memchr(set, text[i], setlen)) return static_cast<unsigned char>(text[i]);
    }
    return static_cast<unsigned char>(dflt);
}

// Joins N segments, each passed as a pointer and a length, and cuts off what does not fit. A
// negative size asks for a closing NUL within that many bytes, a positive one for blank padding.
// Size -6 with separator '.' and the segments "AB" and "CDEF" leaves room for 5 characters and
// gives "AB.CD", result 5.
extern "C" int64_t mcn_segcopy(char *buffer, int64_t size, int separator, int n, ...) {
    const bool nulEnd = size < 0;
    int64_t cap = nulEnd ? -size - 1 : size;
    int64_t pos = 0;
    va_list ap;
    va_start(ap, n);
    for (int i = 0; i < n && cap > 0; ++i) {
        const char *text = va_arg(ap, const char *);
        // The length is fetched as int, so callers must pass an int; a 64-bit argument here is
        // undefined behaviour.
        int64_t len = va_arg(ap, int);
        int64_t take = len < cap ? len : cap;
        if (take > 0 && text) {
            std::memcpy(buffer + pos, text, take);
            pos += take;
            cap -= take;
        }
        // An empty segment still gets its separator; a negative separator means none.
        if (separator >= 0 && i + 1 < n && cap > 0) {
            buffer[pos++] = static_cast<char>(separator);
            --cap;
        }
    }
    va_end(ap);
    if (nulEnd) buffer[pos] = 0;
    else if (cap > 0) std::memset(buffer + pos, ' ', cap);
    return pos;
}

// The 0-based position of the pattern, or -1. An empty pattern is found at 0, and a negative PLEN
// means the pattern ends with a NUL.
extern "C" int64_t mcn_strindex(const char *text, int64_t length, const char *pattern, int64_t plen) {
    if (plen < 0) plen = pattern ? static_cast<int64_t>(std::strlen(pattern)) : 0;
    if (plen == 0 || !pattern) return plen < 1 ? 0 : -1;
    if (!text || length <= 0 || plen > length) return -1;
    for (int64_t i = 0; i + plen <= length; ++i)
        if (std::memcmp(text + i, pattern, plen) == 0) return i;
    return -1;
}

// A quoted text: the quotes at both ends go, a doubled opening quote inside
// becomes one.  One byte is a quote alone: the result is empty.
extern "C" int64_t mcn_dequote(char *buffer, int64_t length) {
    if (!buffer || length <= 0) return 0;
    if (length == 1) {
        buffer[0] = 0;
        return 0;
    }
    const char quote = buffer[0];
    int64_t out = 0;
    // Works in place: out stays behind i, so no byte is overwritten before it is read. The seven
    // bytes 'it''s' become it's, result 4. The last byte is dropped without a look at it, so
    // callers must pass a text that is quoted at both ends.
    for (int64_t i = 1; i < length - 1; ++i) {
        buffer[out++] = buffer[i];
        if (buffer[i] == quote && i + 1 < length - 1 && buffer[i + 1] == quote) ++i;
    }
    buffer[out] = 0;
    return out;
}

extern "C" int64_t mcn_memchrpos(const char *text, int64_t length, int byte) {
    if (!text || length <= 0) return -1;
    auto *p = static_cast<const char *>(std::memchr(text, byte, length));
    return p ? p - text : -1;
}

// The position of the first byte that is in the set; mcn_verify looks for the first one that is
// not.
extern "C" int64_t mcn_indexc(const char *text, int64_t length, const char *set, int64_t setlen) {
    if (!text || !set || setlen <= 0) return -1;
    for (int64_t i = 0; i < length; ++i)
        if (std::memchr(set, text[i], setlen)) return i;
    return -1;
}

// Note the order of the arguments: the new byte comes before the old one.
extern "C" void mcn_replacechar(char *buffer, int64_t length, int newbyte, int oldbyte) {
    if (!buffer) return;
    for (int64_t i = 0; i < length; ++i)
        if (buffer[i] == static_cast<char>(oldbyte)) buffer[i] = static_cast<char>(newbyte);
}

extern "C" int64_t mcn_trimlen(const char *text, int64_t length) {
    if (!text || length <= 0) return 0;
    while (length > 0 && text[length - 1] == ' ') --length;
    return length;
}

// Compares by byte values even in kernel text mode, unlike mcn_collcompare.
extern "C" int64_t mcn_comparepos(const char *a, int64_t la, const char *b, int64_t lb) {
    return comparePadded(reinterpret_cast<const unsigned char *>(a), la, reinterpret_cast<const unsigned char *>(b), lb,
                         [](unsigned char c) { return unsigned(c); });
}

extern "C" int64_t mcn_verify(const char *text, int64_t length, const char *set, int64_t setlen) {
    if (!text || length <= 0) return -1;
    // With an empty set the very first byte is already outside it.
    if (!set || setlen <= 0) return 0;
    for (int64_t i = 0; i < length; ++i)
        if (!std::memchr(set, text[i], setlen)) return i;
    return -1;
}

extern "C" double mcn_ldexp(double x, int n) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    // Zero must leave here: an exponent written into its bits would turn it into a power of two.
    if (bits == 0) return x;
    // Scales by adding N to the exponent field: 1.0 has 1023 there, and N = 3 makes it 1026, which
    // is 8.0.
    const int64_t e = static_cast<int64_t>((bits >> 52) & 0x7FF) + n;
    if (e >= 2047) {
        // volatile keeps the multiplication at run time, where it raises the overflow flag.
        volatile double big = 1.7976931348623157e308;
        return big * big; // positive infinity, overflow signalled
    }
    if (e < 0) return 0.0;
    bits = (bits & ~(0x7FFull << 52)) | (static_cast<uint64_t>(e) << 52);
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

extern "C" void mcn_hashdiag(const McnHashTable *table, intptr_t a, intptr_t b, void *log) {
    hostLogDiag(log, "Printing hashtable diagnostics");
    hostLogDiag(log, "No. of elements: %i", table->elements);
    hostLogDiag(log, "No. of hash keys/buckets: %i", table->count);
    hostLogDiag(log, "Maximum depth of any bucket: %i", table->maxdepth);
    hostLogDiag(log, "No. of empty buckets: %i", table->empty);
    hostLogDiag(log, "Bucket No.\tDepth");
    for (int32_t i = 0; i < table->count; ++i) {
        int depth = 0;
        // The depth is counted by following the link in each node's first word, independently of
        // the stored totals printed above.
        for (void *node = table->buckets ? table->buckets[i] : nullptr; node; node = *static_cast<void **>(node))
            ++depth;
        hostLogDiag(log, "%i\t%i", i, depth);
    }
}
