// Wide strings, character classes, the built-in tables and byte/QKChar
// conversions.
#include <unicode/uchar.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/cmpnode.h"
#include "base/qkwstr.h"
#include "base/qkwtables.h"
#include "text_env.h"

namespace {

using bt::W;

// Runs the wide-text routines for character classes, case, comparison, search, justification and
// conversion to and from bytes. Character data can come from the national-language service or from
// built-in tables, and bt::Bind selects a kernel with or without the service for a scope. Some
// tests require both sources to agree, and others hold the tables against ICU's simple case
// mappings. Loops over whole code ranges check the tables, and short rows check rules and edge
// cases.
struct WstrTest : bt::TextTest {};

// The class routines, each with its class mask, run with and without the
// national-language service.
struct ClassFn {
    // Links a ClassCase row to its routine by text comparison.
    const char *name;
    int (*fn)(QKChar);
};
// A class name used in a ClassCase row has to appear here with the same spelling. A row whose name
// matches nothing is passed over without a failure.
const ClassFn kClasses[] = {
    {"digit", qknlsisdigit}, {"lower", qknlsislower}, {"upper", qknlsisupper},
    {"alpha", qknlsisalpha}, {"alnum", qknlsisalnum}, {"print", qknlsisprint},
    {"graph", qknlsisgraph}, {"punct", qknlsispunct}, {"cntrl", qknlsiscntrl},
    {"xdigit", qknlsisxdigit}, {"space", qknlsisspace},
};

// One character, the class to ask about and the answer, which must be the same with and without
// the service.
struct ClassCase {
    QKChar c;
    const char *cls;
    int expect;
};

TEST_F(WstrTest, ClassesWithAndWithoutService) {
    // These classes do not follow the C library. '$', '+' and '~' are no punctuation, and the
    // Arabic digit U+0663 and full-width A to F count as hexadecimal. Graphic is not a subset of
    // printable either: the private-use character U+E000 is graphic but not printable.
    const ClassCase cases[] = {
        {'$', "punct", 0}, {'!', "punct", 1}, {'+', "punct", 0}, {'<', "punct", 0}, {'^', "punct", 0},
        {'|', "punct", 0}, {'~', "punct", 0}, {'`', "punct", 0}, {'_', "punct", 1},
        {0xFF21, "xdigit", 1}, {0xFF46, "xdigit", 1}, {0xFF47, "xdigit", 0}, {'g', "xdigit", 0},
        {0x0663, "xdigit", 1}, {0x0663, "digit", 1}, {'7', "alnum", 1}, {0x0663, "alnum", 1},
        {0xE9, "lower", 1}, {0xC9, "upper", 1}, {0xC9, "alpha", 1}, {0x4E2D, "alpha", 1},
        {' ', "print", 1}, {' ', "graph", 0}, {0xA0, "print", 1}, {'\t', "cntrl", 1},
        {0x200B, "cntrl", 1}, {0x2028, "cntrl", 1}, {0x3000, "space", 1}, {0x85, "space", 1},
        {0x200B, "space", 0}, {'\n', "space", 1}, {0x1F600, "graph", 1}, {0x1F600, "alpha", 0},
        {0x110000, "print", 0}, {0xE000, "graph", 1}, {0xE000, "print", 0},
    };
    for (int withNls = 1; withNls >= 0; --withNls) {
        // Made anew in each round, so the binding ends before the next kernel is bound.
        bt::Bind b(withNls ? bt::kernel() : bt::kernelWithoutNls());
        for (const auto &c : cases) {
            for (const auto &f : kClasses)
                if (std::strcmp(f.name, c.cls) == 0)
                    EXPECT_EQ(f.fn(c.c), c.expect) << f.name << " U+" << std::hex << uint32_t(c.c) << " nls " << withNls;
        }
    }
}

// The built-in range tables and the service agree on every code point.
TEST_F(WstrTest, RangeTablesAgreeWithService) {
    for (const auto &f : kClasses) {
        // Holds the answers given with the service, one for each code point, for comparison in the
        // second pass.
        std::vector<int> with(0x110000);
        {
            // The inner block ends this binding before the kernel without the service is bound.
            bt::Bind b(bt::kernel());
            for (QKChar c = 0; c < 0x110000; ++c) with[c] = f.fn(c);
        }
        bt::Bind b(bt::kernelWithoutNls());
        // Counts each difference, but the loop reports only the first three in detail, so a wrong
        // table does not flood the output.
        int differ = 0;
        for (QKChar c = 0; c < 0x110000; ++c)
            if (f.fn(c) != with[c] && differ++ < 3) ADD_FAILURE() << f.name << " U+" << std::hex << uint32_t(c);
        EXPECT_EQ(differ, 0) << f.name;
    }
    EXPECT_NE(nls()->udb, nullptr) << "the class tests load qknlsudb into the service";
}

// The tables are built from the installed Unicode data, newer than the one
// the counts below were taken from; this lists where they differ.
TEST_F(WstrTest, TableCountsAgainstUnicode9) {
    // The counts are listed and not compared, because they grow with the Unicode version. Only the
    // two checked at the end must hold.
    struct Row {
        const char *what;
        long unicode9, here;
    } rows[] = {
        {"case blocks", 19, qkw::caseBlockCount},
        {"lower-case mappings", 706, qkw::lowerMappedCount},
        {"upper-case mappings", 671, qkw::upperMappedCount},
        {"minimum table blocks", 31, qkw::minBlockCount},
        {"maximum table blocks", 29, qkw::maxBlockCount},
        {"minimum table changes", 1134, qkw::minChangedCount},
        {"maximum table changes", 1133, qkw::maxChangedCount},
        {"digit ranges", 54, long(qkw::digitRangesCount)},
        {"lower ranges", 633, long(qkw::lowerRangesCount)},
        {"upper ranges", 627, long(qkw::upperRangesCount)},
        {"letter ranges", 571, long(qkw::alphaRangesCount)},
        {"printable ranges", 641, long(qkw::printRangesCount)},
        {"graphic ranges", 641, long(qkw::graphRangesCount)},
        {"punctuation ranges", 168, long(qkw::punctRangesCount)},
        {"hexadecimal ranges", 58, long(qkw::xdigitRangesCount)},
        {"control ranges", 20, long(qkw::cntrlRangesCount)},
        {"space ranges", 11, long(qkw::spaceRangesCount)},
    };
    std::printf("Character tables from Unicode %s; counts that differ from Unicode 9.0:\n",
                qkw::unicodeVersion);
    int differ = 0;
    for (const auto &r : rows) {
        if (r.unicode9 == r.here) continue;
        ++differ;
        std::printf("  %-24s Unicode 9.0: %5ld  here: %5ld  (%+ld)\n", r.what, r.unicode9, r.here,
                    r.here - r.unicode9);
        // Also stores the difference as a property of the test, so it appears in the report file
        // and not just in the printed text.
        RecordProperty(r.what, std::to_string(r.here) + " (Unicode 9.0: " + std::to_string(r.unicode9) + ")");
    }
    std::printf("  %d of %zu counts differ\n", differ, std::size(rows));
    // The fixed parts do not depend on the Unicode version.
    EXPECT_EQ(qkw::caseBlockCount, 19);
    EXPECT_EQ(qkw::spaceRangesCount, 11u);
}

TEST_F(WstrTest, CaseTablesKeepTheirRows) {
    // Case pairs need not work both ways. U+017F has the upper case 'S', whose lower case is 's'.
    // U+10A0 becomes U+10D0, which has no upper case here. U+00D7 lies among letters but stays
    // unchanged, as do U+0130, U+1E9E and U+10400.
    struct { QKChar c, lower, upper; } rows[] = {
        {'A', 'a', 'A'},       {'z', 'z', 'Z'},       {0xC0, 0xE0, 0xC0},    {0xD7, 0xD7, 0xD7},
        {0xFE, 0xFE, 0xDE},    {0xFF, 0xFF, 0x178},   {0x178, 0xFF, 0x178},  {0x10A0, 0x10D0, 0x10A0},
        {0x10C5, 0x10F5, 0x10C5}, {0x10D0, 0x10D0, 0x10D0}, {0x1F80, 0x1F80, 0x1F88},
        {0x1F88, 0x1F80, 0x1F88}, {0x1FA7, 0x1FA7, 0x1FAF}, {0x24B6, 0x24D0, 0x24B6},
        {0x24E9, 0x24E9, 0x24CF}, {0xFF21, 0xFF41, 0xFF21}, {0xFF5A, 0xFF5A, 0xFF3A},
        {0x181, 0x253, 0x181},  {0x253, 0x253, 0x181},  {0x17F, 0x17F, 'S'},   {0x1FF8, 0x1F78, 0x1FF8},
        {0x1F78, 0x1F78, 0x1FF8}, {0x130, 0x130, 0x130}, {0x1E9E, 0x1E9E, 0x1E9E}, {0x10400, 0x10400, 0x10400},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(qkzTableLower(r.c), r.lower) << std::hex << uint32_t(r.c);
        EXPECT_EQ(qkzTableUpper(r.c), r.upper) << std::hex << uint32_t(r.c);
    }
    // Every mapping the tables make is the Unicode simple case mapping, but
    // for the Georgian rows kept from the older rule.
    for (QKChar c = 0; c < 0x10000; ++c) {
        QKChar l = qkzTableLower(c), u = qkzTableUpper(c);
        // Only characters that the table changes are compared, so a mapping missing from the table
        // is not found here. For the excluded Georgian range the table adds 0x30, as in U+10A0 to
        // U+10D0.
        if (l != c && !(c >= 0x10A0 && c <= 0x10C5)) EXPECT_EQ(l, QKChar(u_tolower(UChar32(c)))) << std::hex << uint32_t(c);
        if (u != c) EXPECT_EQ(u, QKChar(u_toupper(UChar32(c)))) << std::hex << uint32_t(c);
    }
}

TEST_F(WstrTest, CaseMappingInPlace) {
    std::u32string t = W(U"abc\u00FF\u00E9\U00010428");
    // Works in place: each character is replaced by one other, so the length stays the same.
    qkzstup(t.data(), int64_t(t.size()));
    EXPECT_EQ(t, W(U"ABC\u0178\u00C9\U00010400"));  // with the service, above U+FFFF too
    qkzstlo(t.data(), int64_t(t.size()));
    EXPECT_EQ(t, W(U"abc\u00FF\u00E9\U00010428"));
    std::u32string i = W(U"\u0130");
    qkzstlo(i.data(), 1);
    // With the service U+0130 becomes a plain 'i'. Without it, as below, the tables leave it
    // alone.
    EXPECT_EQ(i[0], U'i');
    // Holds to the end of the test, so the calls below use the built-in tables alone.
    bt::Bind none(bt::kernelWithoutNls());
    i = W(U"\u0130\U00010400");
    qkzstlo(i.data(), 2);
    EXPECT_EQ(i, W(U"\u0130\U00010400"));
    std::u32string y = W(U"\u00FF");
    qkzstup(y.data(), 1);
    EXPECT_EQ(y[0], 0x178u);
    // A null text is ignored, even with a length; the check is that the call returns.
    qkzstup(nullptr, 3);
}

TEST_F(WstrTest, MinimumAndMaximumTables) {
    std::u32string t = W(U"aisk\u0131\u212A\U00010428");
    // The text is mapped in place and the result is the largest code in the mapped text. The
    // dotless i and the Kelvin sign become 'I' and 'K', while U+10428 stays as it is.
    EXPECT_EQ(qkzstmin(t.data(), int64_t(t.size())), 0x10428);
    EXPECT_EQ(t, W(U"AISKIK\U00010428"));
    t = W(U"aisk");
    // The largest members for i, s and k are U+0131, U+017F and U+212A. The last is the highest
    // code in the result and so the return value, although the input was plain ASCII.
    EXPECT_EQ(qkzstmax(t.data(), 4), 0x212A);
    EXPECT_EQ(t, W(U"a\u0131\u017F\u212A"));
    // -1 stands for no text at all, empty or null, as a real code cannot be negative.
    EXPECT_EQ(qkzstmin(t.data(), 0), -1);
    EXPECT_EQ(qkzstmax(nullptr, 3), -1);
}

// Minimum and maximum are the ends of one case class: both map back to the
// same ends, and the simple case mappings stay inside the class.
TEST_F(WstrTest, MinimumAndMaximumAreClassEnds) {
    // The character is passed by value, so the routine changes the local copy and the loop
    // variable stays as it was.
    auto mn = [](QKChar c) { qkzstmin(&c, 1); return c; };
    auto mx = [](QKChar c) { qkzstmax(&c, 1); return c; };
    for (QKChar c = 0; c < 0x10000; ++c) {
        QKChar lo = mn(c), hi = mx(c);
        ASSERT_LE(lo, c);
        ASSERT_GE(hi, c);
        // For 's' the ends are 'S' and U+017F: the minimum of U+017F must be 'S' again, and the
        // maximum of 'S' must be U+017F.
        ASSERT_EQ(mn(hi), lo) << std::hex << uint32_t(c);
        ASSERT_EQ(mx(lo), hi) << std::hex << uint32_t(c);
        // ICU can map a character out of the first 65536 codes; such results are skipped, as only
        // that range is checked here.
        for (UChar32 t : {u_tolower(UChar32(c)), u_toupper(UChar32(c))})
            if (t < 0x10000) ASSERT_EQ(mn(QKChar(t)), lo) << std::hex << uint32_t(c);
    }
}

TEST_F(WstrTest, BlankInsensitiveCompare) {
    // The same scale as the UTF-8 comparison: 2 for a real difference, 1 for a difference in case
    // alone, 0 for equal apart from trailing blanks. "aBc" against "AbC" gives 1, because the
    // first pair decides and 'a' is above 'A'.
    struct { const char32_t *a, *b; int r; } cases[] = {
        {U"ABC", U"abc  ", -1}, {U"abd", U"ABC", 2}, {U"ab", U"ab ", 0}, {U"abc", U"abd", -2},
        {U"ab ", U"ab", 0},     {U"abc", U"ab", 2},  {U"ab", U"abc", -2}, {U"aBc", U"AbC", 1},
        {U"", U"   ", 0},       {U"\u00C9", U"\u00E9", -1},
    };
    for (const auto &c : cases) {
        auto a = W(c.a), b = W(c.b);
        EXPECT_EQ(qkzsncmp(a.data(), int64_t(a.size()), b.data(), int64_t(b.size())), c.r);
    }
    // A null text with a negative length counts as empty and equals a blank.
    EXPECT_EQ(qkzsncmp(nullptr, -4, U" ", 1), 0);
}

TEST_F(WstrTest, Justify) {
    // The field keeps its width of 6 and the text moves within it. The outputs are the length
    // without blanks and the new offset: 2 when centred, 4 when moved right. The mode letter works
    // in either case.
    struct { int mode; const char32_t *out; int64_t len, start; } cases[] = {
        {'C', U"  ab  ", 2, 2}, {'R', U"    ab", 2, 4}, {'L', U"ab    ", 2, 0}, {'X', U"  ab  ", 2, 2},
        {'r', U"    ab", 2, 4},
    };
    for (const auto &c : cases) {
        std::u32string f = W(U"  ab  ");
        int64_t len = -1, start = -1;
        qkzsjls(f.data(), 6, c.mode, &len, &start);
        EXPECT_EQ(f, W(c.out)) << char(c.mode);
        EXPECT_EQ(len, c.len);
        EXPECT_EQ(start, c.start);
    }
    // Four spare blanks divide evenly, two on each side.
    std::u32string odd = W(U"a    ");
    int64_t len, start;
    qkzsjls(odd.data(), 5, 'C', &len, &start);
    EXPECT_EQ(odd, W(U"  a  "));
    std::u32string even = W(U"ab   ");
    qkzsjls(even.data(), 5, 'C', &len, &start);
    EXPECT_EQ(even, W(U" ab  "));  // the odd spare blank goes right
    std::u32string blank = W(U"   ");
    qkzsjls(blank.data(), 3, 'R', &len, &start);
    // A field of blanks has no text to move, so both outputs are 0 even for right justification.
    EXPECT_EQ(len, 0);
    EXPECT_EQ(start, 0);
    // Both output pointers may be null, as may the field.
    qkzsjls(nullptr, 3, 'R', nullptr, nullptr);
}

TEST_F(WstrTest, StripSearchAndCompare) {
    std::u32string t = W(U"ab \u3000");
    // The text ends in U+3000, which mode 0 does not strip. The ordinary blank before it is
    // therefore not reached, and the length stays 4.
    EXPECT_EQ(qkzsStripBlanks(t.data(), 4, 0), 4);
    EXPECT_EQ(qkzsStripBlanks(t.data(), 4, 2), 2);
    EXPECT_EQ(qkzsStripBlanks(t.data(), 4, 1), 2);
    std::u32string tab = W(U"ab\t");
    // Only mode 1 strips a tab.
    EXPECT_EQ(qkzsStripBlanks(tab.data(), 3, 2), 3);
    EXPECT_EQ(qkzsStripBlanks(tab.data(), 3, 1), 2);
    EXPECT_EQ(qkzstrp(t.data(), 3), 2);

    std::u32string s = W(U"hello world");
    EXPECT_EQ(qkzspos(s.data(), 11, U'o'), 4);
    EXPECT_EQ(qkzspos(s.data(), 11, U'z'), -1);
    EXPECT_EQ(qkzspos(nullptr, 11, U'o'), -1);
    EXPECT_EQ(qkzsndx(s.data(), 11, U"world", 5), 6);
    // An empty search text is found at offset 0, while a text longer than the part searched gives
    // -1.
    EXPECT_EQ(qkzsndx(s.data(), 11, U"", 0), 0);
    EXPECT_EQ(qkzsndx(s.data(), 0, U"a", 1), -1);
    EXPECT_EQ(qkzsndx(s.data(), 3, U"hello", 5), -1);
    EXPECT_EQ(qkzsndx(s.data(), 11, U"worlds", 6), -1);

    // 1 means equal and 0 different, unlike the ordering routines, where 0 means equal. Different
    // lengths are different texts.
    EXPECT_EQ(qkzsCompare(U"abc", 3, U"abc", 3), 1);
    EXPECT_EQ(qkzsCompare(U"abc", 3, U"abd", 3), 0);
    EXPECT_EQ(qkzsCompare(U"abc", 3, U"abc", 2), 0);
    EXPECT_EQ(qkzsCompareNorm(U"\u00C4B", 2, U"\u00E4b", 2), 1);
    // This pair lies above U+FFFF and matches here, but not in qkzseqn below, so the two routines
    // cannot replace each other.
    EXPECT_EQ(qkzsCompareNorm(U"\U00010400", 1, U"\U00010428", 1), 1);
    EXPECT_EQ(qkzseqn(U"\u00C4B", 2, U"\u00E4b", 2), 1);
    EXPECT_EQ(qkzseqn(U"\U00010400", 1, U"\U00010428", 1), 0);  // tables only
    std::u32string big(300, U'A'), small(300, U'a');
    EXPECT_EQ(qkzsCompareNorm(big.data(), 300, small.data(), 300), 1);
}

TEST_F(WstrTest, Primitives) {
    EXPECT_EQ(skStrLen(nullptr), 0u);
    EXPECT_EQ(skStrLen("abc"), 3u);
    EXPECT_EQ(skStrTLen(U"abcd"), 4u);
    EXPECT_EQ(skStrTLen(nullptr), 0u);
    char d[8] = "xyz";
    // The source comes first and the target second. A null source empties the target, and a null
    // target is ignored.
    skStrCpy(nullptr, d);
    EXPECT_STREQ(d, "");
    skStrCpy("ab", d);
    EXPECT_STREQ(d, "ab");
    skStrCpy("ab", nullptr);
    QKChar wd[8];
    skStrTCpy(U"wide", wd);
    EXPECT_EQ(std::u32string(wd), W(U"wide"));
    // Only ASCII letters change; the high byte E9 is kept whatever letter it may be in some
    // encoding.
    char m[] = "aZ9\xE9";
    skStrUp(m, 4);
    EXPECT_STREQ(m, "AZ9\xE9");
    skStrLow(m, 4);
    EXPECT_STREQ(m, "az9\xE9");
    // Eight bytes at a time and a tail: every byte value, the letters'
    // neighbours ('@' '[' '`' '{') and high bytes ('a' + 0x80) left alone.
    std::string all(256, ' '), want(256, ' ');
    for (int c = 0; c < 256; c++) {
        all[c] = static_cast<char>(c);
        want[c] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    // The lengths cover no bytes, a tail alone, one full group of eight, a group with a tail of 5,
    // and 31 groups with a tail of 5. Starting at 3 moves the letters to other places within a
    // group; 253 is the longest piece from there.
    for (size_t from : {0u, 3u})
        for (size_t len : {0u, 5u, 8u, 13u, 253u}) {
            std::string up = all.substr(from, len);
            skStrUp(up.data(), up.size());
            EXPECT_EQ(up, want.substr(from, len)) << "from " << from << " length " << len;
        }

    // Despite the name, 1 means that the bytes all equal the given one. An empty range also gives
    // 1.
    EXPECT_EQ(skMemNot('a', "aaa", 3), 1);
    EXPECT_EQ(skMemNot('a', "aab", 3), 0);
    EXPECT_EQ(skMemNot('a', "", 0), 1);
    EXPECT_EQ(skMemTNot(U'a', U"aa", 2), 1);
    EXPECT_EQ(skMemTNot(U'a', U"ab", 2), 0);
    // Bytes compare as unsigned, so 01 is below FF; wide characters below compare as signed.
    EXPECT_EQ(skMemCmp("\x01", "\xFF", 1), -1);
    EXPECT_EQ(skMemCmp("ab", "ab", 2), 0);
    const QKChar neg[] = {0x80000000u}, pos[] = {1};
    EXPECT_EQ(skWMemCmp(neg, pos, 1), -1);  // signed 32-bit order
    EXPECT_EQ(skMemScan("abc", 3, 'c'), 2);
    EXPECT_EQ(skMemScan("abc", 3, 'z'), -1);
    EXPECT_EQ(skMemScan(nullptr, 3, 'a'), -1);
    // Finds the first byte that differs from the given one, where skMemScan finds the first that
    // equals it. -1 means there is none.
    EXPECT_EQ(skMemNScan("aab", 3, 'a'), 2);
    EXPECT_EQ(skMemNScan("aaa", 3, 'a'), -1);
    EXPECT_EQ(skMemNScan("aaa", 0, 'b'), -1);
    EXPECT_EQ(skMemTNScan(U"  x", 3, U' '), 2);
    EXPECT_EQ(skMemTNScan(U"  ", 2, U' '), -1);
    // A NaN counts as missing. It is the third value, so a length of 2 does not see it.
    double v[3] = {1, 2, NAN};
    EXPECT_EQ(skMissArray(v, 2), 0);
    EXPECT_EQ(skMissArray(v, 3), 1);
    char ov[] = "abcdef";
    // Source first, then target, and the two overlap. A simple forward copy would read bytes
    // already overwritten and give "ababab".
    skMemSCpy(ov, ov + 2, 4);
    EXPECT_STREQ(ov, "ababcd");
    QKChar fill[3];
    skMemTSet(fill, U'x', 3);
    EXPECT_EQ(std::u32string(fill, 3), W(U"xxx"));
    EXPECT_EQ(skUnsup(), QK_E_NOTSUPPORTED);
    EXPECT_EQ(skMemDup("abc", 3, nullptr), nullptr);
}

TEST_F(WstrTest, ByteTextConversions) {
    QKPoolParams pp{};
    QKPool *pool = bt::kernel()->createPool(bt::kernel(), &pp, nullptr, U"base_text");
    ASSERT_NE(pool, nullptr);
    QKStrHandle *latin = nullptr, *utf8 = nullptr;
    ASSERT_EQ(nls()->openStrHandle(nls(), QK_CEI_LATIN1, &latin), QK_OK);
    ASSERT_EQ(nls()->openStrHandle(nls(), QK_CEI_UTF8, &utf8), QK_OK);

    QKChar *w = nullptr;
    size_t n = 99;
    ASSERT_EQ(makeQKCharName2(pool, "hello", 5, latin, &w, &n), QK_OK);
    EXPECT_EQ(n, 5u);
    // A zero character follows the text and is not counted in n, so six characters can be read
    // although n is 5.
    EXPECT_EQ(std::u32string(w, 6), std::u32string(U"hello\0", 6));
    // Five bytes give four characters; n counts characters, not bytes.
    ASSERT_EQ(makeQKCharName2(pool, "caf\xC3\xA9", 5, utf8, &w, &n), QK_OK);
    EXPECT_EQ(std::u32string(w, n + 1), std::u32string(U"caf\u00E9\0", 5));
    EXPECT_EQ(makeQKCharName2(pool, "a\xFF", 2, utf8, &w, &n), QK_E_BADUTF8);
    // After a failure there is no partial text: the pointer from the earlier call is replaced by
    // null and the length by 0.
    EXPECT_EQ(w, nullptr);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(makeQKCharName2(pool, "abc", 3, nullptr, &w, &n), QK_E_TRANSCODE);
    EXPECT_EQ(makeQKCharName2(nullptr, "abc", 3, latin, &w, &n), QK_E_LANGNOMEM);

    X_STRING xs{};
    char data[] = "name   ";
    xs.maxlen = 7;
    // Only the current length is converted; the blanks up to maxlen stay out of the name.
    xs.curlen = 4;
    xs.data = data;
    ASSERT_EQ(makeQKCharName(pool, &xs, latin, &w, &n), QK_OK);
    EXPECT_EQ(std::u32string(w, n), W(U"name"));
    EXPECT_EQ(makeQKCharName(pool, nullptr, latin, &w, &n), QK_E_INVALIDARG);

    size_t bw = 0;
    QKChar buf[4];
    EXPECT_EQ(CharToQKChar(nullptr, "ab", 2, buf, 4, &bw), QK_E_TRANSCODE);
    EXPECT_EQ(CharToQKChar(latin, "abcdef", 6, buf, 4, &bw), QK_E_ROOM);
    // The count is in bytes, not characters: the four that fitted take 4 bytes each.
    EXPECT_EQ(bw, 16u);

    char *b = nullptr;
    size_t bl = 0;
    std::u32string text = W(U"caf\u00E9 \u20AC");
    ASSERT_EQ(fromQKChar(nls(), utf8, pool, text.data(), text.size(), &b, &bl), QK_OK);
    EXPECT_EQ(std::string(b, bl), "caf\xC3\xA9 \xE2\x82\xAC");
    // The first five characters leave out the euro sign, which Latin-1 does not have. With it, the
    // next call fails and returns no text.
    ASSERT_EQ(fromQKChar(nls(), latin, pool, text.data(), 5, &b, &bl), QK_OK);
    EXPECT_EQ(std::string(b, bl), "caf\xE9 ");
    EXPECT_EQ(fromQKChar(nls(), latin, pool, text.data(), text.size(), &b, &bl), QK_E_BADUTF8);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(bl, 0u);
    EXPECT_EQ(fromQKChar(nls(), nullptr, pool, text.data(), 3, &b, &bl), QK_E_TRANSCODE);

    char u8[16];
    size_t u8n = 0;
    EXPECT_EQ(QKCharToUTF8(nls(), text.data(), text.size(), u8, sizeof u8, &u8n), QK_OK);
    EXPECT_EQ(std::string(u8, u8n), "caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_NE(nls()->qkcharToUtf8, nullptr);  // opened once, kept by the service
    EXPECT_EQ(QKCharToUTF8(nls(), text.data(), text.size(), u8, 7, &u8n), QK_E_ROOM);
    EXPECT_EQ(u8n, 6u);  // the euro sign's three bytes do not fit
    EXPECT_EQ(QKCharToUTF8(nullptr, text.data(), 1, u8, 6, &u8n), QK_E_NONLS);

    // Names are found in lower or upper case, and 0 means that the name is not known.
    EXPECT_EQ(getNLScei(nls(), U"utf-8", 5), QK_CEI_UTF8);
    EXPECT_EQ(getNLScei(nls(), U"KAV", 3), QK_CEI_KAV);
    EXPECT_EQ(getNLScei(nls(), U"wlatin1", 7), QK_CEI_WLATIN1);
    EXPECT_EQ(getNLScei(nls(), U"klingon", 7), 0);
    std::u32string longName(33, U'A');
    EXPECT_EQ(getNLScei(nls(), longName.data(), 33), 0);
    EXPECT_EQ(getNLScei(nullptr, U"utf-8", 5), 0);

    // The handles came from the service and are released one by one. The pool goes last, since the
    // texts checked above were made in it.
    latin->release(latin);
    utf8->release(utf8);
    pool->destroy(pool);
}

}  // namespace
