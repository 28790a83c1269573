// The XORGENS family: the 64-bit xorgens generator with a circular array
// of 64 words (r = 64, s = 53) added to a Weyl sequence; seeding scrambles
// the seed, fills the array and discards 256 results.  Its state cannot be
// set from bytes.
#include "random/zrngrules.h"

namespace {

using namespace zrng;

constexpr uint64_t kWeyl = 0x61C8864680B583EBull;

struct State {
    uint64_t x[64];
    uint64_t w;
    int32_t i;
    uint32_t reserved;
};
static_assert(sizeof(State) == 528);

inline uint64_t recur(State *s, int i) {
    uint64_t t = s->x[i];
    t ^= t << 33;
    t ^= t >> 26;
    uint64_t u = s->x[(i + 11) & 63];
    u ^= u << 27;
    u ^= u >> 29;
    return s->x[i] = t ^ u;
}

uint64_t word(void *b) {
    auto *s = static_cast<State *>(b);
    s->i = (s->i + 1) & 63;
    const uint64_t v = recur(s, s->i);
    s->w += kWeyl;
    return v + (s->w ^ (s->w >> 27));
}

inline uint64_t scramble(uint64_t v) {
    v ^= v << 10;
    v ^= v >> 15;
    v ^= v << 4;
    v ^= v >> 13;
    return v;
}

void seedv(void *b, uint64_t v) {
    auto *s = static_cast<State *>(b);
    for (int k = 0; k < 64; k++) v = scramble(v);
    uint64_t w = v;
    for (int k = 0; k < 64; k++) {
        v = scramble(v);
        w += kWeyl;
        s->x[k] = v + w;
    }
    int i = 63;
    for (int k = 0; k < 256; k++) {
        i = (i + 1) & 63;
        recur(s, i);
    }
    s->i = i;
    s->w = w;
}

int refuse(void *, const void *, int32_t len, uint32_t) { return len > 0 ? -1 : 0; }
uint64_t size() { return blob_size("XORGENS", sizeof(State)); }

}  // namespace

extern "C" void zrnfXORGENS(ZRNGDESC *d, uint64_t) {
    fill_common(d, {"XORGENS", "64-bit XORGENS*", 0x1013, 0, 0, 64, ~0ull, 0});
    d->zrng_blob_size = size;
    dump_slots<sizeof(State)>(d);
    d->zrng_state = refuse;
    seed_slots<uint64_t, seedv>(d);
    no_key_slots(d);
    no_thread_slots(d);
    slots64<word>(d);
}
