// Name hash of the prototype procedure's tables (efnhash.h).
#include "external/efnhash.h"

// XORs four-byte big-endian chunks, a shorter last one right-aligned: "abcde" gives 0x61626364 ^
// 0x65 = 0x61626301. A null or empty name gives 0.
extern "C" uint32_t efn_namehash(const char *name, size_t len) {
    uint32_t h = 0;
    for (size_t i = 0; name && i < len; i += 4) {
        uint32_t chunk = 0;
        for (size_t k = i; k < len && k < i + 4; k++) chunk = (chunk << 8) | static_cast<unsigned char>(name[k]);
        h ^= chunk;
    }
    return h;
}

extern "C" int efn_namebucket(const char *name, size_t len) {
    return static_cast<int>(efn_namehash(name, len) % EFN_HASH_BUCKETS);
}
