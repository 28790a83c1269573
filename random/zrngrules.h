/*
 * zrngrules.h - what every generator family shares: the rules that turn a
 * family's random words into uniform doubles on each interval, the state
 * from bytes, the seed conversions, the state dumps, and the filler steps.
 * A family supplies its word draws; the templates here make its slots.
 *
 * The reject rules redraw at most 99 words, so that a generator stuck at 0
 * (a subtract-key stream with key 0, an all-zero state loaded from bytes)
 * cannot hang a caller: the last value is returned.
 */
#ifndef RANDOM_ZRNGRULES_H
#define RANDOM_ZRNGRULES_H

#include <cmath>
#include <cstring>

#include "random/zrng.h"

namespace zrng {

constexpr int kRejectTries = 99;
constexpr uint64_t kTop1024 = 0xFFFFFFFFFFFFFC00ull; // values at or above round to 2^64

// D(w): the unsigned 64-bit word rounded to the nearest double.  The two
// 32-bit halves convert exactly and their sum rounds once, to nearest even,
// as the machine's own conversion does; that conversion branches on the top
// bit, which a random word sets half the time, and the mispredicted branch
// cost more than the rest of a uniform draw.
inline double D(uint64_t w) {
    return static_cast<double>(static_cast<uint32_t>(w >> 32)) * 0x1p32 + static_cast<double>(static_cast<uint32_t>(w));
}

// A word below 2^63 (the 53-bit rules' words): the signed conversion is
// exact and has no branch.
inline double D63(uint64_t w) { return static_cast<double>(static_cast<int64_t>(w)); }

// D(w) * 2^-64 in one rounding: the halves scaled exactly by powers of 2,
// then summed.
inline double D64(uint64_t w) {
    return static_cast<double>(static_cast<uint32_t>(w >> 32)) * 0x1p-32 +
           static_cast<double>(static_cast<uint32_t>(w)) * 0x1p-64;
}

// The redraws of the reject rules, out of line: a rejected word is rare,
// and one inlined copy of the word step keeps the usual path short.
template <uint32_t (*W)(void *)> [[gnu::noinline, gnu::cold]] uint32_t redraw_zero32(void *b) {
    uint32_t u = 0;
    for (int n = 1; u == 0 && n < kRejectTries; n++) u = W(b);
    return u;
}
template <uint64_t (*W)(void *)> [[gnu::noinline, gnu::cold]] uint64_t redraw_zero53(void *b) {
    uint64_t m = 0;
    for (int n = 1; m == 0 && n < kRejectTries; n++) m = W(b) >> 11;
    return m;
}
template <uint64_t (*W)(void *)> [[gnu::noinline, gnu::cold]] uint64_t redraw_zero_one64(void *b, uint64_t w) {
    for (int n = 1; (w == 0 || w >= kTop1024) && n < kRejectTries; n++) w = W(b);
    return w;
}

template <uint32_t (*W)(void *)> double d32_reject_zero(void *b) {
    uint32_t u = W(b);
    if (__builtin_expect(u == 0, 0)) u = redraw_zero32<W>(b);
    return u * 0x1p-32;
}
template <uint32_t (*W)(void *)> double d32_open_open(void *b) { return (W(b) + 0.5) * 0x1p-32; }
template <uint32_t (*W)(void *)> double d32_open_closed(void *b) { return (W(b) + 1.0) * 0x1p-32; }
template <uint32_t (*W)(void *)> double d32_closed_open(void *b) { return W(b) * 0x1p-32; }
template <uint32_t (*W)(void *)> double d32_closed_closed(void *b) {
    const uint32_t u = W(b);
    return (static_cast<double>(u) + (u & 1u)) * 0x1p-32;
}

template <uint64_t (*W)(void *)> double d53_reject_zero(void *b) {
    uint64_t m = W(b) >> 11;
    if (__builtin_expect(m == 0, 0)) m = redraw_zero53<W>(b);
    return D63(m) * 0x1p-53;
}
template <uint64_t (*W)(void *)> double d53_open_open(void *b) { return D63((W(b) >> 11) | 1u) * 0x1p-53; }
template <uint64_t (*W)(void *)> double d53_open_closed(void *b) { return D63((W(b) >> 11) + 1) * 0x1p-53; }
template <uint64_t (*W)(void *)> double d53_closed_open(void *b) { return D63(W(b) >> 11) * 0x1p-53; }
template <uint64_t (*W)(void *)> double d53_closed_closed(void *b) {
    const uint64_t m = W(b) >> 11;
    return D63(m + (m & 1u)) * 0x1p-53;
}

template <uint64_t (*W)(void *)> double d64_reject_zero_one(void *b) {
    uint64_t w = W(b);
    if (__builtin_expect(w == 0 || w >= kTop1024, 0)) w = redraw_zero_one64<W>(b, w);
    return D64(w);
}
template <uint64_t (*W)(void *)> double d64_open_open(void *b) {
    uint64_t v = W(b) | 1u;
    if (v >= kTop1024) v <<= 54;
    return D64(v);
}
template <uint64_t (*W)(void *)> double d64_open_closed(void *b) {
    // w + 1 is exact in long double (64-bit significand): one rounding only.
    return static_cast<double>(static_cast<long double>(W(b)) + 1.0L) * 0x1p-64;
}
template <uint64_t (*W)(void *)> double d64_closed_open(void *b) {
    uint64_t v = W(b);
    if (v >= kTop1024) v <<= 54;
    return D64(v);
}
template <uint64_t (*W)(void *)> double d64_closed_closed(void *b) { return D64(W(b)); }

template <uint64_t (*W)(void *)> double d_infinite(void *b) {
    int e = -64;
    uint64_t w = W(b);
    while (w == 0) {
        e -= 64;
        if (e < -1074) return 0.0;
        w = W(b);
    }
    if (!(w >> 63)) {
        const int c = __builtin_clzll(w);
        const uint64_t x = W(b);
        w = (w << c) | (x >> (64 - c));
        e -= c;
    }
    return std::ldexp(D(w | 1u), e);
}

// Word draws of the other width: a 32-bit family's 64-bit word is two
// steps, the first in the high half; a 64-bit family's 32-bit word is the
// high half of one step.
template <uint32_t (*W)(void *)> uint64_t u64_from_32(void *b) {
    const uint64_t hi = W(b);
    return (hi << 32) | W(b);
}
template <uint64_t (*W)(void *)> uint32_t u32_from_64(void *b) { return static_cast<uint32_t>(W(b) >> 32); }

// Fills the word and double slots of a 32-bit family.
template <uint32_t (*W)(void *)> void slots32(ZRNGDESC *d) {
    d->zrng_uint32 = W;
    d->zrng_uint64 = u64_from_32<W>;
    d->zrng_double_32_reject_zero = d32_reject_zero<W>;
    d->zrng_double_32_open_open = d32_open_open<W>;
    d->zrng_double_32_open_closed = d32_open_closed<W>;
    d->zrng_double_32_closed_open = d32_closed_open<W>;
    d->zrng_double_32_closed_closed = d32_closed_closed<W>;
    d->double_default = d->zrng_double_32_reject_zero;
    d->double_plain = d->zrng_double_32_closed_open;
}

// Fills the word and double slots of a 64-bit family.
template <uint64_t (*W)(void *)> void slots64(ZRNGDESC *d) {
    d->zrng_uint32 = u32_from_64<W>;
    d->zrng_uint64 = W;
    d->zrng_double_53_reject_zero = d53_reject_zero<W>;
    d->zrng_double_53_open_open = d53_open_open<W>;
    d->zrng_double_53_open_closed = d53_open_closed<W>;
    d->zrng_double_53_closed_open = d53_closed_open<W>;
    d->zrng_double_53_closed_closed = d53_closed_closed<W>;
    d->zrng_double_64_reject_zero_one = d64_reject_zero_one<W>;
    d->zrng_double_64_open_open = d64_open_open<W>;
    d->zrng_double_64_open_closed = d64_open_closed<W>;
    d->zrng_double_64_closed_open = d64_closed_open<W>;
    d->zrng_double_64_closed_closed = d64_closed_closed<W>;
    d->zrng_double_infinite = d_infinite<W>;
    d->double_default = d->zrng_double_64_reject_zero_one;
    d->double_plain = d->zrng_double_64_closed_closed;
}

// The state-from-bytes rule over the first S bytes of a state.
int state_from_bytes(void *state, uint64_t S, const void *bytes, int32_t len, uint32_t options);

// The same, but a result whose first S bytes are all zero is refused (-1,
// the state unchanged): for families whose step keeps 0 at 0.  S <= 2504.
int state_from_bytes_nz(void *state, uint64_t S, const void *bytes, int32_t len, uint32_t options);

// The dumps of a blob of the given size, read as 32-bit or 64-bit words.
void dump_blob(const void *blob, uint64_t blobsize, int width, int32_t n);

// A family's blob-size slot: the information message, then the size.
uint64_t blob_size(const char *name, uint64_t size);

// Filler steps 1 to 5 of every family (the slots are the family's own).
struct FamilyInfo {
    const char *name;
    const char *description; // null: RANUNI, which has none
    uint64_t flags;
    uint64_t state_size;
    uint32_t state_bits;
    uint32_t word_width;
    uint64_t max_seed;
    uint64_t max_key;
};
void fill_common(ZRNGDESC *d, const FamilyInfo &f);

// Seed settling of the families: a zero asks for a fresh seed; a 64-bit
// seed for a 32-bit family is folded, a double converted.
inline uint32_t seed32_of32(uint32_t s) { return s ? s : zrngi31(); }
inline uint32_t seed32_of64(uint64_t s) {
    const uint32_t v = static_cast<uint32_t>(s ^ (s >> 32));
    return s == 0 || v == 0 ? zrngi31() : v;
}
inline uint32_t seed32_ofd(double x) {
    if (std::isnan(x) || x <= 0) return zrngi31();
    const double y = zrngd2i(0xFFFFFFFFu, x);
    const uint32_t v = static_cast<uint32_t>(static_cast<uint64_t>(y));
    return v ? v : zrngi31();
}
inline uint64_t seed64_of64(uint64_t s) { return s ? s : zrngi64(); }
inline uint64_t seed64_ofd(double x) {
    if (std::isnan(x) || x <= 0) return static_cast<uint64_t>(static_cast<double>(zrngi64()));
    const double y = zrngd2i(~0ull, x);
    return y >= 18446744073709551616.0 ? ~0ull : static_cast<uint64_t>(y);
}

// The key of a double: the remainder by 2^32 or 2^64, truncated, taken as
// an unsigned word (a negative remainder wraps).
inline uint32_t key32_ofd(double x) {
    const double r = std::trunc(std::fmod(x, 4294967296.0));
    return static_cast<uint32_t>(static_cast<int64_t>(r));
}
inline uint64_t key64_ofd(double x) {
    const double r = std::trunc(std::fmod(x, 18446744073709551616.0));
    if (r >= 9223372036854775808.0) return static_cast<uint64_t>(r);
    if (r >= 0) return static_cast<uint64_t>(r);
    if (r >= -9223372036854775808.0) return static_cast<uint64_t>(static_cast<int64_t>(r));
    return static_cast<uint64_t>(r + 18446744073709551616.0);
}
inline bool nokey(double x) { return std::isnan(x) || x == 0; }

// Slots of what a family does not take (keys, thread numbers): they change
// nothing and return 0.
inline int no_effect32(void *, uint32_t) { return 0; }
inline int no_effect64(void *, uint64_t) { return 0; }
inline int no_effectd(void *, double) { return 0; }

inline void no_key_slots(ZRNGDESC *d) {
    d->zrng_key_32 = no_effect32;
    d->zrng_key_64 = no_effect64;
    d->zrng_key_double = no_effectd;
}
inline void no_thread_slots(ZRNGDESC *d) {
    d->zrng_thread_32 = no_effect32;
    d->zrng_thread_64 = no_effect64;
}

// The seed slots of a family seeded by one word of its width T: a seed of
// the other width or a double is settled to T first.  The slot of the
// family's own width returns 2, the others 1.
template <typename T, void (*Seed)(void *, T)> void seed_slots(ZRNGDESC *d) {
    if constexpr (sizeof(T) == 4) {
        d->zrng_seed_32 = [](void *b, uint32_t v) { return Seed(b, seed32_of32(v)), 2; };
        d->zrng_seed_64 = [](void *b, uint64_t v) { return Seed(b, seed32_of64(v)), 1; };
        d->zrng_seed_double = [](void *b, double x) { return Seed(b, seed32_ofd(x)), 1; };
    } else {
        d->zrng_seed_32 = [](void *b, uint32_t v) { return Seed(b, v ? v : zrngi64()), 1; };
        d->zrng_seed_64 = [](void *b, uint64_t v) { return Seed(b, seed64_of64(v)), 2; };
        d->zrng_seed_double = [](void *b, double x) { return Seed(b, seed64_ofd(x)), 1; };
    }
}

// The key slots of a family keyed by one word of its width T: a key of 0
// (of a double: 0 or NaN) changes nothing and returns 0; a 64-bit key of a
// 32-bit family gives its low half.  Otherwise as the seed slots.
template <typename T, void (*Key)(void *, T)> void key_slots(ZRNGDESC *d) {
    if constexpr (sizeof(T) == 4) {
        d->zrng_key_32 = [](void *b, uint32_t k) { return k ? (Key(b, k), 2) : 0; };
        d->zrng_key_64 = [](void *b, uint64_t k) { return k ? (Key(b, static_cast<uint32_t>(k)), 1) : 0; };
        d->zrng_key_double = [](void *b, double x) { return nokey(x) ? 0 : (Key(b, key32_ofd(x)), 1); };
    } else {
        d->zrng_key_32 = [](void *b, uint32_t k) { return k ? (Key(b, k), 1) : 0; };
        d->zrng_key_64 = [](void *b, uint64_t k) { return k ? (Key(b, k), 2) : 0; };
        d->zrng_key_double = [](void *b, double x) { return nokey(x) ? 0 : (Key(b, key64_ofd(x)), 1); };
    }
}

// The dump slots of a blob of Blob bytes.
template <uint64_t Blob> void dump_slots(ZRNGDESC *d) {
    d->zrng_dump_blob_32 = [](void *b, int32_t n) { dump_blob(b, Blob, 32, n); };
    d->zrng_dump_blob_64 = [](void *b, int32_t n) { dump_blob(b, Blob, 64, n); };
}

// The state slot over the first S bytes of a state.
template <uint64_t S> int state_slot(void *b, const void *bytes, int32_t len, uint32_t opt) {
    return state_from_bytes(b, S, bytes, len, opt);
}

}  // namespace zrng

#endif /* RANDOM_ZRNGRULES_H */
