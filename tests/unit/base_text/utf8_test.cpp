// UTF-8 string library, CESU-8, one-character converters and drivers.
#include <cstring>

#include "base/qkutf8.h"
#include "text_env.h"

namespace {

using bt::bytes;
using bt::hex;

// Feeds fixed byte strings to the UTF-8, UTF-16 and UTF-32 routines and compares status, output
// and counts exactly. Readers turn bytes into one code point and report the bytes used; writers
// turn one code point into bytes and report the bytes written. ConvertToUTF32 and ConvertFromUTF32
// take such functions as arguments, so they depend on the one-character results checked first. The
// string routines are tested on counting, blank handling, comparison, normalisation and CESU-8.
// Where the national-language service matters, a bt::Bind object switches to a kernel without it
// for the rest of its scope.
struct Utf8Test : bt::TextTest {};

// One input with the complete expected result. A failed read still has a code point and a byte
// count to check, because callers go on from them.
struct ReadCase {
    std::string in;
    uint32_t cp;
    // At least 1 in each row, errors included, so a loop that steps on by this count makes
    // progress over bad input.
    size_t used;
    QKStatus st;
};

TEST_F(Utf8Test, Utf8ReaderValidatesAndReplaces) {
    // The count on bad input depends on how far the sequence was good. E2 82 is a proper start, so
    // E2 82 41 uses 2 bytes and leaves 41 to be read as 'A'. In E0 80, ED A0 and F4 90 the second
    // byte is already out of range for its lead, so just the lead is used and the count is 1.
    const ReadCase cases[] = {
        {"A", 0x41, 1, QK_OK},
        {bytes({0xC3, 0xA9}), 0xE9, 2, QK_OK},
        {bytes({0xE2, 0x82, 0xAC}), 0x20AC, 3, QK_OK},
        {bytes({0xF0, 0x9F, 0x98, 0x80}), 0x1F600, 4, QK_OK},
        {bytes({0xF4, 0x8F, 0xBF, 0xBF}), 0x10FFFF, 4, QK_OK},
        // Invalid lead bytes take their continuation bytes with them.
        {bytes({0xC0, 0x80}), 0xFFFD, 2, QK_E_BADUTF8},
        {bytes({0x80, 0x80}), 0xFFFD, 1, QK_E_BADUTF8},
        {bytes({0xFF}), 0xFFFD, 1, QK_E_BADUTF8},
        {bytes({0xF8, 0x88, 0x80, 0x80, 0x80}), 0xFFFD, 5, QK_E_BADUTF8},
        // Cut by the end of the input.
        {bytes({0xE2, 0x82}), 0xFFFD, 2, QK_E_CUTUTF8},
        {bytes({0xF0, 0x9F, 0x98}), 0xFFFD, 3, QK_E_CUTUTF8},
        // Over-long forms, surrogates, values above U+10FFFF and stray bytes.
        {bytes({0xE0, 0x80, 0x80}), 0xFFFD, 1, QK_E_BADUTF8},
        {bytes({0xED, 0xA0, 0x80}), 0xFFFD, 1, QK_E_BADUTF8},
        {bytes({0xF4, 0x90, 0x80, 0x80}), 0xFFFD, 1, QK_E_BADUTF8},
        {bytes({0xE2, 0x41, 0x42}), 0xFFFD, 1, QK_E_BADUTF8},
        {bytes({0xE2, 0x82, 0x41}), 0xFFFD, 2, QK_E_BADUTF8},
    };
    for (const auto &c : cases) {
        uint32_t cp = 0;
        // No row expects 99, nor a code point of 0, so a path that returns without setting its
        // outputs fails the checks below.
        size_t used = 99;
        QKStatus st = UTF8_UTF32(reinterpret_cast<const unsigned char *>(c.in.data()), c.in.size(), &cp, &used);
        EXPECT_EQ(st, c.st) << hex(c.in);
        EXPECT_EQ(cp, c.cp) << hex(c.in);
        EXPECT_EQ(used, c.used) << hex(c.in);
    }
    uint32_t cp;
    size_t used;
    // A null pointer is an argument error even with a length of 3; it is not read as an empty or
    // cut input.
    EXPECT_EQ(UTF8_UTF32(nullptr, 3, &cp, &used), QK_E_INVALIDARG);
    // With a good pointer and no bytes, the answer is the same status as for a sequence cut by the
    // end of the input.
    EXPECT_EQ(UTF8_UTF32(reinterpret_cast<const unsigned char *>("a"), 0, &cp, &used), QK_E_CUTUTF8);
}

// U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give the high surrogate D83D, and its
// lower ten, 0x200, give the low surrogate DE00.
TEST_F(Utf8Test, Utf8ToUtf16Units) {
    uint16_t u[2] = {};
    size_t used;
    auto in = bytes({0xF0, 0x9F, 0x98, 0x80});
    EXPECT_EQ(UTF8_UTF16(reinterpret_cast<const unsigned char *>(in.data()), 4, u, &used), QK_OK);
    EXPECT_EQ(u[0], 0xD83D);
    EXPECT_EQ(u[1], 0xDE00);
    auto cut = bytes({0xE2, 0x82});
    // UTF8_UTF32 reports these same two bytes as QK_E_CUTUTF8. Here the status is QK_E_BADUTF8, so
    // a caller cannot tell a cut sequence from a bad one by it.
    EXPECT_EQ(UTF8_UTF16(reinterpret_cast<const unsigned char *>(cut.data()), 2, u, &used), QK_E_BADUTF8);
    EXPECT_EQ(u[0], 0xFFFD);
}

// A row for both UTF-16 readers, which share one signature; the byte order picks the function.
struct Utf16Case {
    // Kept as a string with its own length, since UTF-16 input holds zero bytes that would end a C
    // string early.
    std::string in;
    // False reads the high byte first, as in 20 AC for U+20AC; true reads the low byte first.
    bool swap;
    uint32_t cp;
    size_t used;
    QKStatus st;
};

TEST_F(Utf8Test, Utf16Readers) {
    // A high surrogate followed by another character uses 4 bytes, so the 'A' in D8 3D 00 41 is
    // consumed with it. A high surrogate at the end is cut, while a low one on its own is bad. A
    // single odd byte is cut and counts as 1.
    const Utf16Case cases[] = {
        {bytes({0xD8, 0x3D, 0xDE, 0x00}), false, 0x1F600, 4, QK_OK},
        {bytes({0xD8, 0x3D, 0x00, 0x41}), false, 0xFFFD, 4, QK_E_BADUTF8},
        {bytes({0xDC, 0x00}), false, 0xFFFD, 2, QK_E_BADUTF8},
        {bytes({0xD8, 0x3D}), false, 0xFFFD, 2, QK_E_CUTUTF8},
        {bytes({0x00}), false, 0xFFFD, 1, QK_E_CUTUTF8},
        {bytes({0x20, 0xAC}), false, 0x20AC, 2, QK_OK},
        {bytes({0x3D, 0xD8, 0x00, 0xDE}), true, 0x1F600, 4, QK_OK},
        {bytes({0x00, 0xDC}), true, 0xFFFD, 2, QK_E_BADUTF8},
        {bytes({0xAC, 0x20}), true, 0x20AC, 2, QK_OK},
    };
    for (const auto &c : cases) {
        uint32_t cp = 0;
        size_t used = 0;
        auto *p = reinterpret_cast<const unsigned char *>(c.in.data());
        QKStatus st = c.swap ? UTF16_UTF32_SWAP(p, c.in.size(), &cp, &used) : UTF16_UTF32(p, c.in.size(), &cp, &used);
        EXPECT_EQ(st, c.st) << hex(c.in);
        EXPECT_EQ(cp, c.cp) << hex(c.in);
        EXPECT_EQ(used, c.used) << hex(c.in);
    }
}

// A writer needs room for the whole character. If there is too little it reports QK_E_ROOM and
// sets the count to 0, which the starting value of 99 makes visible.
TEST_F(Utf8Test, WritersCheckRoom) {
    unsigned char out[8];
    size_t w = 99;
    // U+20AC takes three bytes in UTF-8, so room for 2 fails and room for 3 is just enough.
    EXPECT_EQ(UTF32_UTF8(0x20AC, out, 2, &w), QK_E_ROOM);
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(UTF32_UTF8(0x20AC, out, 3, &w), QK_OK);
    EXPECT_EQ(hex(out, w), "E2 82 AC");
    EXPECT_EQ(UTF32_UTF8('a', out, 0, &w), QK_E_ROOM);
    // Surrogates and values above U+10FFFF are never written as such.
    EXPECT_EQ(UTF32_UTF8(0xD800, out, 8, &w), QK_E_BADUTF8);
    // The error status still comes with output: U+FFFD has been written and counted as 3 bytes. A
    // caller that goes on after QK_E_BADUTF8 has to keep them.
    EXPECT_EQ(hex(out, w), "EF BF BD");
    EXPECT_EQ(UTF32_UTF8(0x110000, out, 8, &w), QK_E_BADUTF8);
    EXPECT_EQ(hex(out, w), "EF BF BD");
    // Just the low 16 bits count in this writer: 0x120041 becomes 0x41. Taken whole, the value
    // would lie above U+10FFFF and be replaced.
    EXPECT_EQ(UTF16_UTF8(0x120041, out, 8, &w), QK_OK);
    EXPECT_EQ(hex(out, w), "41");

    EXPECT_EQ(COPY_UTF32(0x1F600, out, 3, &w), QK_E_ROOM);
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(COPY_UTF32(0x1F600, out, 4, &w), QK_OK);
    // The plain form writes the highest byte first and the _SWAP form the lowest first.
    EXPECT_EQ(hex(out, 4), "00 01 F6 00");
    EXPECT_EQ(COPY_UTF32_SWAP(0x1F600, out, 4, &w), QK_OK);
    EXPECT_EQ(hex(out, 4), "00 F6 01 00");
    EXPECT_EQ(UTF32_UTF16(0x20AC, out, 2, &w), QK_OK);
    // The plain UTF-16 writer puts the low byte first, the opposite of COPY_UTF32 above. The
    // suffix _SWAP therefore names no fixed byte order; check each function before pairing them.
    EXPECT_EQ(hex(out, 2), "AC 20");
    EXPECT_EQ(UTF32_UTF16_SWAP(0x20AC, out, 2, &w), QK_OK);
    EXPECT_EQ(hex(out, 2), "20 AC");
    EXPECT_EQ(UTF32_UTF16(0x20AC, out, 1, &w), QK_E_ROOM);
    // This form writes surrogate pairs. With room for one unit it writes nothing rather than half
    // a pair.
    EXPECT_EQ(UTF32_UTF16s(0x1F600, out, 2, &w), QK_E_ROOM);
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(UTF32_UTF16s(0x1F600, out, 4, &w), QK_OK);
    // The pair D83D DE00 with the low byte of each unit first. The units keep their order in both
    // forms; only the bytes inside them change places.
    EXPECT_EQ(hex(out, w), "3D D8 00 DE");
    EXPECT_EQ(UTF32_UTF16s_SWAP(0x1F600, out, 4, &w), QK_OK);
    EXPECT_EQ(hex(out, w), "D8 3D DE 00");
    EXPECT_EQ(UTF32_UTF16(0x41, nullptr, 4, &w), QK_E_INVALIDARG);
}

// Four different input bytes make the byte order visible in the value. COPY_UTF32b and
// Byte2DWord_swap read the high byte first, COPY_UTF32b_SWAP and Byte2DWord the low byte first.
TEST_F(Utf8Test, ByteReaders) {
    const unsigned char in[4] = {0x01, 0x02, 0x03, 0x04};
    uint32_t v;
    size_t used;
    EXPECT_EQ(COPY_UTF32b(in, 4, &v, &used), QK_OK);
    EXPECT_EQ(v, 0x01020304u);
    EXPECT_EQ(COPY_UTF32b_SWAP(in, 4, &v, &used), QK_OK);
    EXPECT_EQ(v, 0x04030201u);
    EXPECT_EQ(Byte2DWord(in, 4, &v, &used), QK_OK);
    EXPECT_EQ(v, 0x04030201u);
    EXPECT_EQ(Byte2DWord_swap(in, 4, &v, &used), QK_OK);
    EXPECT_EQ(v, 0x01020304u);
    // The two-byte readers split the same way: Byte2Word takes the low byte first,
    // BYTE_UTF16_UTF32 the high byte first.
    EXPECT_EQ(Byte2Word(in, 2, &v, &used), QK_OK);
    EXPECT_EQ(v, 0x0201u);
    EXPECT_EQ(Byte2Word_swap(in, 2, &v, &used), QK_OK);
    EXPECT_EQ(v, 0x0102u);
    EXPECT_EQ(BYTE_UTF16_UTF32(in, 2, &v, &used), QK_OK);
    EXPECT_EQ(v, 0x0102u);
    EXPECT_EQ(BYTE_UTF16_UTF32_SWAP(in, 2, &v, &used), QK_OK);
    EXPECT_EQ(v, 0x0201u);
    EXPECT_EQ(Byte2DWord(in, 3, &v, &used), QK_E_CUTUTF8);
    // A short rest is counted in full, so the caller knows that 3 bytes were left over.
    EXPECT_EQ(used, 3u);

    unsigned char out[3];
    size_t n;
    // Unlike the one-character writers, the count here is 3 when room runs out, not 0: it tells
    // how much fitted.
    EXPECT_EQ(COPY_UTF(in, 4, out, 3, &n), QK_E_ROOM);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(COPY_UTF(in, 2, out, 3, &n), QK_OK);
    EXPECT_EQ(n, 2u);
}

// isLegalUTF8 takes the whole length as one sequence and reports where the run of continuation
// bytes after the lead ended. C3 41 stops at 1. E0 9F 80 reaches 3, as its bytes have the right
// shape and only the value is out of range.
TEST_F(Utf8Test, LegalSequences) {
    // The rows sit on the limits. E0 A0 80 is U+0800, the first value that needs three bytes,
    // while E0 9F 80 would be 0x7C0. F0 8F 80 80 would be 0xF000, and C1 BF would be 0x7F; both
    // are over-long.
    struct { std::string in; int legal, pos; } cases[] = {
        {"a", 1, 1},
        {bytes({0xC3, 0xA9}), 1, 2},
        {bytes({0xE0, 0xA0, 0x80}), 1, 3},
        {bytes({0xE0, 0x9F, 0x80}), 0, 3},
        {bytes({0xED, 0xA0, 0x80}), 0, 3},
        {bytes({0xF0, 0x8F, 0x80, 0x80}), 0, 4},
        {bytes({0xF4, 0x90, 0x80, 0x80}), 0, 4},
        {bytes({0xC3, 0x41}), 0, 1},
        {bytes({0xC1, 0xBF}), 0, 2},
        {bytes({0xC3, 0xA9, 0x80}), 0, 3},
    };
    for (const auto &c : cases) {
        int pos = -1;
        EXPECT_EQ(isLegalUTF8(reinterpret_cast<const unsigned char *>(c.in.data()), int(c.in.size()), &pos), c.legal)
            << hex(c.in);
        EXPECT_EQ(pos, c.pos) << hex(c.in);
    }
    // The position pointer may be null when the caller wants just the verdict.
    EXPECT_EQ(isLegalUTF8(nullptr, 2, nullptr), 0);
    // Five ASCII letters are not legal here, because they are judged as one character and not as a
    // string.
    EXPECT_EQ(isLegalUTF8(reinterpret_cast<const unsigned char *>("abcde"), 5, nullptr), 0);
}

TEST_F(Utf8Test, SizesAndCounts) {
    // The result is the number of bytes up to the end of the last whole character. No status comes
    // with it: a result below the input length, here 1 of 3, is the only sign of a bad or cut end.
    // The temporary string lives until the call has returned.
    EXPECT_EQ(UTF8_BLENB(bytes({0x61, 0xE2, 0x82}).data(), 3), 1);
    EXPECT_EQ(UTF8_BLENB(bytes({0x61, 0xE2, 0x82, 0xAC}).data(), 4), 4);
    EXPECT_EQ(UTF8_BLENB(bytes({0xC0, 0x80}).data(), 2), 0);
    EXPECT_EQ(UTF8_BLENB("abc", 3), 3);
    EXPECT_EQ(UTF8_BLENB(nullptr, 3), 0);
    EXPECT_EQ(UTF8_BLEN("a\xE2\x82\xAC"), 4);
    EXPECT_EQ(UTF8_BLEN(nullptr), 0);

    // Neither 0 nor 1, so a call that leaves the flag unset shows up.
    unsigned char valid = 9;
    // The size follows the shape of the bytes and the flag their validity. This over-long form has
    // size 3 but is not valid, whereas UTF8_UTF32 steps over just 1 byte of it.
    EXPECT_EQ(qkzsu8CharSize(bytes({0xE0, 0x80, 0x80}).data(), &valid), 3);
    EXPECT_EQ(valid, 0);
    EXPECT_EQ(qkzsu8CharSize("\xE2\x82\xAC", &valid), 3);
    EXPECT_EQ(valid, 1);
    // The literal is split because 'A' is a hexadecimal digit and would otherwise become part of
    // the escape.
    EXPECT_EQ(qkzsu8CharSize("\xE2" "A", &valid), 1);  // the next byte is no continuation byte
    EXPECT_EQ(valid, 0);
    EXPECT_EQ(qkzsu8CharSize("\xE2\x82", &valid), 2);  // stops at the terminator
    EXPECT_EQ(valid, 0);

    // Characters of 1, 2, 3 and 4 bytes, starting at offsets 0, 1, 3 and 6: ten bytes and four
    // characters in all.
    const char *s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    EXPECT_EQ(UTF8_SLEN(s), 4);
    EXPECT_EQ(UTF8_SLEN("\xF0\x9F"), 1);  // a cut sequence never steps over the terminator
    EXPECT_EQ(UTF8_SLEN(nullptr), 0);
    EXPECT_EQ(UTF8_SLENB(s, 10), 4);
    EXPECT_EQ(qkzsu8NumChars(s, 10), 4);
    // A lead byte without its continuation counts as one character, and 'A' and 'B' are then
    // counted on their own.
    EXPECT_EQ(qkzsu8NumChars("\xE2" "AB", 3), 3);
    // The first two characters take 1 + 2 bytes. Asking for 99 stops at the terminator, after 10.
    EXPECT_EQ(qkzsu8ByteLength(s, 2), 3);
    EXPECT_EQ(qkzsu8ByteLength(s, 99), 10);
    EXPECT_EQ(qkzsu8NextChar(s + 1), s + 3);
    int64_t c = 0, b = 0;
    qkzsu8Lengths(s, &c, &b);
    EXPECT_EQ(c, 4);
    EXPECT_EQ(b, 10);
    // Only the lead byte is looked at. FC gives 6 although a terminator follows, so the result
    // does not show that so many bytes can be read. A stray continuation byte gives 1.
    EXPECT_EQ(utf8_len("\xFC"), 6);
    EXPECT_EQ(utf8_len("\x80"), 1);
    const QKChar w[] = {0x41, 0xE9, 0x20AC, 0x1F600};
    // 1 + 2 + 3 + 4 bytes for the four characters.
    EXPECT_EQ(GET_UTF8_LEN_FROM_QKCHAR(w, 4), 10);
}

TEST_F(Utf8Test, CopyCutsAtCharacterAndPadsWithBlanks) {
    char buf[8];
    // The filler shows which bytes a copy has left alone.
    std::memset(buf, 'x', sizeof buf);
    // After "ab" one byte of room is left and the next character needs two. The copy stops at 2
    // and fills the third byte with a blank. The 'x' in the fourth shows that no terminator is
    // written past the room.
    EXPECT_EQ(qkzsu8Copy("ab\xC3\xA9" "c", 5, buf, 3), 2);
    EXPECT_EQ(std::string(buf, 4), "ab x");
    // A null source counts as empty whatever its length, so the field becomes blank.
    EXPECT_EQ(qkzsu8Copy(nullptr, 5, buf, 4), 0);
    EXPECT_EQ(std::string(buf, 4), "    ");
    EXPECT_EQ(qkzsu8CopyText("abc", 3, 20, buf, 5), 3);
    EXPECT_EQ(std::string(buf, 5), "abc  ");
    // Overlapping copy.
    char o[] = "xyabc";
    // The source starts two bytes into the target, so the copy must not destroy bytes it has yet
    // to read.
    EXPECT_EQ(qkzsu8Copy(o + 2, 3, o, 3), 3);
    EXPECT_EQ(std::string(o, 3), "abc");
}

TEST_F(Utf8Test, StripBlanksByMode) {
    // Mode 0 strips just the ordinary blank. Mode 2 adds wide and no-break spaces such as U+3000,
    // U+00A0 and U+202F, but keeps tab and U+0085. Mode 1 strips those as well, so the modes do
    // not widen in numeric order. Lengths are in bytes.
    struct { std::string s; int mode; int64_t len; } cases[] = {
        {"ab\xE3\x80\x80", 0, 5}, {"ab\xE3\x80\x80", 2, 2}, {"ab\xE3\x80\x80", 1, 2},
        {"ab \t", 2, 4},          {"ab \t", 1, 2},          {"ab\xC2\x85", 2, 4},
        {"ab\xC2\x85", 1, 2},     {"ab\xC2\xA0 ", 0, 4},    {"ab\xC2\xA0 ", 2, 2},
        {"   ", 0, 0},            {"a\xE2\x80\x8A\xE2\x80\xAF", 2, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(qkzsu8StripBlanks(c.s.data(), int64_t(c.s.size()), c.mode), c.len) << hex(c.s) << " mode " << c.mode;
}

TEST_F(Utf8Test, Comparisons) {
    EXPECT_EQ(qkzsu8Compare("abc", 3, "abd", 3), -1);
    EXPECT_EQ(qkzsu8Compare("ab", 2, "abc", 3), -1);
    // Bytes compare as unsigned: C3 is above 'z' (7A). With signed characters the order would turn
    // round.
    EXPECT_EQ(qkzsu8Compare("\xC3\xA9", 2, "z", 1), 1);
    EXPECT_EQ(qkzsu8CompareText("abc", 3, "abc", 3, 0), 0);

    // 2 or -2 means the texts differ even when case is ignored. 1 or -1 means they differ in case
    // alone, and the first such difference sets the sign: the sixth-last row of accented text
    // gives -1 from its first letter although 't' is above 'T'. 0 means equal apart from trailing
    // blanks.
    struct { std::string a, b; int r; } cases[] = {
        {"Stra\xC3\x9F", "STRA\xC3\x9F ", 1},
        {"abc", "abd", -2},
        {"ABC", "abc  ", -1},
        {"ab", "ab ", 0},
        {"ab ", "ab", 0},
        {"abx", "ab", 2},
        {"\xC3\xA9", "\xC3\x89", 1},
        {"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89", -1},
        {"\xC3\xA9", "\xC3\xAA", -2},
        {"", "", 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(qkzsu8NormCompareText(c.a.data(), int64_t(c.a.size()), c.b.data(), int64_t(c.b.size()), 0), c.r)
            << c.a << " | " << c.b;
        EXPECT_EQ(qkzsu8NormCompare(c.a.data(), int64_t(c.a.size()), c.b.data(), int64_t(c.b.size())), c.r);
    }
    // A null text is taken as empty despite its length of 4, and so equals a text of blanks.
    EXPECT_EQ(qkzsu8NormCompare(nullptr, 4, "  ", 2), 0);

    EXPECT_EQ(qkzsu8NormEqual("\xC3\x84" "BC", 4, "\xC3\xA4" "bc", 4), 1);
    EXPECT_EQ(qkzsu8NormEqual("abc", 3, "abcd", 4), 0);
    EXPECT_EQ(qkzsu8NormEqual("abcd", 4, "abc", 3), 0);
    // Deseret capital and small letter (above U+FFFF) through the service.
    EXPECT_EQ(qkzsu8NormEqualText("\xF0\x90\x90\x80", 4, "\xF0\x90\x90\xA8", 4, 0), 1);
    {
        // The inner block limits the binding to these two calls. U+00C4 and U+00E4 still match
        // without the service.
        bt::Bind none(bt::kernelWithoutNls());
        EXPECT_EQ(qkzsu8NormEqualText("\xC3\x84", 2, "\xC3\xA4", 2, 0), 1);
        EXPECT_EQ(qkzsu8NormCompareText("\xC3\xA9", 2, "\xC3\x89", 2, 0), 1);
    }
}

TEST_F(Utf8Test, CombiningAndCharacterTests) {
    EXPECT_EQ(qkzsu8IsCombining("\xE2\x80\x8C"), 1);
    EXPECT_EQ(qkzsu8IsCombining("\xCC\x81"), 1);  // U+0301
    EXPECT_EQ(qkzsu8IsCombining("a"), 0);
    EXPECT_EQ(qkzsu8IsCombining(nullptr), 0);
    // The callback receives the decoded character, 0xC9 for the bytes C3 89, and its answer is
    // passed on.
    EXPECT_EQ(_QKZSU8IsFunct("\xC3\x89", [](QKChar c) { return int(c == 0xC9); }), 1);
    bt::Bind none(bt::kernelWithoutNls());
    // The accent U+0301 is recognised only through the service, so the same call gave 1 above. The
    // joiner U+200D below needs no service.
    EXPECT_EQ(qkzsu8IsCombining("\xCC\x81"), 0);
    EXPECT_EQ(qkzsu8IsCombining("\xE2\x80\x8D"), 1);
}

TEST_F(Utf8Test, Normalisation) {
    char out[16];
    size_t w = 0;
    EXPECT_EQ(qkzsu8ICUNormalize(QK_NORM_NFC, "e\xCC\x81", 3, out, sizeof out, &w, 0), QK_OK);
    EXPECT_EQ(std::string(out, w), "\xC3\xA9");
    EXPECT_EQ(qkzsu8ICUNormalize(QK_NORM_NFD, "\xC3\xA9", 2, out, sizeof out, &w, 0), QK_OK);
    EXPECT_EQ(std::string(out, w), "e\xCC\x81");
    // The full result needs 6 bytes. After the first letter and accent and the second 'e', 4 of
    // the 5 are used, and the two-byte accent no longer fits. A cut result can thus lose an accent
    // from its last letter.
    EXPECT_EQ(qkzsu8ICUNormalize(QK_NORM_NFD, "\xC3\xA9\xC3\xA9", 4, out, 5, &w, 0), QK_E_ROOM);
    EXPECT_EQ(std::string(out, w), "e\xCC\x81" "e");  // whole characters only
    EXPECT_EQ(qkzsu8ICUNormalize(QK_NORM_NFC, "a\xFF", 2, out, sizeof out, &w, 0), QK_E_BADUTF8);
    EXPECT_EQ(std::string(out, w), "a\xEF\xBF\xBD");
    // The compatibility form turns the full-width letter U+FF21 into a plain 'A', so three bytes
    // become one.
    EXPECT_EQ(qkzsu8ICUNormalize(QK_NORM_NFKC, "\xEF\xBC\xA1", 3, out, sizeof out, &w, 0), QK_OK);
    EXPECT_EQ(std::string(out, w), "A");
    EXPECT_NE(nls()->normalizer, nullptr);  // kept by the service

    QKStatus st = 1;
    EXPECT_EQ(qkzsu8ICUNormEqual("\xC3\xA9", 2, "e\xCC\x81", 3, 0, &st), 1);
    EXPECT_EQ(st, QK_OK);
    // Normalising alone keeps case apart; the flag in the next call makes the two letters equal.
    EXPECT_EQ(qkzsu8ICUNormEqual("\xC3\x89", 2, "e\xCC\x81", 3, 0, &st), 0);
    EXPECT_EQ(qkzsu8ICUNormEqual("\xC3\x89", 2, "e\xCC\x81", 3, QK_NORMCMP_IGNORECASE, &st), 1);
    EXPECT_LT(qkzsu8ICUNormCompare("a", 1, "b", 1, 0, &st), 0);

    bt::Bind none(bt::kernelWithoutNls());
    EXPECT_EQ(qkzsu8ICUNormalize(QK_NORM_NFC, "a", 1, out, sizeof out, &w, 0), QK_E_NONLS);
    // Without the service even identical texts give 0, so a 0 means "different" only when the
    // status is QK_OK.
    EXPECT_EQ(qkzsu8ICUNormEqual("a", 1, "a", 1, 0, &st), 0);
    EXPECT_NE(st, QK_OK);
}

TEST_F(Utf8Test, LocaleForwarders) {
    QKU8Locale *l = nls()->u8Locale(nls(), "en_US", 5);
    ASSERT_NE(l, nullptr);
    double d = 0;
    EXPECT_EQ(qkzsu8ToDouble(l, " 1.5e3 ", 7, &d, nullptr), QK_OK);
    EXPECT_EQ(d, 1500.0);
    // Without an end pointer the whole text must be a number. With one, as below, reading stops at
    // the first character that does not belong and reports its offset, 3.
    EXPECT_EQ(qkzsu8ToDouble(l, "1.5x", 4, &d, nullptr), QK_E_NOTNUMBER);
    size_t end = 0;
    EXPECT_EQ(qkzsu8ToDouble(l, "1.5x", 4, &d, &end), QK_OK);
    EXPECT_EQ(end, 3u);
    EXPECT_EQ(qkzsu8ToDouble(l, ".", 1, &d, nullptr), QK_E_NOTNUMBER);
    EXPECT_EQ(qkzsu8ToDouble(nullptr, "1", 1, &d, nullptr), QK_E_INVALIDARG);
    char buf[32];
    size_t w;
    EXPECT_EQ(qkzsu8DoubleFormat(l, 0.1, 0, 0, buf, sizeof buf, &w), QK_OK);
    EXPECT_EQ(std::string(buf, w), "0.1");
    EXPECT_EQ(qkzsu8IntFormat(l, -42, 0, buf, sizeof buf, &w), QK_OK);
    EXPECT_EQ(std::string(buf, w), "-42");
    // With 0x80 as the format argument, 255 comes out in upper-case hexadecimal digits.
    EXPECT_EQ(qkzsu8IntFormat(l, 255, 0x80, buf, sizeof buf, &w), QK_OK);
    EXPECT_EQ(std::string(buf, w), "FF");
    EXPECT_EQ(qkzsu8IntFormat(l, 12345, 0, buf, 4, &w), QK_E_ROOM);
    long v = 0;
    EXPECT_EQ(qkzsu8ToLong(l, "1,234,567", 9, &v, nullptr), QK_OK);
    EXPECT_EQ(v, 1234567);
    unsigned u = 0;
    // A negative number is out of range for the unsigned reader; it is not wrapped round to a
    // large value.
    EXPECT_EQ(qkzsu8ToUInt(l, "-1", 2, &u, nullptr), QK_E_NUMRANGE);
    int i = 0;
    // One more than the largest 32-bit int.
    EXPECT_EQ(qkzsu8ToInt(l, "2147483648", 10, &i, nullptr), QK_E_NUMRANGE);
    // Date and time are seconds from the start of 1970: one day, then 3661 seconds, which are 1
    // hour, 1 minute and 1 second.
    EXPECT_EQ(qkzsu8DatetimeFormat(l, 86400.0 + 3661, 0, buf, sizeof buf, &w), QK_OK);
    EXPECT_EQ(std::string(buf, w), "1970-01-02T01:01:01");
    EXPECT_EQ(qkzsu8ToDatetime(l, "2000-02-29T12:00:00.5", 21, &d, nullptr), QK_OK);
    EXPECT_EQ(d, 951825600.5);
    // 2001 is no leap year. A day that does not exist is reported as QK_E_NOTNUMBER, not as a
    // range error.
    EXPECT_EQ(qkzsu8ToDate(l, "2001-02-29", 10, &d, nullptr), QK_E_NOTNUMBER);
    EXPECT_EQ(qkzsu8ToTime(l, "23:59:59", 8, &d, nullptr), QK_OK);
    EXPECT_EQ(d, 86399.0);
    // A date counts days, not seconds, so -1 is the day before 1970-01-01.
    EXPECT_EQ(qkzsu8DateFormat(l, -1, 0, buf, sizeof buf, &w), QK_OK);
    EXPECT_EQ(std::string(buf, w), "1969-12-31");

    QKU8Locale *de = nls()->u8Locale(nls(), "de_DE", 5);
    ASSERT_NE(de, nullptr);
    // The comma is the decimal sign in this locale, while en_US above reads it as a group
    // separator.
    EXPECT_EQ(qkzsu8ToDouble(de, "1,25", 4, &d, nullptr), QK_OK);
    EXPECT_EQ(d, 1.25);
    EXPECT_EQ(qkzsu8DoubleFormat(de, 2.5, 0, 0, buf, sizeof buf, &w), QK_OK);
    EXPECT_EQ(std::string(buf, w), "2,5");
    // An unknown locale name gives null, so the result has to be tested before use.
    EXPECT_EQ(nls()->u8Locale(nls(), "xx_NOPE", 7), nullptr);
}

// Serves both directions: for encoding the input is UTF-8 and the output CESU-8, for decoding the
// other way round.
struct CesuCase {
    std::string in;
    // As the rows show, 1 makes a zero byte travel as C0 80, and 4 makes the encoder replace a
    // four-byte character instead of splitting it.
    uint32_t flags;
    std::string out;
    QKStatus st;
};

TEST_F(Utf8Test, CesuEncode) {
    // U+1F600 is split into D83D and DE00, and each is written as three bytes: ED A0 BD and ED B8
    // 80. Bad input gives one U+FFFD for each broken sequence, so ED A0 80 yields one and not
    // three. A cut end is reported as QK_E_BADUTF8 here.
    const CesuCase cases[] = {
        {bytes({0xF0, 0x9F, 0x98, 0x80}), 0, bytes({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}), QK_OK},
        {bytes({0xF0, 0x9F, 0x98, 0x80}), 1, bytes({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}), QK_OK},
        {bytes({0xF0, 0x9F, 0x98, 0x80}), 4, bytes({0xEF, 0xBF, 0xBD}), QK_E_BADUTF8},
        {std::string("a\0b", 3), 1, bytes({0x61, 0xC0, 0x80, 0x62}), QK_OK},
        {std::string("a\0b", 3), 0, std::string("a\0b", 3), QK_OK},
        {bytes({0xE2, 0x82, 0x41}), 0, bytes({0xEF, 0xBF, 0xBD, 0x41}), QK_E_BADUTF8},
        {bytes({0xED, 0xA0, 0x80}), 0, bytes({0xEF, 0xBF, 0xBD}), QK_E_BADUTF8},
        {bytes({0xFF, 0x41}), 0, bytes({0xEF, 0xBF, 0xBD, 0x41}), QK_E_BADUTF8},
        {bytes({0x41, 0xE2, 0x82}), 0, bytes({0x41, 0xEF, 0xBF, 0xBD}), QK_E_BADUTF8},
        {"\xC3\xA9\xE2\x82\xAC", 0, "\xC3\xA9\xE2\x82\xAC", QK_OK},
    };
    for (const auto &c : cases) {
        char out[32];
        size_t w = 0;
        EXPECT_EQ(qkzsu8Encode(c.in.data(), c.in.size(), out, sizeof out, &w, c.flags), c.st) << hex(c.in);
        EXPECT_EQ(hex(out, w), hex(c.out)) << hex(c.in) << " flags " << c.flags;
    }
    char out[8];
    size_t w = 0;
    // The four-byte character grows to 6, and 2 + 6 is more than 5. The pair is not split, so the
    // count stays at 2.
    EXPECT_EQ(qkzsu8Encode("ab\xF0\x9F\x98\x80", 6, out, 5, &w, 0), QK_E_ROOM);
    EXPECT_EQ(w, 2u);
    EXPECT_EQ(qkzsu8Encode(nullptr, 3, out, 5, &w, 0), QK_E_INVALIDARG);
}

TEST_F(Utf8Test, CesuDecode) {
    // Two halves join into one character. In a high, high, low run the first is replaced and the
    // second still finds its partner. C0 80 is read as a zero byte with flag 1 and is bad input
    // without it.
    const CesuCase cases[] = {
        {bytes({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}), 0, bytes({0xF0, 0x9F, 0x98, 0x80}), QK_OK},
        {bytes({0x61, 0xC0, 0x80, 0x62}), 1, std::string("a\0b", 3), QK_OK},
        {bytes({0xED, 0xA0, 0xBD}), 0, bytes({0xEF, 0xBF, 0xBD}), QK_E_BADUTF8},
        {bytes({0xED, 0xA0, 0xBD, 0x41}), 0, bytes({0xEF, 0xBF, 0xBD, 0x41}), QK_E_BADUTF8},
        {bytes({0xED, 0xB8, 0x80}), 0, bytes({0xEF, 0xBF, 0xBD}), QK_E_BADUTF8},
        {bytes({0xED, 0xA0, 0xBD, 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}), 0,
         bytes({0xEF, 0xBF, 0xBD, 0xF0, 0x9F, 0x98, 0x80}), QK_E_BADUTF8},
        {bytes({0xC3, 0xA9, 0xE2, 0x41}), 0, bytes({0xC3, 0xA9, 0xEF, 0xBF, 0xBD, 0x41}), QK_E_BADUTF8},
        {bytes({0xC0, 0x80}), 0, bytes({0xEF, 0xBF, 0xBD}), QK_E_BADUTF8},
        {"abc", 4, "abc", QK_OK},
    };
    for (const auto &c : cases) {
        char out[32];
        size_t w = 0;
        EXPECT_EQ(qkzsu8Decode(c.in.data(), c.in.size(), out, sizeof out, &w, c.flags), c.st) << hex(c.in);
        EXPECT_EQ(hex(out, w), hex(c.out)) << hex(c.in) << " flags " << c.flags;
    }
    char out[8];
    size_t w = 0;
    // The two-byte character would end at 4 and is left out whole; the ASCII text below fills all
    // 3 bytes.
    EXPECT_EQ(qkzsu8Decode("ab\xC3\xA9", 4, out, 3, &w, 4), QK_E_ROOM);
    EXPECT_EQ(w, 2u);
    EXPECT_EQ(qkzsu8Decode("abcdef", 6, out, 3, &w, 0), QK_E_ROOM);
    EXPECT_EQ(w, 3u);
}

TEST_F(Utf8Test, CesuRoundTripOfEveryPlane) {
    // The values lie on both sides of each change in UTF-8 length: 7F and 80, 7FF and 800, FFFF
    // and 10000. Surrogates cannot be listed, since UTF32_UTF8 would not return QK_OK for them.
    for (uint32_t cp : {0x1u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFFu, 0x10000u, 0x10FFFFu, 0x1F600u}) {
        unsigned char u8[4];
        size_t n;
        // The length found here feeds the later calls, so a failure has to end the test.
        ASSERT_EQ(UTF32_UTF8(cp, u8, 4, &n), QK_OK);
        char cesu[8], back[8];
        size_t cn, bn;
        ASSERT_EQ(qkzsu8Encode(reinterpret_cast<char *>(u8), n, cesu, sizeof cesu, &cn, 0), QK_OK);
        // Above U+FFFF four bytes become six; below it the two encodings have the same length.
        EXPECT_EQ(cn, cp >= 0x10000 ? 6u : n);
        ASSERT_EQ(qkzsu8Decode(cesu, cn, back, sizeof back, &bn, 0), QK_OK);
        EXPECT_EQ(hex(back, bn), hex(u8, n));
    }
}

TEST_F(Utf8Test, DriverToUtf32) {
    std::string in = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    unsigned char out[64];
    size_t w = 0;
    auto *p = reinterpret_cast<const unsigned char *>(in.data());
    // The driver repeats one reader and one writer until the input is used up, here 10 bytes into
    // four groups of 4.
    EXPECT_EQ(ConvertToUTF32(p, in.size(), out, sizeof out, &w, UTF8_UTF32, COPY_UTF32), QK_OK);
    EXPECT_EQ(hex(out, w), "00 00 00 61 00 00 00 E9 00 00 20 AC 00 01 F6 00");
    // Room for two characters only.
    EXPECT_EQ(ConvertToUTF32(p, in.size(), out, 11, &w, UTF8_UTF32, COPY_UTF32), QK_E_ROOM);
    EXPECT_EQ(w, 8u);
    // An invalid byte is replaced and the conversion goes on.
    std::string bad = "a\xFF" "b";
    // The error is remembered while the loop goes on: 'b' is converted correctly, yet the final
    // status is still QK_E_BADUTF8.
    EXPECT_EQ(ConvertToUTF32(reinterpret_cast<const unsigned char *>(bad.data()), 3, out, sizeof out, &w,
                             UTF8_UTF32, COPY_UTF32_SWAP),
              QK_E_BADUTF8);
    EXPECT_EQ(hex(out, w), "61 00 00 00 FD FF 00 00 62 00 00 00");
    // A cut last sequence stops it; what came before is counted.
    std::string cut = "ab\xE2\x82";
    EXPECT_EQ(ConvertToUTF32(reinterpret_cast<const unsigned char *>(cut.data()), 4, out, sizeof out, &w,
                             UTF8_UTF32, COPY_UTF32),
              QK_E_CUTUTF8);
    // Two characters of 4 bytes. No U+FFFD is added for the cut end, so the caller can supply the
    // missing bytes and try again.
    EXPECT_EQ(w, 8u);
    // UTF-16 big-endian input.
    std::string u16 = bytes({0x00, 0x41, 0xD8, 0x3D, 0xDE, 0x00});
    EXPECT_EQ(ConvertToUTF32(reinterpret_cast<const unsigned char *>(u16.data()), 6, out, sizeof out, &w,
                             UTF16_UTF32, COPY_UTF32),
              QK_OK);
    EXPECT_EQ(hex(out, w), "00 00 00 41 00 01 F6 00");
    EXPECT_EQ(ConvertToUTF32(p, 3, out, sizeof out, &w, nullptr, COPY_UTF32), QK_E_INVALIDARG);
}

// Here the writer is passed before the reader, the reverse of ConvertToUTF32. The input has its
// low byte first, which is the order Byte2DWord reads.
TEST_F(Utf8Test, DriverFromUtf32) {
    const unsigned char in[] = {0x61, 0, 0, 0, 0xAC, 0x20, 0, 0, 0x00, 0xF6, 0x01, 0x00};
    unsigned char out[32];
    size_t w = 0;
    EXPECT_EQ(ConvertFromUTF32(in, sizeof in, out, sizeof out, &w, UTF32_UTF8, Byte2DWord), QK_OK);
    EXPECT_EQ(hex(out, w), "61 E2 82 AC F0 9F 98 80");
    // 'a' takes one byte, and the three bytes of U+20AC do not fit in the other two.
    EXPECT_EQ(ConvertFromUTF32(in, sizeof in, out, 3, &w, UTF32_UTF8, Byte2DWord), QK_E_ROOM);
    EXPECT_EQ(w, 1u);
    // Six bytes are one whole value and half of the next, so one character is written before the
    // cut is reported.
    EXPECT_EQ(ConvertFromUTF32(in, 6, out, sizeof out, &w, UTF32_UTF8, Byte2DWord), QK_E_CUTUTF8);
    EXPECT_EQ(w, 1u);
    EXPECT_EQ(ConvertFromUTF32(in, sizeof in, out, sizeof out, &w, UTF32_UTF16s_SWAP, Byte2DWord), QK_OK);
    EXPECT_EQ(hex(out, w), "00 61 20 AC D8 3D DE 00");
    const unsigned char sur[] = {0x00, 0xD8, 0, 0};
    // Byte2DWord reads D800 as a plain number. It is the writer that rejects it and puts U+FFFD in
    // its place.
    EXPECT_EQ(ConvertFromUTF32(sur, 4, out, sizeof out, &w, UTF32_UTF8, Byte2DWord), QK_E_BADUTF8);
    EXPECT_EQ(hex(out, w), "EF BF BD");
}

TEST_F(Utf8Test, IntegerHelpers) {
    EXPECT_EQ(max(-3, 2), 2);
    EXPECT_EQ(min(-3, 2), -3);
    EXPECT_EQ(lmax(INT64_MIN, 0), 0);
    // The low 32 bits of INT64_MIN are all zero, so a version that narrowed its arguments would
    // return 0 here.
    EXPECT_EQ(lmin(INT64_MIN, 0), INT64_MIN);
}

}  // namespace
