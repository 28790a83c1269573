// The 32-bit Mersenne twister families MT1998, MTHYBRID and MT32: MT19937
// words with zero outputs skipped, seeded by the 1998 rule, the 2002 rule,
// or (MTHYBRID) the 1998 rule unless the low 13 bits of the seed are 0.
// One implementation, parameterised by the seeding rule.
#include <cstring>

#include "random/zrngrules.h"

namespace {

using namespace zrng;

constexpr int kN = 624, kM = 397;
constexpr uint32_t kMatrix = 0x9908B0DFu;
// Consecutive zero words skipped before a draw gives up: only a state of
// all zero words (which seeding never makes) gets that far.
constexpr int kZeroSkip = 4 * kN;

struct State {
    uint32_t w[kN];
    int32_t pos;
};
static_assert(sizeof(State) == 2500);

enum Rule { k1998, k2002, kHybrid };

void seed_rule(State *s, uint32_t v, Rule rule) {
    if (rule == kHybrid) rule = (v & 0x1FFFu) ? k1998 : k2002;
    s->w[0] = v;
    for (int i = 1; i < kN; i++)
        s->w[i] = rule == k1998 ? 69069u * s->w[i - 1]
                                : 1812433253u * (s->w[i - 1] ^ (s->w[i - 1] >> 30)) + static_cast<uint32_t>(i);
    s->pos = kN;
}

// Once every N words: kept out of line, so that the word step inlines
// into the double slots.
[[gnu::noinline]] void regenerate(State *s) {
    uint32_t *w = s->w;
    auto mix = [](uint32_t a, uint32_t b, uint32_t c) {
        const uint32_t y = (a & 0x80000000u) | (b & 0x7FFFFFFFu);
        return c ^ (y >> 1) ^ ((0u - (y & 1u)) & kMatrix); // no branch: half the words are odd
    };
    int k = 0;
    for (; k < kN - kM; k++) w[k] = mix(w[k], w[k + 1], w[k + kM]);
    for (; k < kN - 1; k++) w[k] = mix(w[k], w[k + 1], w[k + kM - kN]);
    w[kN - 1] = mix(w[kN - 1], w[0], w[kM - 1]);
    s->pos = 0;
}

[[gnu::always_inline]] inline uint32_t word(void *b) {
    auto *s = static_cast<State *>(b);
    for (int tries = 0; tries < kZeroSkip; tries++) {
        if (s->pos >= kN || s->pos < 0) regenerate(s);
        uint32_t y = s->w[s->pos++];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9D2C5680u;
        y ^= (y << 15) & 0xEFC60000u;
        y ^= y >> 18;
        if (y) return y;
    }
    return 0;
}

void rehash(State *s, uint32_t v, uint32_t tag) {
    for (uint32_t i = 0; i < kN; i++) {
        const uint32_t block[3] = {i, tag, v};
        s->w[i] = zmurmur32(block, 12, s->w[i]);
    }
}

template <Rule R> int seed32(void *b, uint32_t v) {
    seed_rule(static_cast<State *>(b), seed32_of32(v), R);
    return 2;
}
template <Rule R> int seed64(void *b, uint64_t v) {
    seed_rule(static_cast<State *>(b), seed32_of64(v), R);
    return 1;
}
template <Rule R> int seedd(void *b, double x) {
    seed_rule(static_cast<State *>(b), seed32_ofd(x), R);
    return 1;
}

int key32(void *b, uint32_t k) {
    if (!k) return 0;
    rehash(static_cast<State *>(b), k, 15);
    return 2;
}
int key64(void *b, uint64_t k) {
    if (!k) return 0;
    if (static_cast<uint32_t>(k)) rehash(static_cast<State *>(b), static_cast<uint32_t>(k), 15);
    return 1;
}
int keyd(void *b, double x) {
    if (nokey(x)) return 0;
    if (const uint32_t k = key32_ofd(x)) rehash(static_cast<State *>(b), k, 15);
    return 1;
}
int thread32(void *b, uint32_t t) {
    if (t) rehash(static_cast<State *>(b), t, 255);
    return 2;
}
int thread64(void *b, uint64_t t) {
    if (static_cast<uint32_t>(t)) rehash(static_cast<State *>(b), static_cast<uint32_t>(t), 255);
    return 1;
}

int state(void *b, const void *bytes, int32_t len, uint32_t opt) { return state_from_bytes_nz(b, 2496, bytes, len, opt); }
double crude(void *b) { return word(b) * 0x1p-32; }

uint64_t size1998() { return blob_size("MT1998", sizeof(State)); }
uint64_t sizehybrid() { return blob_size("MTHYBRID", sizeof(State)); }
uint64_t size32() { return blob_size("MT32", sizeof(State)); }

template <Rule R> void fill(ZRNGDESC *d, const char *name, const char *descr, ZrngBlobSizeFn size) {
    fill_common(d, {name, descr, 0x28AF, 2496, 19968, 32, 0xFFFFFFFFu, 0xFFFFFFFFu});
    d->zrng_blob_size = size;
    dump_slots<sizeof(State)>(d);
    d->zrng_state = state;
    d->zrng_seed_32 = seed32<R>;
    d->zrng_seed_64 = seed64<R>;
    d->zrng_seed_double = seedd<R>;
    d->zrng_key_32 = key32;
    d->zrng_key_64 = key64;
    d->zrng_key_double = keyd;
    d->zrng_thread_32 = thread32;
    d->zrng_thread_64 = thread64;
    slots32<word>(d);
    d->zrng_double_crude = crude;
}

}  // namespace

extern "C" void zrnfMT1998(ZRNGDESC *d, uint64_t) { fill<k1998>(d, "MT1998", "1998 32-bit Mersenne Twister", size1998); }
extern "C" void zrnfMTHYBRID(ZRNGDESC *d, uint64_t) {
    fill<kHybrid>(d, "MTHYBRID", "Hybrid 1998/2002 32-bit Mersenne Twister", sizehybrid);
}
extern "C" void zrnfMT32(ZRNGDESC *d, uint64_t) { fill<k2002>(d, "MT32", "2002 32-bit Mersenne Twister", size32); }
