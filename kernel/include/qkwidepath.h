// qkwidepath.h - a path as wide text and back.  A path is bytes: the file a
// user names is the file opened, whether its name is UTF-8 or not.  Where an
// interface carries a path as wide text (QKChar), each byte of it that is no
// part of a well-formed UTF-8 character stands as the code point U+DC00 +
// byte (U+DC80 to U+DCFF: lone low surrogates, which text decoded from UTF-8
// never holds), so that the bytes come back unchanged when the path is
// opened.  The kernel and the system both convert paths by these two
// routines; text meant to be read (a message naming the path) shows such a
// code point as \xHH and stays valid UTF-8.
#ifndef QKWIDEPATH_H
#define QKWIDEPATH_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "qkkernel.h"
#include "qkutf8char.h"

// The code point that stands for the path byte b (0x80 to 0xFF), and the
// test for one.
constexpr uint32_t qkPathByteCode(unsigned char b) { return 0xDC00u + b; }
constexpr bool qkIsPathByteCode(uint32_t c) { return c >= 0xDC80u && c <= 0xDCFFu; }

// The wide text of a path's bytes.
inline std::u32string qkPathToWide(std::string_view path) {
    std::u32string w;
    w.reserve(path.size());
    const auto *p = reinterpret_cast<const unsigned char *>(path.data());
    const auto *end = p + path.size();
    while (p < end) {
        uint32_t c = 0;
        const size_t n = qkUtf8Char(p, end, &c);
        w += static_cast<char32_t>(n ? c : qkPathByteCode(*p));
        p += n ? n : 1;
    }
    return w;
}

// The bytes of a path held as wide text (the inverse of qkPathToWide); a
// code point that is no character (another surrogate, past U+10FFFF) is
// written as U+FFFD, never dropped: the path then names no file, not
// another one.
inline std::string qkWideToPath(const QKChar *w, size_t n) {
    std::string s;
    s.reserve(n);
    for (size_t i = 0; i < n; i++) {
        auto c = static_cast<uint32_t>(w[i]);
        if (!qkIsPathByteCode(c) && (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) c = 0xFFFD;
        if (qkIsPathByteCode(c)) {
            s += static_cast<char>(c - 0xDC00u);
        } else {
            qkUtf8Put(s, c);
        }
    }
    return s;
}

#endif
