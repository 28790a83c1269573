// The stream spine: interval rules, seed conversion, generator selection,
// the life cycle of a stream (statuses, fresh seeds, clones, rewinds), the
// messages under their options and limits, and the state dumps.
#include "qknls.h"
#include "qkservices.h"
#include "qksvc.h"
#include "random/zrngrules.h"
#include "rng_fixture.h"

namespace {

using rng::Kernel;
using rng::Stream;

// A word source for the interval rules: the words of a list, in turn.
std::vector<uint64_t> g_words;
// Index of the next word to hand out. It stops at the end of the list, so after a rule has run it
// tells how many listed words were taken, not how many draws were made.
size_t g_next = 0;
// Past the end of the list every draw gives 0 and leaves g_next alone, so an empty list acts as a
// source stuck at zero.
uint64_t list64(void *) { return g_next < g_words.size() ? g_words[g_next++] : 0; }
// Keeps the low 32 bits of the listed word, so one list type serves both widths: 0xFFFFFFFF passes
// through whole.
uint32_t list32(void *) { return static_cast<uint32_t>(list64(nullptr)); }
// Replaces the list and restarts it. Call it before each rule under test, or the rule goes on from
// where the last one stopped.
void words(std::initializer_list<uint64_t> w) {
    g_words = w;
    g_next = 0;
}

// Each row feeds one word at the edge of a rule's range. For the open 32-bit rule the ends fit (w
// + 0.5) / 2^32: word 0 gives 2^-33 and 0xFFFFFFFF gives 1 - 2^-33, so neither 0 nor 1 appears.
TEST(IntervalRules, EdgesOf32BitWords) {
    using namespace zrng;
    struct Case {
        double (*rule)(void *);
        uint64_t word;
        double expect;
    };
    // The 64-bit rows turn on rounding. 0xFFFFFFFFFFFFFC00 is 2^64 - 1024, halfway between two
    // doubles, and rounds up to 2^64, a fraction of 1.0; the closed-open rule must exclude 1 and
    // gives 0.0 instead. One less, ...FBFF, rounds down to 2^64 - 2048, which is 1 - 2^-53.
    const Case cases[] = {
        {d32_closed_closed<list32>, 0xFFFFFFFFu, 1.0},
        {d32_open_open<list32>, 0xFFFFFFFFu, 1 - 0x1p-33},
        {d32_closed_open<list32>, 0, 0.0},
        {d32_closed_closed<list32>, 0, 0.0},
        {d32_open_open<list32>, 0, 0x1p-33},
        {d32_open_closed<list32>, 0xFFFFFFFFu, 1.0},
        {d64_closed_open<list64>, 0xFFFFFFFFFFFFFC00ull, 0.0},
        {d64_closed_closed<list64>, 0xFFFFFFFFFFFFFC00ull, 1.0},
        {d64_closed_open<list64>, 0xFFFFFFFFFFFFFBFFull, 1 - 0x1p-53},
        {d64_closed_closed<list64>, 0xFFFFFFFFFFFFFBFFull, 1 - 0x1p-53},
        {d64_open_closed<list64>, 0, 0x1p-64},
        {d64_open_closed<list64>, ~0ull, 1.0},
        {d53_open_open<list64>, 0, 0x1p-53},
        {d53_closed_closed<list64>, ~0ull, 1.0},
    };
    for (const Case &c : cases) {
        words({c.word});
        EXPECT_EQ(c.rule(nullptr), c.expect) << std::hex << c.word;
    }
}

// The branch-free conversions of the rules round as the machine's own
// conversion of the whole word does: ties of the halves' sum go to even.
TEST(IntervalRules, WordConversionsRoundAsTheMachineDoes) {
    using namespace zrng;
    // Chosen around rounding ties. Doubles from 2^53 on are 2 apart, so 2^53 + 1 ties and goes
    // down to 2^53, while 2^53 + 3 ties and goes up to 2^53 + 4. From 2^63 on they are 2048 apart:
    // + 1024 ties down, + 1025 goes up, + 3072 ties up to + 4096.
    std::vector<uint64_t> ws = {0, 1, (1ull << 53) + 1, (1ull << 53) + 3, (1ull << 54) + 2, (1ull << 63) - 1,
                                1ull << 63, (1ull << 63) + 1024, (1ull << 63) + 1025, (1ull << 63) + 3072,
                                0xFFFFFFFFFFFFFBFFull, 0xFFFFFFFFFFFFFC00ull, ~0ull, 0x00000000FFFFFFFFull,
                                0x0020000000000001ull, 0x8000000100000400ull};
    // The start value is fixed, so a failing word comes up again on the next run. It must not be
    // zero, because the xorshift steps map zero to itself.
    uint64_t x = 88172645463325252ull;  // xorshift64 words for the rest
    for (int i = 0; i < 100000; i++) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        ws.push_back(x);
    }
    for (uint64_t w : ws) {
        // ASSERT rather than EXPECT: the first mismatch ends the test instead of filling the
        // output with up to a hundred thousand failures.
        ASSERT_EQ(D(w), static_cast<double>(w)) << std::hex << w;
        ASSERT_EQ(D64(w), static_cast<double>(w) * 0x1p-64) << std::hex << w;
        // D63 is held to words with the top bit clear; from 2^63 on just D and D64 are compared.
        if (w < (1ull << 63)) {
            ASSERT_EQ(D63(w), static_cast<double>(w)) << std::hex << w;
        }
    }
}

TEST(IntervalRules, RejectRulesAndTheInfiniteRule) {
    using namespace zrng;
    // Two zeros are rejected and the third word is used, hence a count of 3 and the value 5 /
    // 2^32.
    words({0, 0, 5});
    EXPECT_EQ(d32_reject_zero<list32>(nullptr), 5 * 0x1p-32);
    EXPECT_EQ(g_next, 3u);
    // Stuck at zero: every reject rule gives up after 99 words.
    for (auto rule : {d32_reject_zero<list32>, d53_reject_zero<list64>, d64_reject_zero_one<list64>}) {
        words({});
        EXPECT_EQ(rule(nullptr), 0.0);
        EXPECT_EQ(g_next, 0u); // the list was empty: 99 draws of 0
    }
    // All ones would round to 1.0, which this rule rejects as it does 0, so the result comes from
    // the second word, 7.
    words({~0ull, 7});
    EXPECT_EQ(d64_reject_zero_one<list64>(nullptr), 7 * 0x1p-64);
    words({1, 0});
    EXPECT_EQ(d_infinite<list64>(nullptr), 0x1p-64);
    // A zero first word does not end the draw: the next word supplies the following 64 bits. Here
    // 2^63 is scaled by 2^-128, giving 2^-65, which is below the 2^-64 that a single word can
    // reach.
    words({0, 1ull << 63});
    EXPECT_EQ(d_infinite<list64>(nullptr), 0x1p-65);
    words({1ull << 63});
    d_infinite<list64>(nullptr);
    EXPECT_EQ(g_next, 1u);
}

// Adds nothing to Kernel but the suite name. Each test still gets its own kernel and an empty log,
// which the absolute line counts below rely on.
class Spine : public Kernel {};

TEST_F(Spine, DoubleSeedConversion) {
    // A seed with a fraction is not cut to 2 but mapped to another whole number in range, here
    // 2^30. Whole seeds in range pass unchanged, and negative ones and NaN give 0.
    EXPECT_EQ(zrngd2i(0xFFFFFFFFu, 2.5), 1073741824.0);
    EXPECT_EQ(zrngd2i(0xFFFFFFFFu, 12345), 12345.0);
    EXPECT_EQ(zrngd2i(0xFFFFFFFFu, -3), 0.0);
    EXPECT_EQ(zrngd2i(0xFFFFFFFFu, NAN), 0.0);
    // For infinity the test fixes just the range, 1 to 2^32 - 1, not the value.
    const double inf = zrngd2i(0xFFFFFFFFu, INFINITY);
    EXPECT_GE(inf, 1.0);
    EXPECT_LE(inf, 4294967295.0);
}

TEST_F(Spine, SelectionByName) {
    struct Case {
        const char *name;
        const char *family;
        QKStatus status;
    };
    // Case and surrounding blanks do not matter, but the whole name must match: MT1998X is refused
    // although MT1998 is a family. A refused name still fills the descriptor, with MTHYBRID, the
    // same family that an empty or blank name gets with status 0.
    const Case cases[] = {
        {"mt64", "MT64", 0},         {" MT64 ", "MT64", 0},       {"Mt64", "MT64", 0},
        {"MT", "MT64", 0},           {"tf", "FRY4X64", 0},        {"pcg", "PCG64I", 0},
        {"threefry2x32", "FRY2X32", 0}, {"TF2", "FRY2X64", 0},    {"MT2002", "MT32", 0},
        {"MT1998X", "MTHYBRID", ZRNG_ST_BADNAME}, {"ABC", "MTHYBRID", ZRNG_ST_BADNAME},
        {"ABCDEFGHIJKLMNOP", "MTHYBRID", ZRNG_ST_BADNAME}, {"", "MTHYBRID", 0}, {"   ", "MTHYBRID", 0},
    };
    for (const Case &c : cases) {
        ZRNGDESC d;
        EXPECT_EQ(zrngmeth(c.name, -1, &d, 0), c.status) << c.name;
        EXPECT_STREQ(d.name, c.family) << c.name;
    }
    const QKChar wide[] = U"xorgens";
    ZRNGDESC d;
    EXPECT_EQ(zrngmeth(wide, -1, &d, ZRAND_F_WIDE), 0u);
    EXPECT_STREQ(d.name, "XORGENS");
    // An empty name now takes its method from the option. This has to follow the loop above, whose
    // empty names expect MTHYBRID.
    setText("OSENV.QOR_RNG_METHOD", "xor128");
    EXPECT_EQ(zrngmeth("", 0, &d, 0), 0u);
    EXPECT_STREQ(d.name, "XOR128");
}

TEST_F(Spine, DescriptorsCarryTheTabledFlags) {
    struct Case {
        const char *name;
        uint64_t flags;
        uint32_t width;
        uint64_t blob;
    };
    // The last column is the state size in bytes. The Dumps test depends on two of them: XOR1024
    // has 136 / 8 = 17 words and MT64 has 2504 / 8 = 313.
    const Case cases[] = {
        {"SUBKEY32", 0x82F, 32, 8},     {"SUBKEY64", 0x1057, 64, 16},  {"RANUNI", 0x80A, 31, 8},
        {"MT1998", 0x28AF, 32, 2500},   {"MTHYBRID", 0x28AF, 32, 2500}, {"MT32", 0x28AF, 32, 2500},
        {"MT64", 0x1157, 64, 2504},     {"MH3", 0x1017, 64, 8},        {"XOR64", 0x1017, 64, 8},
        {"XOR128", 0x1017, 64, 16},     {"XOR1024", 0x1017, 64, 136},  {"XOR4096", 0x1017, 64, 520},
        {"XORGENS", 0x1013, 64, 528},   {"FRY2X32", 0xAAF, 32, 28},    {"FRY2X64", 0x1557, 64, 56},
        {"FRY4X64", 0x1557, 64, 104},   {"PCG32I", 0x82F, 32, 8},      {"PCG64I", 0x1057, 64, 16},
    };
    for (const Case &c : cases) {
        ZRNGDESC d;
        zrngmeth(c.name, -1, &d, 0);
        EXPECT_EQ(d.capability_flags, c.flags) << c.name;
        EXPECT_EQ(d.word_width, c.width) << c.name;
        EXPECT_EQ(d.zrng_blob_size(), c.blob) << c.name;
        EXPECT_NE(d.double_default, nullptr) << c.name;
        // Exactly RANUNI and the 32-bit families whose names start with MT have a crude double
        // source. MT64 starts with MT too, so the width has to be part of the test.
        EXPECT_EQ(d.zrng_double_crude != nullptr,
                  std::string(c.name) == "RANUNI" || (std::string(c.name).rfind("MT", 0) == 0 && c.width == 32))
            << c.name;
    }
}

TEST_F(Spine, HardwareGeneratorWithheldByTheKernel) {
    alignas(8) unsigned char info[QK_SYSINFO_CPU_OFFSET + 64] = {};
    ASSERT_EQ(h->service(h, 16, info, QK_SVC_FLAGS | QK_SVC16_INFO), QK_OK);
    QKCpuInfo *cpu = nullptr;
    // The buffer holds a pointer to the kernel's own processor record, not a copy of it. That is
    // why clearing a bit through it changes what IsRdRandAvailable reports.
    std::memcpy(&cpu, info + QK_SYSINFO_CPU_OFFSET, sizeof cpu);
    const uint32_t saved = cpu->cpuid1Ecx;
    // Bit 30 of ECX from CPUID leaf 1 announces RDRAND. The checks from here to the restore are
    // all EXPECTs, which do not leave the function, so a failure cannot skip putting the bit back.
    cpu->cpuid1Ecx &= ~(1u << 30);
    EXPECT_EQ(IsRdRandAvailable(), 0);
    for (const char *n : {"RDRAND", "HARD", "hardware", "TRNG"}) {
        ZRNGDESC d;
        EXPECT_EQ(zrngmeth(n, -1, &d, 0), ZRNG_ST_NOHARDWARE) << n;
        EXPECT_STREQ(d.name, "MTHYBRID");
    }
    // Fresh seeds come from the clock instead.
    EXPECT_NE(zrngi64(), 0u);
    EXPECT_NE(zrngi31(), 0u);
    cpu->cpuid1Ecx = saved;
    // The rest needs the real instruction and is passed over on a processor without it.
    if (IsRdRandAvailable()) {
        ZRNGDESC d;
        EXPECT_EQ(zrngmeth("RDRAND", -1, &d, 0), 0u);
        EXPECT_EQ(d.capability_flags, 0x3801u);
        EXPECT_EQ(d.zrng_blob_size(), 0u);
        Stream st;
        // The hardware source keeps no state, so the seed 9 cannot take effect. The status reports
        // that, yet the stream is ready and can be drawn from.
        EXPECT_EQ(st.init("RDRAND", 9), ZRNG_ST_SEEDIGNORED);
        const double u = st.s()->uniform_source(st.blob());
        EXPECT_GT(u, 0.0);
        EXPECT_LT(u, 1.0);
    }
}

TEST_F(Spine, LifeCycleStatuses) {
    // Without a pool there is no stream, and zrand_init below answers a null stream with the
    // out-of-memory status.
    ZRAND *fresh = zrand_alloc_qk(nullptr);
    EXPECT_EQ(fresh, nullptr);
    QKPool *pool = h->createPool(h, nullptr, nullptr, U"rng test");
    ZRAND *s = zrand_alloc_qk(pool);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->status, ZRNG_ST_NOTINIT);
    // A fresh stream has no uniform source: it cannot be drawn from.
    EXPECT_EQ(zrand_check(s, 1), ZRNG_ST_NOTINIT);
    EXPECT_EQ(zrand_init(nullptr), QK_E_NOMEM);
    // Seed 0 asks zrand_seed to find one: it takes this option while it is set, and a fresh seed
    // once it is gone.
    setDouble("qkbug.RNGSEED", 42);
    s->requested_method = "MT64";
    EXPECT_EQ(zrand_seed(0, s), 0u);
    EXPECT_EQ(s->seed, 42u);
    EXPECT_EQ(zrand_check(s, 1), 0u);
    unset("qkbug.RNGSEED");
    EXPECT_EQ(zrand_seed(0, s), 0u);
    // Below 2^53 a double holds the seed exactly. This fresh seed also replaces 42 as the one the
    // clone and the keyed stream below start from.
    EXPECT_LT(s->seed, 1ull << 53);
    // A light clone cannot be initialised; it draws and rewinds.
    ZRAND *c = zrand_clone_qk(pool, 7, s);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->init_seed, 0u);
    // All four refusals come before the first draw, so the draws that follow also show that a
    // refused call leaves the clone usable.
    EXPECT_EQ(zrand_init(c), ZRNG_ST_CLONE);
    EXPECT_EQ(zrand_seed(5, c), ZRNG_ST_CLONE);
    EXPECT_EQ(zrand_crude(c), ZRNG_ST_CLONE);
    EXPECT_EQ(zrand_method("MT32", -1, c), ZRNG_ST_CLONE);
    const double a = c->uniform_source(c->state);
    zrand_rewind(c);
    EXPECT_EQ(c->uniform_source(c->state), a);
    // The clone runs the keyed sequence: another key, other numbers.
    Stream keyed;
    keyed.init("MT64", s->seed, 7);
    EXPECT_EQ(keyed.s()->uniform_source(keyed.blob()), a);
    // Both s and its clone were allocated from this pool and get no release of their own; neither
    // may be used after this.
    pool->destroy(pool);
}

TEST_F(Spine, SeedAndKeyChecksOfInitialisation) {
    // By default just errors are written, so without this the WARNING counts below would stay at
    // zero.
    setText("OSENV.QOR_RNG_MESSAGES", "warnings");
    Stream a;
    a.s()->requested_method = "MT32";
    a.s()->double_seed = 2.5;
    EXPECT_EQ(zmrsrnd(a.s()), 0);
    EXPECT_EQ(a.s()->seed, 1073741824u);
    EXPECT_EQ(count("WARNING:"), 1u);
    Stream b;
    b.s()->requested_method = "MT32";
    b.s()->double_seed = 12345;
    zmrsrnd(b.s());
    EXPECT_EQ(b.s()->seed, 12345u);
    // Still 1: the whole seed 12345 needed no conversion and added no warning to the one for 2.5.
    EXPECT_EQ(count("WARNING:"), 1u);
    Stream c;
    EXPECT_EQ(c.init("XOR64", 5, 3), ZRNG_ST_KEYIGNORED);
    EXPECT_EQ(count("takes no key"), 1u);
    Stream d;
    d.s()->requested_method = "MT32";
    d.s()->seed = 3;
    // Unlike a seed with a fraction, which is converted with a warning, a key with a fraction is
    // refused.
    d.s()->double_key = 1.5;
    zmrsrnd(d.s());
    EXPECT_EQ(d.s()->status, ZRNG_ST_BADKEY);
}

TEST_F(Spine, ResetAndCloneOfState) {
    Stream a;
    a.init("MT32", 5489);
    const double x = a.s()->uniform_source(a.blob());
    a.s()->uniform_source(a.blob());
    EXPECT_EQ(zmrsReset32(5489, a.s()), 0u);
    EXPECT_EQ(a.s()->uniform_source(a.blob()), x);
    Stream b;
    b.init("MT32", 1);
    // At this point a has drawn once since its reset, so the copy is taken in mid-sequence. It
    // replaces what b was seeded with, and both go on with the second number of seed 5489.
    EXPECT_EQ(zmrsCloneState32(a.s(), b.s()), 0u);
    EXPECT_EQ(b.s()->uniform_source(b.blob()), a.s()->uniform_source(a.blob()));
    Stream c;
    c.init("MT64", 1);
    // MT32 state cannot go into an MT64 stream, so the copy is refused.
    EXPECT_EQ(zmrsCloneState32(a.s(), c.s()), ZRNG_ST_SAMEFAMILY);
}

// The first argument is the level: 2 is a note, hidden by default, and 4 is an error, which is
// written by default but silenced by the word none.
TEST_F(Spine, MessageLevelsFollowTheOptions) {
    // Default: errors only.
    zrngmsg(2, ZRNG_MSG_METHOD, "x");
    zrngmsg(4, ZRNG_MSG_KEYBIG, uint64_t{5}, uint64_t{3}, U"MT32");
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("ERROR: The key 5 is larger than 3", 0), 0u) << log[0];
    setText("OSENV.QOR_RNG_MESSAGES", "notes");
    zrngmsg(2, ZRNG_MSG_METHOD, "x");
    EXPECT_EQ(log.size(), 2u);
    setText("OSENV.QOR_RNG_MESSAGES", "none");
    zrngmsg(4, ZRNG_MSG_METHOD, "x");
    EXPECT_EQ(log.size(), 2u);
    // Information written as errors.
    setText("OSENV.QOR_RNG_MESSAGES", "");
    setText("OSENV.QOR_RNG_SEVERITY", "ERROR");
    ZRNGDESC d;
    zrngmeth("MT64", -1, &d, 0);
    EXPECT_EQ(count("ERROR: The 64-bit Mersenne Twister generator method descriptor was filled."), 1u);
    // An unknown word: reported, cleared, default used.
    unset("OSENV.QOR_RNG_SEVERITY");
    setText("OSENV.QOR_RNG_MESSAGES", "loud");
    const size_t before = log.size();
    zrngmsg(2, ZRNG_MSG_METHOD, "x");
    // Just one new line, the complaint about the word. The note itself stays hidden, because the
    // default of errors only applies again. The word is quoted in capitals.
    EXPECT_EQ(log.size(), before + 1);
    EXPECT_NE(log.back().find("'LOUD'"), std::string::npos);
}

TEST_F(Spine, MessageLimitsStopAfterTheHundredthAndNote) {
    for (int i = 0; i < 105; i++) zrngmsg(4, ZRNG_MSG_KEYBIG, uint64_t(i), uint64_t{3}, U"MT32");
    // 101 lines, not 100: a new counter starts by answering 100 and a spent one answers -1, which
    // fits one line for each value from 100 down to 0.
    EXPECT_EQ(count("ERROR: The key"), 101u);
    setText("OSENV.QOR_RNG_MESSAGES", "notes");
    EXPECT_EQ(count("has run out"), 0u); // the note is written under the note options
    EXPECT_EQ(qknrlimit(U"OSENV.QOR_RNG_ERROR_LIMIT", 0, 100), -1);
    EXPECT_EQ(qknrlimit(U"no.such.counter", 0, 100), 100);
    // Blanks around the number and a zero fraction are accepted. Text that is not a whole number
    // gives -2^53, so that value marks failure. 2^53 + 1, which a double cannot hold, comes back
    // as 2^53.
    EXPECT_EQ(qknrstol(U"  -42  "), -42);
    EXPECT_EQ(qknrstol(U"7.00"), 7);
    EXPECT_EQ(qknrstol(U"7.01"), -(1ll << 53));
    EXPECT_EQ(qknrstol(U"x7"), -(1ll << 53));
    EXPECT_EQ(qknrstol(U""), -(1ll << 53));
    EXPECT_EQ(qknrstol(U"9007199254740993"), 1ll << 53);
}

// With the item OSENV.QOR_QKNR_DEBUG present each option access writes its
// trace line (qknrlook one more per word it tries); without it, none.
TEST_F(Spine, OptionAccessTracesWhileTheDebugItemExists) {
    setText("OSENV.QOR_RNG_METHOD", "xor128");
    QKChar buf[16];
    qknrtget(U"OSENV.QOR_RNG_METHOD", 0, buf, 16);
    EXPECT_EQ(count("qknrtget("), 0u);
    setText("OSENV.QOR_QKNR_DEBUG", "1");
    EXPECT_EQ(qknrtget(U"OSENV.QOR_RNG_METHOD", 0, buf, 16), 6);
    EXPECT_EQ(count("qknrtget(OSENV.QOR_RNG_METHOD)='xor128'"), 1u);
    setText("OSENV.QOR_RNG_MESSAGES", "notes");
    // The words and their values come in pairs closed by nullptr. NO does not match NOTES although
    // it begins it, so the search moves on and returns 2, leaving one trace line for each word
    // tried and one for the result.
    EXPECT_EQ(qknrlook(U"OSENV.QOR_RNG_MESSAGES", 0, 4, U"NO", int64_t{9}, U"NOTES", int64_t{2}, nullptr), 2);
    EXPECT_EQ(count("qknrlook(OSENV.QOR_RNG_MESSAGES) 'NOTES' != 'NO' 9"), 1u);
    EXPECT_EQ(count("qknrlook(OSENV.QOR_RNG_MESSAGES) 'NOTES' == 'NOTES' 2"), 1u);
    EXPECT_EQ(count("qknrlook(OSENV.QOR_RNG_MESSAGES)=2 'NOTES'"), 1u);
    EXPECT_EQ(qknrlimit(U"my.counter", 0, 100), 100);
    EXPECT_EQ(count("qknrlimit(my.counter)=100"), 1u);
    // This must stand before the direct qknrlset call below, which does write such a line.
    EXPECT_EQ(count("qknrlset("), 0u);  // the counter's own set is not traced again
    // The answer is 100, not the default 7: the first qknrlimit call created the counter and
    // stored its start value.
    EXPECT_EQ(qknrlget(U"my.counter", 0, 7), 100);
    EXPECT_EQ(count("qknrlget(my.counter)=100"), 1u);
    EXPECT_EQ(qknrdget(U"no.such.item", 0, 2.5), 2.5);
    EXPECT_EQ(count("qknrdget(no.such.item)=                 2.5"), 1u);
    EXPECT_EQ(qknrlset(U"my.counter", 0, 42), 0u);
    EXPECT_EQ(count("qknrlset(my.counter)=42"), 1u);
    unset("OSENV.QOR_QKNR_DEBUG");
    const size_t before = log.size();
    qknrlget(U"my.counter", 0, 7);
    EXPECT_EQ(log.size(), before);
}

// Byte names are characters of the session encoding.
TEST_F(Spine, ByteTextsAreReadInTheSessionEncoding) {
    EXPECT_EQ(zSessCei(), QK_CEI_UTF8);
    QKChar w[8] = {};
    // Three bytes make two characters, since C3 A9 is the UTF-8 form of U+00E9. After the switch
    // to WLATIN1 the single byte E9 gives the same character.
    EXPECT_EQ(zCharToQKChar("M\xC3\xA9", w, 3), 2);
    EXPECT_EQ(w[1], 0xE9u);
    EXPECT_EQ(zsknls(QK_CEI_WLATIN1), 0u);
    EXPECT_EQ(zSessCei(), QK_CEI_WLATIN1);
    EXPECT_EQ(zCharToQKChar("M\xE9", w, 2), 2);
    EXPECT_EQ(w[1], 0xE9u);
    QKTranscoder *t = zSessFromQKChar();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->toCei, QK_CEI_WLATIN1);
    // The caller owns the transcoder it was given and has to release it.
    t->release(t);
    EXPECT_EQ(zLocaleh(), h->defaultLocale);
    ZRNGDESC d;
    EXPECT_EQ(zrngmeth(" mt64 ", -1, &d, 0), 0u);
    EXPECT_STREQ(d.name, "MT64");
    EXPECT_EQ(zrngmeth("mt64\xE9", -1, &d, 0), ZRNG_ST_BADNAME);
}

TEST_F(Spine, Dumps) {
    Stream a;
    a.init("XOR1024", 1);
    const ZRNGDESC &d = a.d();
    const size_t base = log.size();
    // Four words go on a line, so all 17 take five lines. Asking for 16 takes four lines and then
    // the line about omitted elements, again five.
    d.zrng_dump_blob_64(a.blob(), 17);
    EXPECT_EQ(log.size() - base, 5u);
    d.zrng_dump_blob_64(a.blob(), 16);
    EXPECT_EQ(log.size() - base, 10u);
    EXPECT_EQ(log.back(), "        Further elements omitted.");
    Stream s;
    s.init("SUBKEY64", 0x1234);
    const size_t b2 = log.size();
    // The 16-byte state is four 32-bit words. Three are asked for, giving one line of values and
    // the omission line. The seed 0x1234 shows up in word 0, as the low half comes first.
    s.d().zrng_dump_blob_32(s.blob(), 3);
    ASSERT_EQ(log.size() - b2, 2u);
    EXPECT_EQ(log[b2], "     0:     1234    1:        0    2:        0");
    Stream m;
    m.init("MT64", 5489);
    const size_t b3 = log.size();
    // Asking for more than the state holds is cut to its 313 words: 78 full lines and one with a
    // single word, with no omission line.
    m.d().zrng_dump_blob_64(m.blob(), 400);
    EXPECT_EQ(log.size() - b3, 79u); // 313 words, four a line
}

}  // namespace
