// qkutf8char.h - one character of strict UTF-8 decoded (the shortest form,
// no surrogate, nothing above U+10FFFF), and one code point encoded.  The
// XML writers decide by the decoded code what they let through
// (kernel/proc/xmldoc.cpp, the modules' writer
// modules/common/mcnxmlwriter.cpp), so both read bytes by one rule.
#ifndef QKUTF8CHAR_H
#define QKUTF8CHAR_H

#include <cstddef>
#include <cstdint>
#include <string>

// The length (1-4) of the well-formed character at p, before end, with its
// code in *code; 0 when the bytes at p are not one.
inline size_t qkUtf8Char(const unsigned char *p, const unsigned char *end, uint32_t *code) {
    const unsigned c = *p;
    if (c < 0x80) {
        *code = c;
        return 1;
    }
    size_t n;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07;
    else return 0;
    if (static_cast<size_t>(end - p) < n) return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
    if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
    *code = cp;
    return n;
}

// Whether the n bytes at p are well-formed UTF-8 throughout.
inline bool qkUtf8Valid(const void *p, size_t n) {
    const auto *b = static_cast<const unsigned char *>(p), *end = b + n;
    uint32_t code;
    for (size_t k; b < end; b += k)
        if ((k = qkUtf8Char(b, end, &code)) == 0) return false;
    return true;
}

// Appends the UTF-8 bytes of code point c (at most U+10FFFF) to s.
inline void qkUtf8Put(std::string &s, uint32_t c) {
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
}

#endif
