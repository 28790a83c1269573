// Paths shown in qk's messages (contract in qkpathtext.h).
#include "host/qkpathtext.h"

#include <cstdint>
#include <cstdio>

#include "qkutf8char.h"

std::string qk_path_text(std::string_view path) {
    const auto *p = reinterpret_cast<const unsigned char *>(path.data());
    const auto *end = p + path.size();
    std::string out;
    out.reserve(path.size());
    while (p < end) {
        uint32_t code = 0;
        // A length of 0 sends the byte to the escape below; otherwise all k bytes are copied
        // unchanged.
        if (const size_t k = qkUtf8Char(p, end, &code)) {
            out.append(reinterpret_cast<const char *>(p), k);
            p += k;
            continue;
        }
        // Four characters and the terminating null fill hex exactly, so byte 0xE9 becomes \xE9.
        // One byte is consumed, and decoding resumes at the next.
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", *p++);
        out += hex;
    }
    return out;
}
