/*
 * cmpmixhash.h - the bucket of a name in the compiler's tables of names that
 * differ only in their trailing digits (the symbol table, the C names of the
 * generated code).
 *
 * qkcmp_zhash (cmphash.h) XORs 8-byte chunks: the digits of "x1" to
 * "x9999999" behind a prefix fold onto each other, a few ten thousand
 * values for millions of names, and each lookup walks dozens.  Here every
 * chunk is multiplied into the sum and the sum mixed before the modulo.
 * Only the tables' own files place names in them, so they agree.
 */
#ifndef BASE_CMPMIXHASH_H
#define BASE_CMPMIXHASH_H

#ifdef __cplusplus

#include <cstdint>
#include <cstring>

// chunk(at, n) gives the n bytes at at (n = 8, or 1 to 7 for the last
// ones) as the low bytes of a word.
template <class Chunk>
inline uint32_t cmp_mixchunks(int64_t len, uint32_t size, Chunk chunk) {
    constexpr uint64_t kMul = 0xBF58476D1CE4E5B9ull;
    uint64_t h = (uint64_t)len * 0x9E3779B97F4A7C15ull;
    int64_t at = 0;
    for (; at + 8 <= len; at += 8) {
        h = (h ^ chunk(at, 8)) * kMul;
        h ^= h >> 31;
    }
    if (at < len) h = (h ^ chunk(at, (int)(len - at))) * kMul;
    h ^= h >> 29;
    h *= 0x94D049BB133111EBull;
    h ^= h >> 32;
    return (uint32_t)(h % size);
}

// The bucket of the len bytes at text in a table of size buckets; 0 for an
// empty text or table.
inline uint32_t cmp_mixhash(const char *text, int64_t len, uint32_t size) {
    if (!text || len <= 0 || size == 0) return 0;
    return cmp_mixchunks(len, size, [text](int64_t at, int n) {
        uint64_t w = 0;
        std::memcpy(&w, text + at, (size_t)n);  // the low n bytes: little-endian
        return w;
    });
}

#endif

#endif /* BASE_CMPMIXHASH_H */
