// MurmurHash3 for the random-number subsystem: the x86 32-bit hash over
// bytes, the x64 128-bit hash over 64-bit words with a 64-bit seed (an odd
// count padded with the finaliser of the seed), and the two finalisers that
// spread seeds, keys and thread numbers over generator states.
#include <cstring>

#include "random/zrng.h"

namespace {

// Both hashes run the same course: whole blocks are folded into a running state, the leftover
// input and the length follow, and the matching finaliser ends the work. zmurmur64 only folds the
// two halves of zmurmur128 together. Nothing is kept between calls, so equal input and seed give
// equal results. The rotation helpers need a count from 1 to one less than the width, since a
// shift by the full width is undefined.
inline uint32_t rotl32(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }
inline uint64_t rotl64(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

}  // namespace

// Every step can be undone (xor with a right shift, multiplication by an odd number), so distinct
// inputs stay distinct; 0 maps to 0.
extern "C" uint32_t zfmix32(uint32_t h) {
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

extern "C" uint64_t zfmix64(uint64_t k) {
    k ^= k >> 33;
    k *= 0xFF51AFD7ED558CCDull;
    k ^= k >> 33;
    k *= 0xC4CEB9FE1A85EC53ull;
    k ^= k >> 33;
    return k;
}

extern "C" uint32_t zmurmur32(const void *data, int32_t length, uint32_t seed) {
    const auto *b = static_cast<const unsigned char *>(data);
    const int32_t nblocks = length > 0 ? length / 4 : 0;
    constexpr uint32_t c1 = 0xCC9E2D51u, c2 = 0x1B873593u;
    uint32_t h = seed;
    for (int32_t i = 0; i < nblocks; i++) {
        uint32_t k;
        // Copying the block allows data at any alignment; its bytes are taken in the machine's own
        // order.
        std::memcpy(&k, b + 4 * i, 4);
        k *= c1;
        k = rotl32(k, 15);
        k *= c2;
        h ^= k;
        h = rotl32(h, 13);
        h = h * 5 + 0xE6546B64u;
    }
    const unsigned char *tail = b + 4 * nblocks;
    uint32_t k = 0;
    // The cases fall through so that the tail bytes gather in k before one mixing: length 7 gives
    // one block, then bytes 6, 5 and 4.
    switch (length > 0 ? length & 3 : 0) {
    case 3: k ^= static_cast<uint32_t>(tail[2]) << 16; [[fallthrough]];
    case 2: k ^= static_cast<uint32_t>(tail[1]) << 8; [[fallthrough]];
    case 1:
        k ^= tail[0];
        k *= c1;
        k = rotl32(k, 15);
        k *= c2;
        h ^= k;
    }
    h ^= static_cast<uint32_t>(length);
    return zfmix32(h);
}

extern "C" void zmurmur128(const uint64_t *words, int32_t count, uint64_t seed, uint64_t out[2]) {
    constexpr uint64_t c1 = 0x87C37B91114253D5ull, c2 = 0x4CF5AD432745937Full;
    uint64_t h1 = seed, h2 = seed;
    const int32_t n = count > 0 ? count : 0;
    const uint64_t pad = zfmix64(seed);
    for (int32_t i = 0; i < n; i += 2) {
        uint64_t k1 = words[i];
        uint64_t k2 = i + 1 < n ? words[i + 1] : pad;
        k1 *= c1;
        k1 = rotl64(k1, 31);
        k1 *= c2;
        h1 ^= k1;
        h1 = rotl64(h1, 27);
        h1 += h2;
        h1 = h1 * 5 + 0x52DCE729;
        k2 *= c2;
        k2 = rotl64(k2, 33);
        k2 *= c1;
        h2 ^= k2;
        h2 = rotl64(h2, 31);
        h2 += h1;
        h2 = h2 * 5 + 0x38495AB5;
    }
    // The length counts the pad word too: three words are hashed as 32 bytes.
    const uint64_t len = 8u * static_cast<uint64_t>((n + 1) & ~1);
    h1 ^= len;
    h2 ^= len;
    h1 += h2;
    h2 += h1;
    h1 = zfmix64(h1);
    h2 = zfmix64(h2);
    h1 += h2;
    h2 += h1;
    out[0] = h1;
    out[1] = h2;
}

extern "C" uint64_t zmurmur64(const uint64_t *words, int32_t count, uint64_t seed) {
    uint64_t o[2];
    zmurmur128(words, count, seed, o);
    return o[0] ^ o[1];
}
