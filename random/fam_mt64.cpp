// The 64-bit Mersenne twister family MT64: the words of MT19937-64 with its
// published seeding; keys and thread numbers rehash the state words.
#include "random/zrngrules.h"

namespace {

using namespace zrng;

constexpr int kN = 312, kM = 156;
constexpr uint64_t kMatrix = 0xB5026F5AA96619E9ull;
// A recurrence step joins the high 33 bits of one word to the low 31 bits of the next.
constexpr uint64_t kUpper = 0xFFFFFFFF80000000ull, kLower = 0x7FFFFFFFull;

struct State {
    uint64_t w[kN];
    // Index of the next word to hand out; kN means the block is used up and the next draw must
    // regenerate.
    int32_t pos;
    uint32_t reserved;
};
static_assert(sizeof(State) == 2504);

void seed_rule(State *s, uint64_t v) {
    s->w[0] = v;
    for (int i = 1; i < kN; i++) s->w[i] = 6364136223846793005ull * (s->w[i - 1] ^ (s->w[i - 1] >> 62)) + i;
    // The seeded words are never output as they stand: the first draw finds pos at kN and
    // regenerates.
    s->pos = kN;
}

// Once every N words: kept out of line, so that the word step inlines
// into the double slots.
[[gnu::noinline]] void regenerate(State *s) {
    uint64_t *w = s->w;
    auto mix = [](uint64_t a, uint64_t b, uint64_t c) {
        const uint64_t y = (a & kUpper) | (b & kLower);
        return c ^ (y >> 1) ^ ((0ull - (y & 1u)) & kMatrix); // no branch: half the words are odd
    };
    int k = 0;
    // Works in place, so the order matters: for k below 156, w[k + kM] is still a word of the old
    // block.
    for (; k < kN - kM; k++) w[k] = mix(w[k], w[k + 1], w[k + kM]);
    // From k = 156 the partner wraps round to w[k - 156], which must already be new.
    for (; k < kN - 1; k++) w[k] = mix(w[k], w[k + 1], w[k + kM - kN]);
    w[kN - 1] = mix(w[kN - 1], w[0], w[kM - 1]);
    s->pos = 0;
}

[[gnu::always_inline]] inline uint64_t word(void *b) {
    auto *s = static_cast<State *>(b);
    if (s->pos >= kN || s->pos < 0) regenerate(s);
    uint64_t x = s->w[s->pos++];
    x ^= (x >> 29) & 0x5555555555555555ull;
    x ^= (x << 17) & 0x71D67FFFEDA60000ull;
    x ^= (x << 37) & 0xFFF7EEE000000000ull;
    x ^= x >> 43;
    return x;
}

// The old word goes into its own hash, so the result still depends on the seed, and on the order
// in which key and thread number are applied. The tags 15 and 255 keep a key and a thread number
// of equal value apart. pos is left alone.
void rehash(State *s, uint64_t v, uint64_t tag) {
    for (uint64_t i = 0; i < kN; i++) {
        const uint64_t block[3] = {i, tag, v};
        s->w[i] = zmurmur64(block, 3, s->w[i]);
    }
}

int seed32(void *b, uint32_t v) {
    // Zero asks for a fresh seed; any other value is widened unchanged.
    seed_rule(static_cast<State *>(b), v ? v : zrngi64());
    return 1;
}
int seed64(void *b, uint64_t v) {
    seed_rule(static_cast<State *>(b), seed64_of64(v));
    return 2;
}
int seedd(void *b, double x) {
    seed_rule(static_cast<State *>(b), seed64_ofd(x));
    return 1;
}
int key32(void *b, uint32_t k) {
    if (!k) return 0;
    rehash(static_cast<State *>(b), k, 15);
    return 1;
}
int key64(void *b, uint64_t k) {
    if (!k) return 0;
    rehash(static_cast<State *>(b), k, 15);
    return 2;
}
int keyd(void *b, double x) {
    if (nokey(x)) return 0;
    // A key that converts to 0 leaves the state alone but still returns 1, unlike one that nokey
    // turns away.
    if (const uint64_t k = key64_ofd(x)) rehash(static_cast<State *>(b), k, 15);
    return 1;
}
int thread32(void *b, uint32_t t) {
    if (t) rehash(static_cast<State *>(b), t, 255);
    return 1;
}
int thread64(void *b, uint64_t t) {
    if (t) rehash(static_cast<State *>(b), t, 255);
    return 2;
}
// 2496 bytes are the 312 words alone, without pos.
int state(void *b, const void *bytes, int32_t len, uint32_t opt) { return state_from_bytes_nz(b, 2496, bytes, len, opt); }
uint64_t size() { return blob_size("MT64", sizeof(State)); }

}  // namespace

extern "C" void zrnfMT64(ZRNGDESC *d, uint64_t) {
    fill_common(d, {"MT64", "64-bit Mersenne Twister", 0x1157, 2496, 19968, 64, ~0ull, ~0ull});
    d->zrng_blob_size = size;
    dump_slots<sizeof(State)>(d);
    d->zrng_state = state;
    d->zrng_seed_32 = seed32;
    d->zrng_seed_64 = seed64;
    d->zrng_seed_double = seedd;
    d->zrng_key_32 = key32;
    d->zrng_key_64 = key64;
    d->zrng_key_double = keyd;
    d->zrng_thread_32 = thread32;
    d->zrng_thread_64 = thread64;
    slots64<word>(d);
}
