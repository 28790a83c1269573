// The format extension: writers, readers, widths that do not fit, threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "format_fixture.h"

namespace {

// Runs the format extension on tables of literal cases and compares whole texts, statuses and the
// bits of missing values. The writing cases go through the fixture's put; where room, sizes or
// decimals of an informat matter, a test fills the work record itself. Further tests send written
// dates back through the informats, try calls that must be refused, and run one format record on
// four threads at once. Days count from 01JAN1960 and times are in seconds.
struct NumberCase {
    const char *format;
    int width, dec;
    double value;
    const char *text;
};

TEST_F(Formats, WritesNumbersDatesAndTimes) {
    // Day 21915 is 60 years of 365 days plus the 15 leap days from 1960 to 2016, hence 01JAN2020;
    // 21945 is 30 days later. A number that does not fit loses precision before it becomes stars:
    // 123456789.00 needs 12 characters, so F8.2 gives 1.2346E8, while -123456 in two columns gives
    // **. 1.005 gives 1.01 although its double lies just below. A day of -0.25 is floored to -1,
    // the last day of 1959.
    const NumberCase cases[] = {
        {"BEST", 12, 0, 0, "           0"},
        {"BEST", 12, 0, 123.456, "     123.456"},
        {"BEST", 12, 0, -1.5, "        -1.5"},
        {"BEST", 12, 0, 1.0 / 3, "0.3333333333"},
        {"BEST", 12, 0, 1e20, "        1E20"},
        {"BEST", 12, 0, 123456789012345.0, "1.2345679E14"},
        {"BEST", 12, 0, 1000000, "     1000000"},
        {"BEST", 5, 0, 123456, "1.2E5"},
        {"BEST", 1, 0, 12, "*"},
        {"BEST", 8, 0, missing(0xFE), "       ."},
        {"BEST", 3, 0, missing(0xFD), "  A"},
        {"BEST", 3, 0, missing(0xE4), "  Z"},
        {"BEST", 3, 0, missing(0xFF), "  _"},
        {"F", 8, 2, 3.14159, "    3.14"},
        {"F", 8, 2, 1.005, "    1.01"},
        {"F", 8, 2, -0.001, "    0.00"},
        {"F", 6, 0, 2.5, "     3"},
        {"F", 8, 2, 123456789, "1.2346E8"},
        {"F", 2, 1, -123456, "**"},
        {"E", 10, 0, 123.456, " 1.235E+02"},
        {"COMMA", 12, 2, 1234567.891, "1,234,567.89"},
        {"COMMA", 10, 2, 1234567.891, "1234567.89"},
        {"DOLLAR", 10, 2, 1234.5, " $1,234.50"},
        {"Z", 5, 0, 12, "00012"},
        {"Z", 6, 1, -1.5, "-001.5"},
        {"PERCENT", 6, 0, 0.12, "   12%"},
        {"PERCENT", 6, 0, -0.12, " (12%)"},
        {"DATE", 9, 0, 0, "01JAN1960"},
        {"DATE", 9, 0, 21915, "01JAN2020"},
        {"DATE", 7, 0, 21915, "01JAN20"},
        {"DATE", 11, 0, 21915, "01-JAN-2020"},
        {"DATE", 5, 0, -1, "31DEC"},
        {"DDMMYY", 10, 0, 21945, "31/01/2020"},
        {"MMDDYY", 8, 0, 21945, "01/31/20"},
        {"YYMMDD", 10, 0, 21945, "2020-01-31"},
        {"YYMMDD", 6, 0, 21945, "200131"},
        // Narrow widths keep whole parts: never a cut number.
        {"DDMMYY", 5, 0, 21945, "31/01"},
        {"DDMMYY", 4, 0, 21945, "3101"},
        {"DDMMYY", 3, 0, 21945, " 31"},
        {"MMDDYY", 5, 0, 21945, "01/31"},
        {"YYMMDD", 5, 0, 21945, "20-01"},
        {"YYMMDD", 2, 0, 21945, "20"},
        {"TIME", 8, 2, 37800.5, "10:30:01"},
        {"TIME", 4, 0, 37800, "  10"},
        {"TIME", 4, 0, 3900, "1:05"},
        {"TIME", 2, 0, 3600 * 100, "**"},
        {"TIME", 8, 0, 37800, "10:30:00"},
        {"TIME", 5, 0, 37800, "10:30"},
        {"TIME", 11, 2, 37800.5, "10:30:00.50"},
        {"TIME", 8, 0, 3600 * 30 + 5, "30:00:05"},
        {"DATETIME", 18, 0, 21915 * 86400.0 + 37800, "01JAN2020:10:30:00"},
        {"DATETIME", 16, 0, 21915 * 86400.0 + 37800, "01JAN20:10:30:00"},
        // Rounded first, then split: the last tenth of a day carries into the next.
        {"DATETIME", 16, 0, 86399.9, "02JAN60:00:00:00"},
        {"DATETIME", 16, 0, 3600, "01JAN60:01:00:00"},
        {"DATETIME", 13, 0, -0.4, "01JAN60:00:00"},
        {"TIME", 8, 0, -0.4, "00:00:00"},
        {"TIME", 8, 0, 3600, "01:00:00"},
        {"TIME", 8, 0, -3600, "-1:00:00"},
        {"TIME", 7, 0, -3600, " -01:00"},
        {"TIME", 8, 0, 86399.9, "24:00:00"},
        {"DATE", 9, 0, -0.25, "31DEC1959"},
    };
    for (const NumberCase &c : cases)
        EXPECT_EQ(put(c.format, c.width, c.dec, c.value), c.text) << c.format << c.width << "." << c.dec << " of " << c.value;
}

// The width counts bytes. An a followed by a two-byte character needs three, so width 2 keeps the
// a and fills the second column with a blank instead of half a character.
TEST_F(Formats, CharacterFormatsPadAndNeverSplitACharacter) {
    const QKFormat *fmt = load("$char");
    ASSERT_NE(fmt, nullptr);
    EXPECT_TRUE(fmt->flags & QKFMT_CHARACTER);
    struct Case { const char *value; int width; const char *text; } cases[] = {
        {"ab", 5, "ab   "}, {"abcdef", 3, "abc"}, {"a\xC3\xA9", 2, "a "}, {"", 2, "  "}};
    for (const Case &c : cases) {
        char out[16];
        QKFmtWork w{};
        w.width = c.width;
        w.value = c.value;
        w.valueSize = static_cast<int32_t>(std::strlen(c.value));
        w.out = out;
        w.room = sizeof out;
        ASSERT_EQ(qkfmtRun(fmt, &w, nullptr), 0u);
        EXPECT_EQ(std::string(out, static_cast<size_t>(w.written)), c.text);
    }
}

TEST_F(Formats, RefusesTooLittleRoomAndUnknownNames) {
    const QKFormat *best = load("BEST");
    char out[4];
    double v = 1;
    QKFmtWork w{};
    // Twelve columns cannot go into four bytes, so the call must fail and leave written at 0.
    w.width = 12;
    w.value = &v;
    w.valueSize = 8;
    w.out = out;
    w.room = sizeof out;
    EXPECT_EQ(qkfmtRun(best, &w, nullptr), QK_E_ROOM);
    EXPECT_EQ(w.written, 0);
    // The room is still too small here, yet the status is the one for a bad argument: the size of
    // the value is judged before the room.
    w.valueSize = 4;
    w.room = sizeof out;
    EXPECT_EQ(qkfmtRun(best, &w, nullptr), QK_E_INVALIDARG);
    EXPECT_EQ(load("NOSUCH"), nullptr);
    EXPECT_EQ(load(""), nullptr);
    EXPECT_EQ(load("ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGH"), nullptr);
    EXPECT_NE(load("best"), nullptr);
    // An informat given less room than a number: refused, nothing written.
    const QKFormat *in = load("BEST", QKFMT_MODE_INFORMAT);
    ASSERT_NE(in, nullptr);
    // A known filling, so that even one byte stored by the refused call would show.
    char small[4] = {'k', 'k', 'k', 'k'};
    QKFmtWork r{};
    r.width = 8;
    r.value = "12";
    r.valueSize = 2;
    r.out = small;
    r.room = sizeof small;
    EXPECT_EQ(qkfmtRun(in, &r, nullptr), QK_E_ROOM);
    EXPECT_EQ(std::string(small, 4), "kkkk");
}

// valid is kept apart from value because a missing result comes about in two ways: an empty text
// or a lone point reads as missing with status 0, while abc or 31FEB2020 gives the same missing
// value with an error status.
struct ReadCase {
    const char *informat;
    int width, dec;
    const char *text;
    double value;  // NAN: the ordinary missing value
    bool valid;
};

TEST_F(Formats, ReadsNumbersDatesAndTimes) {
    // The decimals of F apply when the text has no point: 1234 under F8.2 is 12.34, but 12.5 stays
    // 12.5. The width limits what is read, so F3 takes 123 from 12345. The two-digit year in
    // 01JAN20 is taken as 2020.
    const ReadCase cases[] = {
        {"BEST", 12, 0, "  12.5 ", 12.5, true},
        {"BEST", 12, 0, ".", NAN, true},
        {"BEST", 12, 0, "", NAN, true},
        {"BEST", 12, 0, "abc", NAN, false},
        {"BEST", 12, 0, "1e3", 1000, true},
        {"F", 8, 2, "1234", 12.34, true},
        {"F", 8, 2, "12.5", 12.5, true},
        {"F", 3, 0, "12345", 123, true},
        {"COMMA", 12, 0, "$1,234.50", 1234.5, true},
        {"COMMA", 12, 0, "(12)", -12, true},
        {"PERCENT", 8, 0, "12%", 0.12, true},
        {"DATE", 9, 0, "01jan2020", 21915, true},
        {"DATE", 7, 0, "01JAN20", 21915, true},
        {"DATE", 9, 0, "31FEB2020", NAN, false},
        {"DDMMYY", 10, 0, "31/01/2020", 21945, true},
        {"DDMMYY", 6, 0, "310120", 21945, true},
        {"MMDDYY", 10, 0, "01-31-2020", 21945, true},
        {"YYMMDD", 10, 0, "2020-01-31", 21945, true},
        {"YYMMDD", 10, 0, "2020-13-31", NAN, false},
        {"TIME", 8, 0, "10:30", 37800, true},
        {"TIME", 11, 0, "10:30:00.5", 37800.5, true},
        {"TIME", 8, 0, "10:75", NAN, false},
        {"DATETIME", 18, 0, "01JAN2020:10:30:00", 21915 * 86400.0 + 37800, true},
    };
    for (const ReadCase &c : cases) {
        const QKFormat *fmt = load(c.informat, QKFMT_MODE_INFORMAT);
        ASSERT_NE(fmt, nullptr) << c.informat;
        // Starts as a real number, so a missing result shows that the informat stored one even
        // when it reported an error.
        double v = 0;
        QKFmtWork w{};
        w.width = c.width;
        w.decimals = c.dec;
        w.value = c.text;
        w.valueSize = static_cast<int32_t>(std::strlen(c.text));
        w.out = reinterpret_cast<char *>(&v);
        w.room = 8;
        QKStatus st = qkfmtRun(fmt, &w, nullptr);
        EXPECT_EQ(st == 0, c.valid) << c.informat << " '" << c.text << "'";
        // NaN equals nothing, so an expected NaN just selects the check by bits; EXPECT_DOUBLE_EQ
        // would fail on it.
        if (std::isnan(c.value)) EXPECT_TRUE(is_missing(v, 0xFE)) << c.informat << " '" << c.text << "'";
        else EXPECT_DOUBLE_EQ(v, c.value) << c.informat << " '" << c.text << "'";
    }
}

TEST_F(Formats, WrittenDatesReadBack) {
    const char *pairs[][2] = {{"DATE", "DATE"}, {"DDMMYY", "DDMMYY"}, {"MMDDYY", "MMDDYY"}, {"YYMMDD", "YYMMDD"}};
    for (auto &p : pairs) {
        // Days on both sides of 0: -36524 is 01JAN1860, 100 years with 24 leap days back. Its
        // century survives the trip if the year is written with four digits, so the width of 10
        // matters.
        for (double day : {-36524.0, -1.0, 0.0, 21945.0, 40000.0}) {
            std::string text = put(p[0], 10, 0, day);
            const QKFormat *in = load(p[1], QKFMT_MODE_INFORMAT);
            double v = 0;
            QKFmtWork w{};
            w.width = 10;
            w.value = text.data();
            w.valueSize = static_cast<int32_t>(text.size());
            w.out = reinterpret_cast<char *>(&v);
            w.room = 8;
            EXPECT_EQ(qkfmtRun(in, &w, nullptr), 0u) << p[0] << " " << text;
            EXPECT_EQ(v, day) << p[0] << " " << text;
        }
    }
}

TEST_F(Formats, SharedRecordFormatsOnManyThreadsAtOnce) {
    // One record is shared by four threads, while value, buffer and work record are local to each
    // call. A format that kept state in its record would mix up the texts.
    const QKFormat *fmt = load("F");
    std::vector<std::thread> threads;
    // One slot per thread, so no lock is needed; the slots are read after the joins.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                // A quarter is exact in binary and in two decimals, so rounding cannot make the
                // two texts differ. The largest value, 4999.25, fits in ten columns.
                double v = t * 1000 + i + 0.25;
                char out[32];
                QKFmtWork w{};
                w.width = 10 + t;
                w.decimals = 2;
                w.value = &v;
                w.valueSize = 8;
                w.out = out;
                w.room = sizeof out;
                qkfmtRun(fmt, &w, nullptr);
                char want[32];
                std::snprintf(want, sizeof want, "%*.2f", 10 + t, v);
                if (std::string(out, static_cast<size_t>(w.written)) != want) ++failures[t];
            }
        });
    }
    for (auto &th : threads) th.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(failures[t], 0);
}

}  // namespace
