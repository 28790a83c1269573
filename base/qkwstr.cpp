// qkwstr.cpp - byte and wide primitives, wide-string operations, character
// classes and byte/QKChar conversions.
//
// Case and class answers for ASCII always come from the built-in tables (no
// call leaves the library for the commonest characters); other characters go
// to the kernel's national-language service when there is one, else to the
// built-in tables of base/qkwtables.cpp.
#include "base/qkwstr.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "base/cmpnode.h"
#include "base/qkwtables.h"

namespace {

using namespace qkw;

// Null both when no kernel is bound and when the bound one has no language service; callers treat
// the two alike and fall back to the built-in tables.
inline QKNls *boundNls() {
    QKHandle *h = Exported_QKHandle;
    return h ? h->nls : nullptr;
}

// Two-step lookup: the high bits pick a block of 128 characters, the low seven bits a signed
// offset in it. U+0130 reads caseBlock[2], then entry 0x30 of that block. A negative block start
// means that nothing in the block changes.
inline QKChar tableMap(QKChar c, const int8_t *delta, const uint32_t (*exc)[2]) {
    if (c > 0xFFFF) return c;
    int start = caseBlock[c >> 7];
    if (start < 0) return c;
    int d = delta[start + (c & 0x7F)];
    // -128 is reserved as the mark for a mapping kept in the exception list, so it cannot serve as
    // a real offset. The list holds pairs of character and result and ends at a zero character; a
    // character not found there stays unchanged.
    if (d != -128) return QKChar(int32_t(c) + d);
    for (const uint32_t *p = exc[0]; p[0]; p += 2)
        if (p[0] == c) return p[1];
    return c;
}

// Takes the service as an argument so that a loop over a string looks it up once. ASCII is
// answered before the service is considered.
inline QKChar lowerOne(QKNls *nls, QKChar c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    if (nls) return nls->toLower(nls, c, 1);
    return tableMap(c, lowerDelta, lowerExceptions);
}

inline QKChar upperOne(QKNls *nls, QKChar c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
    if (nls) return nls->toUpper(nls, c, 1);
    return tableMap(c, upperDelta, upperExceptions);
}

// Unlike lowerOne this takes no service, so comparisons built on it give the same result whichever
// kernel is bound.
inline QKChar tableLower(QKChar c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    return tableMap(c, lowerDelta, lowerExceptions);
}

// Binary search over the half-open index span lo to hi. The ranges must be ascending and must not
// overlap; both ends of a range belong to it. An empty table answers false.
bool inRanges(const QKRange *r, size_t n, QKChar c) {
    size_t lo = 0, hi = n;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (c < r[mid].lo) hi = mid;
        else if (c > r[mid].hi) lo = mid + 1;
        else return true;
    }
    return false;
}

// The kernel whose service failed to load "qknlsudb", so that a missing
// extension is not asked for again on every character.
std::atomic<QKNls *> gUdbFailed{nullptr};

// The class test of one character (classes other than space).
inline int classOf(QKChar c, uint32_t mask, const QKRange *r, size_t n) {
    // The mask may hold several class bits and one match is enough; the comparison with 0 turns
    // the bits into the 1 or 0 that callers are promised.
    if (c < 0x80) return (asciiClass[c].mask & mask) != 0;
    if (QKNls *nls = boundNls()) {
        // The acquire load pairs with the exchange in qkzNlsLoadUdb, so a thread that sees the
        // pointer also sees the record behind it. The service is asked even if the load failed.
        if (!__atomic_load_n(&nls->udb, __ATOMIC_ACQUIRE)) qkzNlsLoadUdb(nls);
        return nls->isClass(nls, c, mask) != 0;
    }
    return inRanges(r, n, c);
}

// A fixed set of space characters and the two Unicode separators U+2028 and U+2029. Tab and the
// line-break controls 0x09 to 0x0D are not in it, which sets it apart from qknlsisspace.
inline bool isBlankMode2(QKChar c) {
    return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Shared by qkzstmin and qkzstmax, which differ in the tables they pass. The lookup is that of
// tableMap, but the 32-bit offsets need no exception list. Characters above U+FFFF keep their
// value.
inline int64_t minmax(QKChar *t, int64_t count, const int16_t *blk, const int32_t *delta) {
    if (!t || count <= 0) return -1;
    for (int64_t i = 0; i < count; ++i) {
        QKChar c = t[i];
        if (c > 0xFFFF) continue;
        int start = blk[c >> 7];
        if (start >= 0) t[i] = QKChar(int32_t(c) + delta[start + (c & 0x7F)]);
    }
    // Read after the loop, so this is the last character as mapped, not as it came in.
    return int64_t(t[count - 1]);
}

}  // namespace

extern "C" {

// ---- primitives

size_t skStrLen(const char *s) { return s ? std::strlen(s) : 0; }

size_t skStrTLen(const QKChar *s) {
    if (!s) return 0;
    const QKChar *p = s;
    while (*p) ++p;
    return size_t(p - s);
}

void skStrCpy(const char *src, char *dst) {
    if (!dst) return;
    if (!src) { *dst = 0; return; }
    // memmove allows the two buffers to overlap; the added 1 carries the terminating NUL along.
    // The caller must provide room for both.
    std::memmove(dst, src, std::strlen(src) + 1);
}

void skStrTCpy(const QKChar *src, QKChar *dst) {
    if (!dst) return;
    if (!src) { *dst = 0; return; }
    std::memmove(dst, src, (skStrTLen(src) + 1) * sizeof(QKChar));
}

void skStrUp(char *s, size_t len) {
    if (!s) return;
    // Eight bytes at a time: a byte below 0x80 at or above 'a' and not above
    // 'z' gets its 0x20 bit cleared; bytes with the high bit are left alone.
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    size_t i = 0;
    for (; i + 8 <= len; i += 8) {
        uint64_t w;
        // Copying through memcpy avoids an aligned-access requirement on s. Byte order does not
        // matter, as each byte is handled on its own.
        std::memcpy(&w, s + i, sizeof w);
        // With the high bits cleared, no addition below can carry into the next byte: the largest
        // sum is 0x7F + 0x1F = 0x9E.
        const uint64_t low7 = w & ~kHigh;
        const uint64_t geA = low7 + kOnes * (0x80 - 'a');
        const uint64_t gtZ = low7 + kOnes * (0x80 - 'z' - 1);
        // Leaves 0x80 in each byte that holds a to z. For 'k' (0x6B), adding 0x1F gives 0x8A, high
        // bit set, and adding 5 gives 0x70, high bit clear, so it qualifies.
        const uint64_t lower = geA & ~gtZ & ~w & kHigh;
        if (!lower) continue;
        // 0x80 shifted right by two is 0x20, the ASCII case bit: 0x6B becomes 0x4B, 'K'.
        w ^= lower >> 2;
        std::memcpy(s + i, &w, sizeof w);
    }
    // The last bytes, at most seven, that do not fill a word.
    for (; i < len; ++i)
        if (s[i] >= 'a' && s[i] <= 'z') s[i] = char(s[i] - 32);
}

// Bytes from 0x80 up fail the range test whether char is signed or not, so multi-byte UTF-8
// sequences pass through unchanged.
void skStrLow(char *s, size_t len) {
    if (!s) return;
    for (size_t i = 0; i < len; ++i)
        if (s[i] >= 'A' && s[i] <= 'Z') s[i] = char(s[i] + 32);
}

void skMemSet(void *p, int value, size_t count) {
    if (p) std::memset(p, value, count);
}

void skMemTSet(QKChar *p, QKChar value, size_t count) {
    if (!p) return;
    for (size_t i = 0; i < count; ++i) p[i] = value;
}

int skMemNot(int value, const void *p, size_t len) {
    // Must come before the pointer test and the comparison: no bytes count as a match even for a
    // null pointer, and len - 1 below would wrap at 0.
    if (!len) return 1;
    if (!p) return 0;
    auto *b = static_cast<const unsigned char *>(p);
    unsigned char v = (unsigned char)value;
    // Equal to the value everywhere exactly when the first byte is and every
    // byte equals its successor.
    return b[0] == v && std::memcmp(b, b + 1, len - 1) == 0;
}

int skMemTNot(QKChar value, const QKChar *p, size_t count) {
    if (!count) return 1;
    if (!p) return 0;
    for (size_t i = 0; i < count; ++i)
        if (p[i] != value) return 0;
    return 1;
}

int skMemCmp(const void *a, const void *b, size_t len) {
    if (!len) return 0;
    int r = std::memcmp(a, b, len);
    // memcmp promises only the sign of its result; callers get exactly -1, 0 or 1.
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

int skWMemCmp(const QKChar *a, const QKChar *b, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // Compared as signed numbers, so 0x80000000 sorts before 0. A memcmp would order by bytes
        // instead, which on a little-endian machine is not the numeric order.
        int32_t x = int32_t(a[i]), y = int32_t(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

void skMemCpy(const void *src, void *dst, size_t len) {
    if (len) std::memcpy(dst, src, len);
}

void skMemSCpy(const void *src, void *dst, size_t len) {
    if (len) std::memmove(dst, src, len);
}

void *skMemDup(const void *p, size_t len, QKPool *pool) {
    if (!p || !pool) return nullptr;
    // A length of 0 still asks for one byte, so a null result means bad input or no memory, not an
    // empty block. The block belongs to the given pool.
    void *b = pool->alloc(pool, len ? len : 1, 0);
    if (b && len) std::memcpy(b, p, len);
    return b;
}

int64_t skMemScan(const void *p, size_t len, int value) {
    if (!p || !len) return -1;
    const void *hit = std::memchr(p, value, len);
    return hit ? int64_t(static_cast<const char *>(hit) - static_cast<const char *>(p)) : -1;
}

int64_t skMemNScan(const void *p, size_t len, int value) {
    if (!p || !len) return -1;
    auto *b = static_cast<const unsigned char *>(p);
    unsigned char v = (unsigned char)value;
    for (size_t i = 0; i < len; ++i)
        if (b[i] != v) return int64_t(i);
    return -1;
}

int64_t skMemTNScan(const QKChar *p, size_t count, QKChar value) {
    if (!p || !count) return -1;
    for (size_t i = 0; i < count; ++i)
        if (p[i] != value) return int64_t(i);
    return -1;
}

// Only NaN counts; infinities are ordinary values here. A null array answers 0.
int skMissArray(const double *v, size_t count) {
    if (!v) return 0;
    for (size_t i = 0; i < count; ++i)
        if (std::isnan(v[i])) return 1;
    return 0;
}

QKStatus skUnsup(void) { return QK_E_NOTSUPPORTED; }

// ---- wide strings

int64_t qkzspos(const QKChar *t, int64_t len, QKChar c) {
    if (!t) return -1;
    for (int64_t i = 0; i < len; ++i)
        if (t[i] == c) return i;
    return -1;
}

int64_t qkzsndx(const QKChar *t, int64_t len, const QKChar *pat, int64_t patlen) {
    // Tested first, so an empty pattern is found at position 0 even in null or empty text.
    if (patlen <= 0) return 0;
    if (!t || !pat || len <= 0 || patlen > len) return -1;
    QKChar first = pat[0];
    // The last start tried is len - patlen: with 5 characters and a pattern of 3, positions 0 to
    // 2. The first-character test spares most calls of memcmp.
    for (int64_t i = 0; i + patlen <= len; ++i)
        if (t[i] == first && std::memcmp(t + i, pat, size_t(patlen) * sizeof(QKChar)) == 0) return i;
    return -1;
}

// Answers 1 for equal and 0 for different, not an order. Lengths must agree, so trailing blanks
// count, unlike in qkzsncmp.
int qkzsCompare(const QKChar *a, int64_t alen, const QKChar *b, int64_t blen) {
    if (alen != blen) return 0;
    if (alen <= 0) return 1;
    if (!a || !b) return a == b;
    return std::memcmp(a, b, size_t(alen) * sizeof(QKChar)) == 0;
}

// Equality without regard to case, folded by the kernel's service when there is one. Characters
// that are identical skip the folding.
int qkzsCompareNorm(const QKChar *a, int64_t alen, const QKChar *b, int64_t blen) {
    if (alen != blen) return 0;
    if (alen <= 0) return 1;
    if (!a || !b) return a == b;
    QKNls *nls = boundNls();
    for (int64_t i = 0; i < alen; ++i)
        if (a[i] != b[i] && lowerOne(nls, a[i]) != lowerOne(nls, b[i])) return 0;
    return 1;
}

// As qkzsCompareNorm, but folded through the built-in tables alone, so the bound kernel has no
// influence.
int qkzseqn(const QKChar *a, int64_t alen, const QKChar *b, int64_t blen) {
    if (alen != blen) return 0;
    if (alen <= 0) return 1;
    if (!a || !b) return a == b;
    for (int64_t i = 0; i < alen; ++i)
        if (a[i] != b[i] && tableLower(a[i]) != tableLower(b[i])) return 0;
    return 1;
}

int qkzsncmp(const QKChar *a, int64_t alen, const QKChar *b, int64_t blen) {
    if (alen < 0 || !a) alen = 0;
    if (blen < 0 || !b) blen = 0;
    int64_t common = alen < blen ? alen : blen;
    int order = 0;
    for (int64_t i = 0; i < common; ++i) {
        QKChar x = a[i], y = b[i];
        if (x == y) continue;
        // Remembers just the first exact difference; a later difference that survives folding
        // overrides it. "aB" against "Ab" gives 1, since 'a' is above 'A', while "aB" against "AC"
        // gives -2, since b is below c.
        if (!order) order = int32_t(x) < int32_t(y) ? -1 : 1;
        QKChar lx = tableLower(x), ly = tableLower(y);
        if (lx != ly) return int32_t(lx) < int32_t(ly) ? -2 : 2;
    }
    // The common part matched apart from case. Blanks in the longer tail are ignored; any other
    // character there makes the longer text the greater, whatever its code.
    if (blen > alen) {
        for (int64_t i = common; i < blen; ++i)
            if (b[i] != 0x20) return -2;
    } else if (alen > blen) {
        for (int64_t i = common; i < alen; ++i)
            if (a[i] != 0x20) return 2;
    }
    return order;
}

// Returns the shortened length and leaves the text alone. Mode 0 drops U+0020 only, mode 2 the set
// of isBlankMode2, any other mode whatever qknlsisspace accepts.
int64_t qkzsStripBlanks(const QKChar *t, int64_t len, int mode) {
    if (!t || len <= 0) return 0;
    while (len > 0) {
        QKChar c = t[len - 1];
        bool blank = mode == 0 ? c == 0x20 : mode == 2 ? isBlankMode2(c) : qknlsisspace(c) != 0;
        if (!blank) break;
        --len;
    }
    return len;
}

int64_t qkzstrp(const QKChar *t, int64_t len) {
    if (!t || len <= 0) return 0;
    while (len > 0 && t[len - 1] == 0x20) --len;
    return len;
}

void qkzsjls(QKChar *t, int64_t width, int mode, int64_t *len, int64_t *start) {
    int64_t first = 0;
    if (t && width > 0)
        while (first < width && t[first] == 0x20) ++first;
    if (!t || width <= 0 || first == width) {
        if (len) *len = 0;
        if (start) *start = 0;
        return;
    }
    // Needs no lower bound: the field is known to hold a nonblank at first, where the scan stops
    // at the latest.
    int64_t last = width - 1;
    while (t[last] == 0x20) --last;
    int64_t c = last - first + 1, to;
    // A field of 7 with "ab" at position 2 gives c = 2: 'R' moves it to 5 and 'C' to (7 - 2) / 2 =
    // 2. An odd spare blank ends up on the right. Other modes only measure.
    switch (mode) {
    case 'L': case 'l': to = 0; break;
    case 'R': case 'r': to = width - c; break;
    case 'C': case 'c': to = (width - c) / 2; break;
    default: to = first;
    }
    if (to != first) {
        // The move must precede the filling, because the blanks may overwrite the old place of the
        // text; source and target may overlap.
        std::memmove(t + to, t + first, size_t(c) * sizeof(QKChar));
        for (int64_t i = 0; i < to; ++i) t[i] = 0x20;
        for (int64_t i = to + c; i < width; ++i) t[i] = 0x20;
    }
    if (len) *len = c;
    if (start) *start = to;
}

void qkzstlo(QKChar *t, int64_t count) {
    if (!t) return;
    QKNls *nls = boundNls();
    for (int64_t i = 0; i < count; ++i) t[i] = lowerOne(nls, t[i]);
}

void qkzstup(QKChar *t, int64_t count) {
    if (!t) return;
    QKNls *nls = boundNls();
    for (int64_t i = 0; i < count; ++i) t[i] = upperOne(nls, t[i]);
}

int64_t qkzstmin(QKChar *t, int64_t count) { return minmax(t, count, minBlock, minDelta); }
int64_t qkzstmax(QKChar *t, int64_t count) { return minmax(t, count, maxBlock, maxDelta); }

QKChar qkzTableLower(QKChar c) { return tableMap(c, lowerDelta, lowerExceptions); }
QKChar qkzTableUpper(QKChar c) { return tableMap(c, upperDelta, upperExceptions); }

// ---- classes

void qkzNlsLoadUdb(QKNls *nls) {
    // gUdbFailed remembers one service, so a failed load is not repeated for it, while a different
    // service still gets its own attempt. Relaxed order is enough, as no data is reached through
    // that pointer.
    if (!nls || __atomic_load_n(&nls->udb, __ATOMIC_ACQUIRE) || gUdbFailed.load(std::memory_order_relaxed) == nls) return;
    QKHandle *h = nls->handle ? nls->handle : Exported_QKHandle;
    void *rec = (h && h->loadExtension) ? h->loadExtension(h, U"qknlsudb", 8, nullptr) : nullptr;
    if (!rec) {
        gUdbFailed.store(nls, std::memory_order_relaxed);
        return;
    }
    void *expected = nullptr;
    // Stores the record only if the slot is still null, so competing threads settle on one; the
    // release half publishes its contents to the acquire loads.
    if (!__atomic_compare_exchange_n(&nls->udb, &expected, rec, false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_ACQUIRE)) {
        // Another thread stored its handle first: give ours back.
        auto *hdr = static_cast<QKExtHeader *>(rec);
        if (hdr->release) hdr->release(rec);
    }
}

int qknlsisdigit(QKChar c) { return classOf(c, QK_CLASS_DIGIT, digitRanges, digitRangesCount); }
int qknlsislower(QKChar c) { return classOf(c, QK_CLASS_LOWER, lowerRanges, lowerRangesCount); }
int qknlsisupper(QKChar c) { return classOf(c, QK_CLASS_UPPER, upperRanges, upperRangesCount); }
int qknlsisalpha(QKChar c) { return classOf(c, QK_CLASS_ALPHA, alphaRanges, alphaRangesCount); }
int qknlsisprint(QKChar c) { return classOf(c, QK_CLASS_PRINT, printRanges, printRangesCount); }
int qknlsisgraph(QKChar c) { return classOf(c, QK_CLASS_GRAPH, graphRanges, graphRangesCount); }
int qknlsispunct(QKChar c) { return classOf(c, QK_CLASS_PUNCT, punctRanges, punctRangesCount); }
int qknlsiscntrl(QKChar c) { return classOf(c, QK_CLASS_CNTRL, cntrlRanges, cntrlRangesCount); }

int qknlsisalnum(QKChar c) {
    // Without a service the class of letters and digits is the union of two range tables; ASCII
    // and the service have a mask of their own and go through classOf.
    if (c >= 0x80 && !boundNls())
        return inRanges(alphaRanges, alphaRangesCount, c) || inRanges(digitRanges, digitRangesCount, c);
    return classOf(c, QK_CLASS_ALNUM, alphaRanges, alphaRangesCount);
}

int qknlsisxdigit(QKChar c) {
    // The letters A to F, ASCII and full-width (U+FF21 to U+FF26, U+FF41 to U+FF46), are answered
    // here, because the digit test at the end would not cover them.
    if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f') || (c >= 0xFF21 && c <= 0xFF26) ||
        (c >= 0xFF41 && c <= 0xFF46))
        return 1;
    if (c >= 0x80 && !boundNls()) return inRanges(xdigitRanges, xdigitRangesCount, c);
    return qknlsisdigit(c);
}

// The service is not consulted, so the answer is the same with and without a kernel.
int qknlsisspace(QKChar c) {
    if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    return inRanges(spaceRanges, spaceRangesCount, c);
}

// ---- conversions

QKStatus CharToQKChar(QKStrHandle *sh, const char *bytes, size_t len, QKChar *buf, size_t room,
                      size_t *bytesWritten) {
    if (!sh) {
        if (bytesWritten) *bytesWritten = 0;
        return QK_E_TRANSCODE;
    }
    // room counts characters but toWide takes bytes; the cap keeps the product from wrapping. The
    // size reported back is in bytes too.
    if (room > SIZE_MAX / sizeof(QKChar)) room = SIZE_MAX / sizeof(QKChar);
    return sh->toWide(sh, bytes, len, buf, room * sizeof(QKChar), bytesWritten, nullptr);
}

QKStatus makeQKCharName2(QKPool *pool, const char *bytes, size_t len, QKStrHandle *sh,
                         QKChar **text, size_t *textlen) {
    // Outputs are cleared first, so every failure below leaves a null text of length 0.
    if (text) *text = nullptr;
    if (textlen) *textlen = 0;
    if (!pool || len >= SIZE_MAX / sizeof(QKChar) - 1) return QK_E_LANGNOMEM;
    // Allows one wide character for each input byte, plus the terminator. The limit on len above
    // keeps this product from wrapping.
    auto *w = static_cast<QKChar *>(pool->alloc(pool, (len + 1) * sizeof(QKChar), QK_ZEROFILL));
    if (!w) return QK_E_LANGNOMEM;
    size_t written = 0;
    QKStatus st = CharToQKChar(sh, bytes, len, w, len, &written);
    if (st != QK_OK) {
        pool->free(pool, w);
        return st;
    }
    // The converter reports bytes: 12 written means 3 characters. The terminator goes after them
    // and is not counted in textlen.
    size_t n = written / sizeof(QKChar);
    w[n] = 0;
    if (text) *text = w;
    if (textlen) *textlen = n;
    return QK_OK;
}

QKStatus makeQKCharName(QKPool *pool, const X_STRING *value, QKStrHandle *sh, QKChar **text,
                        size_t *textlen) {
    // Null data is accepted only with a length of 0; a negative length must be refused before the
    // cast to size_t turns it into a huge one.
    if (!value || value->curlen < 0 || (!value->data && value->curlen)) {
        if (text) *text = nullptr;
        if (textlen) *textlen = 0;
        return QK_E_INVALIDARG;
    }
    return makeQKCharName2(pool, value->data, size_t(value->curlen), sh, text, textlen);
}

QKStatus fromQKChar(QKNls *nls, QKStrHandle *sh, QKPool *pool, const QKChar *text, size_t count,
                    char **bytes, size_t *byteslen) {
    if (bytes) *bytes = nullptr;
    if (byteslen) *byteslen = 0;
    if (!sh) return QK_E_TRANSCODE;
    if (!nls) return QK_E_NONLS;
    size_t need = 0;
    // Measures first, so the block can be allocated to size before the real conversion.
    QKStatus st = nls->wideSize(nls, sh, text, count, &need);
    if (st != QK_OK) return st;
    if (!pool) return QK_E_LANGNOMEM;
    // One byte more than needed keeps the text NUL-terminated for C callers.
    auto *b = static_cast<char *>(pool->alloc(pool, need + 1, QK_ZEROFILL));
    if (!b) return QK_E_LANGNOMEM;
    size_t written = 0;
    // The converter is told of need bytes, not need + 1, so the zeroed last byte remains as
    // terminator.
    st = sh->fromWide(sh, text, count * sizeof(QKChar), b, need, &written, nullptr);
    if (st != QK_OK) {
        pool->free(pool, b);
        return st;
    }
    if (bytes) *bytes = b;
    if (byteslen) *byteslen = written;
    return QK_OK;
}

QKStatus QKCharToUTF8(QKNls *nls, const QKChar *text, size_t count, char *buf, size_t room,
                      size_t *written) {
    if (written) *written = 0;
    if (!nls) return QK_E_NONLS;
    // The transcoder is opened on first use and kept in the service's slot for later calls from
    // any thread, so it is not released after the conversion.
    QKTranscoder *t = __atomic_load_n(&nls->qkcharToUtf8, __ATOMIC_ACQUIRE);
    if (!t) {
        QKStatus st = nls->openTranscoderByName(nls, "QKChar", 6, "KAV", 3, &t);
        if (st != QK_OK) return st;
        QKTranscoder *expected = nullptr;
        // If the slot was filled meanwhile, the failed exchange puts the winner's pointer into
        // expected; ours is released and the shared one used.
        if (!__atomic_compare_exchange_n(&nls->qkcharToUtf8, &expected, t, false, __ATOMIC_ACQ_REL,
                                         __ATOMIC_ACQUIRE)) {
            t->release(t);  // another thread opened it first
            t = expected;
        }
    }
    if (count > SIZE_MAX / sizeof(QKChar)) return QK_E_INVALIDARG;
    return t->convert(t, text, count * sizeof(QKChar), buf, room, written, nullptr);
}

int32_t getNLScei(QKNls *nls, const QKChar *name, size_t len) {
    if (!nls || !name || len > 32) return 0;
    // The name is copied into a zeroed block, so a shorter one is followed by zeros and not by
    // whatever lies after it in the caller's memory. Names over 32 characters answer 0.
    QKChar buf[32] = {};
    std::memcpy(buf, name, len * sizeof(QKChar));
    return nls->encodingId(nls, buf);
}

}  // extern "C"
