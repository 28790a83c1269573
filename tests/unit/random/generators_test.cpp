// The generator families against their published reference values, the
// MurmurHash3 helpers against theirs, and the Threefry block functions
// against Random123's known answers and its own functions.
#include <Random123/threefry.h>

#include "rng_fixture.h"

namespace {

using rng::Kernel;
using rng::Stream;

// Draws from named generator families and compares the words with reference values, or with blocks
// worked out by Random123 or the helpers. The families are reached through descriptor slots that
// act on the stream's blob; some tests also read or overwrite that blob, so they depend on its
// layout, such as the counter words coming first. Other tests cover seeding, keys and threads,
// states set from bytes, and counters that overflow. A draw moves its stream on, so the order of
// draws within a test matters.
struct Words {
    const char *method;
    uint64_t seed, key;
    bool wide; // compare zrng_uint64 (else zrng_uint32)
    std::vector<uint64_t> expect;
};

// A wide draw from a 32-bit family joins two words, the first on top: 0x2D5312C6 and 0x1E7D7741
// give 0x2D5312C61E7D7741. A narrow draw from a 64-bit family gives the upper half, as XOR64 shows
// with 0x47E4CE4B.
const Words kReference[] = {
    {"MT32", 5489, 0, false, {3499211612u, 581869302u, 3890346734u}},
    {"MT2002", 5489, 0, true, {0xD091BB5C22AE9EF6ull}},
    {"MT1998", 4357, 0, false, {3510405877u, 4290933890u}},
    {"MTHYBRID", 8192, 0, false, {1156523123u}},
    {"MTHYBRID", 8193, 0, false, {293599470u}},
    {"MT64", 5489, 0, true, {14514284786278117030ull, 4620546740167642908ull}},
    {"MT", 5489, 0, false, {3379370268u, 1075804871u}},
    {"PCG32I", 42, 0, false, {0x2D5312C6u, 0x1E7D7741u, 0x47F25EF6u}},
    {"PCG32I", 42, 0, true, {0x2D5312C61E7D7741ull}},
    {"PCG64I", 42, 0, true, {0xAAE9285A0912D3AAull, 0x11D9766F8974F0CEull}},
    {"PCG", 42, 0, false, {0xAAE9285Au}},
    {"XOR64", 1, 0, true, {0x47E4CE4B896CDD1Dull, 0xABCFA6A8E079651Dull, 0xB9D10D8FEB731F57ull}},
    {"XOR128", 1, 0, true, {0x757E544F2F528FA6ull, 0xD5723CC46244646Full, 0x5D0E25519E620967ull}},
    {"XOR1024", 1, 0, true, {0x552C55D2F301432Eull, 0x0A7BE18FF3F85A2Dull, 0x131E8AC278D06F27ull}},
    {"XOR4096", 1, 0, true, {0x690EA46FFA27E202ull, 0x6FEEF557EFAA5610ull, 0x0C5D37CAB64CB18Full}},
    {"XOR64", 123456789, 0, true, {0xEDC0C35A83F5E3D7ull, 0x7E92F4FA2D8D1C4Bull}},
    {"XOR128", 123456789, 0, true, {0xE593B22415FC8EFDull, 0xC6E6FF42C8895538ull}},
    {"XOR1024", 123456789, 0, true, {0x9A97FD6CCFE08A7Full, 0x4717F97F51A19C2Aull}},
    {"XOR4096", 123456789, 0, true, {0x804E2DE3DB837852ull, 0x8BD09E7027A1BE5Aull}},
    {"XOR64", 1, 0, false, {0x47E4CE4Bu}},
    {"MH3", 1, 0, true, {0xB456BCFC34C2CB2Cull, 0x7D6E4AC38B2B1BE2ull, 0x5AB63AD545355D6Aull}},
    {"MH3", 123456789, 0, true, {0x8F7C29206384F886ull, 0x424F1C266A80DC24ull}},
    {"MH3", 1, 0, false, {0xB456BCFCu}},
    {"XORGENS", 1, 0, true, {0xB85497A9BA510638ull, 0x68E100A50B479104ull, 0xD00B063876877E9Dull}},
    {"XORGENS", 123456789, 0, true, {0x831A9BCA7D9BEFE5ull, 0x8B67D26BE504ABB5ull}},
    {"RANUNI", 1, 0, true, {(397204094ull << 32) | 2083249653u}},
};

class Families : public Kernel {};

TEST_F(Families, ReproduceTheirPublishedWords) {
    for (const Words &w : kReference) {
        SCOPED_TRACE(std::string(w.method) + " seed " + std::to_string(w.seed));
        Stream st;
        EXPECT_EQ(st.init(w.method, w.seed, w.key), 0u);
        for (uint64_t e : w.expect) {
            const uint64_t got = w.wide ? st.d().zrng_uint64(st.blob()) : st.d().zrng_uint32(st.blob());
            EXPECT_EQ(got, e);
        }
    }
}

TEST_F(Families, PcgKeysSelectThePublishedStreams) {
    // The slot order of a rewind: seed, then the key.
    for (auto [m, expect] : {std::pair<const char *, uint64_t>{"PCG32I", 0xF84B622Du}, {"PCG64I", 0xE1CBC180B69606BBull}}) {
        Stream st;
        st.init(m, 1);
        const ZRNGDESC &d = st.d();
        // The word width decides which slots to use. Both branches seed with 42 and then select
        // stream 54, replacing the seed of 1 from init.
        if (d.word_width == 32) {
            d.zrng_seed_32(st.blob(), 42);
            d.zrng_key_32(st.blob(), 54);
            EXPECT_EQ(d.zrng_uint32(st.blob()), expect) << m;
        } else {
            d.zrng_seed_64(st.blob(), 42);
            d.zrng_key_64(st.blob(), 54);
            EXPECT_EQ(d.zrng_uint64(st.blob()), expect) << m;
        }
    }
}

TEST_F(Families, Mt64DoublesFollowTheCommonRules) {
    Stream st;
    st.init("MT64", 5489);
    // The first MT64 word in the reference table, divided by 2^64, is about 0.7868.
    EXPECT_DOUBLE_EQ(st.d().zrng_double_53_closed_open(st.blob()), 0.7868209548678019);
    // The stream's default uniform is D(w) * 2^-64 of the first word.
    Stream u;
    u.init("MT64", 5489);
    EXPECT_EQ(u.s()->uniform_source(u.blob()), static_cast<double>(14514284786278117030ull) * 0x1p-64);
}

TEST_F(Families, SubtractKeyShowsPackingOfKeyAndThread) {
    Stream a;
    a.init("SUBKEY32", 100, 0, 1);
    // Key 0 and thread 1 pack to 1, and 100 - 1 is 99. The next words are 98 and 97: the value
    // falls by one per word, and the wide draw puts the earlier word on top.
    EXPECT_EQ(a.d().zrng_uint32(a.blob()), 99u);
    EXPECT_EQ(a.d().zrng_uint64(a.blob()), (98ull << 32) | 97u);
    Stream b;
    b.init("SUBKEY32", 100, 2, 0);
    // 100 - 4194304 wraps modulo 2^32 to this value.
    EXPECT_EQ(b.d().zrng_uint32(b.blob()), 4290773092u); // key word 2 << 21
    Stream c;
    c.init("SUBKEY64", 5, 0, 1);
    // The 64-bit word is 5 - 1 = 4, whose upper half is 0; the next one, 3, has no bit within its
    // upper 53 either.
    EXPECT_EQ(c.d().zrng_uint32(c.blob()), 0u);
    EXPECT_EQ(c.d().zrng_double_53_closed_open(c.blob()), 0.0);
    // A key of 1024 cannot be packed with the thread number.
    Stream k;
    EXPECT_EQ(k.init("SUBKEY32", 100, 1024, 0), ZRNG_ST_BADKEY);
    EXPECT_EQ(count("1023"), 1u);
}

TEST_F(Families, RanuniStepAndSeedRules) {
    // From a state of 1 the step gives the multiplier 397204094 itself, and the uniform is that
    // over 2^31 - 1. A state of 0 stays 0, which seeding has to avoid.
    uint64_t x = 1;
    EXPECT_DOUBLE_EQ(zranuni(&x), 0.18496256982207418);
    EXPECT_EQ(x, 397204094u);
    x = 0;
    EXPECT_EQ(zranuni(&x), 0.0);
    Stream st;
    st.init("RANUNI", 1);
    // The stream draws through the crude slot: values over 2^31 - 1.
    EXPECT_DOUBLE_EQ(st.s()->uniform_source(st.blob()), 0.18496256982207418);
    const ZRNGDESC &d = st.d();
    // The halves 1 and 5 combined by exclusive or give 4; a plain remainder by 2^31 - 1 would give
    // 7.
    d.zrng_seed_64(st.blob(), 0x100000005ull);
    EXPECT_EQ(*static_cast<uint64_t *>(st.blob()), 4u);
    // A multiple of the modulus would stick at 0: it takes a fresh seed.
    d.zrng_seed_32(st.blob(), 2147483647u);
    EXPECT_NE(*static_cast<uint64_t *>(st.blob()), 0u);
    // Four bytes are refused as a state here, while a length of 0 is accepted and answers 0.
    EXPECT_EQ(d.zrng_state(st.blob(), "abcd", 4, 0), -1);
    EXPECT_EQ(d.zrng_state(st.blob(), "abcd", 0, 0), 0);
}

TEST_F(Families, SeedsAboveThe32BitRangeAreFoldedOnce) {
    // 2^32 would be 0 to a 32-bit family: without the fold every rewind
    // would take another fresh seed.
    Stream st;
    // The halves 1 and 0 fold to 1, and the stream keeps that folded seed, so a rewind seeds from
    // 1 again.
    st.init("MT32", 1ull << 32);
    const uint32_t first = st.d().zrng_uint32(st.blob());
    zrand_rewind(st.s());
    EXPECT_EQ(st.d().zrng_uint32(st.blob()), first);
    EXPECT_EQ(st.s()->seed, 1u);
}

TEST_F(Families, AllZeroStatesAreRefused) {
    // Longer than the 2496 bytes of a Mersenne Twister's state words, so the input would zero the
    // whole state. A zero state maps to itself in these recurrences and would return zeros for
    // good.
    const std::vector<unsigned char> zeros(2600, 0);
    for (const char *m : {"MT32", "MT1998", "MT64", "MH3", "XOR64", "XOR128", "XOR1024", "XOR4096"}) {
        Stream st;
        st.init(m, 7);
        const ZRNGDESC &d = st.d();
        EXPECT_EQ(d.zrng_state(st.blob(), zeros.data(), static_cast<int32_t>(zeros.size()), 0), -1) << m;
        // The stream still draws (the state was left as it was).
        EXPECT_GT(st.s()->uniform_source(st.blob()), 0.0) << m;
    }
}

TEST_F(Families, StateFromBytes) {
    Stream st;
    st.init("PCG32I", 42);
    const ZRNGDESC &d = st.d();
    auto *w = static_cast<uint32_t *>(st.blob());
    // All ones, so that a byte the call leaves alone would show.
    w[0] = 0xFFFFFFFFu;
    const uint32_t inc = w[1];
    // Two bytes fill the low end of the word, the rest becomes zero, and the result is 4. Six
    // bytes are more than the word holds: the first four are used and the result is 2.
    EXPECT_EQ(d.zrng_state(st.blob(), "\x01\x02", 2, 0), 4);
    EXPECT_EQ(w[0], 0x0201u);
    EXPECT_EQ(w[1], inc);
    EXPECT_EQ(d.zrng_state(st.blob(), "\x01\x02\x03\x04\x05\x06", 6, 0), 2);
    EXPECT_EQ(w[0], 0x04030201u);
    Stream x;
    x.init("XOR64", 1);
    // With 2 as the last argument the three bytes are repeated to fill the word: 01 02 03 01 02 03
    // 01 02, lowest byte first, is the value expected below.
    EXPECT_EQ(x.d().zrng_state(x.blob(), "\x01\x02\x03", 3, 2), 3);
    EXPECT_EQ(*static_cast<uint64_t *>(x.blob()), 0x0201030201030201ull);
    // XOR1024 with 24 bytes: word i from word i - 3.
    Stream big;
    big.init("XOR1024", 1);
    const uint64_t src[3] = {11, 22, 33};
    EXPECT_EQ(big.d().zrng_state(big.blob(), src, 24, 0), 4);
    auto *s = static_cast<uint64_t *>(big.blob());
    // Words 0 to 2 hold 11, 22 and 33. Word 3 mixes word 0, word 5 mixes word 2, and word 6 mixes
    // word 3, which makes it 11 mixed twice.
    EXPECT_EQ(s[3], zfmix64(11));
    EXPECT_EQ(s[6], zfmix64(zfmix64(11)));
    EXPECT_EQ(s[5], zfmix64(33));
}

TEST_F(Families, KeysAndThreadsChangeOnlyTheFamiliesThatTakeThem) {
    // Sets up a new stream per call with a fixed seed, so two results for one method can differ
    // through key and thread alone.
    auto first = [](const char *m, uint64_t key, uint64_t thread) {
        Stream st;
        st.init(m, 12345, key, thread);
        return st.d().zrng_uint64(st.blob());
    };
    for (const char *m : {"MT32", "MT1998", "MTHYBRID", "MT64", "PCG32I", "PCG64I", "FRY2X32", "FRY2X64", "FRY4X64"}) {
        const uint64_t base = first(m, 0, 0);
        EXPECT_NE(first(m, 0, 1), base) << m;
        EXPECT_NE(first(m, 3, 0), base) << m;
        // Key and thread must not be interchangeable, as they would be if the two were just added.
        EXPECT_NE(first(m, 3, 0), first(m, 0, 3)) << m;
    }
    for (const char *m : {"MH3", "XOR64", "XOR128", "XOR1024", "XOR4096", "XORGENS"})
        EXPECT_EQ(first(m, 0, 5), first(m, 0, 0)) << m;
}

TEST(Murmur, ReferenceValues) {
    // The final mix sends 0 to 0, so an empty input under seed 0 hashes to 0. Four zero bytes do
    // not, because the length is mixed in as well.
    EXPECT_EQ(zmurmur32("", 0, 0), 0u);
    EXPECT_EQ(zmurmur32("", 0, 1), 0x514E28B7u);
    EXPECT_EQ(zmurmur32("", 0, 0xFFFFFFFFu), 0x81F16F39u);
    EXPECT_EQ(zmurmur32("\0\0\0\0", 4, 0), 0x2362F9DEu);
    EXPECT_EQ(zmurmur32("abc", 3, 0), 0xB3DD93FAu);
    EXPECT_EQ(zfmix32(123456789u), 0xBA60D89Au);
    EXPECT_EQ(zfmix64(123456789u), 0x8F7C29206384F886ull);
    uint64_t out[2];
    zmurmur128(nullptr, 0, 0, out);
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[1], 0u);
    const uint64_t one[2] = {1, 0};
    zmurmur128(one, 1, 0, out);
    EXPECT_EQ(out[0], 0xC1C4C5EE113872DBull);
    EXPECT_EQ(out[1], 0x17EDC9D0759F4DCEull);
    uint64_t two[2];
    // An odd count is padded with a zero word to a full 128-bit block, so counts 1 and 2 give the
    // same hash for these words.
    zmurmur128(one, 2, 0, two);
    EXPECT_EQ(two[0], out[0]);
    EXPECT_EQ(two[1], out[1]);
    EXPECT_EQ(zmurmur64(one, 1, 0), out[0] ^ out[1]);
}

TEST(Threefry, KnownAnswersAtTwentyRounds) {
    const uint32_t z32[2] = {0, 0};
    uint32_t o32[2];
    zrng_threefry2x32(z32, z32, o32);
    EXPECT_EQ(o32[0], 0x6b200159u);
    EXPECT_EQ(o32[1], 0x99ba4efeu);
    const uint64_t z64[2] = {0, 0};
    uint64_t o64[2];
    zrng_threefry2x64(z64, z64, o64);
    EXPECT_EQ(o64[0], 0xc2b6e3a8c2c69865ull);
    EXPECT_EQ(o64[1], 0x6f81ed42f350084dull);
    threefry4x64_ctr_t c = {{0, 0, 0, 0}};
    threefry4x64_key_t k = {{0, 0, 0, 0}};
    // Calls Random123 itself, which ties the library that judges the next test to a known answer.
    const threefry4x64_ctr_t r = threefry4x64_R(20, c, k);
    EXPECT_EQ(r.v[0], 0x09218ebde6c85537ull);
    EXPECT_EQ(r.v[1], 0x55941f5266d86105ull);
    EXPECT_EQ(r.v[2], 0x4bd25e16282434dcull);
    EXPECT_EQ(r.v[3], 0xee29ec846bd2e40bull);
}

TEST(Threefry, OwnBlockFunctionsEqualRandom123s) {
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 200; i++) {
        // A fixed chain of mixed values: scattered inputs that are the same in each run.
        x = zfmix64(x + i);
        const uint32_t c32[2] = {static_cast<uint32_t>(x), static_cast<uint32_t>(x >> 32)};
        const uint32_t k32[2] = {static_cast<uint32_t>(x >> 7), static_cast<uint32_t>(x >> 19)};
        uint32_t mine[2];
        zrng_threefry2x32(c32, k32, mine);
        const threefry2x32_ctr_t rc = threefry2x32_R(20, threefry2x32_ctr_t{{c32[0], c32[1]}},
                                                     threefry2x32_key_t{{k32[0], k32[1]}});
        EXPECT_EQ(mine[0], rc.v[0]);
        EXPECT_EQ(mine[1], rc.v[1]);
        const uint64_t c64[2] = {x, ~x};
        const uint64_t k64[2] = {zfmix64(x), x * 3};
        uint64_t m64[2];
        zrng_threefry2x64(c64, k64, m64);
        const threefry2x64_ctr_t r64 = threefry2x64_R(20, threefry2x64_ctr_t{{c64[0], c64[1]}},
                                                      threefry2x64_key_t{{k64[0], k64[1]}});
        EXPECT_EQ(m64[0], r64.v[0]);
        EXPECT_EQ(m64[1], r64.v[1]);
        const uint64_t c4[4] = {x, ~x, x >> 3, zfmix64(~x)};
        const uint64_t k4[4] = {zfmix64(x), x * 3, x ^ 0x5555555555555555ull, ~x >> 11};
        uint64_t m4[4];
        zrng_threefry4x64(c4, k4, m4);
        const threefry4x64_ctr_t r4 = threefry4x64_R(20, threefry4x64_ctr_t{{c4[0], c4[1], c4[2], c4[3]}},
                                                     threefry4x64_key_t{{k4[0], k4[1], k4[2], k4[3]}});
        for (int w = 0; w < 4; w++) EXPECT_EQ(m4[w], r4.v[w]) << "word " << w;
    }
}

class ThreefryFamilies : public Kernel {};

TEST_F(ThreefryFamilies, FirstWordsAreTheBlockOfCounterOne) {
    const uint64_t s = 987654321;
    Stream a;
    a.init("FRY2X32", s);
    // The first key word is the seed; the second is the seed plus 1, mixed.
    const uint32_t key32[2] = {static_cast<uint32_t>(s), zfmix32(static_cast<uint32_t>(s) + 1)};
    uint32_t blk[2];
    const uint32_t c1[2] = {1, 0};
    zrng_threefry2x32(c1, key32, blk);
    // One block serves two draws; the third draw needs the block of counter 2.
    EXPECT_EQ(a.d().zrng_uint32(a.blob()), blk[0]);
    EXPECT_EQ(a.d().zrng_uint32(a.blob()), blk[1]);
    const uint32_t c2[2] = {2, 0};
    zrng_threefry2x32(c2, key32, blk);
    EXPECT_EQ(a.d().zrng_uint32(a.blob()), blk[0]);

    Stream b;
    b.init("FRY4X64", s);
    threefry4x64_key_t k = {{s, zfmix64(s + 1), zfmix64(s + 2), zfmix64(s + 3)}};
    const threefry4x64_ctr_t r = threefry4x64_R(20, threefry4x64_ctr_t{{1, 0, 0, 0}}, k);
    for (int i = 0; i < 4; i++) EXPECT_EQ(b.d().zrng_uint64(b.blob()), r.v[i]);
    EXPECT_EQ(b.d().zrng_blob_size(), 104u);
}

TEST_F(ThreefryFamilies, CounterCarryIntoTheThreadWordIsReported) {
    Stream a;
    a.init("FRY2X32", 5);
    auto *w = static_cast<uint32_t *>(a.blob());
    // The lower counter word stands at its maximum, so moving on from this block carries into the
    // upper word, which also holds the thread.
    w[0] = 0xFFFFFFFFu;
    const uint32_t thread = w[1];
    setText("OSENV.QOR_RNG_MESSAGES", "warnings");
    // Two draws use up the block, and by then the counter has moved on. The message setting has to
    // be in place before them.
    a.d().zrng_uint32(a.blob());
    a.d().zrng_uint32(a.blob());
    EXPECT_EQ(w[0], 0u);
    EXPECT_EQ(w[1], thread + 1);
    EXPECT_EQ(count("WARNING: The block counter of the FRY2X32"), 1u);
}

// In FRY4X64 the carry runs through all four counter words, unreported; a
// carry out of the last one is lost.
TEST_F(ThreefryFamilies, FourWordCounterCarriesThroughEveryWord) {
    struct Case {
        uint64_t before[4], after[4];
    };
    const Case cases[] = {
        {{~0ull, 7, 0, 0}, {0, 8, 0, 0}},
        {{~0ull, ~0ull, 5, 0}, {0, 0, 6, 0}},
        {{~0ull, ~0ull, ~0ull, 9}, {0, 0, 0, 10}},
        {{~0ull, ~0ull, ~0ull, ~0ull}, {0, 0, 0, 0}},
    };
    setText("OSENV.QOR_RNG_MESSAGES", "warnings");
    for (const Case &c : cases) {
        Stream a;
        a.init("FRY4X64", 11);
        auto *ctr = static_cast<uint64_t *>(a.blob());
        // Overwrites the four counter words at the start of the blob. The four draws after it use
        // exactly one block, so the counter rises by one.
        for (int i = 0; i < 4; i++) ctr[i] = c.before[i];
        for (int i = 0; i < 4; i++) a.d().zrng_uint64(a.blob());
        for (int i = 0; i < 4; i++) EXPECT_EQ(ctr[i], c.after[i]) << "counter word " << i;
    }
    EXPECT_EQ(count("WARNING: The block counter"), 0u);
}

TEST_F(ThreefryFamilies, PositionSlotMovesCounterAndIndex) {
    Stream a;
    a.init("FRY4X64", 3);
    const ZRNGDESC &d = a.d();
    std::vector<uint64_t> seq;
    for (int i = 0; i < 12; i++) seq.push_back(d.zrng_uint64(a.blob()));
    // Position p is word p mod 4 of block p div 4; the stream started at 4.
    d.zrng_count_64(a.blob(), 6);
    // The twelve draws covered positions 4 to 15, so position 6 is seq[2]. The third draw from
    // here is position 8, the first word of block 2, and shows that the stream goes on into the
    // next block after a jump.
    EXPECT_EQ(d.zrng_uint64(a.blob()), seq[2]);
    EXPECT_EQ(d.zrng_uint64(a.blob()), seq[3]);
    EXPECT_EQ(d.zrng_uint64(a.blob()), seq[4]);
}

}  // namespace
