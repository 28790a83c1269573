/*
 * qkwideutf8.h - UTF-8 of the kernel's wide text (UTF-32 code points), for
 * the C++ callers that name columns, paths and data sets in messages and
 * queries, and counts and cuts of UTF-8 text by characters.  Code points
 * are written as they stand: the kernel hands out only valid ones, and the
 * bytes of paths that are no UTF-8 (qkwidepath.h), shown as \xHH.  A path
 * to open goes through qkWideToPath instead.
 */
#ifndef BASE_QKWIDEUTF8_H
#define BASE_QKWIDEUTF8_H

#include <cstddef>
#include <string>

#include "qkkernel.h"
#include "qkwidepath.h"

inline std::string qk_wide_to_utf8(const QKChar *w, size_t n) {
    std::string s;
    s.reserve(n);
    for (size_t i = 0; i < n; i++) {
        const auto c = static_cast<uint32_t>(w[i]);
        if (c < 0x80) {
            s += static_cast<char>(c);
        } else if (qkIsPathByteCode(c)) {
            // A path's byte that is no UTF-8 (qkwidepath.h), shown as text.
            static constexpr char kHex[] = "0123456789ABCDEF";
            s += "\\x";
            s += kHex[(c >> 4) & 0xF];
            s += kHex[c & 0xF];
        } else {
            qkUtf8Put(s, c);
        }
    }
    return s;
}

// Wide text of UTF-8 bytes; a byte that starts no valid sequence becomes
// U+FFFD.
inline std::u32string qk_utf8_to_wide(const char *s, size_t n) {
    std::u32string w;
    w.reserve(n);
    for (size_t i = 0; i < n;) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t k = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 9;
        uint32_t cp = k == 0 ? c : k == 1 ? (c & 0x1Fu) : k == 2 ? (c & 0x0Fu) : (c & 0x07u);
        bool ok = k != 9 && i + k < n;
        for (size_t j = 1; ok && j <= k; j++) {
            const auto d = static_cast<unsigned char>(s[i + j]);
            ok = (d & 0xC0) == 0x80;
            cp = (cp << 6) | (d & 0x3Fu);
        }
        if (!ok) {
            w += U'\uFFFD';
            i++;
            continue;
        }
        w += static_cast<char32_t>(cp);
        i += k + 1;
    }
    return w;
}

// The characters of UTF-8 text (bytes other than continuation bytes).
inline size_t qk_utf8_count(const std::string &s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// The first `most` characters of UTF-8 text.
inline std::string qk_utf8_prefix(const std::string &s, size_t most) {
    size_t i = 0;
    for (size_t seen = 0; i < s.size(); i++)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && seen++ == most) break;
    return s.substr(0, i);
}

#endif
