// Hash function and hash-table sizes of the compiler.
#include "base/cmphash.h"

#include <bit>
#include <cstring>

extern "C" {

const uint32_t primes[QKCMP_NPRIMES] = {
    29,    37,    47,    59,    67,    79,    89,    97,     103,    127,    137,    149,
    157,   167,   179,   197,   211,   223,   251,   277,    307,    331,    353,    373,
    401,   449,   503,   557,   601,   653,   701,   751,    809,    853,    907,    953,
    1009,  1109,  1201,  1301,  1409,  1511,  1753,  2003,   2251,   2505,   2753,   3001,
    3511,  4001,  4507,  5003,  5501,  6007,  6521,  7001,   7507,   8009,   12007,  16001,
    24001, 32003, 48017, 64007, 96001, 128021, 192007, 256019, 364001, 512009, 768013, 1024021,
};

// The XOR of the text's 8-byte chunks, each read as a big-endian number
// (a last, shorter chunk as the number of its bytes), modulo size.  Every
// name lookup hashes: a whole chunk is one load, not eight shifts.
uint32_t qkcmp_zhash(const char *text, uint32_t size, int len) {
    if (!text || len <= 0 || size == 0) return 0;
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    uint64_t acc = 0;
    int at = 0;
    for (; at + 8 <= len; at += 8) {
        uint64_t chunk;
        std::memcpy(&chunk, p + at, sizeof chunk);
        if constexpr (std::endian::native == std::endian::little) chunk = __builtin_bswap64(chunk);
        acc ^= chunk;
    }
    uint64_t last = 0;
    for (; at < len; ++at) last = (last << 8) | p[at];
    return static_cast<uint32_t>((acc ^ last) % size);
}

uint32_t qkcmp_zhashsz(int64_t wanted) {
    if (wanted < 24) return QKCMP_HASHSZ_MIN;
    if (wanted >= static_cast<int64_t>(QKCMP_HASHSZ_MAX)) return QKCMP_HASHSZ_MAX;
    // Start the walk part way along the table, as the sizes are clustered.
    int i = wanted <= 250 ? 0 : wanted <= 1008 ? 18 : wanted <= 6520 ? 36 : 54;
    while (primes[i] < wanted) ++i;
    return primes[i];
}

uint32_t qkcmp_zhashp(uint32_t value, uint32_t size) { return size ? value % size : 0; }

}  // extern "C"
