// The host's UTF-8 to wide text conversion (see qkwide.h).
#include "host/qkwide.h"

#include <vector>

#include "qkhost.h"

std::u32string qk_wide(std::string_view utf8) {
    // Measured first: the kernel answers the characters the whole text needs.
    std::vector<QKChar> buf(qkHostToWide(utf8.data(), utf8.size(), nullptr, 0) + 1);
    const size_t n = qkHostToWide(utf8.data(), utf8.size(), buf.data(), buf.size());
    return std::u32string(buf.data(), n < buf.size() ? n : buf.size() - 1);
}
