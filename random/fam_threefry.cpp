// The counter-based Threefry families FRY2X32, FRY2X64 and FRY4X64: every
// block of output is the Threefry block function with 20 rounds applied to
// a counter under a key.  The block functions are computed here (the unit
// tests hold them to Random123's): Random123's C++ header brings <iostream>
// with it, whose static initialiser set up the C++ locale of libquelix.so
// at every process start, a program that draws no random number included.
// The seed fills the key, the stream key alters key word 1, the thread
// number counter word 1 (2-word families) or key word 2 (FRY4X64); the
// counter moves on by one per block.
#include <cstdint>

#include "random/zrngrules.h"

namespace {

using namespace zrng;

template <typename T, int N> struct State {
    T ctr[N];
    T key[N];
    T out[N];
    T idx;
};
static_assert(sizeof(State<uint32_t, 2>) == 28 && sizeof(State<uint64_t, 2>) == 56 &&
              sizeof(State<uint64_t, 4>) == 104);

template <typename T> inline T rotl(T x, int r) { return (x << r) | (x >> (8 * sizeof(T) - r)); }

// Threefry-2xW with 20 rounds, as published.
template <typename T> void threefry2(const T ctr[2], const T key[2], T out[2]) {
    constexpr bool w32 = sizeof(T) == 4;
    constexpr int R32[8] = {13, 15, 26, 6, 17, 29, 16, 24};
    constexpr int R64[8] = {16, 42, 12, 31, 16, 32, 24, 21};
    const T parity = w32 ? static_cast<T>(0x1BD11BDAu) : static_cast<T>(0x1BD11BDAA9FC1A22ull);
    const T ks[3] = {key[0], key[1], static_cast<T>(parity ^ key[0] ^ key[1])};
    T x0 = ctr[0] + ks[0], x1 = ctr[1] + ks[1];
    for (int r = 0; r < 20; r++) {
        x0 += x1;
        x1 = rotl(x1, w32 ? R32[r % 8] : R64[r % 8]);
        x1 ^= x0;
        if (r % 4 == 3) {
            const int s = (r + 1) / 4;
            x0 += ks[s % 3];
            x1 += ks[(s + 1) % 3] + static_cast<T>(s);
        }
    }
    out[0] = x0;
    out[1] = x1;
}

// Threefry-4x64 with 20 rounds, as published: the even rounds mix words
// 0 with 1 and 2 with 3, the odd ones 0 with 3 and 2 with 1.  Unrolled, as
// Random123 writes it: the rotations are then immediates.
[[gnu::always_inline]] inline void threefry4(const uint64_t ctr[4], const uint64_t key[4], uint64_t out[4]) {
    constexpr int R[8][2] = {{14, 16}, {52, 57}, {23, 40}, {5, 37}, {25, 33}, {46, 12}, {58, 22}, {32, 32}};
    const uint64_t ks[5] = {key[0], key[1], key[2], key[3],
                            0x1BD11BDAA9FC1A22ull ^ key[0] ^ key[1] ^ key[2] ^ key[3]};
    uint64_t x0 = ctr[0] + ks[0], x1 = ctr[1] + ks[1], x2 = ctr[2] + ks[2], x3 = ctr[3] + ks[3];
#pragma GCC unroll 20
    for (int r = 0; r < 20; r++) {
        if (r % 2 == 0) {
            x0 += x1;
            x1 = rotl(x1, R[r % 8][0]);
            x1 ^= x0;
            x2 += x3;
            x3 = rotl(x3, R[r % 8][1]);
            x3 ^= x2;
        } else {
            x0 += x3;
            x3 = rotl(x3, R[r % 8][0]);
            x3 ^= x0;
            x2 += x1;
            x1 = rotl(x1, R[r % 8][1]);
            x1 ^= x2;
        }
        if (r % 4 == 3) {
            const int s = (r + 1) / 4;
            x0 += ks[s % 5];
            x1 += ks[(s + 1) % 5];
            x2 += ks[(s + 2) % 5];
            x3 += ks[(s + 3) % 5] + static_cast<uint64_t>(s);
        }
    }
    out[0] = x0;
    out[1] = x1;
    out[2] = x2;
    out[3] = x3;
}

template <typename T, int N> [[gnu::always_inline]] inline void block(State<T, N> *s) {
    if constexpr (N == 4) {
        threefry4(s->ctr, s->key, s->out);
    } else {
        threefry2<T>(s->ctr, s->key, s->out);
    }
}

template <typename T, int N> const char *name() {
    return N == 4 ? "FRY4X64" : sizeof(T) == 4 ? "FRY2X32" : "FRY2X64";
}

// Counter word 0 wrapped: the carry goes on into the higher counter words.
// In the 2-word families it changes the thread word, so the stream now runs
// into another thread's blocks.
template <typename T, int N> [[gnu::noinline]] void carry(State<T, N> *s) {
    if (N == 2) zrngmsg(3, ZRNG_MSG_COUNTWRAP, name<T, N>());
    for (int i = 1; i < N; i++)
        if (++s->ctr[i] != 0) break;
}

// The counter moves on by one block.
template <typename T, int N> [[gnu::always_inline]] inline void advance(State<T, N> *s) {
    if (__builtin_expect(++s->ctr[0] == 0, 0)) carry(s);
}

// The first word of a block: its output is made when the word is taken
// (idx 0; a position past the block counts as 0).  The block is computed
// here, not in a call of its own: one frame per block, not two.
template <typename T, int N> [[gnu::noinline]] T firstword(State<T, N> *s) {
    block(s);
    s->idx = 1;
    return s->out[0];
}

// The next word: position idx of the current block.  The other words of a
// block are a test and a load, the last one also moving the counter on; the
// first of a block goes out of line (a tail call, so the others need no
// frame).
template <typename T, int N> [[gnu::always_inline]] inline T next(void *b) {
    auto *s = static_cast<State<T, N> *>(b);
    const T i = s->idx;
    if (__builtin_expect(i - 1 < static_cast<T>(N - 1), 1)) {
        const T w = s->out[i];
        T j = i + 1;
        if (j == static_cast<T>(N)) {
            j = 0;
            advance(s);
        }
        s->idx = j;
        return w;
    }
    return firstword(s);
}

template <typename T> inline T fmix(T x) {
    if constexpr (sizeof(T) == 4) return zfmix32(x);
    else return zfmix64(x);
}

template <typename T, int N> void seedv(void *b, T v) {
    auto *s = static_cast<State<T, N> *>(b);
    s->key[0] = v;
    for (int i = 1; i < N; i++) s->key[i] = fmix<T>(static_cast<T>(v + static_cast<T>(i)));
    for (int i = 0; i < N; i++) s->ctr[i] = s->out[i] = 0;
    s->ctr[0] = 1;
    s->idx = 0;
}
template <typename T, int N> void keyv(void *b, T k) {
    if (k) static_cast<State<T, N> *>(b)->key[1] ^= fmix<T>(k);
}
template <typename T, int N> void threadv(void *b, T t) {
    if (!t) return;
    auto *s = static_cast<State<T, N> *>(b);
    if (N == 4) s->key[2] ^= fmix<T>(t);
    else s->ctr[1] = fmix<T>(t);
}

// The slots of one family.
template <typename T, int N> struct Fry {
    using S = State<T, N>;
    static T word(void *b) { return next<T, N>(b); }
    // Position n is word n mod N of the block whose counter word 0 is n / N.
    static void count(void *b, T n) {
        auto *s = static_cast<S *>(b);
        s->ctr[0] = n / N;
        s->idx = n % N;
        if (s->idx) block(s);
    }
    static uint64_t size() { return blob_size(name<T, N>(), sizeof(S)); }
    static void fill(ZRNGDESC *d, const FamilyInfo &f) {
        fill_common(d, f);
        d->zrng_blob_size = size;
        dump_slots<sizeof(S)>(d);
        d->zrng_state = state_slot<N * sizeof(T)>;
        seed_slots<T, seedv<T, N>>(d);
        key_slots<T, keyv<T, N>>(d);
        if constexpr (sizeof(T) == 4) {
            d->zrng_thread_32 = [](void *b, uint32_t t) { return threadv<T, N>(b, t), 2; };
            d->zrng_thread_64 = [](void *b, uint64_t t) { return threadv<T, N>(b, static_cast<T>(t)), 1; };
            d->zrng_count_32 = count;
            slots32<word>(d);
        } else {
            d->zrng_thread_32 = [](void *b, uint32_t t) { return threadv<T, N>(b, t), 1; };
            d->zrng_thread_64 = [](void *b, uint64_t t) { return threadv<T, N>(b, t), 2; };
            d->zrng_count_64 = count;
            slots64<word>(d);
        }
    }
};

}  // namespace

extern "C" void zrng_threefry2x32(const uint32_t ctr[2], const uint32_t key[2], uint32_t out[2]) {
    threefry2<uint32_t>(ctr, key, out);
}
extern "C" void zrng_threefry2x64(const uint64_t ctr[2], const uint64_t key[2], uint64_t out[2]) {
    threefry2<uint64_t>(ctr, key, out);
}
extern "C" void zrng_threefry4x64(const uint64_t ctr[4], const uint64_t key[4], uint64_t out[4]) {
    threefry4(ctr, key, out);
}

extern "C" void zrnfFRY2X32(ZRNGDESC *d, uint64_t) {
    Fry<uint32_t, 2>::fill(d, {"FRY2X32", "32-bit Random123 2x32-bit Threefry", 0xAAF, 8, 64, 32, 0xFFFFFFFFu, 0xFFFFFFFFu});
}
extern "C" void zrnfFRY2X64(ZRNGDESC *d, uint64_t) {
    Fry<uint64_t, 2>::fill(d, {"FRY2X64", "64-bit Random123 2x64-bit Threefry", 0x1557, 16, 128, 64, ~0ull, ~0ull});
}
extern "C" void zrnfFRY4X64(ZRNGDESC *d, uint64_t) {
    Fry<uint64_t, 4>::fill(d, {"FRY4X64", "64-bit Random123 4x64-bit Threefry", 0x1557, 32, 256, 64, ~0ull, ~0ull});
}
