// The xorshift families XOR64 (xorshift64*), XOR128 (xorshift128+ keeping
// the sum in its second word), XOR1024 (xorshift1024*) and XOR4096
// (xorshift4096*), and MH3, whose step is the MurmurHash3 64-bit finaliser.
// They take seeds but no keys or thread numbers; the state from bytes
// refuses an all-zero state, from which they would return 0 forever.
#include "random/zrngrules.h"

namespace {

using namespace zrng;

// --- XOR64 -------------------------------------------------------------
uint64_t x64(void *b) {
    uint64_t &s = *static_cast<uint64_t *>(b);
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return s * 0x2545F4914F6CDD1Dull;
}
void x64seed(void *b, uint64_t v) { *static_cast<uint64_t *>(b) = v; }

// --- XOR128 ------------------------------------------------------------
uint64_t x128(void *b) {
    auto *s = static_cast<uint64_t *>(b);
    uint64_t a = s[0];
    const uint64_t c = s[1];
    s[0] = c;
    a ^= a << 23;
    const uint64_t t = a ^ c ^ (a >> 17) ^ (c >> 26);
    s[1] = t + c;
    return s[1];
}
void x128seed(void *b, uint64_t v) {
    auto *s = static_cast<uint64_t *>(b);
    s[0] = v;
    s[1] = zfmix64(v + 1);
}

// --- XOR1024 and XOR4096 -------------------------------------------------
template <int N> struct Big {
    uint64_t s[N];
    int32_t p;
    uint32_t reserved;
};
template <int N, int A, int B, int C, uint64_t Mul> uint64_t xbig(void *b) {
    auto *st = static_cast<Big<N> *>(b);
    const uint64_t a = st->s[st->p & (N - 1)];
    st->p = (st->p + 1) & (N - 1);
    uint64_t c = st->s[st->p];
    c ^= c << A;
    st->s[st->p] = c ^ a ^ (c >> B) ^ (a >> C);
    return st->s[st->p] * Mul;
}
template <int N> void xbigseed(void *b, uint64_t v) {
    auto *st = static_cast<Big<N> *>(b);
    st->p = 0;
    st->s[0] = v;
    for (int i = 1; i < N; i++) st->s[i] = zfmix64(v + static_cast<uint64_t>(i));
}

// --- MH3 -----------------------------------------------------------------
uint64_t mh3(void *b) {
    uint64_t &s = *static_cast<uint64_t *>(b);
    return s = zfmix64(s);
}

// The slots of one family from its step, its seeding and its sizes.
template <uint64_t (*W)(void *), void (*Seed)(void *, uint64_t), uint64_t S, uint64_t Blob> struct Family {
    static int state(void *b, const void *bytes, int32_t len, uint32_t opt) {
        return state_from_bytes_nz(b, S, bytes, len, opt);
    }
    static void fill(ZRNGDESC *d, const char *name, const char *descr, ZrngBlobSizeFn size) {
        fill_common(d, {name, descr, 0x1017, S, static_cast<uint32_t>(8 * S), 64, ~0ull, 0});
        d->zrng_blob_size = size;
        dump_slots<Blob>(d);
        d->zrng_state = state;
        seed_slots<uint64_t, Seed>(d);
        no_key_slots(d);
        no_thread_slots(d);
        slots64<W>(d);
    }
};

constexpr auto x1024 = xbig<16, 31, 11, 30, 0x106689D45497FDB5ull>;
constexpr auto x4096 = xbig<64, 25, 3, 49, 0x74321163EEC4A005ull>;

uint64_t s64() { return blob_size("XOR64", 8); }
uint64_t s128() { return blob_size("XOR128", 16); }
uint64_t s1024() { return blob_size("XOR1024", 136); }
uint64_t s4096() { return blob_size("XOR4096", 520); }
uint64_t smh3() { return blob_size("MH3", 8); }

}  // namespace

extern "C" void zrnfXOR64(ZRNGDESC *d, uint64_t) {
    Family<x64, x64seed, 8, 8>::fill(d, "XOR64", "64-bit XORSHIFT64*", s64);
}
extern "C" void zrnfXOR128(ZRNGDESC *d, uint64_t) {
    Family<x128, x128seed, 16, 16>::fill(d, "XOR128", "64-bit XORSHIFT128+", s128);
}
extern "C" void zrnfXOR1024(ZRNGDESC *d, uint64_t) {
    Family<x1024, xbigseed<16>, 128, 136>::fill(d, "XOR1024", "64-bit XORSHIFT1024*", s1024);
}
extern "C" void zrnfXOR4096(ZRNGDESC *d, uint64_t) {
    Family<x4096, xbigseed<64>, 512, 520>::fill(d, "XOR4096", "64-bit XORSHIFT4096*", s4096);
}
extern "C" void zrnfMH3(ZRNGDESC *d, uint64_t) {
    Family<mh3, x64seed, 8, 8>::fill(d, "MH3", "64-bit Murmur Hash 3", smh3);
}
