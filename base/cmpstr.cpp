// Byte strings of explicit length and number/text conversion.
#include "base/cmpstr.h"

#include <cstring>
#include <limits>

namespace {

// Searches, compares, trims and copies byte strings given as pointer and length, and converts
// between integers and decimal text. Results are mostly plain ints: searches give a zero-based
// index or -1, while the comparisons give a signed value whose sign is the order. Blank is the
// padding byte throughout, and case folding covers ASCII letters only. The number writers share
// two helpers, one taking the magnitude and one producing its digits backwards. No state is kept
// between calls.
constexpr unsigned char kBlank = 0x20;

inline unsigned char up(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; }

// Resolves "length or -1" (and a null text) to a usable length.
inline int reslen(const char *text, int len) {
    if (!text) return 0;
    if (len < 0) return static_cast<int>(std::strlen(text));
    return len;
}

// Decimal digits of a magnitude into the end of tmp; returns the count.
int digits(uint64_t mag, char *end) {
    // Writes backwards from end, so the digits finish right-aligned in the caller's buffer. The do
    // loop runs at least once, which makes 0 come out as "0".
    int n = 0;
    do {
        *--end = static_cast<char>('0' + mag % 10);
        mag /= 10;
        ++n;
    } while (mag);
    return n;
}

inline uint64_t magnitude(int64_t v) {
    // Negating in unsigned arithmetic lets the smallest int64_t give 2^63, where a signed negation
    // would overflow.
    return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

}  // namespace

extern "C" {

int qkcmp_strndx(const char *text, int len, const char *pat, int patlen) {
    if (!text || !pat || len < 0 || patlen < 0 || patlen > len) return -1;
    // An empty pattern matches at the start, even in an empty text.
    if (patlen == 0) return 0;
    for (int i = 0; i + patlen <= len; ++i)
        if (std::memcmp(text + i, pat, patlen) == 0) return i;
    return -1;
}

void qkcmp_upcase(const char *src, char *dst, int len) {
    if (!src || !dst || len <= 0) return;
    // memmove allows src and dst to overlap, so a string can be folded in place.
    std::memmove(dst, src, len);
    for (int i = 0; i < len; ++i) dst[i] = static_cast<char>(up(static_cast<unsigned char>(dst[i])));
}

void qkcmp_stringmove(const char *src, int srclen, char *dst, int dstlen) {
    if (!dst || dstlen <= 0) return;
    // Too long a source is cut to dstlen; a null or empty one leaves n at 0 and the whole field
    // blank. No NUL is added.
    int n = (src && srclen > 0) ? (srclen < dstlen ? srclen : dstlen) : 0;
    if (n) std::memmove(dst, src, n);
    std::memset(dst + n, kBlank, dstlen - n);
}

int qkcmp_zstrip(const char *text, int len) {
    if (!text || len <= 0) return 0;
    while (len > 0 && static_cast<unsigned char>(text[len - 1]) == kBlank) --len;
    return len;
}

int qkcmp_zcompup(const char *a, const char *b, int n) {
    if (!a || !b) return 0;
    for (int i = 0; i < n; ++i) {
        unsigned char ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
        if (ca != cb) {
            // Bytes that differ are folded before they count, so "ab" against "AC" returns 'B' -
            // 'C' = -1.
            int d = static_cast<int>(up(ca)) - static_cast<int>(up(cb));
            if (d) return d;
        }
    }
    return 0;
}

// Compares without regard to case, as if the shorter string were padded with blanks. A difference
// in the common part returns the byte difference; one in the tail returns its one-based position,
// signed. "AB" against "ab  x" skips two blanks and returns -5 for the x.
int qkcmp_zstrcmn(const char *name, int namelen, const char *text, int textlen) {
    namelen = reslen(name, namelen);
    textlen = reslen(text, textlen);
    int common = namelen < textlen ? namelen : textlen;
    if (int d = qkcmp_zcompup(name, text, common)) return d;
    if (namelen == textlen) return 0;
    bool first_longer = namelen > textlen;
    const char *longer = first_longer ? name : text;
    int longlen = first_longer ? namelen : textlen;
    for (int i = common; i < longlen; ++i) {
        unsigned char c = up(static_cast<unsigned char>(longer[i]));
        if (c == kBlank) continue;
        int p = i + 1;
        // The longer string is greater when its byte sorts above the blank that stands in for the
        // missing one, and smaller when it is a control byte.
        bool plus = first_longer ? c >= kBlank : c < kBlank;
        return plus ? p : -p;
    }
    return 0;
}

int qkcmp_zcompar(const char *a, int alen, const char *b, int blen) {
    alen = reslen(a, alen);
    blen = reslen(b, blen);
    int n = alen > blen ? alen : blen;
    for (int i = 0; i < n; ++i) {
        unsigned char ca = i < alen ? static_cast<unsigned char>(a[i]) : kBlank;
        unsigned char cb = i < blen ? static_cast<unsigned char>(b[i]) : kBlank;
        // Case counts here, and the size of the result is the one-based position of the first
        // difference: "ab" against "abc" gives -3.
        if (ca != cb) return ca < cb ? -(i + 1) : i + 1;
    }
    return 0;
}

int qkcmp_zstrver(const char *text, int len, const char *set, int setlen) {
    if (!text || len <= 0) return -1;
    // A table of the set's bytes makes each test one lookup. With a null set it stays empty, so
    // the first byte of the text is reported.
    bool in[256] = {};
    if (set)
        for (int i = 0; i < setlen; ++i) in[static_cast<unsigned char>(set[i])] = true;
    for (int i = 0; i < len; ++i)
        if (!in[static_cast<unsigned char>(text[i])]) return i;
    return -1;
}

int qkcmp_zstrpos(const char *text, int len, int byte) {
    if (!text || len < 0) return -1;
    const void *p = std::memchr(text, static_cast<unsigned char>(byte), len);
    return p ? static_cast<int>(static_cast<const char *>(p) - text) : -1;
}

int qkcmp_zstrposlast(const char *text, int len, int byte) {
    if (!text || len < 0) return -1;
    for (int i = len - 1; i >= 0; --i)
        if (static_cast<unsigned char>(text[i]) == static_cast<unsigned char>(byte)) return i;
    return -1;
}

char *qkcmp_strchr(const char *text, int len, int byte) {
    int i = qkcmp_zstrpos(text, len, byte);
    return i < 0 ? nullptr : const_cast<char *>(text + i);
}

// Returns a pointer into text, not a copy, and stores the trimmed length in *len. Blanks go both
// outside and inside the quotes: 'a b ' becomes a b with length 3.
const char *qkcmp_dequote(const char *text, int *len) {
    if (!len) return text;
    if (!text || *len <= 0) {
        *len = 0;
        return text;
    }
    const char *p = text;
    int n = *len;
    while (n > 0 && *p == ' ') ++p, --n;
    char quote = 0;
    if (n > 0 && (*p == '"' || *p == '\'')) {
        quote = *p;
        ++p, --n;
        while (n > 0 && *p == ' ') ++p, --n;
    }
    while (n > 0 && p[n - 1] == ' ') --n;
    // The closing quote is dropped only if it matches the opening one; otherwise it stays, though
    // the opening quote is already gone.
    if (quote && n > 0 && p[n - 1] == quote) {
        --n;
        while (n > 0 && p[n - 1] == ' ') --n;
    }
    *len = n;
    return p;
}

int qkcmp_zltos(int64_t value, char *buf, int width) {
    if (!buf || width <= 0) return -1;
    char tmp[24];
    int n = digits(magnitude(value), tmp + sizeof tmp);
    // The minus sign takes a place in the width: -42 needs 3, so width 5 gives two blanks and then
    // -42, with no NUL.
    int need = n + (value < 0);
    if (need > width) {
        std::memset(buf, '*', width);
        return -1;
    }
    std::memset(buf, ' ', width - need);
    if (value < 0) buf[width - need] = '-';
    std::memcpy(buf + width - n, tmp + sizeof tmp - n, n);
    return 0;
}

void qkcmp_ils(int64_t value, int width, char *out) {
    if (!out || width > 15 || width < -15 || width == 0) return;
    // The sign of width selects the alignment: 42 is right-aligned for 5 and left-aligned for -5.
    // The limit of 15 keeps the number inside field.
    int w = width < 0 ? -width : width;
    char field[16];
    qkcmp_zltos(value, field, w);  // fills with '*' when it does not fit
    if (width > 0) {
        std::memcpy(out, field, w);
        return;
    }
    int lead = 0;
    while (lead < w && field[lead] == ' ') ++lead;
    std::memcpy(out, field + lead, w - lead);
    std::memset(out + w - lead, ' ', lead);
}

// Returns the number of bytes written and adds no NUL; out needs room for 11, as in -2147483648.
int qkcmp_zitos(int32_t value, char *out) {
    if (!out) return 0;
    char tmp[16];
    int n = digits(magnitude(value), tmp + sizeof tmp);
    int k = 0;
    if (value < 0) out[k++] = '-';
    std::memcpy(out + k, tmp + sizeof tmp - n, n);
    return k + n;
}

int qkcmp_zstol(const char *text, int len, int signs, int *consumed, int64_t *value) {
    // This exit leaves consumed and value untouched; the later ones set both where given.
    if (len < 0) return -2;
    auto finish = [&](int rc, int used, int64_t v) {
        if (consumed) *consumed = used;
        if (value) *value = v;
        return rc;
    };
    if (!text) len = 0;
    int i = 0;
    while (i < len && text[i] == ' ') ++i;
    if (i == len) return finish(-1, 0, 0);
    bool neg = false, had_sign = false;
    if (text[i] == '+' || text[i] == '-') {
        if (!signs) return finish(-3, 0, 0);
        had_sign = true;
        neg = text[i] == '-';
        ++i;
        while (i < len && text[i] == ' ') ++i;
        if (i == len) return finish(-3, 0, 0);
    }
    if (text[i] < '0' || text[i] > '9') return finish(had_sign ? -3 : -1, 0, 0);
    // Accumulate the magnitude; the limit admits 2^63 only after a minus.
    const uint64_t limit = neg ? uint64_t(1) << 63 : uint64_t(std::numeric_limits<int64_t>::max());
    uint64_t mag = 0;
    bool over = false;
    for (; i < len && text[i] >= '0' && text[i] <= '9'; ++i) {
        unsigned d = static_cast<unsigned>(text[i] - '0');
        // Tests before multiplying, so mag cannot wrap. With the positive limit
        // 9223372036854775807 and mag 922337203685477580, a digit 7 still fits and an 8 does not.
        // Later digits are skipped but counted in consumed.
        if (over || mag > (limit - d) / 10) {
            over = true;
            continue;
        }
        mag = mag * 10 + d;
    }
    if (over) return finish(-4, i, 0);
    int64_t v = neg ? static_cast<int64_t>(0 - mag) : static_cast<int64_t>(mag);
    return finish(0, i, v);
}

void cmpname(char *out, const char *prefix, int prefixlen, int64_t number, int width) {
    if (!out) return;
    int k = 0;
    if (prefix && prefixlen > 0) {
        std::memcpy(out, prefix, prefixlen);
        k = prefixlen;
    }
    char tmp[24];
    int n = digits(magnitude(number), tmp + sizeof tmp);
    if (number < 0) out[k++] = '-';
    // The width counts digits only, so prefix T and width 3 give T007 for 7 and T-007 for -7. A
    // longer number is not cut, and out must have room for it and the NUL.
    for (int pad = width - n; pad > 0; --pad) out[k++] = '0';
    std::memcpy(out + k, tmp + sizeof tmp - n, n);
    out[k + n] = '\0';
}

}  // extern "C"
