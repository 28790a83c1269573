// text.cpp - text and memory helpers of the kernel (sub-tables 0, 1, 4):
//
//   0/330 (text, length)            lower-cases the bytes in place
//   0/331 hostTextUpcase(text, length)  upper-cases the bytes in place
//   1/6   hostMemFree(block)        gives back a block a kernel service returned
//   1/44  hostMemCompare(a, b, length)  0 when the bytes are equal
//   4/7, 4/39 (source, length, destination, room, flag)  copies (the collating
//         sequence is the byte order)
//   4/65  hostCollateCompare(a, la, b, lb, value)  position of the first
//         difference of the blank-padded texts, negative when a sorts first
//   4/66  hostTextEqualNoCase(a, la, b, lb)  1 when the texts are equal without regard to case
//   0/320 (text, length, double *value)  the number at the start of the text
//         (blanks before it skipped, read no further than length): 0 and the
//         value; QK_E_INVALIDARG when no number begins there
//   39/188 hostNameValidate(name, length)  0 for a name of 1 to 32 letters, digits or
//         underscores not starting with a digit (trailing blanks ignored), else 1
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/proc/proc.h"

namespace qkk {

namespace {

QKStatus textLowcase(char *text, int64_t length) {
    for (int64_t i = 0; text && i < length; ++i) text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    return 0;
}

QKStatus textUpcase(char *text, int64_t length) {
    for (int64_t i = 0; text && i < length; ++i) text[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    return 0;
}

void memFree(void *block) { std::free(block); }

int memCompare(const void *a, const void *b, int64_t length) {
    if (length <= 0) return 0;
    if (!a || !b) return 1;
    return std::memcmp(a, b, static_cast<size_t>(length)) != 0;
}

QKStatus collateCopy(const char *src, int64_t length, char *dst, int64_t room, intptr_t) {
    if (!src || !dst || length < 0 || room < 0) return QK_E_INVALIDARG;
    std::memmove(dst, src, static_cast<size_t>(std::min(length, room)));
    return 0;
}

int64_t collateCompare(const char *a, int64_t la, const char *b, int64_t lb, intptr_t) {
    auto ua = reinterpret_cast<const unsigned char *>(a);
    auto ub = reinterpret_cast<const unsigned char *>(b);
    if (!a || la < 0) la = 0;
    if (!b || lb < 0) lb = 0;
    const int64_t m = std::min(la, lb);
    for (int64_t k = 0; k < m; ++k)
        if (ua[k] != ub[k]) return ua[k] < ub[k] ? -(k + 1) : k + 1;
    for (int64_t k = m; k < la; ++k)
        if (ua[k] != ' ') return ua[k] < ' ' ? -(k + 1) : k + 1;
    for (int64_t k = m; k < lb; ++k)
        if (ub[k] != ' ') return ub[k] < ' ' ? k + 1 : -(k + 1);
    return 0;
}

int textEqualNoCase(const char *a, int64_t la, const char *b, int64_t lb) {
    if (la != lb || la < 0 || (la > 0 && (!a || !b))) return 0;
    for (int64_t k = 0; k < la; ++k)
        if (std::toupper(static_cast<unsigned char>(a[k])) != std::toupper(static_cast<unsigned char>(b[k]))) return 0;
    return 1;
}

int nameValidate(const char *name, int64_t length) {
    if (!name || length <= 0) return 1;
    while (length > 0 && name[length - 1] == ' ') length--;
    if (length == 0 || length > 32 || std::isdigit(static_cast<unsigned char>(name[0]))) return 1;
    for (int64_t k = 0; k < length; ++k)
        if (!std::isalnum(static_cast<unsigned char>(name[k])) && name[k] != '_') return 1;
    return 0;
}

QKStatus numberScan(const char *text, int64_t length, double *value) {
    if (!text || length <= 0 || !value) return QK_E_INVALIDARG;
    // A copy ends the text where the caller's length does.
    std::string copy(text, static_cast<size_t>(std::min<int64_t>(length, 64)));
    const char *start = copy.c_str();
    while (*start == ' ') ++start;
    char *end = nullptr;
    const double v = std::strtod(start, &end);
    if (end == start) return QK_E_INVALIDARG;
    *value = v;
    return 0;
}

} // namespace

const std::vector<SlotEntry> &procTextEntries() {
    static const std::vector<SlotEntry> e = {
        slot(0, 330, textLowcase), slot(0, 331, textUpcase),  slot(1, 6, memFree),
        slot(1, 44, memCompare),   slot(4, 7, collateCopy),   slot(4, 39, collateCopy),
        slot(4, 65, collateCompare), slot(4, 66, textEqualNoCase), slot(39, 188, nameValidate), slot(0, 320, numberScan),
    };
    return e;
}

} // namespace qkk
