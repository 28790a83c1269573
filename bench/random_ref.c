/* The published generators written plainly in C (built at -O2), the
 * reference of random_bench: MT19937, MT19937-64, pcg32i, pcg64i,
 * xorshift64*, a threefry4x64_R loop, as words and as uniforms, and the
 * polar normal method over MT19937. */
#include <math.h>
#include <stdint.h>

#include <Random123/threefry.h>

/* Produces reference streams of random words, uniforms and normal deviates for timing. The words
   and uniforms functions both expand FAMILY_LOOP, which picks a generator by index, seeds it and
   hands each word to a macro that sums or stores it; the polar function draws from mt_next
   directly. Each call starts its generator afresh from fixed values, so equal arguments give equal
   results. The two Mersenne Twisters keep their tables and positions in file-wide statics, so
   calls that use the same one must not overlap; the other generators keep their state in locals. */
static uint32_t mt[624];
/* Position of the next unread word in mt. Any value of 624 or more makes mt_next rebuild the table
   first; mt_seed leaves exactly 624. */
static int mti = 625;

/* Fills the table from one word, each entry mixing the one before it with its own index. The
   arithmetic is unsigned and wraps modulo 2^32. The loop counter is mti itself, so it ends at 624
   and the first draw after seeding rebuilds the table. */
static void mt_seed(uint32_t s) {
    mt[0] = s;
    for (mti = 1; mti < 624; mti++) mt[mti] = 1812433253u * (mt[mti - 1] ^ (mt[mti - 1] >> 30)) + (uint32_t)mti;
}

/* Returns the next 32-bit word: a stored word is taken and scrambled on the way out. The table
   must have been seeded, since an all-zero table would only reproduce zeros. */
static inline uint32_t mt_next(void) {
    static const uint32_t mag[2] = {0, 0x9908B0DFu};
    uint32_t y;
    if (mti >= 624) {
        int k;
        /* The table is rebuilt in place, so the ascending order matters. Entries 0 to 226 combine
           with the entry 397 places ahead, which still holds its old value. */
        for (k = 0; k < 624 - 397; k++) {
            y = (mt[k] & 0x80000000u) | (mt[k + 1] & 0x7FFFFFFFu);
            /* The low bit of y chooses the mask without a branch: an odd y XORs in the constant,
               an even y XORs in 0. */
            mt[k] = mt[k + 397] ^ (y >> 1) ^ mag[y & 1];
        }
        /* From entry 227 on, 397 places ahead wraps round to k - 227, an entry already rebuilt in
           this pass: entry 227 uses the new mt[0], entry 622 the new mt[395]. */
        for (; k < 623; k++) {
            y = (mt[k] & 0x80000000u) | (mt[k + 1] & 0x7FFFFFFFu);
            mt[k] = mt[k + 397 - 624] ^ (y >> 1) ^ mag[y & 1];
        }
        /* The last entry stands apart because its successor is mt[0], by now rebuilt, and k + 1
           would run past the table. */
        y = (mt[623] & 0x80000000u) | (mt[0] & 0x7FFFFFFFu);
        mt[623] = mt[396] ^ (y >> 1) ^ mag[y & 1];
        mti = 0;
    }
    y = mt[mti++];
    /* The scrambling works on the copy in y, so the table keeps the raw words the next rebuild
       needs. Each step uses the result of the one before, so their order is fixed. */
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

static uint64_t mt64[312];
/* Plays the part of mti for the 64-bit table. The seeding loop in FAMILY_LOOP leaves it at 312, so
   the first draw rebuilds. */
static int mt64i = 313;

/* The 64-bit counterpart of mt_next, with 312 words and an offset of 156. It has no seeding
   function of its own: FAMILY_LOOP fills mt64 before the first call. */
static uint64_t mt64_next(void) {
    static const uint64_t mag[2] = {0, 0xB5026F5AA96619E9ull};
    uint64_t x;
    if (mt64i >= 312) {
        int i;
        for (i = 0; i < 156; i++) {
            /* Joins the top 33 bits of this word to the low 31 bits of the next. */
            x = (mt64[i] & 0xFFFFFFFF80000000ull) | (mt64[i + 1] & 0x7FFFFFFFull);
            mt64[i] = mt64[i + 156] ^ (x >> 1) ^ mag[x & 1];
        }
        /* Entries 156 to 310 use the rebuilt entries 0 to 154; entry 311 follows separately with
           mt64[155] and the wrap to mt64[0]. */
        for (; i < 311; i++) {
            x = (mt64[i] & 0xFFFFFFFF80000000ull) | (mt64[i + 1] & 0x7FFFFFFFull);
            mt64[i] = mt64[i - 156] ^ (x >> 1) ^ mag[x & 1];
        }
        x = (mt64[311] & 0xFFFFFFFF80000000ull) | (mt64[0] & 0x7FFFFFFFull);
        mt64[311] = mt64[155] ^ (x >> 1) ^ mag[x & 1];
        mt64i = 0;
    }
    x = mt64[mt64i++];
    /* Unlike the 32-bit version, the first shift is masked as well. */
    x ^= (x >> 29) & 0x5555555555555555ull;
    x ^= (x << 17) & 0x71D67FFFEDA60000ull;
    x ^= (x << 37) & 0xFFF7EEE000000000ull;
    x ^= x >> 43;
    return x;
}

/* Runs the published generator of a family for n words, handing each word
 * w to USE(i, w, width); the words benchmark sums them, the uniforms
 * benchmark stores each as a double, the word times 2^-width rounded once. */
#define FAMILY_LOOP(family, n, USE)                                                                        \
    switch (family) {                                                                                      \
    case 0: /* MT19937 */                                                                                  \
        mt_seed(5489);                                                                                     \
        for (long i = 0; i < n; i++) USE(i, mt_next(), 32);                                                \
        break;                                                                                             \
    case 1: /* MT19937-64 */                                                                               \
        mt64[0] = 5489;                                                                                    \
        for (mt64i = 1; mt64i < 312; mt64i++)                                                              \
            mt64[mt64i] = 6364136223846793005ull * (mt64[mt64i - 1] ^ (mt64[mt64i - 1] >> 62)) + (uint64_t)mt64i; \
        for (long i = 0; i < n; i++) USE(i, mt64_next(), 64);                                              \
        break;                                                                                             \
    case 2: { /* pcg32i */                                                                                 \
        uint32_t s = 43, inc = 1;                                                                          \
        for (long i = 0; i < n; i++) {                                                                     \
            s = s * 747796405u + inc;                                                                      \
            uint32_t w = ((s >> ((s >> 28) + 4)) ^ s) * 277803737u;                                        \
            USE(i, (w >> 22) ^ w, 32);                                                                     \
        }                                                                                                  \
        break;                                                                                             \
    }                                                                                                      \
    case 3: { /* pcg64i */                                                                                 \
        uint64_t s = 43, inc = 1;                                                                          \
        for (long i = 0; i < n; i++) {                                                                     \
            s = s * 6364136223846793005ull + inc;                                                          \
            uint64_t w = ((s >> ((s >> 59) + 5)) ^ s) * 12605985483714917081ull;                           \
            USE(i, (w >> 43) ^ w, 64);                                                                     \
        }                                                                                                  \
        break;                                                                                             \
    }                                                                                                      \
    case 4: { /* xorshift64* */                                                                            \
        uint64_t s = 1;                                                                                    \
        for (long i = 0; i < n; i++) {                                                                     \
            s ^= s >> 12;                                                                                  \
            s ^= s << 25;                                                                                  \
            s ^= s >> 27;                                                                                  \
            USE(i, s * 0x2545F4914F6CDD1Dull, 64);                                                         \
        }                                                                                                  \
        break;                                                                                             \
    }                                                                                                      \
    case 5: { /* threefry4x64_R, 20 rounds, four words a block */                                          \
        threefry4x64_key_t k = {{1, 2, 3, 4}};                                                             \
        threefry4x64_ctr_t c = {{0, 0, 0, 0}};                                                             \
        for (long i = 0; i < n; i += 4) {                                                                  \
            c.v[0]++;                                                                                      \
            threefry4x64_ctr_t r = threefry4x64_R(20, c, k);                                               \
            USE(i, r.v[0], 64);                                                                            \
            USE(i + 1, r.v[1], 64);                                                                        \
            USE(i + 2, r.v[2], 64);                                                                        \
            USE(i + 3, r.v[3], 64);                                                                        \
        }                                                                                                  \
        break;                                                                                             \
    }                                                                                                      \
    }

/* Returns the sum of the words modulo 2^64, which also keeps the generator's work from being
   discarded. A family outside 0 to 5 matches no case and gives 0. Family 5 works in blocks of
   four, so n = 10 sums 12 words. */
uint64_t qkbench_ref_words(int family, long n) {
    uint64_t acc = 0;
#define SUM(i, w, width) acc += (w)
    FAMILY_LOOP(family, n, SUM)
#undef SUM
    return acc;
}

/* A 64-bit word times 2^-64, rounded once: its two 32-bit halves convert
 * exactly and their sum rounds (the machine's unsigned conversion branches
 * on the top bit and mispredicts half the time). */
static inline double u64_to_unit(uint64_t w) {
    /* A word of 2^63 gives 0.5 + 0. With all bits set, the sum 1 - 2^-64 rounds up to exactly 1.0,
       so the range includes 1. */
    return (double)(uint32_t)(w >> 32) * 0x1p-32 + (double)(uint32_t)w * 0x1p-64;
}

/* n uniforms stored into out[0..4095] in turn. */
void qkbench_ref_uniforms(int family, double *out, long n) {
/* The word expression w may be a call that advances a generator, so it must be evaluated once per
   use; only the chosen arm of the conditional runs, which ensures that. The 32-bit arm is exact,
   with a largest value of 1 - 2^-32. Index 4096 wraps to slot 0. */
#define STORE(i, w, width) out[(i) & 4095] = (width) == 32 ? (double)(uint32_t)(w) * 0x1p-32 : u64_to_unit(w)
    FAMILY_LOOP(family, n, STORE)
#undef STORE
}

/* n standard normal deviates by the polar method over MT19937's 32-bit
 * uniforms. */
void qkbench_ref_polar(double *out, long n) {
    mt_seed(5489);
    /* The loop has no step of its own because the body advances i by one or two. */
    for (long i = 0; i < n;) {
        double p, q, s;
        do {
            /* Maps a word to [-1, 1): 0 gives -1, 2^31 gives 0. Separate statements for p and q
               fix the order of the two draws. */
            p = 2 * (mt_next() * 0x1p-32) - 1;
            q = 2 * (mt_next() * 0x1p-32) - 1;
            s = p * p + q * q;
        } while (s >= 1 || s == 0);
        /* The loop above kept only points strictly inside the unit circle and off its centre, so
           log(s) is negative and the division is defined. For p = q = 0.5, s is 0.5, f about 1.665
           and both deviates about 0.833. */
        const double f = sqrt(-2 * log(s) / s);
        out[i++] = f * p;
        /* Each accepted point yields two deviates; with an odd n the last one is dropped rather
           than written past the end. */
        if (i < n) out[i++] = f * q;
    }
}
