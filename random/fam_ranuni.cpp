// The RANUNI and RDRAND families.  RANUNI is the multiplicative
// congruential generator modulo 2^31 - 1 with multiplier 397204094; its
// step zranuni is exported, and its crude slot (the value over 2^31 - 1) is
// the uniform source of a RANUNI stream.  RDRAND draws every word from the
// processor's hardware instruction and cannot be reproduced.
#include "random/zrngrules.h"

namespace {

using namespace zrng;

constexpr uint64_t kModulus = 2147483647u;

// Seeds are reduced modulo 2^31 - 1: a multiple of the modulus would be the
// absorbing state 0, so it takes a fresh seed instead.
uint64_t reduce(uint64_t s) {
    s %= kModulus;
    return s ? s : zrngi31() % kModulus;
}

uint32_t w32(void *b) {
    zranuni(static_cast<uint64_t *>(b));
    return static_cast<uint32_t>(*static_cast<uint64_t *>(b));
}
double crude(void *b) { return zranuni(static_cast<uint64_t *>(b)); }

int s32(void *b, uint32_t v) { return *static_cast<uint64_t *>(b) = reduce(seed32_of32(v)), 2; }
int s64(void *b, uint64_t v) { return *static_cast<uint64_t *>(b) = reduce(seed32_of64(v)), 1; }
int sd(void *b, double x) { return *static_cast<uint64_t *>(b) = reduce(seed32_ofd(x)), 1; }
int refuse(void *, const void *, int32_t len, uint32_t) { return len > 0 ? -1 : 0; }
uint64_t size() { return blob_size("RANUNI", 8); }

// RDRAND: a word is 0 when the instruction is not there.
uint32_t hw32(void *) { return IsRdRandAvailable() ? RdRand32() : 0; }
uint64_t hw64(void *b) {
    const uint64_t hi = hw32(b);
    return (hi << 32) | hw32(b);
}
int hwstate(void *, const void *, int32_t, uint32_t) { return 0; }
void hwdump(void *, int32_t) {}
uint64_t hwsize() { return blob_size("RDRAND", 0); }

}  // namespace

extern "C" double zranuni(uint64_t *state) {
    const uint64_t x = static_cast<uint32_t>(*state);
    const uint64_t p = x * 397204094u;
    uint64_t y = (p & 0x7FFFFFFFu) + (p >> 31);
    if (y >= kModulus) y -= kModulus;
    *state = y;
    return static_cast<double>(y) / 2147483647.0;
}

extern "C" void zrnfRANUNI(ZRNGDESC *d, uint64_t) {
    fill_common(d, {"RANUNI", nullptr, 0x80A, 0, 0, 31, 0xFFFFFFFFu, 0});
    d->zrng_blob_size = size;
    dump_slots<8>(d);
    d->zrng_state = refuse;
    d->zrng_seed_32 = s32;
    d->zrng_seed_64 = s64;
    d->zrng_seed_double = sd;
    no_key_slots(d);
    no_thread_slots(d);
    slots32<w32>(d);
    d->zrng_double_crude = crude;
}

extern "C" void zrnfRDRAND(ZRNGDESC *d, uint64_t) {
    fill_common(d, {"RDRAND", "Intel RDRAND", 0x3801, 0, 0, 0, 0, 0});
    d->zrng_blob_size = hwsize;
    d->zrng_dump_blob_32 = hwdump;
    d->zrng_dump_blob_64 = hwdump;
    d->zrng_state = hwstate;
    d->zrng_seed_32 = no_effect32;
    d->zrng_seed_64 = no_effect64;
    d->zrng_seed_double = no_effectd;
    no_key_slots(d);
    no_thread_slots(d);
    slots32<hw32>(d);
    slots64<hw64>(d);
    d->zrng_uint32 = hw32;
}
