// The subtract-with-key families SUBKEY32 and SUBKEY64: each step subtracts
// the key word from the value and returns it, so that the stream machinery
// (packing of key and thread number, interval rules, dumps) can be followed
// value by value.
#include "random/zrngrules.h"

namespace {

using namespace zrng;

template <typename T> struct State {
    T value;
    T key;
};

uint32_t w32(void *b) {
    auto *s = static_cast<State<uint32_t> *>(b);
    return s->value -= s->key;
}
uint64_t w64(void *b) {
    auto *s = static_cast<State<uint64_t> *>(b);
    return s->value -= s->key;
}

State<uint32_t> *st32(void *b) { return static_cast<State<uint32_t> *>(b); }
State<uint64_t> *st64(void *b) { return static_cast<State<uint64_t> *>(b); }

int s32_32(void *b, uint32_t v) { return st32(b)->value = seed32_of32(v), 2; }
int s32_64(void *b, uint64_t v) { return st32(b)->value = seed32_of64(v), 1; }
int s32_d(void *b, double x) { return st32(b)->value = seed32_ofd(x), 1; }
int k32_32(void *b, uint32_t k) { return k ? (st32(b)->key = k, 2) : 0; }
int k32_64(void *b, uint64_t k) { return k ? (st32(b)->key = static_cast<uint32_t>(k), 1) : 0; }
int k32_d(void *b, double x) { return nokey(x) ? 0 : (st32(b)->key = key32_ofd(x), 1); }

int s64_32(void *b, uint32_t v) { return st64(b)->value = v ? v : zrngi64(), 1; }
int s64_64(void *b, uint64_t v) { return st64(b)->value = seed64_of64(v), 2; }
int s64_d(void *b, double x) { return st64(b)->value = seed64_ofd(x), 1; }
int k64_32(void *b, uint32_t k) { return k ? (st64(b)->key = k, 1) : 0; }
int k64_64(void *b, uint64_t k) { return k ? (st64(b)->key = k, 2) : 0; }
int k64_d(void *b, double x) { return nokey(x) ? 0 : (st64(b)->key = key64_ofd(x), 1); }

int nothing32(void *, uint32_t) { return 0; }
int nothing64(void *, uint64_t) { return 0; }

template <uint64_t Size> void dump32(void *b, int32_t n) { dump_blob(b, Size, 32, n); }
template <uint64_t Size> void dump64(void *b, int32_t n) { dump_blob(b, Size, 64, n); }
int state32(void *b, const void *bytes, int32_t len, uint32_t opt) { return state_from_bytes(b, 4, bytes, len, opt); }
int state64(void *b, const void *bytes, int32_t len, uint32_t opt) { return state_from_bytes(b, 8, bytes, len, opt); }
uint64_t size32() { return blob_size("SUBKEY32", 8); }
uint64_t size64() { return blob_size("SUBKEY64", 16); }

}  // namespace

extern "C" void zrnfSUBKEY32(ZRNGDESC *d, uint64_t) {
    fill_common(d, {"SUBKEY32", "32-bit Subtract Key", 0x82F, 4, 32, 32, 0xFFFFFFFFu, 0xFFFFFFFFu});
    d->zrng_blob_size = size32;
    d->zrng_dump_blob_32 = dump32<8>;
    d->zrng_dump_blob_64 = dump64<8>;
    d->zrng_state = state32;
    d->zrng_seed_32 = s32_32;
    d->zrng_seed_64 = s32_64;
    d->zrng_seed_double = s32_d;
    d->zrng_key_32 = k32_32;
    d->zrng_key_64 = k32_64;
    d->zrng_key_double = k32_d;
    d->zrng_thread_32 = nothing32;
    d->zrng_thread_64 = nothing64;
    slots32<w32>(d);
}

extern "C" void zrnfSUBKEY64(ZRNGDESC *d, uint64_t) {
    fill_common(d, {"SUBKEY64", "64-bit Subtract Key", 0x1057, 8, 64, 64, ~0ull, ~0ull});
    d->zrng_blob_size = size64;
    d->zrng_dump_blob_32 = dump32<16>;
    d->zrng_dump_blob_64 = dump64<16>;
    d->zrng_state = state64;
    d->zrng_seed_32 = s64_32;
    d->zrng_seed_64 = s64_64;
    d->zrng_seed_double = s64_d;
    d->zrng_key_32 = k64_32;
    d->zrng_key_64 = k64_64;
    d->zrng_key_double = k64_d;
    d->zrng_thread_32 = nothing32;
    d->zrng_thread_64 = nothing64;
    slots64<w64>(d);
}
