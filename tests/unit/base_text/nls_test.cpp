// The kernel's national-language service: encodings, transcoders, string
// handles, number objects, case and class entries, the qknlsudb factory.
#include <cstring>

#include "kernel/nls.h"
#include "kernel/nls_internal.h"
#include "text_env.h"

namespace {

using bt::bytes;
using bt::hex;

struct NlsTest : bt::TextTest {
    // Opens a transcoder for the pair, converts once into a buffer of room bytes and returns just
    // the w bytes written, so a partial result can be checked beside its status. When no
    // transcoder comes back, the result is empty and *st is not written.
    std::string convert(int32_t from, int32_t to, const std::string &in, QKStatus *st, size_t room = 256) {
        QKTranscoder *t = nullptr;
        EXPECT_EQ(nls()->openTranscoder(nls(), from, to, &t), QK_OK);
        if (!t) return {};
        std::string out(room, '\0');
        size_t w = 0;
        *st = t->convert(t, in.data(), in.size(), out.data(), room, &w, nullptr);
        size_t need = 0;
        // measure must predict the size convert wrote. The two are compared after QK_OK alone,
        // since w may otherwise count output that was cut short.
        if (*st == QK_OK) {
            EXPECT_EQ(t->measure(t, in.data(), in.size(), &need), QK_OK);
            EXPECT_EQ(need, w);
        }
        t->release(t);
        return out.substr(0, w);
    }
};

// Every encoding round-trips the characters it can hold through UTF-8.
TEST_F(NlsTest, TranscoderRoundTrips) {
    // One character of each UTF-8 length, 1 to 4 bytes: A, U+00E9, U+20AC, U+1F600. The second
    // text stays at or below U+00FF because Latin-1 cannot hold the last two.
    const std::string all = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    const std::string latin = "A\xC3\xA9\xC3\xBF";
    struct { int32_t cei; const std::string *text; } cases[] = {
        {QK_CEI_UTF8, &all}, {QK_CEI_KAV, &all}, {QK_CEI_UTF16LE, &all}, {QK_CEI_UTF16BE, &all},
        {QK_CEI_UTF32LE, &all}, {QK_CEI_UTF32BE, &all}, {QK_CEI_QKCHAR, &all}, {QK_CEI_LATIN1, &latin},
        {QK_CEI_WLATIN1, &latin},
    };
    for (const auto &c : cases) {
        QKStatus st;
        std::string mid = convert(QK_CEI_UTF8, c.cei, *c.text, &st);
        // Stops here on failure, because converting a broken intermediate back would prove
        // nothing.
        ASSERT_EQ(st, QK_OK) << c.cei;
        std::string back = convert(c.cei, QK_CEI_UTF8, mid, &st);
        EXPECT_EQ(st, QK_OK) << c.cei;
        EXPECT_EQ(hex(back), hex(*c.text)) << c.cei;
    }
    QKStatus st;
    // A surrogate pair, worked out: 0x1F600 - 0x10000 = 0xF600; its top ten bits 0x3D give D83D,
    // its low ten bits 0x200 give DE00.
    EXPECT_EQ(hex(convert(QK_CEI_UTF8, QK_CEI_UTF16BE, "\xF0\x9F\x98\x80", &st)), "D8 3D DE 00");
    EXPECT_EQ(hex(convert(QK_CEI_UTF8, QK_CEI_WLATIN1, "\xE2\x82\xAC", &st)), "80");
    // Byte 80 is the euro sign, while 81, which has no printable character, passes through as
    // U+0081 (C2 81) with no replacement.
    EXPECT_EQ(hex(convert(QK_CEI_WLATIN1, QK_CEI_UTF8, "\x80\x81", &st)), "E2 82 AC C2 81");
}

TEST_F(NlsTest, TranscoderFaults) {
    QKStatus st;
    // Invalid input is replaced and reported; the output is complete.
    EXPECT_EQ(hex(convert(QK_CEI_UTF8, QK_CEI_UTF8, "a\xFF" "b", &st)), "61 EF BF BD 62");
    EXPECT_EQ(st, QK_E_BADUTF8);
    // The input is well formed here, but Latin-1 has no euro sign: the output gets a question mark
    // and the status is the same as for bad input.
    EXPECT_EQ(hex(convert(QK_CEI_UTF8, QK_CEI_LATIN1, "\xE2\x82\xAC", &st)), "3F");
    EXPECT_EQ(st, QK_E_BADUTF8);
    // Little-endian 00 DC is U+DC00, a low surrogate with no high one before it.
    EXPECT_EQ(hex(convert(QK_CEI_UTF16LE, QK_CEI_UTF8, bytes({0x00, 0xDC}), &st)), "EF BF BD");
    EXPECT_EQ(st, QK_E_BADUTF8);
    // These bytes read as 0x110000, one past the last code point.
    EXPECT_EQ(hex(convert(QK_CEI_UTF32LE, QK_CEI_UTF8, bytes({0x00, 0x00, 0x11, 0x00}), &st)), "EF BF BD");
    EXPECT_EQ(st, QK_E_BADUTF8);
    EXPECT_EQ(hex(convert(QK_CEI_ASCII, QK_CEI_UTF8, "a\xE9", &st)), "61 EF BF BD");
    EXPECT_EQ(st, QK_E_BADUTF8);
    // A cut last character stops it after the whole ones.
    EXPECT_EQ(hex(convert(QK_CEI_UTF8, QK_CEI_UTF8, "ab\xE2\x82", &st)), "61 62");
    EXPECT_EQ(st, QK_E_CUTUTF8);
    // After the whole unit 0041, the single byte D8 is half a unit, so it counts as cut rather
    // than invalid.
    EXPECT_EQ(hex(convert(QK_CEI_UTF16BE, QK_CEI_UTF8, bytes({0x00, 0x41, 0xD8}), &st)), "41");
    EXPECT_EQ(st, QK_E_CUTUTF8);
    // The room runs out: whole characters only, counted.
    EXPECT_EQ(hex(convert(QK_CEI_UTF8, QK_CEI_UTF8, "a\xE2\x82\xAC", &st, 3)), "61");
    EXPECT_EQ(st, QK_E_ROOM);
    // A QKChar takes 4 bytes, so 7 bytes of room hold one character and the 3 spare bytes stay
    // unused.
    EXPECT_EQ(convert(QK_CEI_UTF8, QK_CEI_QKCHAR, "abc", &st, 7).size(), 4u);
    EXPECT_EQ(st, QK_E_ROOM);

    // Starts as a non-null junk value, so the null check below proves that a failed open clears
    // the pointer.
    QKTranscoder *t = reinterpret_cast<QKTranscoder *>(1);
    EXPECT_EQ(nls()->openTranscoder(nls(), 12345, QK_CEI_UTF8, &t), QK_E_BADENCODING);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(nls()->openTranscoderByName(nls(), "qkchar", 6, "kav", 3, &t), QK_OK);
    ASSERT_NE(t, nullptr);
    // Starts nonzero to show that the rejected call, null input with length 4, resets the count.
    size_t w = 5;
    EXPECT_EQ(t->convert(t, nullptr, 4, nullptr, 0, &w, nullptr), QK_E_INVALIDARG);
    EXPECT_EQ(w, 0u);
    t->release(t);
    EXPECT_EQ(nls()->openTranscoderByName(nls(), "nope", 4, "kav", 3, &t), QK_E_BADENCODING);
}

TEST_F(NlsTest, EncodingsAndStringHandles) {
    int32_t cei = 0, width = 0;
    EXPECT_EQ(nls()->sessionEncoding(nls(), &cei), QK_OK);
    EXPECT_EQ(cei, QK_CEI_UTF8);
    EXPECT_EQ(nls()->maxCharBytes(nls(), QK_CEI_UTF8, &width), QK_OK);
    EXPECT_EQ(width, 4);
    EXPECT_EQ(nls()->maxCharBytes(nls(), QK_CEI_LATIN1, &width), QK_OK);
    EXPECT_EQ(width, 1);
    EXPECT_EQ(nls()->maxCharBytes(nls(), 4242, &width), QK_E_BADENCODING);
    QKChar name[32] = {U'u', U't', U'f', U'-', U'8'};
    EXPECT_EQ(nls()->encodingId(nls(), name), QK_CEI_UTF8);

    QKStrHandle *s = nullptr;
    ASSERT_EQ(nls()->openStrHandle(nls(), QK_CEI_UTF8, &s), QK_OK);
    EXPECT_EQ(s->encClass, 1);
    EXPECT_EQ(s->width, 4);
    // Characters of 1, 2, 3 and 1 bytes: 7 bytes, 4 characters. Character 2 therefore starts at
    // byte 3, and an index past the end gives the full length.
    const char *t = "a\xC3\xA9\xE2\x82\xAC!";
    EXPECT_EQ(s->charCount(s, t, 7), 4u);
    EXPECT_EQ(s->charOffset(s, t, 7, 2), 3u);
    EXPECT_EQ(s->charOffset(s, t, 7, 9), 7u);
    char up[16];
    size_t w = 0;
    EXPECT_EQ(s->upcase(s, "stra\xC3\x9F\xC3\xA9", 8, up, sizeof up, &w), QK_OK);
    EXPECT_EQ(std::string(up, w), "STRA\xC3\x9F\xC3\x89");  // no one-character upper case of sharp s
    EXPECT_EQ(s->compareNoCase(s, "\xC3\x89t\xC3\xA9", 5, "\xC3\xA9T\xC3\x89", 5), 0);
    EXPECT_EQ(s->compareNoCase(s, "a", 1, "B", 1), -1);
    EXPECT_EQ(s->compareNoCase(s, "ab", 2, "a", 1), 1);
    char blanks[4];
    s->blankFill(s, blanks, 4);
    EXPECT_EQ(std::string(blanks, 4), "    ");
    size_t need = 0;
    // UTF-8 needs 1 + 2 + 3 + 4 = 10 bytes for these four characters.
    std::u32string wide = U"a\u00E9\u20AC\U0001F600";
    EXPECT_EQ(nls()->wideSize(nls(), s, wide.data(), wide.size(), &need), QK_OK);
    EXPECT_EQ(need, 10u);
    s->release(s);

    ASSERT_EQ(nls()->openStrHandle(nls(), QK_CEI_UTF16LE, &s), QK_OK);
    // A, a surrogate pair and B: four units but three characters, so character 2 starts at byte 2
    // + 4 = 6.
    std::string u16 = bytes({0x41, 0x00, 0x3D, 0xD8, 0x00, 0xDE, 0x42, 0x00});
    EXPECT_EQ(s->charCount(s, u16.data(), u16.size()), 3u);
    EXPECT_EQ(s->charOffset(s, u16.data(), u16.size(), 2), 6u);
    // The length counts bytes, so 4 yields two UTF-16 blanks.
    s->blankFill(s, blanks, 4);
    EXPECT_EQ(hex(blanks, 4), "20 00 20 00");
    s->release(s);
    EXPECT_EQ(nls()->openStrHandle(nls(), 999, &s), QK_E_BADENCODING);
}

TEST_F(NlsTest, CaseAndClassEntries) {
    EXPECT_EQ(nls()->toLower(nls(), 0x130, 1), U'i');
    EXPECT_EQ(nls()->toUpper(nls(), 0x10428, 0), 0x10400u);
    // A value beyond U+10FFFF comes back unchanged.
    EXPECT_EQ(nls()->toUpper(nls(), 0x110000, 0), 0x110000u);
    EXPECT_EQ(nls()->isClass(nls(), 0x301, QK_CLASS_COMBINING), 1);
    EXPECT_EQ(nls()->isClass(nls(), U'A', QK_CLASS_LOWER), 0);
    // These bit positions are not ICU's category numbers, where Sc is 25 and unassigned is 0.
    EXPECT_EQ(nls()->categoryBit(nls(), U'$'), 1u << 27);  // Sc
    EXPECT_EQ(nls()->categoryBit(nls(), 0x378), 1u << 16);  // unassigned

    // The factory's result is reached through its header, which carries the tag checked here and
    // the destroy call that ends its life.
    auto *u = static_cast<QKNlsUdb *>(qkNlsUdbOpen(bt::kernel(), nullptr));
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(uint32_t(u->header.tag), QK_EXT_TAG);
    EXPECT_EQ(u->categoryBit(U'a'), 2u);
    EXPECT_STRNE(u->unicodeVersion(), "");
    u->header.destroy(u);
}

// The default locale is made with fixed separators, without ICU's data:
// they must be what that data gives for en_US.
TEST(NlsDefaultLocale, SeparatorsAreIcusForEnUs) {
    auto fromData = qknls::makeLocale("en_US");
    ASSERT_NE(fromData, nullptr);
    EXPECT_EQ(fromData->decimal, qknls::kEnUsDecimal);
    EXPECT_EQ(fromData->group, qknls::kEnUsGroup);
}

TEST_F(NlsTest, NumberObjectsOfLocales) {
    QKNumber *en = nls()->number(nls(), "en_US", 5);
    ASSERT_NE(en, nullptr);
    // No name means the default locale. Equal pointers show that repeated requests share one
    // object, which is why nothing here releases them.
    EXPECT_EQ(nls()->number(nls(), nullptr, 0), en);
    EXPECT_EQ(nls()->number(nls(), "en_US", 5), en);
    QKNumber *de = nls()->number(nls(), "de_DE", 5);
    ASSERT_NE(de, nullptr);
    EXPECT_EQ(nls()->number(nls(), "de_DE", 5), de);
    EXPECT_EQ(nls()->number(nls(), "zz_ZZ", 5), nullptr);
    EXPECT_NE(nls()->number(nls(), "C", 1), nullptr);

    int64_t v = 0;
    std::u32string t = U"1.234.567";
    EXPECT_EQ(de->toLong(de, t.data(), t.size(), &v, nullptr), QK_OK);
    EXPECT_EQ(v, 1234567);
    double d = 0;
    t = U"-1,5";
    EXPECT_EQ(de->toDouble(de, &d, t.data(), t.size(), nullptr), QK_OK);
    EXPECT_EQ(d, -1.5);
    QKChar out[32];
    size_t w;
    // A third argument of 0 does not round to a whole number: 0.25 keeps both decimals.
    EXPECT_EQ(de->doubleFormat(de, 0.25, 0, out, 32, &w), QK_OK);
    EXPECT_EQ(std::u32string(out, w), U"0,25");
    EXPECT_EQ(en->doubleFormat(en, 1.0 / 3, 5, out, 32, &w), QK_OK);
    EXPECT_EQ(std::u32string(out, w), U"0.33333");
    // With 0x80 a negative value prints as its 64-bit two's complement: 2^64 - 255 ends in 01.
    EXPECT_EQ(en->longFormat(en, -255, 0x80, out, 32, &w), QK_OK);
    EXPECT_EQ(std::u32string(out, w), U"FFFFFFFFFFFFFF01");
    // Grouping separators count only between digits.
    t = U",12";
    EXPECT_EQ(en->toLong(en, t.data(), t.size(), &v, nullptr), QK_E_NOTNUMBER);
    t = U"12,";
    EXPECT_EQ(en->toLong(en, t.data(), t.size(), &v, nullptr), QK_E_NOTNUMBER);
    // About 1e600, far above the largest double (near 1.8e308): overflow is refused, not turned
    // into infinity.
    std::u32string huge(600, U'9');
    EXPECT_EQ(en->toDouble(en, &d, huge.data(), huge.size(), nullptr), QK_E_NOTNUMBER);
    // Underflow is treated differently: a value below the smallest double is accepted as zero.
    t = U"1e-400";
    EXPECT_EQ(en->toDouble(en, &d, t.data(), t.size(), nullptr), QK_OK);
    EXPECT_EQ(d, 0.0);
}

}  // namespace
