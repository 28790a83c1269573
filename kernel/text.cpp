// text.cpp - UTF-8 <-> wide (QKChar) conversions used by the kernel's services.
#include "kernel/kpriv.h"
#include "qkwidepath.h"

namespace qkk {

void Out::slow(const QKChar *s, size_t n) {
    if (!grow_) {
        // Fixed room: keep what fits, remember the loss.
        size_t fit = cap_ - len_;
        if (fit > n) fit = n;
        if (fit) std::memcpy(buf_ + len_, s, fit * sizeof(QKChar));
        len_ += fit;
        if (fit < n) over_ = true;
        return;
    }
    size_t want = cap_ * 2;
    while (want - len_ < n) want *= 2;
    QKChar *nb = static_cast<QKChar *>(
        buf_ == inline_ ? std::malloc(want * sizeof(QKChar)) : std::realloc(buf_, want * sizeof(QKChar)));
    if (!nb) {
        nomem_ = over_ = true;
        return;
    }
    if (buf_ == inline_) std::memcpy(nb, inline_, len_ * sizeof(QKChar));
    buf_ = nb;
    cap_ = want;
    std::memcpy(buf_ + len_, s, n * sizeof(QKChar));
    len_ += n;
}

// Decodes one UTF-8 sequence at s[0..n); returns its length (>= 1) and the
// character, U+FFFD for a malformed, overlong, surrogate or cut sequence.
static size_t decodeOne(const unsigned char *s, size_t n, QKChar *c) {
    unsigned char b = s[0];
    if (b < 0x80) {
        *c = b;
        return 1;
    }
    size_t len;
    uint32_t v, min;
    if (b >= 0xC2 && b <= 0xDF) len = 2, v = b & 0x1F, min = 0x80;
    else if (b >= 0xE0 && b <= 0xEF) len = 3, v = b & 0x0F, min = 0x800;
    else if (b >= 0xF0 && b <= 0xF4) len = 4, v = b & 0x07, min = 0x10000;
    else {
        *c = 0xFFFD;
        return 1;
    }
    for (size_t i = 1; i < len; i++) {
        if (i >= n || (s[i] & 0xC0) != 0x80) {
            *c = 0xFFFD;
            return i;
        }
        v = (v << 6) | (s[i] & 0x3F);
    }
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) v = 0xFFFD;
    *c = v;
    return len;
}

// Bytes of s[i..n) before the first one at or above 0x80, tested eight at
// a time (source text is almost all ASCII).
static size_t asciiRun(const unsigned char *p, size_t i, size_t n) {
    const size_t from = i;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, sizeof w);
        if (w & 0x8080808080808080ull) break;
    }
    while (i < n && p[i] < 0x80) i++;
    return i - from;
}

void utf8Decode(const char *s, size_t n, Out &out) {
    auto *p = reinterpret_cast<const unsigned char *>(s);
    size_t i = 0;
    while (i < n) {
        // Runs of ASCII are the common case: widened a block at a time and
        // handed over in one piece, not a character at a time.
        size_t run = asciiRun(p, i, n);
        while (run) {
            QKChar block[64];
            const size_t k = run < 64 ? run : 64;
            for (size_t j = 0; j < k; j++) block[j] = p[i + j];
            out.put(block, k);
            i += k;
            run -= k;
        }
        if (i >= n) break;
        QKChar c;
        i += decodeOne(p + i, n - i, &c);
        out.put(c);
    }
}

// Characters utf8Decode makes of s[0..n), without writing them.
static size_t utf8Count(const char *s, size_t n) {
    auto *p = reinterpret_cast<const unsigned char *>(s);
    size_t i = 0, count = 0;
    while (i < n) {
        const size_t run = asciiRun(p, i, n);
        i += run;
        count += run;
        if (i >= n) break;
        QKChar c;
        i += decodeOne(p + i, n - i, &c);
        count++;
    }
    return count;
}

void utf8Append(std::string &dst, const QKChar *s, size_t n) {
    for (size_t i = 0; i < n; i++) {
        uint32_t c = s[i];
        if (c < 0x80) {
            dst.push_back(static_cast<char>(c));
            continue;
        }
        if (qkIsPathByteCode(c)) {
            // A path's byte that is no UTF-8 (qkwidepath.h), shown as text.
            static constexpr char kHex[] = "0123456789ABCDEF";
            const char esc[4] = {'\\', 'x', kHex[(c >> 4) & 0xF], kHex[c & 0xF]};
            dst.append(esc, 4);
            continue;
        }
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        char b[4];
        size_t k;
        if (c < 0x800) {
            b[0] = static_cast<char>(0xC0 | (c >> 6));
            b[1] = static_cast<char>(0x80 | (c & 0x3F));
            k = 2;
        } else if (c < 0x10000) {
            b[0] = static_cast<char>(0xE0 | (c >> 12));
            b[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            b[2] = static_cast<char>(0x80 | (c & 0x3F));
            k = 3;
        } else {
            b[0] = static_cast<char>(0xF0 | (c >> 18));
            b[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            b[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            b[3] = static_cast<char>(0x80 | (c & 0x3F));
            k = 4;
        }
        dst.append(b, k);
    }
}

std::string toUtf8(const QKChar *s, size_t n) {
    std::string r;
    r.reserve(n);
    utf8Append(r, s, n);
    return r;
}

std::u32string toWide(std::string_view s) {
    Out o;
    utf8Decode(s.data(), s.size(), o);
    return std::u32string(o.data(), o.size());
}

size_t wideLen(const QKChar *s) {
    size_t n = 0;
    if (s)
        while (s[n]) n++;
    return n;
}

} // namespace qkk

using namespace qkk;

extern "C" size_t qkHostToWide(const char *utf8, size_t len, QKChar *out, size_t room) {
    if (!utf8) len = 0;
    // Measuring only, or decoding straight into the caller's buffer: a
    // program's whole source passes here twice, once for each.
    if (!out || !room) return utf8Count(utf8, len);
    Out o(out, room - 1);
    if (len) utf8Decode(utf8, len, o);
    out[o.size()] = 0;
    return o.overflowed() ? utf8Count(utf8, len) : o.size();
}

extern "C" size_t qkHostToUtf8(const QKChar *text, size_t len, char *out, size_t room) {
    std::string s;
    if (text) utf8Append(s, text, len);
    if (out && room) {
        size_t n = s.size() < room ? s.size() : room - 1;
        // Do not cut a sequence in two.
        while (n > 0 && n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) n--;
        std::memcpy(out, s.data(), n);
        out[n] = 0;
    }
    return s.size();
}
