// Tests of the kernel's message formatter and of the heads of log lines.
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <thread>

#include "kernel/kpriv.h"
#include "kernel_fixture.h"

namespace {

// Runs format strings through the kernel's formatter and compares the results, as UTF-8, with
// literal strings or with what snprintf gives. W widens each format, the arguments travel as a
// va_list, and U8 narrows the output again. Most tests go through the kernel handle's formatBuff,
// which writes into a caller's buffer of fixed room; the listing tests call qkk::formatTo
// directly, because only there can a ListingFormat be passed in. The fixture starts and stops a
// kernel around each test, so h is valid throughout a test body.
class FormatTest : public KernelTest {
protected:
    // Formats through the handle's format-to-buffer entry.
    std::string F(const char *fmt, ...) {
        std::u32string w = W(fmt);
        QKChar buf[512];
        size_t written = 0;
        va_list ap;
        va_start(ap, fmt);
        // The room is 512 characters, not bytes. A longer result would come back as something
        // other than QK_OK and fail the check below.
        QKStatus st = h->formatBuff(h, nullptr, w.data(), w.size(), buf, 512, &written, nullptr, ap);
        va_end(ap);
        // EXPECT and not ASSERT, since a fatal assertion needs a function returning void.
        EXPECT_EQ(st, QK_OK) << fmt;
        return U8(buf, written);
    }
};

TEST_F(FormatTest, Directives) {
    const QKChar wide[] = U"wide\u00e9";
    const char *bytes = "b\xc3\xa9te";
    struct Case {
        std::string got;
        const char *want;
    };
    // Every F call runs while the array is built, so a bad status is reported before any text is
    // compared. Short sizes wrap: 70000 - 65536 = 4464 for %hd, and 300 - 256 = 44 for %hhd. A
    // digit 1 to 3 before z writes a head, so "%2zu" gives "WARNING: " and a plain "u", yet "%5zu"
    // is a size_t of width 5. A tab goes to a column: "abc%5t-" adds two blanks, and "%2t" adds
    // none once column 2 is passed.
    const Case cases[] = {
        {F("plain text"), "plain text"},
        {F("%i|%d", 42, -7), "42|-7"},
        {F("%li|%ld|%lld", INT64_MAX, INT64_MIN, (long long)-1), "9223372036854775807|-9223372036854775808|-1"},
        {F("%u|%x|%X|%o", 4000000000u, 0xbeefu, 0xbeefu, 8u), "4000000000|beef|BEEF|10"},
        {F("%#x|%#o|%#x", 255u, 8u, 0u), "0xff|010|0"},
        {F("%5d|%-5d|%05d|%+d|% d", 42, 42, -42, 5, 5), "   42|42   |-0042|+5| 5"},
        {F("%.3d|%.0d|%8.3d", 7, 0, -7), "007||    -007"},
        {F("%hd|%hhd|%hu", 70000, 300, 70000), "4464|44|4464"},
        {F("%zu|%zd", (size_t)123, (ptrdiff_t)-123), "123|-123"},
        {F("%s|%ls", wide, wide), "wide\xc3\xa9|wide\xc3\xa9"},
        {F("%hs", bytes), "b\xc3\xa9te"},
        {F("[%.*S]", (int64_t)4, wide), "[wide]"},
        {F("[%.*ls]", (int64_t)5, wide), "[wide\xc3\xa9]"},
        {F("[%.*hS]", (int64_t)3, bytes), "[b\xc3\xa9]"},
        {F("[%.*hS]", (int64_t)0, bytes), "[]"},
        {F("[%*s]", 6, U"ab"), "[    ab]"},
        {F("[%-*s]", 6, U"ab"), "[ab    ]"},
        {F("[%*s]", -4, U"ab"), "[ab  ]"},
        {F("[%6hs]", "\xc3\xa9"), "[     \xc3\xa9]"},
        {F("[%.2s]", U"abcdef"), "[ab]"},
        {F("%s|%hs", (const QKChar *)nullptr, (const char *)nullptr), "(null)|(null)"},
        {F("%g|%g|%g", 0.1, 1e20, 100000.0), "0.1|1e+20|100000"},
        {F("%.10g", 3.14159265358979), "3.141592654"},
        {F("%.10g", 1.0 / 3), "0.3333333333"},
        {F("%f|%.2f|%e|%E", 1.5, 2.675, 12345.678, 0.00012), "1.500000|2.67|1.234568e+04|1.200000E-04"},
        {F("%8.3f|%-8.1f|%+.1f|%08.2f", 3.14159, 2.5, 2.0, -1.5), "   3.142|2.5     |+2.0|-0001.50"},
        {F("%g|%G", INFINITY, -INFINITY), "inf|-INF"},
        {F("%#g", 1.0), "1.00000"},
        {F("%p", (void *)0x1234abcd), "000000001234ABCD"},
        {F("%c%c%hc", U'\u00e9', U'x', 'y'), "\xc3\xa9xy"},
        {F("100%%"), "100%"},
        {F("%1z%2z%3z"), "ERROR: WARNING: NOTE: "},
        {F("%1zText %i", 3), "ERROR: Text 3"},
        {F("%1zdata set %2zu", 7), "ERROR: data set WARNING: u"},
        {F("%zu|%5zu|%-4zd|", (size_t)1, (size_t)2, (ptrdiff_t)3), "1|    2|3   |"},
        {F("%q? %y %n"), "%q? %y %n"},
        {F("%"), "%"},
        {F("%.*S|%i", 3, U"abc", 9), "abc|9"}, // an int length works too
        // Listing directives.
        {F(" %wlabel=x %wdostr"), " label=x dostr"},
        {F("ref=%8b stmt", "ASSIGN  "), "ref=ASSIGN stmt"},
        {F("[%8b]", "DO\0\0\0\0\0\0"), "[DO]"},
        {F("%5t%s", U"ab"), "     ab"},
        {F("abc%5t-|%2tz|%5tx", 255u), "abc  -|z|   ff"},
        {F("%td|%ti", (ptrdiff_t)-5, (ptrdiff_t)6), "-5|6"},
        {F("%1.3n%5li Stmt", (int64_t)12), "\n      12 Stmt"},
        {F("%2n|%n"), "\n\n|%n"},
        {F("%*v|%v", (int64_t)3, "a b'c", "x"), "'a b'n|'x'n"},
        {F("%*v", (int64_t)4, "it's"), "'it''s'n"},
    };
    for (const auto &c : cases) EXPECT_EQ(c.got, c.want);
}

// The listings' own meanings of a few directives: given only to a caller
// that asks for them; everyone else keeps the meanings above.
struct ListingOut {
    std::string text;
    // Offsets in characters from the start of the text, line feeds included, where %a and %m
    // stood.
    int64_t alignAt, marginAt;
};
// Passing false hands formatTo a null pointer in place of the marks, which is what selects the
// ordinary meanings.
ListingOut listingFormat(bool listing, const char *fmt, ...) {
    const std::u32string w = W(fmt);
    qkk::Out out;
    qkk::ListingFormat marks;
    va_list ap;
    va_start(ap, fmt);
    EXPECT_EQ(qkk::formatTo(out, w.data(), w.size(), &ap, listing ? &marks : nullptr), QK_OK) << fmt;
    va_end(ap);
    return {U8(out.data(), out.size()), marks.alignAt, marks.marginAt};
}

TEST_F(FormatTest, ListingDirectives) {
    // The line sits above the low eight bits and the column in them: 12 * 256 + 7 = 3079 prints as
    // 12:7.
    const int32_t pos = 12 * 256 + 7;
    struct Case {
        // Printed only when a case fails, to tell which one.
        const char *what;
        ListingOut listing;
        std::string plain;
        std::string want;
    };
    const double third = 1.0 / 3;
    // The plain call of the first case passes no argument for %1q, so the -4 after it also proves
    // that the unknown directive consumed nothing. In "fresh lines" a line feed is written only
    // when the current line holds text: none at the start, one for "%n%n". A plus sign makes a tab
    // relative, so 4 blanks follow "ab:", whereas the plain "%+5t" goes to column 5.
    const Case cases[] = {
        {"position words", listingFormat(true, "%li(%1q) %2q. %q|%qd", (int64_t)3, pos, pos, pos, (int64_t)-4),
         listingFormat(false, "%li(%1q)|%qd", (int64_t)3, (int64_t)-4).text, "3(12:7) 12:7. 12:7|-4"},
        {"margin mark", listingFormat(true, "%.3n ARRAY x: %mn=%li", (int64_t)3), listingFormat(false, "a%mb").text,
         "    ARRAY x: n=3"},
        {"emphasis and alignment", listingFormat(true, "%2.5n%h%a%hs%n", "Title"),
         listingFormat(false, "%.3e|%hd", 1.5, 7).text, "\n\n     Title\n"},
        {"relative tab", listingFormat(true, "ab:%+*t|%+3tc|%4td", (int64_t)4, (ptrdiff_t)5), listingFormat(false, "ab%+5t|").text,
         "ab:    |   c|   5"},
        {"fresh lines", listingFormat(true, "%.5nx%n%ny%.2n"), listingFormat(false, "%.5n|%n").text, "     x\ny\n  "},
        {"shortest numbers", listingFormat(true, ": %.75f(%.73f) %.75f %.2f", third, 0.1, std::nan(""), 2.0),
         listingFormat(false, "%.2f", 2.0).text, ": 0.3333333333333333(0.1) . 2.00"},
    };
    for (const Case &c : cases) EXPECT_EQ(c.listing.text, c.want) << c.what;
    // Everywhere else the same directives keep their earlier meanings.
    EXPECT_EQ(cases[0].plain, "3(%1q)|-4");
    // The plain results are picked by index, so a case inserted or moved above means renumbering
    // these checks.
    EXPECT_EQ(cases[1].plain, "a%mb");
    EXPECT_EQ(cases[2].plain, "1.500e+00|7");
    EXPECT_EQ(cases[3].plain, "ab   |");
    EXPECT_EQ(cases[4].plain, "%.5n|%n");
    EXPECT_EQ(cases[5].plain, "2.00");
    // Three blanks from %.3n and the ten characters of " ARRAY x: " come before the mark.
    EXPECT_EQ(cases[1].listing.marginAt, 13);
    // Two line feeds and five blanks precede the title; %h and %a add no text themselves.
    EXPECT_EQ(cases[2].listing.alignAt, 7);
}

TEST_F(FormatTest, ExactFloatsMatchPrintf) {
    // The sum 0.1 + 0.2 differs from 0.3 only in its last digits, which %.17g shows, and -0.0 must
    // keep its sign.
    const double values[] = {0.0, -0.0, 1.0, 123456789.125, 1e-300, 6.02214076e23, 2.5, 0.1 + 0.2, -17.0625};
    const char *fmts[] = {"%g", "%.10g", "%.17g", "%f", "%.3e", "%12.4f", "%-12.4g|"};
    for (double v : values)
        for (const char *f : fmts) {
            // The longest text here is 6.02214076e23 under %f, about 31 characters, so nothing is
            // cut.
            char want[128];
            std::snprintf(want, sizeof want, f, v);
            EXPECT_EQ(F(f, v), want) << f << " " << v;
        }
}

TEST_F(FormatTest, RoomExhaustedKeepsWhatFits) {
    std::u32string w = W("abcdef%i");
    QKChar buf[4] = {9, 9, 9, 9};
    // Starts at a value no call here can produce, so the checks prove that it was set.
    size_t written = 99;
    // The room is the last named parameter because va_start needs one directly before the variable
    // arguments.
    auto call = [&](QKChar *b, size_t room, ...) {
        va_list ap;
        va_start(ap, room);
        QKStatus s = h->formatBuff(h, nullptr, w.data(), w.size(), b, room, &written, nullptr, ap);
        va_end(ap);
        return s;
    };
    EXPECT_EQ(call(buf, 4, 5), QK_E_ROOM);
    // Counts the characters kept, not the seven that "abcdef5" needs.
    EXPECT_EQ(written, 4u);
    // All four places hold text, so a full buffer has no terminator and must be read by its
    // length.
    EXPECT_EQ(U8(buf, 4), "abcd");
    QKChar big[16];
    EXPECT_EQ(call(big, 16, 5), QK_OK);
    EXPECT_EQ(written, 7u);
    EXPECT_EQ(big[7], 0u); // terminated when room is left
}

TEST_F(FormatTest, BadFormatArguments) {
    QKChar buf[8];
    size_t written = 5;
    auto call = [&](const QKChar *fmt, size_t len, ...) {
        va_list ap;
        va_start(ap, len);
        QKStatus s = h->formatBuff(h, nullptr, fmt, len, buf, 8, &written, nullptr, ap);
        va_end(ap);
        return s;
    };
    // A null format is refused only when its length claims characters; with length 0 it is an
    // empty format.
    EXPECT_EQ(call(nullptr, 4), QK_E_INVALIDARG);
    EXPECT_EQ(call(nullptr, 0), QK_OK);
    EXPECT_EQ(written, 0u);
    // A width beyond reason is capped, and the room still holds.
    EXPECT_EQ(call(U"%999999999999d", 14, 1), QK_E_ROOM);
    // Equal to the whole buffer: the padding filled it and stopped at its end.
    EXPECT_EQ(written, 8u);
    // Text with a NUL inside a given length is taken whole.
    EXPECT_EQ(call(U"%.*S", 4, (int64_t)3, U"a\0b"), QK_OK);
    // The count includes the NUL, as the given length of 3 decides and not a terminator.
    EXPECT_EQ(written, 3u);
}

TEST_F(FormatTest, ManyThreadsFormatAtOnce) {
    std::vector<std::thread> ts;
    // Atomic because all eight threads may add to it.
    std::atomic<int> bad{0};
    for (int t = 0; t < 8; t++)
        ts.emplace_back([&, t] {
            for (int i = 0; i < 2000; i++) {
                // Each thread has its own range of numbers, thread 3 printing 30000 to 31999, so
                // text that strayed from another thread's call would not match.
                std::string s = F("%i-%.*hS-%g", t * 10000 + i, (int64_t)3, "xyzzy", i * 0.5);
                char want[64];
                std::snprintf(want, sizeof want, "%d-xyz-%g", t * 10000 + i, i * 0.5);
                if (s != want) bad++;
            }
        });
    // The count is final only after every thread has been joined.
    for (auto &t : ts) t.join();
    EXPECT_EQ(bad.load(), 0);
}

} // namespace
