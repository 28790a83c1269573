// Generator selection: a method name (bytes or wide characters), or without
// one the option OSENV.QOR_RNG_METHOD, chooses the family whose filler
// writes the descriptor.  The default family is MTHYBRID; an unknown or
// too long name falls back to it with 0x8C7FE80B, RDRAND without the
// hardware instruction with 0x8C7FE80C.  Every path fills a descriptor.
#include <cstring>

#include "random/zrng.h"

namespace {

using Filler = void (*)(ZRNGDESC *, uint64_t);

struct Name {
    const char *name;
    Filler filler;
};

// The names in the order they are compared; a name is taken whole, without
// regard to case.
constexpr Name kNames[] = {
    {"FRY2X32", zrnfFRY2X32},        {"FRY2X64", zrnfFRY2X64},   {"FRY4X64", zrnfFRY4X64},
    {"HARD", zrnfRDRAND},            {"HARDWARE", zrnfRDRAND},   {"MH3", zrnfMH3},
    {"MT", zrnfMT64},                {"MT1998", zrnfMT1998},     {"MT2002", zrnfMT32},
    {"MT32", zrnfMT32},              {"MT64", zrnfMT64},         {"MTHYBRID", zrnfMTHYBRID},
    {"PCG", zrnfPCG64I},             {"PCG32I", zrnfPCG32I},     {"PCG64I", zrnfPCG64I},
    {"RANUNI", zrnfRANUNI},          {"RDRAND", zrnfRDRAND},     {"SUBKEY32", zrnfSUBKEY32},
    {"SUBKEY64", zrnfSUBKEY64},      {"TF", zrnfFRY4X64},        {"TF2", zrnfFRY2X64},
    {"TF4", zrnfFRY4X64},            {"THREEFRY", zrnfFRY4X64},  {"THREEFRY2X32", zrnfFRY2X32},
    {"THREEFRY2X64", zrnfFRY2X64},   {"THREEFRY4X64", zrnfFRY4X64}, {"TRNG", zrnfRDRAND},
    {"XOR64", zrnfXOR64},            {"XOR128", zrnfXOR128},     {"XOR1024", zrnfXOR1024},
    {"XOR4096", zrnfXOR4096},        {"XORGENS", zrnfXORGENS},
};

constexpr QKChar kMethodOption[] = U"OSENV.QOR_RNG_METHOD";

QKChar upper(QKChar c) { return c >= U'a' && c <= U'z' ? c - 32 : c; }

bool equal(const QKChar *w, size_t n, const char *name) {
    if (std::strlen(name) != n) return false;
    for (size_t i = 0; i < n; i++)
        if (upper(w[i]) != static_cast<unsigned char>(name[i])) return false;
    return true;
}

}  // namespace

extern "C" QKStatus zrngmeth(const void *name, int64_t length, ZRNGDESC *d, uint64_t flags) {
    if (!d) return 0;
    QKChar w[16] = {};
    size_t n = 0;
    if (name) {
        // Take the text, trailing then leading blanks dropped.
        const bool wide = (flags & ZRAND_F_WIDE) != 0;
        auto at = [&](int64_t i) -> QKChar {
            return wide ? static_cast<const QKChar *>(name)[i] : static_cast<const unsigned char *>(name)[i];
        };
        if (length < 0) {
            length = 0;
            while (at(length)) length++;
        }
        int64_t end = length, start = 0;
        while (end > 0 && at(end - 1) == U' ') end--;
        while (start < end && at(start) == U' ') start++;
        if (end - start >= 16) {
            zrnfMTHYBRID(d, flags);
            return ZRNG_ST_BADNAME;
        }
        // Bytes are characters of the session encoding.
        if (wide)
            for (int64_t i = start; i < end; i++) w[n++] = at(i);
        else
            n = static_cast<size_t>(zCharToQKChar(static_cast<const char *>(name) + start, w, end - start));
    }
    if (n == 0) {
        n = static_cast<size_t>(qknrtget(kMethodOption, 0, w, 16));
        while (n > 0 && w[n - 1] == U' ') n--;
        if (n == 0) {
            zrnfMTHYBRID(d, flags);
            return 0;
        }
    }
    for (const Name &e : kNames) {
        if (!equal(w, n, e.name)) continue;
        if (e.filler == zrnfRDRAND && !IsRdRandAvailable()) {
            zrnfMTHYBRID(d, flags);
            return ZRNG_ST_NOHARDWARE;
        }
        e.filler(d, flags);
        return 0;
    }
    zrnfMTHYBRID(d, flags);
    return ZRNG_ST_BADNAME;
}
