// The PCG families PCG32I and PCG64I: the published pcg32i and pcg64i
// (RXS M XS output, output as wide as the state) with a settable stream;
// keys and thread numbers reach them packed as the stream selector.
#include "random/zrngrules.h"

namespace {

using namespace zrng;

template <typename T> struct State {
    T state;
    // Kept odd by seedv and keyv, which with these multipliers gives the full period of 2^32 or
    // 2^64 states.
    T inc;
};

template <typename T> struct Pcg;
template <> struct Pcg<uint32_t> {
    static constexpr uint32_t M = 747796405u, K = 277803737u;
    static uint32_t out(uint32_t s) {
        // The top four bits choose the shift, 4 to 19: for s = 0x80000000 it is 8 + 4 = 12, giving
        // w = 0x80080000.
        uint32_t w = s ^ (s >> ((s >> 28) + 4));
        w *= K;
        return w ^ (w >> 22);
    }
};
template <> struct Pcg<uint64_t> {
    static constexpr uint64_t M = 6364136223846793005ull, K = 12605985483714917081ull;
    static uint64_t out(uint64_t s) {
        uint64_t w = s ^ (s >> ((s >> 59) + 5));
        w *= K;
        return w ^ (w >> 43);
    }
};

template <typename T> T step(void *b) {
    auto *s = static_cast<State<T> *>(b);
    // The state moves before the output is taken, so the seeded state itself is never output.
    s->state = s->state * Pcg<T>::M + s->inc;
    return Pcg<T>::out(s->state);
}
uint32_t w32(void *b) { return step<uint32_t>(b); }
uint64_t w64(void *b) { return step<uint64_t>(b); }

template <typename T> void seedv(void *b, T v) {
    auto *s = static_cast<State<T> *>(b);
    s->state = v + 1;
    s->inc = 1;
}
template <typename T> void keyv(void *b, T k) {
    if (!k) return;
    auto *s = static_cast<State<T> *>(b);
    // Doubling drops the key's top bit, hence the 31-bit and 63-bit key limits given to
    // fill_common.
    s->inc = 2 * k + 1;
    // Turns the v + 1 left by seedv into v + inc, so the key must follow the seed and precede any
    // draw: seed 5 with key 3 gives inc 7 and state 6 + 6 = 12.
    s->state += 2 * k;
}

uint64_t size32() { return blob_size("PCG32I", 8); }
uint64_t size64() { return blob_size("PCG64I", 16); }

}  // namespace

extern "C" void zrnfPCG32I(ZRNGDESC *d, uint64_t) {
    fill_common(d, {"PCG32I", "32-bit PCG32i", 0x82F, 4, 32, 32, 0xFFFFFFFFu, 0x7FFFFFFFu});
    d->zrng_blob_size = size32;
    dump_slots<8>(d);
    d->zrng_state = state_slot<4>;
    seed_slots<uint32_t, seedv<uint32_t>>(d);
    key_slots<uint32_t, keyv<uint32_t>>(d);
    no_thread_slots(d);
    slots32<w32>(d);
}

extern "C" void zrnfPCG64I(ZRNGDESC *d, uint64_t) {
    fill_common(d, {"PCG64I", "64-bit PCG64i", 0x1057, 8, 64, 64, ~0ull, 0x7FFFFFFFFFFFFFFFull});
    d->zrng_blob_size = size64;
    dump_slots<16>(d);
    d->zrng_state = state_slot<8>;
    seed_slots<uint64_t, seedv<uint64_t>>(d);
    key_slots<uint64_t, keyv<uint64_t>>(d);
    no_thread_slots(d);
    slots64<w64>(d);
}
