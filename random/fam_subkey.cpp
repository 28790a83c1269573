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

template <typename T> void setvalue(void *b, T v) { static_cast<State<T> *>(b)->value = v; }
template <typename T> void setkey(void *b, T k) { static_cast<State<T> *>(b)->key = k; }

uint64_t size32() { return blob_size("SUBKEY32", 8); }
uint64_t size64() { return blob_size("SUBKEY64", 16); }

}  // namespace

extern "C" void zrnfSUBKEY32(ZRNGDESC *d, uint64_t) {
    fill_common(d, {"SUBKEY32", "32-bit Subtract Key", 0x82F, 4, 32, 32, 0xFFFFFFFFu, 0xFFFFFFFFu});
    d->zrng_blob_size = size32;
    dump_slots<8>(d);
    d->zrng_state = state_slot<4>;
    seed_slots<uint32_t, setvalue<uint32_t>>(d);
    key_slots<uint32_t, setkey<uint32_t>>(d);
    no_thread_slots(d);
    slots32<w32>(d);
}

extern "C" void zrnfSUBKEY64(ZRNGDESC *d, uint64_t) {
    fill_common(d, {"SUBKEY64", "64-bit Subtract Key", 0x1057, 8, 64, 64, ~0ull, ~0ull});
    d->zrng_blob_size = size64;
    dump_slots<16>(d);
    d->zrng_state = state_slot<8>;
    seed_slots<uint64_t, setvalue<uint64_t>>(d);
    key_slots<uint64_t, setkey<uint64_t>>(d);
    no_thread_slots(d);
    slots64<w64>(d);
}
