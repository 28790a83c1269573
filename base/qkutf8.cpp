// qkutf8.cpp - the UTF-8 string library, CESU-8, the one-character UTF
// converters and their drivers.
//
// Validation follows the Unicode definition of well-formed UTF-8: valid lead
// bytes 00-7F and C2-F4, continuation bytes 80-BF, and the second byte
// narrowed after E0 (A0-BF), ED (80-9F), F0 (90-BF) and F4 (80-8F), so that
// no reader yields an over-long form, a surrogate or a code point above
// U+10FFFF.  Routines that only step through text use the lead-byte table.
#include "base/qkutf8.h"

#include <cstring>

#include "base/qkwstr.h"

namespace {

// The replacement character, given out in place of input that cannot be decoded; in UTF-8 it is EF
// BF BD.
constexpr uint32_t kRepl = 0xFFFD;

// Sequence length by lead byte: 00-BF 1, C0-DF 2, E0-EF 3, F0-F7 4, F8-FB 5, FC-FF 6.
constexpr auto kLeadLen = [] {
    // The struct is there because a function cannot return a bare array; it lets the table be
    // computed at compile time.
    struct T { uint8_t v[256]; } t{};
    for (int b = 0; b < 256; ++b)
        t.v[b] = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : b < 0xFC ? 5 : 6;
    return t;
}();

// Gives a length for lead bytes that validLead rejects as well, such as 2 for C0 and 6 for FF, so
// it says nothing about validity.
inline int leadLen(unsigned char b) { return kLeadLen.v[b]; }
inline bool isCont(unsigned char b) { return (b & 0xC0) == 0x80; }
inline bool validLead(unsigned char b) { return b < 0x80 || (b >= 0xC2 && b <= 0xF4); }

// The range holds for the second byte alone. A caller that goes on to the third must set it back
// to 80-BF, as decode does.
inline void secondRange(unsigned char lead, unsigned char &lo, unsigned char &hi) {
    lo = 0x80;
    hi = 0xBF;
    // E0 9F BF would spell U+07FF, which fits in two bytes, so A0 is the lowest second byte after
    // E0. In the same way F4 90 would begin U+110000, so 8F is the highest after F4.
    if (lead == 0xE0) lo = 0xA0;
    else if (lead == 0xED) hi = 0x9F;
    else if (lead == 0xF0) lo = 0x90;
    else if (lead == 0xF4) hi = 0x8F;
}

// Decodes one well-formed sequence; see UTF8_UTF32.
inline QKStatus decode(const unsigned char *in, size_t left, uint32_t &cp, size_t &used) {
    // Needs left of at least 1, as the first byte is read unchecked. used then comes back as at
    // least 1 even on an error, so a loop that adds it moves on.
    unsigned char b = in[0];
    if (b < 0x80) { cp = b; used = 1; return QK_OK; }
    int len = leadLen(b);
    if (!validLead(b)) {
        // A bad lead takes along the continuation bytes its table length covers, so C0 80 becomes
        // one replacement and not two.
        size_t n = 1;
        while (n < size_t(len) && n < left && isCont(in[n])) ++n;
        cp = kRepl;
        used = n;
        return QK_E_BADUTF8;
    }
    unsigned char lo, hi;
    secondRange(b, lo, hi);
    // The shift leaves the payload bits of the lead: 1F for two bytes, 0F for three, 07 for four.
    // E2 82 AC starts with 2, then gives 82 and finally 20AC, in hex.
    uint32_t v = b & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        // Running out of bytes is told apart from a wrong byte: E2 82 at the end is cut, while E2
        // 82 41 is bad with used 2, so that 41 is read as the next character.
        if (size_t(k) >= left) { cp = kRepl; used = left; return QK_E_CUTUTF8; }
        unsigned char c = in[k];
        if (c < lo || c > hi) { cp = kRepl; used = size_t(k); return QK_E_BADUTF8; }
        lo = 0x80;
        hi = 0xBF;
        v = (v << 6) | (c & 0x3F);
    }
    cp = v;
    used = size_t(len);
    return QK_OK;
}

// Writes one code point; 0 when the room is short.  Surrogates and values
// above U+10FFFF become U+FFFD and set `bad`.
inline size_t encode(uint32_t cp, unsigned char *o, size_t room, bool &bad) {
    // bad is set but not cleared here, so the caller must start it at false. The replacement takes
    // three bytes of room.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { cp = kRepl; bad = true; }
    if (cp < 0x80) {
        if (room < 1) return 0;
        o[0] = (unsigned char)cp;
        return 1;
    }
    if (cp < 0x800) {
        if (room < 2) return 0;
        o[0] = (unsigned char)(0xC0 | (cp >> 6));
        o[1] = (unsigned char)(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        if (room < 3) return 0;
        o[0] = (unsigned char)(0xE0 | (cp >> 12));
        o[1] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
        o[2] = (unsigned char)(0x80 | (cp & 0x3F));
        return 3;
    }
    if (room < 4) return 0;
    // U+1F600 comes out as F0 9F 98 80.
    o[0] = (unsigned char)(0xF0 | (cp >> 18));
    o[1] = (unsigned char)(0x80 | ((cp >> 12) & 0x3F));
    o[2] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
    o[3] = (unsigned char)(0x80 | (cp & 0x3F));
    return 4;
}

// Plain char may be signed, and then tests such as b >= 0xC2 would fail for bytes above 7F; hence
// the unsigned view.
inline const unsigned char *U(const char *s) { return reinterpret_cast<const unsigned char *>(s); }

inline QKNls *boundNls() {
    // Null when the kernel handle or its language service is not there; callers then use built-in
    // tables or report the lack.
    QKHandle *h = Exported_QKHandle;
    return h ? h->nls : nullptr;
}

// Lower case of a non-ASCII character for the comparisons: the service's
// answer, else the built-in tables.
inline uint32_t lowerNonAscii(QKNls *nls, uint32_t c) {
    return nls ? nls->toLower(nls, c, 0) : qkzTableLower(c);
}

// Length of the blank that ends at s[len-1] for the strip mode, 0 when none.
inline int trailingBlank(const unsigned char *s, int64_t len, int mode) {
    // Needs len of at least 1. Mode 0 strips the space alone, mode 2 adds the Unicode blanks but
    // leaves 09-0D and U+0085, and other modes take those as well.
    unsigned char b = s[len - 1];
    if (b == 0x20) return 1;
    if (mode == 0) return 0;
    if (mode != 2 && b >= 0x09 && b <= 0x0D) return 1;
    // Matching from the lead byte on ensures that a whole character is removed, since a lead byte
    // cannot occur inside another character.
    if (len >= 2 && s[len - 2] == 0xC2 && (b == 0xA0 || (mode != 2 && b == 0x85))) return 2;
    if (len >= 3) {
        unsigned char x = s[len - 3], y = s[len - 2];
        if (x == 0xE1 && y == 0x9A && b == 0x80) return 3;                           // U+1680
        if (x == 0xE2 && y == 0x80 && ((b >= 0x80 && b <= 0x8A) || b == 0xA8 || b == 0xA9 || b == 0xAF))
            return 3;                                                                 // U+2000-200A, 2028, 2029, 202F
        if (x == 0xE2 && y == 0x81 && b == 0x9F) return 3;                           // U+205F
        if (x == 0xE3 && y == 0x80 && b == 0x80) return 3;                           // U+3000
    }
    return 0;
}

QKNormalizer *normalizer(QKNls *nls, QKStatus &st) {
    st = QK_OK;
    // Made on first use and kept in the service record. The acquire load pairs with the exchange
    // below, so a thread that sees the pointer also sees the finished object.
    QKNormalizer *n = __atomic_load_n(&nls->normalizer, __ATOMIC_ACQUIRE);
    if (n) return n;
    if (!nls->createNormalizer || nls->createNormalizer(nls, &n) != QK_OK || !n) {
        st = QK_E_NOMEM;
        return nullptr;
    }
    QKNormalizer *expected = nullptr;
    if (!__atomic_compare_exchange_n(&nls->normalizer, &expected, n, false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_ACQUIRE)) {
        n->release(n);  // another thread made it first
        // A failed exchange has put the winner's pointer into expected, so both threads end up
        // with the same normalizer.
        n = expected;
    }
    return n;
}

// Readers and writers share these bounds checks.
#define READER_GUARD(need)                                          \
    do {                                                            \
        if (!in || !cp || !used) {                                  \
            if (used) *used = 0;                                    \
            return QK_E_INVALIDARG;                                 \
        }                                                           \
        if (left < (need)) {                                        \
            *cp = kRepl;                                            \
            *used = left;                                           \
            return QK_E_CUTUTF8;                                    \
        }                                                           \
    } while (0)

// Must stand before the first byte is written: a writer puts out a whole unit or nothing. A null
// buffer is reported as an invalid argument even when the room is short as well.
#define WRITER_GUARD(need)                                          \
    do {                                                            \
        if (room < (need) || !out) {                                \
            if (written) *written = 0;                              \
            return out ? QK_E_ROOM : QK_E_INVALIDARG;               \
        }                                                           \
    } while (0)

// The readers below assemble values byte by byte, so the input may be unaligned and the host's
// byte order does not matter.
inline uint32_t be16(const unsigned char *p) { return uint32_t(p[0]) << 8 | p[1]; }
inline uint32_t le16(const unsigned char *p) { return uint32_t(p[1]) << 8 | p[0]; }
inline uint32_t be32(const unsigned char *p) {
    // Each byte is widened before the shift; otherwise a top byte of 80 or more would be shifted
    // into the sign bit of an int.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint32_t le32(const unsigned char *p) {
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

template <bool BE>
QKStatus utf16Reader(const unsigned char *in, size_t left, uint32_t *cp, size_t *used) {
    READER_GUARD(2);
    uint32_t u = BE ? be16(in) : le16(in);
    // A high surrogate needs the next unit too. D83D DE00 gives 10000 + (3D << 10) + 200 = 1F600,
    // in hex. With fewer than four bytes left the pair is reported as cut.
    if (u >= 0xD800 && u <= 0xDBFF) {
        if (left < 4) { *cp = kRepl; *used = left; return QK_E_CUTUTF8; }
        uint32_t l = BE ? be16(in + 2) : le16(in + 2);
        *used = 4;
        if (l < 0xDC00 || l > 0xDFFF) { *cp = kRepl; return QK_E_BADUTF8; }
        *cp = 0x10000 + ((u - 0xD800) << 10) + (l - 0xDC00);
        return QK_OK;
    }
    *used = 2;
    // A low surrogate with no high one before it is bad and takes up its own two bytes.
    if (u >= 0xDC00 && u <= 0xDFFF) { *cp = kRepl; return QK_E_BADUTF8; }
    *cp = u;
    return QK_OK;
}

template <bool BE>
QKStatus utf16sWriter(uint32_t cp, unsigned char *out, size_t room, size_t *written) {
    bool bad = false;
    // The replacement is still written, and the bad status comes after it, so a driver can count
    // the bytes and carry on.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { cp = kRepl; bad = true; }
    auto put = [&](unsigned char *o, uint32_t u) {
        if (BE) { o[0] = (unsigned char)(u >> 8); o[1] = (unsigned char)u; }
        else { o[0] = (unsigned char)u; o[1] = (unsigned char)(u >> 8); }
    };
    if (cp < 0x10000) {
        WRITER_GUARD(2);
        put(out, cp);
        if (written) *written = 2;
    } else {
        WRITER_GUARD(4);
        // U+1F600 less 10000 is F600 in hex: the upper ten bits give D83D, the lower ten DE00.
        put(out, 0xD800 + ((cp - 0x10000) >> 10));
        put(out + 2, 0xDC00 + ((cp - 0x10000) & 0x3FF));
        if (written) *written = 4;
    }
    return bad ? QK_E_BADUTF8 : QK_OK;
}

}  // namespace

extern "C" {

// ---- sizes and counts

int utf8_len(const char *lead) { return lead ? leadLen(U(lead)[0]) : 0; }

int64_t UTF8_SLEN(const char *s) {
    if (!s) return 0;
    auto *p = U(s);
    int64_t n = 0;
    while (*p) {
        // Steps by the lead byte's length without looking at the bytes between, so C3 41 counts as
        // one character here but as two in qkzsu8NumChars.
        int len = leadLen(*p), k = 1;
        while (k < len && p[k]) ++k;  // never step over the terminator
        p += k;
        ++n;
    }
    return n;
}

int64_t UTF8_SLENB(const char *s, int64_t len) {
    if (!s) return 0;
    int64_t n = 0;
    // Relies on the lead bytes alone. A sequence cut off at the end counts as one character; i may
    // then pass len, but no byte beyond len is read.
    for (int64_t i = 0; i < len; ++n) i += leadLen(U(s)[i]);
    return n;
}

int64_t UTF8_BLENB(const char *s, int64_t len) {
    if (!s || len <= 0) return 0;
    auto *p = U(s);
    // Finds how much of the text can be kept without splitting its last character. An ASCII byte
    // at the end settles it at once; otherwise the search goes back to the lead byte.
    if (p[len - 1] < 0x80) return len;
    int64_t i = len - 1;
    while (i > 0 && isCont(p[i])) --i;
    if (!validLead(p[i])) return 0;
    // For 61 E2 82 the lead is at 1 and 1 + 3 is more than 3, so the result is 1; with AC added it
    // is the full 4.
    return i + leadLen(p[i]) > len ? i : len;
}

int64_t UTF8_BLEN(const char *s) { return s ? UTF8_BLENB(s, int64_t(std::strlen(s))) : 0; }

int qkzsu8CharSize(const char *s, unsigned char *valid) {
    if (!s) {
        if (valid) *valid = 0;
        return 0;
    }
    auto *p = U(s);
    // No length is needed for NUL-terminated text: the terminator is not a continuation byte, so
    // the count stops before it.
    int len = leadLen(p[0]), n = 1;
    while (n < len && isCont(p[n])) ++n;
    if (valid) {
        bool ok = validLead(p[0]) && n == len;
        if (ok && len >= 2) {
            unsigned char lo, hi;
            secondRange(p[0], lo, hi);
            // A full count of continuation bytes is not enough, as E0 80 80 has the right shape
            // but is over-long; only the second byte's narrowed range shows that.
            ok = p[1] >= lo && p[1] <= hi;
        }
        *valid = ok ? 1 : 0;
    }
    return n;
}

// At the terminator the size is 1, so this steps past it; a caller must test for the end first.
const char *qkzsu8NextChar(const char *s) { return s ? s + qkzsu8CharSize(s, nullptr) : nullptr; }

int64_t qkzsu8NumChars(const char *s, int64_t len) {
    if (!s) return 0;
    auto *p = U(s);
    int64_t n = 0;
    for (int64_t i = 0; i < len; ++n) {
        // Takes only the continuation bytes that are really there and within len, so a broken
        // sequence does not swallow the character after it.
        int l = leadLen(p[i]), k = 1;
        while (k < l && i + k < len && isCont(p[i + k])) ++k;
        i += k;
    }
    return n;
}

int64_t qkzsu8ByteLength(const char *s, int64_t nchars) {
    if (!s) return 0;
    int64_t i = 0;
    // Also stops at the terminator, so nchars may be larger than the text. For characters of 1, 2
    // and 3 bytes, nchars 2 gives 3.
    for (int64_t c = 0; c < nchars && s[i]; ++c) i += qkzsu8CharSize(s + i, nullptr);
    return i;
}

void qkzsu8Lengths(const char *s, int64_t *chars, int64_t *bytes) {
    // A null text leaves both outputs as they were.
    if (!s) return;
    int64_t b = int64_t(std::strlen(s));
    if (chars) *chars = qkzsu8NumChars(s, b);
    if (bytes) *bytes = b;
}

int64_t GET_UTF8_LEN_FROM_QKCHAR(const QKChar *t, int64_t count) {
    if (!t) return 0;
    int64_t n = 0;
    for (int64_t i = 0; i < count; ++i) {
        QKChar c = t[i];
        // A surrogate counts 3 bytes, the same as the U+FFFD that UTF32_UTF8 writes for it. A
        // value above 10FFFF counts 4 although its replacement takes 3.
        n += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    }
    return n;
}

// ---- copies, trimming, comparison

int64_t qkzsu8Copy(const char *s, int64_t len, char *buf, int64_t room) {
    if (!buf || room <= 0) return 0;
    if (!s) {
        std::memset(buf, ' ', size_t(room));
        return 0;
    }
    // Cuts at a character boundary and fills the rest with blanks, without a terminator. E2 82 AC
    // after an "a", with room 3, gives "a" and two blanks and returns 1: the result does not count
    // the padding.
    int64_t n = UTF8_BLENB(s, len < room ? len : room);
    // memmove allows the text and the buffer to overlap; the padding must come afterwards so that
    // it cannot overwrite text not yet moved.
    if (n > 0) std::memmove(buf, s, size_t(n));
    std::memset(buf + n, ' ', size_t(room - n));
    return n;
}

int64_t qkzsu8Fit(const char *s, int64_t len, int64_t room) {
    if (len <= 0 || room <= 0) return 0;
    // A text that fits is taken whole, without looking at how it ends; the boundary search is for
    // the shortened case.
    return len <= room ? len : UTF8_BLENB(s, room);
}

int64_t qkzsu8CopyText(const char *s, int64_t len, int64_t, char *buf, int64_t room) {
    return qkzsu8Copy(s, len, buf, room);
}

int64_t qkzsu8StripBlanks(const char *s, int64_t len, int mode) {
    if (!s || len <= 0) return 0;
    while (len > 0) {
        // One blank goes per turn, since each may be 1, 2 or 3 bytes long; a text of blanks alone
        // comes down to 0.
        int b = trailingBlank(U(s), len, mode);
        if (!b) break;
        len -= b;
    }
    return len;
}

int qkzsu8Compare(const char *a, int64_t alen, const char *b, int64_t blen) {
    if (!a || alen < 0) alen = 0;
    if (!b || blen < 0) blen = 0;
    int64_t n = alen < blen ? alen : blen;
    if (n) {
        // Comparing bytes gives code point order, a property of UTF-8. No blanks are ignored here:
        // "a" sorts before "a ".
        int r = std::memcmp(a, b, size_t(n));
        if (r) return r < 0 ? -1 : 1;
    }
    return alen < blen ? -1 : alen > blen ? 1 : 0;
}

int qkzsu8CompareText(const char *a, int64_t alen, const char *b, int64_t blen, int64_t) {
    return qkzsu8Compare(a, alen, b, blen);
}

int qkzsu8NormCompareText(const char *a, int64_t alen, const char *b, int64_t blen, int64_t) {
    if (!a || alen < 0) alen = 0;
    if (!b || blen < 0) blen = 0;
    auto *p = U(a), *q = U(b);
    QKNls *nls = boundNls();
    int64_t i = 0, j = 0;
    // The result has two levels. A difference that remains after lowering returns -2 or 2 at once;
    // a difference in case alone is remembered from its first place and returned as -1 or 1 if
    // nothing else differs. "Abc" against "abd" gives -2, against "abc" -1.
    int order = 0;
    while (i < alen && j < blen) {
        unsigned char x = p[i], y = q[j];
        if (x == y) {
            if (x < 0x80) { ++i; ++j; continue; }
            int len = leadLen(x);
            // Equal characters are passed over without decoding, but the full sequence must lie
            // inside both texts and match, as equal lead bytes alone prove nothing.
            if (i + len <= alen && j + len <= blen && std::memcmp(p + i, q + j, size_t(len)) == 0) {
                i += len;
                j += len;
                continue;
            }
        }
        if (x < 0x80 && y < 0x80) {
            unsigned char lx = (x >= 'A' && x <= 'Z') ? x + 32 : x;
            unsigned char ly = (y >= 'A' && y <= 'Z') ? y + 32 : y;
            if (lx != ly) return lx < ly ? -2 : 2;
            if (!order) order = x > y ? 1 : -1;
            ++i;
            ++j;
            continue;
        }
        uint32_t cx, cy;
        size_t ux, uy;
        // Each side keeps its own index, because two characters with the same lower case may have
        // different byte lengths.
        decode(p + i, size_t(alen - i), cx, ux);
        decode(q + j, size_t(blen - j), cy, uy);
        uint32_t lx = cx < 0x80 ? ((cx >= 'A' && cx <= 'Z') ? cx + 32 : cx) : lowerNonAscii(nls, cx);
        uint32_t ly = cy < 0x80 ? ((cy >= 'A' && cy <= 'Z') ? cy + 32 : cy) : lowerNonAscii(nls, cy);
        if (lx != ly) return lx < ly ? -2 : 2;
        if (!order) order = cx < cy ? -1 : 1;
        i += int64_t(ux);
        j += int64_t(uy);
    }
    // At most one text has bytes left. Trailing spaces are ignored, while any other byte makes the
    // longer text the greater one, even a tab that sorts below the space.
    if (j < blen) {
        for (; j < blen; ++j)
            if (q[j] != 0x20) return -2;
    } else if (i < alen) {
        for (; i < alen; ++i)
            if (p[i] != 0x20) return 2;
    }
    return order;
}

int qkzsu8NormCompare(const char *a, int64_t alen, const char *b, int64_t blen) {
    return qkzsu8NormCompareText(a, alen, b, blen, 0);
}

int qkzsu8NormEqualText(const char *a, int64_t alen, const char *b, int64_t blen, int64_t) {
    if (!a || alen < 0) alen = 0;
    if (!b || blen < 0) blen = 0;
    auto *p = U(a), *q = U(b);
    QKNls *nls = boundNls();
    int64_t i = 0, j = 0;
    while (i < alen) {
        // Unlike the ordering comparison, trailing blanks count: "a" and "a " are not equal here.
        if (j >= blen) return 0;
        uint32_t cx, cy;
        size_t ux, uy;
        decode(p + i, size_t(alen - i), cx, ux);
        decode(q + j, size_t(blen - j), cy, uy);
        // Lowering is skipped for identical bytes. Otherwise code points below 10000 hex go
        // through qkzstlo and higher ones through the service; without a service those are
        // compared as they stand.
        if (!(ux == uy && std::memcmp(p + i, q + j, ux) == 0)) {
            QKChar lx = cx, ly = cy;
            if (lx < 0x10000) qkzstlo(&lx, 1);
            else if (nls) lx = nls->toLower(nls, lx, 0);
            if (ly < 0x10000) qkzstlo(&ly, 1);
            else if (nls) ly = nls->toLower(nls, ly, 0);
            if (lx != ly) return 0;
        }
        i += int64_t(ux);
        j += int64_t(uy);
    }
    // The loop ends with a used up, so the texts are equal only if b is used up too.
    return j >= blen;
}

int qkzsu8NormEqual(const char *a, int64_t alen, const char *b, int64_t blen) {
    return qkzsu8NormEqualText(a, alen, b, blen, 0);
}

int qkzsu8IsCombining(const char *s) {
    if (!s) return 0;
    uint32_t cp;
    size_t used;
    // The character's own size limits the decoder, so nothing after the sequence is read.
    decode(U(s), size_t(qkzsu8CharSize(s, nullptr)), cp, used);
    // The zero-width non-joiner and joiner count as combining without asking the service, so they
    // are recognised even when none is bound.
    if (cp == 0x200C || cp == 0x200D) return 1;
    QKNls *nls = boundNls();
    if (!nls) return 0;
    // The character database is loaded on first need and must be there before the class is asked
    // for.
    if (!__atomic_load_n(&nls->udb, __ATOMIC_ACQUIRE)) qkzNlsLoadUdb(nls);
    return nls->isClass(nls, cp, QK_CLASS_COMBINING) != 0;
}

int _QKZSU8IsFunct(const char *s, int (*test)(QKChar)) {
    if (!s || !test) return 0;
    uint32_t cp;
    size_t used;
    // A malformed sequence is still tested, as U+FFFD.
    decode(U(s), size_t(qkzsu8CharSize(s, nullptr)), cp, used);
    return test(cp);
}

// ---- normalisation

QKStatus qkzsu8ICUNormalize(int form, const char *in, size_t inlen, char *out, size_t room,
                            size_t *written, uint32_t flags) {
    // Cleared first, so the returns before the normalizer is called leave a count of 0.
    if (written) *written = 0;
    QKNls *nls = boundNls();
    if (!nls) return QK_E_NONLS;
    QKStatus st;
    QKNormalizer *n = normalizer(nls, st);
    if (!n) return st;
    return n->normalize(n, form, in, inlen, out, room, written, flags);
}

int qkzsu8ICUNormCompare(const char *a, size_t alen, const char *b, size_t blen, uint32_t options,
                         QKStatus *status) {
    QKNls *nls = boundNls();
    // The status for a missing service is the same out-of-memory code as for a failed creation.
    QKStatus st = QK_E_NOMEM;
    QKNormalizer *n = nls ? normalizer(nls, st) : nullptr;
    if (!n) {
        if (status) *status = nls ? st : QK_E_NOMEM;
        // 0 also means equal, so a caller can tell a failure only by the status.
        return 0;
    }
    return n->compare(n, a, alen, b, blen, options, status);
}

int qkzsu8ICUNormEqual(const char *a, size_t alen, const char *b, size_t blen, uint32_t options,
                       QKStatus *status) {
    QKStatus st = QK_OK;
    // Takes the status in a local of its own, so that a failed comparison, which returns 0 as
    // well, is not reported as equal even when the caller passed no status pointer.
    int r = qkzsu8ICUNormCompare(a, alen, b, blen, options, &st);
    if (status) *status = st;
    return r == 0 && st == QK_OK;
}

// ---- UTF-8 locale forwarders

#define FWD(name, entry, params, args)             \
    QKStatus name params {                         \
        if (!l) return QK_E_INVALIDARG;            \
        return l->entry args;                      \
    }

// Each of these checks the locale alone and hands the rest on unchanged; with a null locale the
// outputs are not touched. The double formatter passes one extra null as its last argument.
FWD(qkzsu8ToDouble, toDouble, (QKU8Locale *l, const char *t, size_t len, double *out, size_t *end), (l, t, len, out, end))
FWD(qkzsu8DoubleFormat, doubleFormat, (QKU8Locale *l, double v, int digits, uint32_t flags, char *buf, size_t room, size_t *w), (l, v, digits, flags, buf, room, w, nullptr))
FWD(qkzsu8IntfastFormat, intfastFormat, (QKU8Locale *l, int_fast64_t v, uint32_t f, char *buf, size_t room, size_t *w), (l, v, f, buf, room, w))
FWD(qkzsu8IntmaxFormat, intmaxFormat, (QKU8Locale *l, intmax_t v, uint32_t f, char *buf, size_t room, size_t *w), (l, v, f, buf, room, w))
FWD(qkzsu8UintfastFormat, uintfastFormat, (QKU8Locale *l, uint_fast64_t v, uint32_t f, char *buf, size_t room, size_t *w), (l, v, f, buf, room, w))
FWD(qkzsu8UintmaxFormat, uintmaxFormat, (QKU8Locale *l, uintmax_t v, uint32_t f, char *buf, size_t room, size_t *w), (l, v, f, buf, room, w))
FWD(qkzsu8ToIntfast, toIntfast, (QKU8Locale *l, const char *t, size_t len, int_fast64_t *out, size_t *end), (l, t, len, out, end))
FWD(qkzsu8ToIntmax, toIntmax, (QKU8Locale *l, const char *t, size_t len, intmax_t *out, size_t *end), (l, t, len, out, end))
FWD(qkzsu8ToUintfast, toUintfast, (QKU8Locale *l, const char *t, size_t len, uint_fast64_t *out, size_t *end), (l, t, len, out, end))
FWD(qkzsu8ToUintmax, toUintmax, (QKU8Locale *l, const char *t, size_t len, uintmax_t *out, size_t *end), (l, t, len, out, end))
FWD(qkzsu8IntFormat, intFormat, (QKU8Locale *l, int v, uint32_t f, char *buf, size_t room, size_t *w), (l, v, f, buf, room, w))
FWD(qkzsu8UIntFormat, uintFormat, (QKU8Locale *l, unsigned v, uint32_t f, char *buf, size_t room, size_t *w), (l, v, f, buf, room, w))
FWD(qkzsu8ToInt, toInt, (QKU8Locale *l, const char *t, size_t len, int *out, size_t *end), (l, t, len, out, end))
FWD(qkzsu8ToUInt, toUInt, (QKU8Locale *l, const char *t, size_t len, unsigned *out, size_t *end), (l, t, len, out, end))
FWD(qkzsu8LongFormat, longFormat, (QKU8Locale *l, long v, uint32_t f, char *buf, size_t room, size_t *w), (l, v, f, buf, room, w))
FWD(qkzsu8ULongFormat, ulongFormat, (QKU8Locale *l, unsigned long v, uint32_t f, char *buf, size_t room, size_t *w), (l, v, f, buf, room, w))
FWD(qkzsu8ToLong, toLong, (QKU8Locale *l, const char *t, size_t len, long *out, size_t *end), (l, t, len, out, end))
FWD(qkzsu8ToULong, toULong, (QKU8Locale *l, const char *t, size_t len, unsigned long *out, size_t *end), (l, t, len, out, end))
FWD(qkzsu8DatetimeFormat, datetimeFormat, (QKU8Locale *l, double v, uint32_t f, char *buf, size_t room, size_t *w), (l, v, f, buf, room, w))
FWD(qkzsu8DateFormat, dateFormat, (QKU8Locale *l, double v, uint32_t f, char *buf, size_t room, size_t *w), (l, v, f, buf, room, w))
FWD(qkzsu8TimeFormat, timeFormat, (QKU8Locale *l, double v, uint32_t f, char *buf, size_t room, size_t *w), (l, v, f, buf, room, w))
FWD(qkzsu8ToDatetime, toDatetime, (QKU8Locale *l, const char *t, size_t len, double *out, size_t *end), (l, t, len, out, end))
FWD(qkzsu8ToDate, toDate, (QKU8Locale *l, const char *t, size_t len, double *out, size_t *end), (l, t, len, out, end))
FWD(qkzsu8ToTime, toTime, (QKU8Locale *l, const char *t, size_t len, double *out, size_t *end), (l, t, len, out, end))
#undef FWD

// ---- CESU-8

QKStatus qkzsu8Encode(const char *in, size_t len, char *out, size_t room, size_t *written,
                      uint32_t flags) {
    if (written) *written = 0;
    if ((!in && len) || (!out && room)) return QK_E_INVALIDARG;
    auto *p = U(in);
    auto *o = reinterpret_cast<unsigned char *>(out);
    // Bit 1 writes NUL as C0 80; bit 4 replaces characters beyond FFFF with U+FFFD and has no
    // effect when bit 1 is set.
    const bool modified = flags & 1, bmpOnly = (flags & 4) && !modified;
    static const unsigned char kFFFD[3] = {0xEF, 0xBF, 0xBD};
    size_t i = 0, w = 0;
    QKStatus st = QK_OK;
    bool bad = false;
    auto emit = [&](const unsigned char *b, size_t n) {
        // A sequence goes out whole or not at all, so short room does not leave half a character
        // behind. w stays at or below room, so the subtraction cannot wrap.
        if (room - w < n) return false;
        std::memcpy(o + w, b, n);
        w += n;
        return true;
    };
    while (i < len) {
        unsigned char b = p[i];
        if (b == 0 && modified) {
            static const unsigned char kNul[2] = {0xC0, 0x80};
            if (!emit(kNul, 2)) { st = QK_E_ROOM; break; }
            ++i;
            continue;
        }
        if (b < 0x80) {
            if (!emit(p + i, 1)) { st = QK_E_ROOM; break; }
            ++i;
            continue;
        }
        size_t seq = validLead(b) ? size_t(leadLen(b)) : 1;
        bool broken = !validLead(b);
        size_t k = 1;
        if (!broken) {
            unsigned char lo, hi;
            secondRange(b, lo, hi);
            // With the usual limit of 9F, ED A0 80 would break after its first byte and yield
            // three replacements; widened, it is seen as one sequence and yields one.
            if (b == 0xED) hi = 0xBF;  // encoded surrogates are caught below
            for (; k < seq; ++k) {
                if (i + k >= len || p[i + k] < lo || p[i + k] > hi) { broken = true; break; }
                lo = 0x80;
                hi = 0xBF;
            }
        }
        // The test of broken must come first: it is what ensures that p[i + 1] lies inside the
        // input.
        bool surrogate = !broken && b == 0xED && p[i + 1] >= 0xA0;
        if (broken || surrogate || (seq == 4 && bmpOnly)) {
            if (!emit(kFFFD, 3)) { st = QK_E_ROOM; break; }
            bad = true;
            // A broken sequence is skipped up to the byte that broke it, which is then read
            // afresh: E2 82 41 gives one replacement and "A".
            i += broken ? k : seq;
            continue;
        }
        if (seq == 4) {
            uint32_t cp = uint32_t(b & 0x07) << 18 | uint32_t(p[i + 1] & 0x3F) << 12 |
                          uint32_t(p[i + 2] & 0x3F) << 6 | (p[i + 3] & 0x3F);
            // U+1F600 splits into D83D and DE00, each written as a three-byte sequence: ED A0 BD
            // ED B8 80.
            uint32_t v = cp - 0x10000, hi = 0xD800 + (v >> 10), lo = 0xDC00 + (v & 0x3FF);
            unsigned char six[6] = {0xED, (unsigned char)(0x80 | ((hi >> 6) & 0x3F)),
                                    (unsigned char)(0x80 | (hi & 0x3F)), 0xED,
                                    (unsigned char)(0x80 | ((lo >> 6) & 0x3F)),
                                    (unsigned char)(0x80 | (lo & 0x3F))};
            if (!emit(six, 6)) { st = QK_E_ROOM; break; }
            i += 4;
            continue;
        }
        if (!emit(p + i, seq)) { st = QK_E_ROOM; break; }
        i += seq;
    }
    if (written) *written = w;
    // Lack of room takes precedence over bad input, as the output is then incomplete.
    return st == QK_OK && bad ? QK_E_BADUTF8 : st;
}

QKStatus qkzsu8Decode(const char *in, size_t len, char *out, size_t room, size_t *written,
                      uint32_t flags) {
    if (written) *written = 0;
    if ((!in && len) || (!out && room)) return QK_E_INVALIDARG;
    const bool modified = flags & 1;
    if ((flags & 4) && !modified) {
        // In this mode the text is copied without any conversion, cut to whole characters. The
        // status is short room whenever fewer than len bytes were kept; the part of the first n
        // output bytes not filled by text holds blanks.
        size_t n = len < room ? len : room;
        int64_t c = qkzsu8Copy(in, int64_t(n), out, int64_t(n));
        if (written) *written = size_t(c);
        return size_t(c) < len ? QK_E_ROOM : QK_OK;
    }
    auto *p = U(in);
    auto *o = reinterpret_cast<unsigned char *>(out);
    static const unsigned char kFFFD[3] = {0xEF, 0xBF, 0xBD};
    size_t i = 0, w = 0;
    QKStatus st = QK_OK;
    bool bad = false;
    uint32_t high = 0;  // a remembered high surrogate, 0 when none
    auto emit = [&](const unsigned char *b, size_t n) {
        if (room - w < n) return false;
        std::memcpy(o + w, b, n);
        w += n;
        return true;
    };
    while (i < len) {
        unsigned char b = p[i];
        // A surrogate sequence: ED A0-BF xx.
        if (b == 0xED && i + 2 < len && p[i + 1] >= 0xA0 && p[i + 1] <= 0xBF && isCont(p[i + 2])) {
            // Rebuilds the surrogate from the two payloads: ED A0 BD gives D000 | 800 | 3D = D83D.
            uint32_t u = 0xD000 | uint32_t(p[i + 1] & 0x3F) << 6 | (p[i + 2] & 0x3F);
            if (u >= 0xDC00 && high) {
                uint32_t cp = 0x10000 + ((high - 0xD800) << 10) + (u - 0xDC00);
                unsigned char four[4];
                bool dummy = false;
                // Cannot fail: two matching surrogates make a value from 10000 to 10FFFF, which is
                // valid and fits the four bytes.
                encode(cp, four, 4, dummy);
                if (!emit(four, 4)) { st = QK_E_ROOM; break; }
                high = 0;
                i += 3;
                continue;
            }
            if (high) {  // two high surrogates in a row: the first is lone
                if (!emit(kFFFD, 3)) { st = QK_E_ROOM; break; }
                bad = true;
                high = 0;
            }
            // Nothing is written yet, as only the next sequence shows whether the surrogate has a
            // partner.
            if (u < 0xDC00) { high = u; i += 3; continue; }
            if (!emit(kFFFD, 3)) { st = QK_E_ROOM; break; }  // a lone low surrogate
            bad = true;
            i += 3;
            continue;
        }
        // Whatever follows is not a low surrogate, so the remembered one is lone. Its replacement
        // has to go out before the current character to keep the order.
        if (high) {
            if (!emit(kFFFD, 3)) { st = QK_E_ROOM; break; }
            bad = true;
            high = 0;
        }
        // Without bit 1, C0 80 falls through to decode, which rejects it as a bad sequence.
        if (b == 0xC0 && modified && i + 1 < len && p[i + 1] == 0x80) {
            static const unsigned char kNul = 0;
            if (!emit(&kNul, 1)) { st = QK_E_ROOM; break; }
            i += 2;
            continue;
        }
        uint32_t cp;
        size_t used;
        QKStatus s = decode(p + i, len - i, cp, used);
        if (s == QK_OK) {
            // Valid sequences are copied as they are, so four-byte characters already in the input
            // pass through too.
            if (!emit(p + i, used)) { st = QK_E_ROOM; break; }
        } else {
            if (!emit(kFFFD, 3)) { st = QK_E_ROOM; break; }
            bad = true;
        }
        i += used;
    }
    // A high surrogate at the very end met no further sequence in the loop, so it is settled here.
    if (st == QK_OK && high) {
        if (!emit(kFFFD, 3)) st = QK_E_ROOM;
        else bad = true;
    }
    if (written) *written = w;
    return st == QK_OK && bad ? QK_E_BADUTF8 : st;
}

// ---- one-character converters

QKStatus UTF8_UTF32(const unsigned char *in, size_t left, uint32_t *cp, size_t *used) {
    // Ensures the one byte that decode reads without a check; an empty input is reported as cut.
    READER_GUARD(1);
    size_t u;
    QKStatus st = decode(in, left, *cp, u);
    *used = u;
    return st;
}

QKStatus UTF8_UTF16(const unsigned char *in, size_t left, uint16_t *units, size_t *used) {
    if (!units) {
        if (used) *used = 0;
        return QK_E_INVALIDARG;
    }
    uint32_t cp;
    QKStatus st = UTF8_UTF32(in, left, &cp, used);
    if (st == QK_E_INVALIDARG) return st;
    if (st != QK_OK) {
        units[0] = 0xFFFD;
        // Cut input is reported as bad too, so a caller cannot tell the two apart here.
        return QK_E_BADUTF8;
    }
    if (cp < 0x10000) {
        units[0] = uint16_t(cp);
    } else {
        units[0] = uint16_t(0xD800 + ((cp - 0x10000) >> 10));
        // units must have room for two elements; the second is written only for a pair and is
        // otherwise left as it was.
        units[1] = uint16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
    return QK_OK;
}

QKStatus UTF32_UTF8(uint32_t cp, unsigned char *out, size_t room, size_t *written) {
    if (!out) {
        if (written) *written = 0;
        return QK_E_INVALIDARG;
    }
    bool bad = false;
    size_t n = encode(cp, out, room, bad);
    if (written) *written = n;
    // A count of 0 can only mean short room, as each code point takes at least one byte.
    if (!n) return QK_E_ROOM;
    return bad ? QK_E_BADUTF8 : QK_OK;
}

QKStatus UTF16_UTF8(uint32_t unit, unsigned char *out, size_t room, size_t *written) {
    // Takes one unit at a time and does not join pairs: each surrogate half becomes U+FFFD with
    // the bad status. Bits above the low 16 are dropped.
    return UTF32_UTF8(unit & 0xFFFF, out, room, written);
}

QKStatus COPY_UTF32(uint32_t cp, unsigned char *out, size_t room, size_t *written) {
    WRITER_GUARD(4);
    // Highest byte first whatever the host's order; the value is not checked for being a code
    // point.
    out[0] = (unsigned char)(cp >> 24);
    out[1] = (unsigned char)(cp >> 16);
    out[2] = (unsigned char)(cp >> 8);
    out[3] = (unsigned char)cp;
    if (written) *written = 4;
    return QK_OK;
}

QKStatus COPY_UTF32_SWAP(uint32_t cp, unsigned char *out, size_t room, size_t *written) {
    WRITER_GUARD(4);
    out[0] = (unsigned char)cp;
    out[1] = (unsigned char)(cp >> 8);
    out[2] = (unsigned char)(cp >> 16);
    out[3] = (unsigned char)(cp >> 24);
    if (written) *written = 4;
    return QK_OK;
}

QKStatus COPY_UTF32b(const unsigned char *in, size_t left, uint32_t *cp, size_t *used) {
    READER_GUARD(4);
    *cp = be32(in);
    *used = 4;
    return QK_OK;
}

QKStatus COPY_UTF32b_SWAP(const unsigned char *in, size_t left, uint32_t *cp, size_t *used) {
    READER_GUARD(4);
    *cp = le32(in);
    *used = 4;
    return QK_OK;
}

QKStatus UTF32_UTF16(uint32_t cp, unsigned char *out, size_t room, size_t *written) {
    WRITER_GUARD(2);
    // Low byte first, and only the low 16 bits are kept: U+1F600 comes out as 00 F6. UTF32_UTF16s
    // writes a pair for such characters.
    out[0] = (unsigned char)cp;
    out[1] = (unsigned char)(cp >> 8);
    if (written) *written = 2;
    return QK_OK;
}

QKStatus UTF32_UTF16_SWAP(uint32_t cp, unsigned char *out, size_t room, size_t *written) {
    WRITER_GUARD(2);
    out[0] = (unsigned char)(cp >> 8);
    out[1] = (unsigned char)cp;
    if (written) *written = 2;
    return QK_OK;
}

QKStatus UTF32_UTF16s(uint32_t cp, unsigned char *out, size_t room, size_t *written) {
    // The plain name writes the low byte first, whereas the plain reader UTF16_UTF32 expects the
    // high byte first. Reading this output back takes UTF16_UTF32_SWAP.
    return utf16sWriter<false>(cp, out, room, written);
}

QKStatus UTF32_UTF16s_SWAP(uint32_t cp, unsigned char *out, size_t room, size_t *written) {
    return utf16sWriter<true>(cp, out, room, written);
}

QKStatus UTF16_UTF32(const unsigned char *in, size_t left, uint32_t *cp, size_t *used) {
    return utf16Reader<true>(in, left, cp, used);
}

QKStatus UTF16_UTF32_SWAP(const unsigned char *in, size_t left, uint32_t *cp, size_t *used) {
    return utf16Reader<false>(in, left, cp, used);
}

QKStatus BYTE_UTF16_UTF32(const unsigned char *in, size_t left, uint32_t *cp, size_t *used) {
    // Does not join surrogates: each unit comes back as a value of its own, with a good status.
    READER_GUARD(2);
    *cp = be16(in);
    *used = 2;
    return QK_OK;
}

QKStatus BYTE_UTF16_UTF32_SWAP(const unsigned char *in, size_t left, uint32_t *cp, size_t *used) {
    READER_GUARD(2);
    *cp = le16(in);
    *used = 2;
    return QK_OK;
}

QKStatus Byte2DWord(const unsigned char *in, size_t left, uint32_t *cp, size_t *used) {
    // Low byte first, the opposite of COPY_UTF32b, although neither name carries a swap mark.
    READER_GUARD(4);
    *cp = le32(in);
    *used = 4;
    return QK_OK;
}

QKStatus Byte2DWord_swap(const unsigned char *in, size_t left, uint32_t *cp, size_t *used) {
    READER_GUARD(4);
    *cp = be32(in);
    *used = 4;
    return QK_OK;
}

QKStatus Byte2Word(const unsigned char *in, size_t left, uint32_t *cp, size_t *used) {
    READER_GUARD(2);
    *cp = le16(in);
    *used = 2;
    return QK_OK;
}

QKStatus Byte2Word_swap(const unsigned char *in, size_t left, uint32_t *cp, size_t *used) {
    READER_GUARD(2);
    *cp = be16(in);
    *used = 2;
    return QK_OK;
}

QKStatus COPY_UTF(const unsigned char *in, size_t len, unsigned char *out, size_t room, size_t *copied) {
    // Copies bytes and may cut inside a character, unlike qkzsu8Copy. Null pointers are accepted
    // when there is nothing to copy.
    size_t n = len < room ? len : room;
    if (n && (!in || !out)) {
        if (copied) *copied = 0;
        return QK_E_INVALIDARG;
    }
    if (n) std::memmove(out, in, n);
    if (copied) *copied = n;
    return len > room ? QK_E_ROOM : QK_OK;
}

int isLegalUTF8(const unsigned char *s, int len, int *pos) {
    if (pos) *pos = len;
    if (!s || len < 1 || len > 4) return 0;
    int firstNonCont = len;
    for (int k = 1; k < len; ++k)
        if (!isCont(s[k])) { firstNonCont = k; break; }
    // pos gives the first byte that is not a continuation, or len. It does not explain each
    // refusal: C0 80 returns 0 with pos 2.
    if (pos) *pos = firstNonCont;
    unsigned char b = s[0];
    // len must be the exact length of the one character, neither shorter nor longer than the lead
    // byte says.
    if (!validLead(b) || leadLen(b) != len || firstNonCont != len) return 0;
    if (len >= 2) {
        unsigned char lo, hi;
        secondRange(b, lo, hi);
        if (s[1] < lo || s[1] > hi) return 0;
    }
    return 1;
}

// ---- drivers

QKStatus ConvertToUTF32(const unsigned char *in, size_t inlen, unsigned char *out, size_t room,
                        size_t *written, QKUtfReader reader, QKUtfWriter writer) {
    if (written) *written = 0;
    if (!reader || !writer || (!in && inlen) || (!out && room)) return QK_E_INVALIDARG;
    size_t i = 0, w = 0;
    QKStatus st = QK_OK;
    bool bad = false;
    while (i < inlen) {
        // The room for one 32-bit unit is checked before reading, so input that could not be
        // stored is not consumed.
        if (room - w < 4) { st = QK_E_ROOM; break; }
        uint32_t cp = 0;
        size_t used = 0, put = 0;
        QKStatus s = reader(in + i, inlen - i, &cp, &used);
        // Bad input is remembered and the conversion goes on with the replacement the reader
        // supplied. Other failures stop it, and written then covers what came before.
        if (s == QK_E_BADUTF8) bad = true;
        else if (s != QK_OK) { st = s; break; }
        if (!used) { st = QK_E_CUTUTF8; break; }  // a reader that cannot move on
        s = writer(cp, out + w, room - w, &put);
        if (s == QK_E_BADUTF8) bad = true;
        else if (s != QK_OK) { st = s; break; }
        // Both positions move only after the writer has succeeded, so a failed character is
        // counted on neither side.
        i += used;
        w += put;
    }
    if (written) *written = w;
    return st == QK_OK && bad ? QK_E_BADUTF8 : st;
}

// The writer comes before the reader here, the reverse of ConvertToUTF32.
QKStatus ConvertFromUTF32(const unsigned char *in, size_t inlen, unsigned char *out, size_t room,
                          size_t *written, QKUtfWriter writer, QKUtfReader reader) {
    if (written) *written = 0;
    if (!reader || !writer || (!in && inlen) || (!out && room)) return QK_E_INVALIDARG;
    size_t i = 0, w = 0;
    QKStatus st = QK_OK;
    bool bad = false;
    // i grows by 4 only while at least 4 bytes remain, so the unsigned subtraction cannot wrap.
    while (inlen - i >= 4) {
        if (w >= room) { st = QK_E_ROOM; break; }
        uint32_t cp = 0;
        size_t used = 0, put = 0;
        QKStatus s = reader(in + i, 4, &cp, &used);
        if (s == QK_E_BADUTF8) bad = true;
        else if (s != QK_OK) { st = s; break; }
        s = writer(cp, out + w, room - w, &put);
        if (s == QK_E_BADUTF8) bad = true;
        else if (s != QK_OK) { st = s; break; }
        // Moves by a whole unit whatever the reader reports in used.
        i += 4;
        w += put;
    }
    if (st == QK_OK && i < inlen) st = QK_E_CUTUTF8;  // 1-3 bytes of a unit left over
    if (written) *written = w;
    return st == QK_OK && bad ? QK_E_BADUTF8 : st;
}

// ---- integer helpers

int max(int a, int b) { return a > b ? a : b; }
int min(int a, int b) { return a < b ? a : b; }
// The 64-bit forms are for byte lengths and positions; passed to max or min, such a value would be
// narrowed to int.
int64_t lmax(int64_t a, int64_t b) { return a > b ? a : b; }
int64_t lmin(int64_t a, int64_t b) { return a < b ? a : b; }

}  // extern "C"
