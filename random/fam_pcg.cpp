// The PCG families PCG32I and PCG64I: the published pcg32i and pcg64i
// (RXS M XS output, output as wide as the state) with a settable stream;
// keys and thread numbers reach them packed as the stream selector.
#include "random/zrngrules.h"

namespace {

using namespace zrng;

template <typename T> struct State {
    T state;
    T inc;
};

template <typename T> struct Pcg;
template <> struct Pcg<uint32_t> {
    static constexpr uint32_t M = 747796405u, K = 277803737u;
    static uint32_t out(uint32_t s) {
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
    s->inc = 2 * k + 1;
    s->state += 2 * k;
}

int s32_32(void *b, uint32_t v) { return seedv<uint32_t>(b, seed32_of32(v)), 2; }
int s32_64(void *b, uint64_t v) { return seedv<uint32_t>(b, seed32_of64(v)), 1; }
int s32_d(void *b, double x) { return seedv<uint32_t>(b, seed32_ofd(x)), 1; }
int k32_32(void *b, uint32_t k) { return k ? (keyv<uint32_t>(b, k), 2) : 0; }
int k32_64(void *b, uint64_t k) { return k ? (keyv<uint32_t>(b, static_cast<uint32_t>(k)), 1) : 0; }
int k32_d(void *b, double x) { return nokey(x) ? 0 : (keyv<uint32_t>(b, key32_ofd(x)), 1); }

int s64_32(void *b, uint32_t v) { return seedv<uint64_t>(b, v ? v : zrngi64()), 1; }
int s64_64(void *b, uint64_t v) { return seedv<uint64_t>(b, seed64_of64(v)), 2; }
int s64_d(void *b, double x) { return seedv<uint64_t>(b, seed64_ofd(x)), 1; }
int k64_32(void *b, uint32_t k) { return k ? (keyv<uint64_t>(b, k), 1) : 0; }
int k64_64(void *b, uint64_t k) { return k ? (keyv<uint64_t>(b, k), 2) : 0; }
int k64_d(void *b, double x) { return nokey(x) ? 0 : (keyv<uint64_t>(b, key64_ofd(x)), 1); }

int nothing32(void *, uint32_t) { return 0; }
int nothing64(void *, uint64_t) { return 0; }

template <uint64_t Size> void dump32(void *b, int32_t n) { dump_blob(b, Size, 32, n); }
template <uint64_t Size> void dump64(void *b, int32_t n) { dump_blob(b, Size, 64, n); }
int state32(void *b, const void *bytes, int32_t len, uint32_t opt) { return state_from_bytes(b, 4, bytes, len, opt); }
int state64(void *b, const void *bytes, int32_t len, uint32_t opt) { return state_from_bytes(b, 8, bytes, len, opt); }
uint64_t size32() { return blob_size("PCG32I", 8); }
uint64_t size64() { return blob_size("PCG64I", 16); }

}  // namespace

extern "C" void zrnfPCG32I(ZRNGDESC *d, uint64_t) {
    fill_common(d, {"PCG32I", "32-bit PCG32i", 0x82F, 4, 32, 32, 0xFFFFFFFFu, 0x7FFFFFFFu});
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

extern "C" void zrnfPCG64I(ZRNGDESC *d, uint64_t) {
    fill_common(d, {"PCG64I", "64-bit PCG64i", 0x1057, 8, 64, 64, ~0ull, 0x7FFFFFFFFFFFFFFFull});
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
