// Byte-string, number-conversion and hash utilities.
#include <gtest/gtest.h>

#include <string>

#include "base/cmphash.h"
#include "base/cmpstr.h"

namespace {

// Fixes the exact results of the byte-string, number and hash routines on short inputs, with
// weight on the edges: zero and negative lengths, null pointers, fields that are too narrow and
// the limits of 64-bit integers. Several routines answer through a return code and an output
// together, so the tests look at both. Expected hashes are rebuilt from the chunk rule or given as
// known buckets, and the size table is checked by samples and a sweep. This helper gives a
// string's size as the int those calls take.
int len(const std::string &s) { return static_cast<int>(s.size()); }

TEST(ZHash, KnownBucketsAndChunking) {
    // The three bytes form one big-endian number: "abc" is 0x616263, or 6382179, which leaves 279
    // when divided by 1013.
    EXPECT_EQ(qkcmp_zhash("abc", 1013, 3), 279u);
    EXPECT_EQ(qkcmp_zhash("ABC", 1013, 3), 930u);
    // Nine bytes: the first eight as one big-endian chunk XOR the ninth byte.
    const char nine[] = "ABCDEFGHI";
    uint64_t chunk = 0;
    for (int i = 0; i < 8; ++i) chunk = (chunk << 8) | static_cast<unsigned char>(nine[i]);
    EXPECT_EQ(qkcmp_zhash(nine, 1013, 9), static_cast<uint32_t>((chunk ^ 'I') % 1013));
    // Bytes are unsigned.
    const char high[] = "\xff\xfe";
    EXPECT_EQ(qkcmp_zhash(high, 1013, 2), 0xfffeu % 1013);
}

// Every length around the chunk boundaries gives what the chunk rule gives
// byte by byte.
TEST(ZHash, EveryLengthFollowsTheChunkRule) {
    std::string text;
    // At least every third byte has its top bit set, so bytes read as signed would change the
    // result.
    for (int i = 0; i < 40; ++i) text += static_cast<char>(i % 3 == 0 ? 0x80 + i : 'a' + i);
    for (int n = 1; n <= 40; ++n) {
        uint64_t acc = 0;
        for (int at = 0; at < n; at += 8) {
            uint64_t chunk = 0;
            // A short last chunk is not shifted up: with nine bytes, the second chunk is just the
            // value of the ninth.
            for (int i = at; i < n && i < at + 8; ++i) chunk = (chunk << 8) | static_cast<unsigned char>(text[i]);
            acc ^= chunk;
        }
        EXPECT_EQ(qkcmp_zhash(text.data(), 1024021, n), static_cast<uint32_t>(acc % 1024021)) << n;
    }
}

TEST(ZHash, DegenerateInputsGiveZero) {
    EXPECT_EQ(qkcmp_zhash("abc", 1013, 0), 0u);
    EXPECT_EQ(qkcmp_zhash("abc", 1013, -1), 0u);
    EXPECT_EQ(qkcmp_zhash(nullptr, 1013, 3), 0u);
    // A table size of zero gives bucket 0 in place of a division by zero.
    EXPECT_EQ(qkcmp_zhash("abc", 0, 3), 0u);
    EXPECT_EQ(qkcmp_zhashp(10, 0), 0u);
    EXPECT_EQ(qkcmp_zhashp(1020, 1013), 7u);
}

TEST(ZHashSz, SizeTable) {
    // The answer is the next table size not below the wanted one, so 24 gives 29. Anything up to
    // 23, negatives included, gives 23, which is not in primes, and requests past 1024021 are held
    // at that last entry.
    struct Case { int64_t wanted; uint32_t size; } cases[] = {
        {-5, 23},    {0, 23},      {23, 23},     {24, 29},           {29, 29},
        {30, 37},    {250, 251},   {251, 251},   {1000, 1009},       {1008, 1009},
        {1009, 1009}, {2504, 2505}, {6520, 6521}, {6521, 6521},       {8010, 12007},
        {1024020, 1024021}, {1024021, 1024021}, {2000000, 1024021},
    };
    for (auto c : cases) EXPECT_EQ(qkcmp_zhashsz(c.wanted), c.size) << "wanted " << c.wanted;
}

TEST(ZHashSz, PrimesTableShape) {
    EXPECT_EQ(primes[0], 29u);
    EXPECT_EQ(primes[18], 251u);
    EXPECT_EQ(primes[36], 1009u);
    EXPECT_EQ(primes[45], 2505u);
    EXPECT_EQ(primes[54], 6521u);
    EXPECT_EQ(primes[QKCMP_NPRIMES - 1], 1024021u);
    for (int i = 1; i < QKCMP_NPRIMES; ++i) EXPECT_LT(primes[i - 1], primes[i]);
    // Every wanted size gets a table size at least as large (below the cap).
    for (int64_t w = 24; w < 20000; w += 7) EXPECT_GE(qkcmp_zhashsz(w), w);
}

TEST(ByteStrings, SearchAndStrip) {
    EXPECT_EQ(qkcmp_strndx("hello world", 11, "wor", 3), 6);
    EXPECT_EQ(qkcmp_strndx("hello", 5, "xyz", 3), -1);
    EXPECT_EQ(qkcmp_strndx("he", 2, "hello", 5), -1);
    EXPECT_EQ(qkcmp_zstrip("ab  ", 4), 2);
    EXPECT_EQ(qkcmp_zstrip("    ", 4), 0);
    // This finds the first byte that is not in the set, 'x' at index 3, and gives -1 when the set
    // covers them all.
    EXPECT_EQ(qkcmp_zstrver("aabx", 4, "ab", 2), 3);
    EXPECT_EQ(qkcmp_zstrver("aab", 3, "ab", 2), -1);
    EXPECT_EQ(qkcmp_zstrpos("a.b.c", 5, '.'), 1);
    EXPECT_EQ(qkcmp_zstrposlast("a.b.c", 5, '.'), 3);
    EXPECT_EQ(qkcmp_zstrpos(nullptr, 5, '.'), -1);
    EXPECT_EQ(qkcmp_zstrposlast("a.b", -1, '.'), -1);
    const char *t = "abc";
    EXPECT_EQ(qkcmp_strchr(t, 3, 'c'), t + 2);
    // The length bounds the search, so the 'c' at index 2 is not reached.
    EXPECT_EQ(qkcmp_strchr(t, 2, 'c'), nullptr);
}

TEST(ByteStrings, MoveAndUpcase) {
    char dst[6];
    qkcmp_stringmove("ab", 2, dst, 5);
    // The target is a fixed field, padded with blanks or cut and never terminated here, so it is
    // compared by length.
    EXPECT_EQ(std::string(dst, 5), "ab   ");
    qkcmp_stringmove("abcdefg", 7, dst, 5);
    EXPECT_EQ(std::string(dst, 5), "abcde");
    qkcmp_upcase("aZ_q9", dst, 5);
    EXPECT_EQ(std::string(dst, 5), "AZ_Q9");
}

TEST(ByteStrings, Comparisons) {
    EXPECT_EQ(qkcmp_zcompar("AB", 2, "AB  ", 4), 0);
    // The size of the result is the position, from 1, of the first difference, and its sign tells
    // which side is higher. The shorter side counts as blank padded, so "AB" against "A" differs
    // at byte 2.
    EXPECT_EQ(qkcmp_zcompar("AB", 2, "AC", 2), -2);
    EXPECT_EQ(qkcmp_zcompar("AB", 2, "A", 1), 2);
    EXPECT_EQ(qkcmp_zcompar("A", -1, "A\x80", 2), -2);  // unsigned bytes
    // Unlike qkcmp_zcompar, this gives the difference of the two bytes, here -1, and not a
    // position.
    EXPECT_EQ(qkcmp_zcompup("abc", "ABD", 3), 'C' - 'D');
    EXPECT_EQ(qkcmp_zcompup("abc", "ABC", 3), 0);
    EXPECT_EQ(qkcmp_zstrcmn("abc", 3, "ABC  ", 5), 0);
    EXPECT_EQ(qkcmp_zstrcmn("abc", -1, "ABC", -1), 0);
    EXPECT_EQ(qkcmp_zstrcmn("abcd", 4, "ABC", 3), 4);    // first longer, 'D' >= blank
    EXPECT_EQ(qkcmp_zstrcmn("abc", 3, "ABC d", 5), -5);  // second longer, 'D' >= blank
    EXPECT_EQ(qkcmp_zstrcmn("abc", 3, "ABC\t", 4), 4);   // second longer, byte below blank
    EXPECT_LT(qkcmp_zstrcmn("abc", 3, "abd", 3), 0);
}

TEST(ByteStrings, Dequote) {
    // Blanks go from outside and inside the quotes, but a doubled quote stays doubled. An opening
    // quote is dropped even without its partner, and a closing one of the other kind is kept as
    // text.
    struct Case { std::string in, out; } cases[] = {
        {"  'It''s '  ", "It''s"}, {"'", ""},         {"'   ", ""},       {"  abc  ", "abc"},
        {"\"x y\"", "x y"},       {"'abc\"", "abc\""}, {"\" a \"", "a"},  {"", ""},
    };
    for (auto &c : cases) {
        int n = len(c.in);
        // n carries the input length in and the result length out, so the result must be read with
        // n.
        const char *p = qkcmp_dequote(c.in.c_str(), &n);
        EXPECT_EQ(std::string(p, n), c.out) << "[" << c.in << "]";
    }
}

TEST(Numbers, ZltosAndIls) {
    char buf[16];
    EXPECT_EQ(qkcmp_zltos(-12, buf, 3), 0);
    EXPECT_EQ(std::string(buf, 3), "-12");
    EXPECT_EQ(qkcmp_zltos(1234, buf, 3), -1);
    EXPECT_EQ(std::string(buf, 3), "***");
    EXPECT_EQ(qkcmp_zltos(7, buf, 4), 0);
    EXPECT_EQ(std::string(buf, 4), "   7");
    // INT64_MIN takes 20 characters with its sign, so it cannot fit a width of 15.
    EXPECT_EQ(qkcmp_zltos(INT64_MIN, buf, 15), -1);

    std::string out(5, '#');
    // A negative width sets the number at the left of the field, a positive one at the right.
    qkcmp_ils(42, -5, out.data());
    EXPECT_EQ(out, "42   ");
    qkcmp_ils(42, 5, out.data());
    EXPECT_EQ(out, "   42");
    qkcmp_ils(123456, 5, out.data());
    EXPECT_EQ(out, "*****");
    out = "#####";
    // A width of 16 is refused with nothing written, which matters because out holds only five
    // characters.
    qkcmp_ils(1, 16, out.data());
    EXPECT_EQ(out, "#####");

    EXPECT_EQ(qkcmp_zitos(-305, buf), 4);
    EXPECT_EQ(std::string(buf, 4), "-305");
    EXPECT_EQ(qkcmp_zitos(INT32_MIN, buf), 11);
    EXPECT_EQ(std::string(buf, 11), "-2147483648");
}

TEST(Numbers, Zstol) {
    // With signs set, "  -17x" uses five bytes and stops at the x; without it the sign gives -3.
    // Overflow gives -4 and value 0, yet used still counts the whole number.
    struct Case {
        std::string text;
        int signs, rc, used;
        int64_t value;
    } cases[] = {
        {"  -17x", 1, 0, 5, -17},
        {"  -17x", 0, -3, 0, 0},
        {"", 1, -1, 0, 0},
        {"   ", 1, -1, 0, 0},
        {"+ ", 1, -3, 0, 0},
        {"- 5", 1, 0, 3, -5},
        {"x1", 1, -1, 0, 0},
        {"-x", 1, -3, 0, 0},
        {"9223372036854775807", 0, 0, 19, INT64_MAX},
        {"9223372036854775808", 0, -4, 19, 0},
        {"-9223372036854775808", 1, 0, 20, INT64_MIN},
        {"-9223372036854775809", 1, -4, 20, 0},
        {"123456789012345678901234 ", 0, -4, 24, 0},
    };
    for (auto &c : cases) {
        // No case expects -99, so a match proves that both outputs are written, on failure too.
        int used = -99;
        int64_t v = -99;
        EXPECT_EQ(qkcmp_zstol(c.text.c_str(), len(c.text), c.signs, &used, &v), c.rc) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_EQ(used, c.used) << c.text;
    }
    int used = 7;
    int64_t v = 7;
    // A negative length is the exception: both outputs keep their old values.
    EXPECT_EQ(qkcmp_zstol("12", -1, 1, &used, &v), -2);
    EXPECT_EQ(used, 7);
    EXPECT_EQ(v, 7);
}

TEST(Names, Cmpname) {
    char out[64];
    cmpname(out, "##dbl", 5, 7, 0);
    EXPECT_STREQ(out, "##dbl7");
    // The last argument is a minimum digit count: 3 is padded to 0003, while 123456 keeps all six
    // digits.
    cmpname(out, "##dbl", 5, 3, 4);
    EXPECT_STREQ(out, "##dbl0003");
    cmpname(out, "##chr", 5, 123456, 3);
    EXPECT_STREQ(out, "##chr123456");
}

}  // namespace
