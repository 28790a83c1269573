// qketok_test.cpp - the token engine "qketok": lexical cases, positions,
// look-ahead, joins and rewrites, values and numbers, errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/unit/token/tok_fixture.h"

using namespace toktest;

namespace {

// Checks the token engine directly, without a compiler, by feeding it lines through the fixture's
// Source and looking at what it cuts. cut() collects a whole input as "KIND:text" for the Lexical
// table, while the separate tests step token by token to check positions, values, numbers,
// look-ahead and the calls that change tokens. The current token and the queue of tokens looked at
// ahead are the state those calls share: peek fills the queue, join and rewrite alter tokens in
// place, and skipTo discards what was queued. Order therefore matters, as join with 0 and skipTo
// act from the token last fetched.
std::string kindName(int kind) {
    if (kind == QKTOK_PUNCT) return "PUNCT";
    if (kind == QKTOK_ERROR) return "ERROR";
    if (kind == QKTOK_EOB) return "EOB";
    const int count = int(sizeof kTerminalNames / sizeof kTerminalNames[0]);
    if (kind >= 1 && kind <= count) return kTerminalNames[kind - 1];
    return "?" + std::to_string(kind);
}

// Every token up to the end, as "KIND:text".
std::vector<std::string> cut(Source &src) {
    std::vector<std::string> out;
    // Stops a tokenizer that never reports its end; a longer input would be cut off here, so the
    // table cases must stay below 1000 tokens.
    for (int guard = 0; guard < 1000; guard++) {
        QKToken *k = src.get();
        if (!k) {
            // A missing token becomes a visible entry, so a failure part-way shows up in the
            // compared list instead of looking like a normal end.
            out.push_back("<fail>");
            break;
        }
        if (k->kind == QKTOK_EOB) break;
        out.push_back(kindName(k->kind) + ":" + Source::text(k));
    }
    return out;
}

struct LexCase {
    const char *name;
    std::vector<std::string> lines;
    std::vector<std::string> tokens;
};

void PrintTo(const LexCase &c, std::ostream *os) { *os << c.name; }

class Lexical : public ::testing::TestWithParam<LexCase> {};

TEST_P(Lexical, Cuts) {
    const LexCase &c = GetParam();
    Source src(c.lines);
    ASSERT_NE(src.t, nullptr);
    EXPECT_EQ(cut(src), c.tokens);
}

// Many cases fix where a token ends. "1e" gives INT and a name because an exponent needs digits,
// ".a1" gives a lone missing value and the name "a1" because a digit follows the letter, and a
// quoted text stops at a line feed, so the closing quote of "'ab\ncd' e" opens a second
// unterminated string. Quoted constants are also checked for meaning: 2019 had no 29 February, and
// '123'x has an odd number of digits. Unlike in the compiler's tokens, "x+=1" keeps "+" and "="
// apart and the semicolon is PUNCT.
const LexCase kLexCases[] = {
    {"assignment", {"x = 1;"}, {"NAMEX:x", "=:=", "INT:1", "PUNCT:;"}},
    {"keywords_any_case", {"Do i=1 TO n by 2;"},
     {"DO:DO", "NAMEX:i", "=:=", "INT:1", "TO:TO", "NAMEX:n", "BY:BY", "INT:2", "PUNCT:;"}},
    {"name_keeps_case", {"MyVar_1 _x"}, {"NAMEX:MyVar_1", "NAMEX:_x"}},
    {"dollar_keywords", {"func sub quelix int"}, {"FUNC$:FUNC", "SUB$:SUB", "QUELIX$:QUELIX", "INT$:INT"}},
    {"underscore_keywords", {"_all_ _numeric_ __PGSEGMENT__"},
     {"_ALL_:_ALL_", "_NUMERIC_:_NUMERIC_", "__PGSEGMENT__:__PGSEGMENT__"}},
    {"single_quotes", {"'It''s'"}, {"QS:'It''s'"}},
    {"double_quotes", {"\"a\"\"b\" 'x\"y'"}, {"QS:\"a\"\"b\"", "QS:'x\"y'"}},
    {"empty_strings", {"'' \"\""}, {"QS:''", "QS:\"\""}},
    {"name_literal", {"'a b'n 'c'N"}, {"VLITERAL:'a b'n", "VLITERAL:'c'N"}},
    {"date_time_literals", {"'01jan2020'd '10:30't '01jan2020:10:30'dt '1Feb60'D '9:05:30PM'T"},
     {"DATE:'01jan2020'd", "TIME:'10:30't", "DATETIME:'01jan2020:10:30'dt", "DATE:'1Feb60'D",
      "TIME:'9:05:30PM'T"}},
    {"hex_string", {"'414243'x"}, {"QS:'414243'x"}},
    {"other_letters_after_quote", {"'abc'xyz"}, {"QS:'abc'", "NAMEX:xyz"}},
    {"integers_and_numbers", {"12 12.5 .5 1e5 1.5E-3 12. 2e+7"},
     {"INT:12", "NBR:12.5", "NBR:.5", "NBR:1e5", "NBR:1.5E-3", "NBR:12.", "NBR:2e+7"}},
    {"e_without_digits", {"1e 3ex"}, {"INT:1", "NAMEX:e", "INT:3", "NAMEX:ex"}},
    {"sign_is_separate", {"-5 +2.5"}, {"-:-", "INT:5", "+:+", "NBR:2.5"}},
    {"missing_values", {". .A .z ._ .a1"},
     {"MISSING:.", "MISSING:.A", "MISSING:.z", "MISSING:._", "MISSING:.", "NAMEX:a1"}},
    {"formats", {"best12. comma10.2 date9. best. $10. $char20. $. $ 8"},
     {"FMT:best12.", "FMT:comma10.2", "FMT:date9.", "FMT:best.", "FMT:$10.", "FMT:$char20.",
      "FMT:$.", "$:$", "INT:8"}},
    {"format_like_number", {"8.2 8."}, {"NBR:8.2", "NBR:8."}},
    {"compound_names", {"first.id h.add(1) a.b.c"},
     {"COMPOUND:first.id", "COMPOUND:h.add", "(:(", "INT:1", "):)", "COMPOUND:a.b.c"}},
    {"two_char_operators", {"a**b||c!!d<=e>=f<>g><h^=i~=j^<k~>l@@//"},
     {"NAMEX:a", "**:**", "NAMEX:b", "||:||", "NAMEX:c", "!!:!!", "NAMEX:d", "<=:<=", "NAMEX:e",
      ">=:>=", "NAMEX:f", "<>:<>", "NAMEX:g", "><:><", "NAMEX:h", "^=:^=", "NAMEX:i", "~=:~=",
      "NAMEX:j", "^<:^<", "NAMEX:k", "~>:~>", "NAMEX:l", "@@:@@", "//$://"}},
    {"single_punctuation", {"( ) [ ] { } , : ; & | ! ^ ~ @ * / + - < > ="},
     {"(:(", "):)", "[:[", "]:]", "{:{", "}:}", ",:,", ":::", "PUNCT:;", "&:&", "|:|", "!:!",
      "^:^", "~:~", "@:@", "*:*", "/:/", "+:+", "-:-", "<:<", ">:>", "=:="}},
    {"plus_equals_not_merged", {"x+=1"}, {"NAMEX:x", "+:+", "=:=", "INT:1"}},
    {"comments", {"/* c */x/* multi", "line */ y /**/ z"}, {"NAMEX:x", "NAMEX:y", "NAMEX:z"}},
    {"comment_star_slash_inside", {"/* a * / b **/q"}, {"NAMEX:q"}},
    {"tokens_end_at_line_end", {"ab", "cd"}, {"NAMEX:ab", "NAMEX:cd"}},
    {"empty_input", {}, {}},
    {"blank_lines", {"", "   ", "\t"}, {}},
    {"unterminated_string", {"x = 'abc", "y"}, {"NAMEX:x", "=:=", "ERROR:'abc", "NAMEX:y"}},
    {"string_stops_at_line_feed", {"'ab\ncd' e"}, {"ERROR:'ab", "NAMEX:cd", "ERROR:' e"}},
    {"unterminated_comment", {"a /* never", "closed"}, {"NAMEX:a", "ERROR:/*"}},
    {"invalid_characters", {"a % b # c"}, {"NAMEX:a", "ERROR:%", "NAMEX:b", "ERROR:#", "NAMEX:c"}},
    {"invalid_dates", {"'32jan2020'd '29feb2019'd '10:61't 'xx'dt '01foo2020'd"},
     {"ERROR:'32jan2020'd", "ERROR:'29feb2019'd", "ERROR:'10:61't", "ERROR:'xx'dt",
      "ERROR:'01foo2020'd"}},
    {"invalid_hex", {"'4G'x '123'x"}, {"ERROR:'4G'x", "ERROR:'123'x"}},
    {"non_ascii_outside_strings", {"a\xC3"}, {"NAMEX:a", "ERROR:?"}},
    {"every_blank", {"a\t\v\fb\r\xA0" "c \t \xA0 d"}, {"NAMEX:a", "NAMEX:b", "NAMEX:c", "NAMEX:d"}},
    {"letter_past_ascii_ends_a_name", {"ab\xE9" "cd \xE9"}, {"NAMEX:ab", "ERROR:?", "NAMEX:cd", "ERROR:?"}},
    {"names_digits_underscores", {"a1_2b x__9 _ 9a _0"},
     {"NAMEX:a1_2b", "NAMEX:x__9", "NAMEX:_", "INT:9", "NAMEX:a", "NAMEX:_0"}},
    {"one_character_spellings_touching", {"(a)*[b]+{c}-d,e;f"},
     {"(:(", "NAMEX:a", "):)", "*:*", "[:[", "NAMEX:b", "]:]", "+:+", "{:{", "NAMEX:c", "}:}", "-:-",
      "NAMEX:d", ",:,", "NAMEX:e", "PUNCT:;", "NAMEX:f"}},
};

// The names end up in the test names, where only letters, digits and underscores are allowed.
INSTANTIATE_TEST_SUITE_P(Token, Lexical, ::testing::ValuesIn(kLexCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Token, UnclassifiedKindsWithoutGrammar) {
    // With false the source has no grammar, so "do" stays a name and "=" plain punctuation instead
    // of getting codes of their own.
    Source src({"do x = 'a';"}, false);
    EXPECT_EQ(cut(src), (std::vector<std::string>{"NAMEX:do", "NAMEX:x", "PUNCT:=", "QS:'a'", "PUNCT:;"}));
}

TEST(Token, Subkinds) {
    Source src({"'a' \"b\" '41'x . .q ._ $5. best5."});
    // Strings give 1 for single quotes, 2 for double quotes and 3 for hexadecimal; a missing value
    // gives its character, with letters in upper case (.q gives 'Q'); formats give 1 with a
    // leading "$" and 0 without.
    const int want[] = {1, 2, 3, '.', 'Q', '_', 1, 0};
    for (int w : want) {
        QKToken *k = src.get();
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->subkind, w) << Source::text(k);
    }
}

TEST(Token, PositionsAndBlanks) {
    struct Want {
        const char *text;
        int line, column, blanks;
    };
    struct Case {
        std::vector<std::string> lines;
        int first;
        std::vector<Want> want;
    };
    const Case cases[] = {
        // Lines numbered from 10; the second chunk holds two lines of its
        // own, so its second line and the third chunk share a number.
        {{"  a  bb", "c\n  d /* x", "*/e", "f"},
         10,
         {{"a", 10, 3, 2}, {"bb", 10, 6, 2}, {"c", 11, 1, 1}, {"d", 12, 3, 3}, {"e", 12, 3, 8}, {"f", 13, 1, 1}}},
        // Runs of blanks of every kind, line feeds among them; a chunk's own
        // start counts as one blank.
        {{"\t a \n\n  b\t\tc", " \xA0\v d"}, 1, {{"a", 1, 3, 2}, {"b", 3, 3, 5}, {"c", 3, 6, 2}, {"d", 2, 5, 5}}},
    };
    for (const Case &c : cases) {
        Source src(c.lines);
        // Set before the first token is fetched, as the expected line numbers count from it.
        src.first = c.first;
        for (const Want &w : c.want) {
            QKToken *k = src.get();
            ASSERT_NE(k, nullptr);
            EXPECT_EQ(Source::text(k), w.text);
            EXPECT_EQ(k->pos.line, w.line) << w.text;
            EXPECT_EQ(k->pos.column, w.column) << w.text;
            EXPECT_EQ(k->blanks, w.blanks) << w.text;
        }
        QKToken *end = src.get();
        EXPECT_EQ(end->kind, QKTOK_EOB);
        EXPECT_EQ(end->length, 0u);
    }
}

TEST(Token, TouchingTokensHaveNoBlanks) {
    Source src({"x=y(1)"});
    for (int i = 0; i < 6; i++) {
        QKToken *k = src.get();
        // The first token, too, has 0: the start of the input does not count as a blank.
        EXPECT_EQ(k->blanks, 0) << Source::text(k);
    }
}

TEST(Token, ErrorsAreReportedWithPosition) {
    Source src({"x = 'abc", "  /* open"});
    src.first = 1;
    std::vector<int> codes;
    for (QKToken *k = src.get(); k && k->kind != QKTOK_EOB; k = src.get())
        if (k->kind == QKTOK_ERROR) {
            EXPECT_EQ(k->subkind, -1);
            // An error token carries its error code in value and -1 as its subkind.
            codes.push_back(int(k->value));
        }
    EXPECT_EQ(codes, (std::vector<int>{QKTOK_ERR_STRING, QKTOK_ERR_COMMENT}));
    ASSERT_EQ(src.journal.lines.size(), 2u);
    EXPECT_EQ(src.journal.lines[0], "4:1:5: ERROR: Unterminated quoted string.");
    EXPECT_EQ(src.journal.lines[1], "4:2:3: ERROR: Unterminated comment.");
    EXPECT_STREQ(src.t->errorText(src.t, QKTOK_ERR_DATE), "Invalid date, time or datetime constant.");
}

TEST(Token, OffendingTextIsReported) {
    Source src({"%", " '1x2'x"});
    src.get();
    src.get();
    ASSERT_EQ(src.journal.lines.size(), 2u);
    EXPECT_EQ(src.journal.lines[0], "4:1:1: ERROR: Invalid character %.");
    // The reported text is the whole constant with quotes and suffix, and column 2 is where its
    // opening quote stands.
    EXPECT_EQ(src.journal.lines[1], "4:2:2: ERROR: Invalid hexadecimal constant '1x2'x.");
}

TEST(Token, Values) {
    Source src({"'It''s' \"a\"\"b\" 'x y'n '414243'x '01jan2020'd Name dO"});
    // A value has no quotes or suffix and its doubled quotes are halved; hexadecimal digits are
    // turned into characters, so '414243'x gives ABC, but a date stays text and is not converted
    // here.
    EXPECT_EQ(src.value(src.get()), "It's");
    EXPECT_EQ(src.value(src.get()), "a\"b");
    EXPECT_EQ(src.value(src.get()), "x y");
    EXPECT_EQ(src.value(src.get()), "ABC");
    EXPECT_EQ(src.value(src.get()), "01jan2020");
    EXPECT_EQ(src.value(src.get()), "Name");
    EXPECT_EQ(src.value(src.get()), "DO"); // a keyword's current text is classified
}

TEST(Token, ValueIntoSmallBuffer) {
    Source src({"'abcdef'"});
    QKToken *k = src.get();
    QKChar buf[3] = {9, 9, 9};
    size_t len = 0;
    // The part that fits is still stored, without a terminator, and the length reports the full
    // six characters. A null buffer of size 0 can therefore be used to ask how much room is
    // needed.
    EXPECT_EQ(src.t->value(src.t, k, buf, 3, &len), QK_E_ROOM);
    EXPECT_EQ(len, 6u);
    EXPECT_EQ(buf[0], U'a');
    EXPECT_EQ(buf[2], U'c');
    EXPECT_EQ(src.t->value(src.t, k, nullptr, 0, &len), QK_E_ROOM);
    EXPECT_EQ(len, 6u);
}

// Missing values are NaNs, which compare unequal even to themselves, so their patterns are
// compared as integers.
uint64_t bits(double d) {
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

TEST(Token, Numbers) {
    Source src({"12 12.5 .5 1e5 1.5E-3 '01jan2020'd '10:30't '01jan2020:10:30'dt '31dec1959'd",
                "'29feb2000'd '12:00:00AM't '1:30:15.5pm't 99999999999999999999 1e999"});
    // Dates count days from 1 January 1960: 60 years of 365 days plus 15 leap days give 21915 for
    // 1 January 2020, and the day before the origin is -1. Times count seconds, so 10:30 is 37800,
    // and a datetime is days times 86400 plus the time. A number too large for a double becomes
    // infinity and the call still succeeds.
    const double want[] = {12, 12.5, .5, 1e5, 1.5e-3, 21915, 37800, 21915.0 * 86400 + 37800, -1,
                           14669, 0, 13 * 3600 + 30 * 60 + 15.5, 1e20, HUGE_VAL};
    for (double w : want) {
        QKToken *k = src.get();
        double v = 0;
        ASSERT_EQ(src.t->number(src.t, k, &v), QK_OK) << Source::text(k);
        EXPECT_DOUBLE_EQ(v, w) << Source::text(k);
    }
}

TEST(Token, TwoDigitYears) {
    // These two years lie on either side of the century split: 25 is read as 2025 and 26 as 1926,
    // which falls before 1960 and so gives a negative day count.
    Source src({"'01jan25'd '01jan26'd"});
    double a = 0, b = 0;
    QKToken *k = src.get();
    src.t->number(src.t, k, &a);
    k = src.get();
    src.t->number(src.t, k, &b);
    EXPECT_DOUBLE_EQ(a, 23742);  // 2025
    EXPECT_DOUBLE_EQ(b, -12418); // 1926
}

TEST(Token, MissingValuePatterns) {
    Source src({". ._ .A .b .Z"});
    // The third byte tells the values apart: FF for "._", FE for "." and, for letters, FE less the
    // letter's place in the alphabet, so A is FD, B is FC and Z, the 26th, is E4.
    const uint64_t want[] = {0xFFFFFE0000000000ull, 0xFFFFFF0000000000ull, 0xFFFFFD0000000000ull,
                             0xFFFFFC0000000000ull, 0xFFFFE40000000000ull};
    for (uint64_t w : want) {
        QKToken *k = src.get();
        double v = 0;
        ASSERT_EQ(src.t->number(src.t, k, &v), QK_OK);
        EXPECT_EQ(bits(v), w) << Source::text(k);
    }
}

TEST(Token, NumberOfOtherKindsFails) {
    Source src({"x 'a' ;"});
    for (int i = 0; i < 3; i++) {
        double v;
        // Names, strings and punctuation have no number, so the call is refused instead of
        // returning a missing value.
        EXPECT_EQ(src.t->number(src.t, src.get(), &v), QK_E_INVALIDARG);
    }
}

TEST(Token, PeekDoesNotConsume) {
    Source src({"a b", "c"});
    QKToken *p1, *p3;
    // Positions count from 1, the token after the current one. Once "a" has been fetched, "c"
    // moves from position 3 to 2.
    ASSERT_EQ(src.t->peek(src.t, 1, &p1), QK_OK);
    EXPECT_EQ(Source::text(p1), "a");
    ASSERT_EQ(src.t->peek(src.t, 3, &p3), QK_OK);
    EXPECT_EQ(Source::text(p3), "c");
    QKToken *k = src.get();
    // Fetching hands out the very token that was looked at, so a pointer obtained by peek stays
    // good and changes made through it are kept.
    EXPECT_EQ(k, p1);
    QKToken *p2;
    src.t->peek(src.t, 2, &p2);
    EXPECT_EQ(p2, p3);
    // Past the end the end token repeats.
    QKToken *far;
    ASSERT_EQ(src.t->peek(src.t, 50, &far), QK_OK);
    EXPECT_EQ(far->kind, QKTOK_EOB);
    EXPECT_EQ(Source::text(src.get()), "b");
    EXPECT_EQ(Source::text(src.get()), "c");
    EXPECT_EQ(src.get()->kind, QKTOK_EOB);
    EXPECT_EQ(src.get()->kind, QKTOK_EOB);
}

TEST(Token, LongLookAheadKeepsTokenAddresses) {
    std::string line;
    for (int i = 0; i < 500; i++) line += "v" + std::to_string(i) + " ";
    Source src({line}, true, 4);
    std::vector<QKToken *> seen;
    for (uint32_t n = 1; n <= 500; n++) {
        QKToken *k;
        ASSERT_EQ(src.t->peek(src.t, n, &k), QK_OK);
        seen.push_back(k);
    }
    for (int i = 0; i < 500; i++) {
        QKToken *k = src.get();
        // The pointers were taken while the queue was still growing, so growth may not move
        // tokens: callers hold on to these addresses.
        ASSERT_EQ(k, seen[i]);
        EXPECT_EQ(Source::text(k), "v" + std::to_string(i));
    }
}

TEST(Token, RecyclingDoesNotLoseTexts) {
    // Long tokens grow recycled buffers; every token must still read back.
    Source src({"brief " + std::string(300, 'q') + " x " + std::string(40, 'r') + " y"});
    EXPECT_EQ(Source::text(src.get()), "brief");
    EXPECT_EQ(Source::text(src.get()), std::string(300, 'q'));
    EXPECT_EQ(Source::text(src.get()), "x");
    EXPECT_EQ(Source::text(src.get()), std::string(40, 'r'));
    EXPECT_EQ(Source::text(src.get()), "y");
}

TEST(Token, JoinSignAndNumber) {
    Source src({"- 5 x"});
    QKToken *k = src.get();
    // Position 0 joins the current token with the one after it. The blank between them is dropped,
    // and the result keeps the address and position of the first.
    ASSERT_EQ(src.t->join(src.t, 0), QK_OK);
    EXPECT_EQ(Source::text(k), "-5");
    EXPECT_EQ(k->pos.column, 1);
    // The joined token began as a "-" sign, so the kind is set by hand before number() is asked to
    // read "-5".
    k->kind = QKTOK_INT;
    double v = 0;
    ASSERT_EQ(src.t->number(src.t, k, &v), QK_OK);
    EXPECT_EQ(v, -5);
    EXPECT_EQ(Source::text(src.get()), "x");
    // Nothing to join at the end.
    EXPECT_EQ(src.t->join(src.t, 0), QK_E_INVALIDARG);
}

TEST(Token, JoinBeforeFirstTokenFails) {
    Source src({"a b"});
    // No token has been fetched yet, so there is no current one for position 0 to mean.
    EXPECT_EQ(src.t->join(src.t, 0), QK_E_INVALIDARG);
}

TEST(Token, RewriteAndReclassify) {
    Source src({"x = y + z"});
    src.get();
    QKToken *eq;
    src.t->peek(src.t, 1, &eq);
    const QKChar pct[] = {U'%'};
    // Just the classified text is replaced: "=" becomes "%", which the grammar knows as "%$",
    // while source still holds what was written.
    ASSERT_EQ(src.t->rewrite(src.t, eq, QKTOK_TEXT_CLASSIFIED, pct, 1), QK_OK);
    QKToken *k = src.get();
    EXPECT_EQ(k->kind, TerminalGrammar::code("%$"));
    EXPECT_EQ(N(k->source, 1), "="); // as written
    src.get();
    QKToken *plus;
    src.t->peek(src.t, 1, &plus);
    const QKChar pe[] = {U'+', U'='};
    ASSERT_EQ(src.t->rewrite(src.t, plus, QKTOK_TEXT_CLASSIFIED, pe, 2), QK_OK);
    // This token has been looked at but not fetched, so its kind is looked up again explicitly
    // after the rewrite.
    src.t->classify(src.t, plus);
    EXPECT_EQ(plus->kind, TerminalGrammar::code("+="));
    EXPECT_EQ(plus->source[0], U'+');
    EXPECT_EQ(plus->source[1], 0u); // the source keeps what was written
    // Two characters and a terminator: the buffer had to have room for the longer text.
    EXPECT_GE(plus->capacity, 3u);
}

TEST(Token, RewriteBothTextsWithItsOwnText) {
    Source src({"KEY"});
    QKToken *k = src.get();
    std::u32string t = W("%%Y");
    // With both flags set the source is replaced too, so the word as written, "KEY", is lost.
    ASSERT_EQ(src.t->rewrite(src.t, k, QKTOK_TEXT_SOURCE | QKTOK_TEXT_CLASSIFIED, t.data(), 3), QK_OK);
    src.t->classify(src.t, k);
    EXPECT_EQ(k->kind, TerminalGrammar::code("%%Y"));
    EXPECT_EQ(N(k->source, k->length), "%%Y");
    // Rewriting from the token's own buffer is safe.
    ASSERT_EQ(src.t->rewrite(src.t, k, QKTOK_TEXT_SOURCE, k->source + 1, 2), QK_OK);
    // The new text was taken from inside the buffer being written: "%%Y" from its second character
    // on is "%Y".
    EXPECT_EQ(N(k->source, k->length), "%Y");
}

TEST(Token, ClassifyAfterMergeIntoName) {
    Source src({"not in"});
    QKToken *k = src.get();
    EXPECT_EQ(k->kind, TerminalGrammar::code("NOT"));
    ASSERT_EQ(src.t->join(src.t, 0), QK_OK);
    // The joined token still counts as the keyword NOT. Made a plain name again, with its text
    // pointing at the joined source "notin", it can be classified afresh and comes out as the
    // keyword NOTIN.
    k->kind = QKTOK_NAME;
    k->text = k->source;
    src.t->classify(src.t, k);
    EXPECT_EQ(Source::text(k), "NOTIN");
    EXPECT_EQ(k->kind, TerminalGrammar::code("NOTIN"));
}

TEST(Token, LineCallbackFailureIsReturned) {
    Source src({"a"});
    src.failWith = QK_E_NOMEM;
    QKToken *k;
    ASSERT_EQ(src.t->next(src.t, &k), QK_OK);
    // The first token comes from the line already supplied; the second needs another line, and the
    // callback's status is passed on unchanged rather than reported as the end of input.
    EXPECT_EQ(src.t->next(src.t, &k), QK_E_NOMEM);
}

TEST(Token, MisuseIsRefused) {
    Source src({"a"});
    QKToken *k = nullptr;
    EXPECT_EQ(src.t->peek(src.t, 0, &k), QK_E_INVALIDARG);
    EXPECT_EQ(src.t->next(src.t, nullptr), QK_E_INVALIDARG);
    // Not a token of this tokenizer, so it may not be classified by it.
    QKToken foreign{};
    EXPECT_EQ(src.t->classify(src.t, &foreign), QK_E_INVALIDARG);
    // All zero, so there is no line callback, and create returns null rather than a tokenizer
    // without input.
    QKTokCreate none{};
    EXPECT_EQ(src.tok->create(src.tok, nullptr, 0, &none), nullptr);
}

} // namespace

namespace {

TEST(Token, JoinAheadOfCurrent) {
    Source src({"x + = 1 ;"});
    QKToken *x = src.get();
    ASSERT_EQ(src.t->join(src.t, 1), QK_OK); // "+" and "=" become one token
    QKToken *pe = src.get();
    EXPECT_EQ(Source::text(pe), "+=");
    // The joined token is classified without a further call: "+" and "=" cut apart become the
    // single terminal "+=".
    EXPECT_EQ(pe->kind, TerminalGrammar::code("+="));
    EXPECT_EQ(pe->pos.column, 3);
    EXPECT_EQ(Source::text(src.get()), "1");
    (void)x;
}

TEST(Token, JoinFarAheadKeepsOrder) {
    Source src({"a b c d e"});
    src.get();
    QKToken *c;
    src.t->peek(src.t, 2, &c);
    // Counted from the current "a", 1 is "b" and 2 is "c", which takes in the "d" after it. The
    // tokens then follow as b, cd, e, and the pointer to "c" stays valid.
    ASSERT_EQ(src.t->join(src.t, 2), QK_OK); // c absorbs d
    EXPECT_EQ(Source::text(c), "cd");
    EXPECT_EQ(Source::text(src.get()), "b");
    EXPECT_EQ(src.get(), c);
    EXPECT_EQ(Source::text(src.get()), "e");
    EXPECT_EQ(src.get()->kind, QKTOK_EOB);
}

TEST(Token, Lookup) {
    Source src({""});
    std::u32string ls = W("ls="), fn = W("func"), none = W("nosuchword");
    // Spelling is matched in any case, and the result is the terminal's code, which may belong to
    // a differently written name: "func" gives FUNC$. An unknown word gives 0.
    EXPECT_EQ(src.t->lookup(src.t, ls.data(), 3), TerminalGrammar::code("LS="));
    EXPECT_EQ(src.t->lookup(src.t, fn.data(), 4), TerminalGrammar::code("FUNC$"));
    EXPECT_EQ(src.t->lookup(src.t, none.data(), uint32_t(none.size())), 0);
}

} // namespace

namespace {

TEST(Token, SkipToIgnoresQuotesAndComments) {
    Source src({"* it's /* not a comment", "still 'skipped ; x"});
    src.get();
    // The search goes by characters from the current token on, across lines, and stops before the
    // semicolon so that it is the next token fetched.
    ASSERT_EQ(src.t->skipTo(src.t, U';'), QK_OK);
    QKToken *k = src.get();
    EXPECT_EQ(Source::text(k), ";");
    EXPECT_EQ(k->pos.line, 2);
    EXPECT_EQ(k->pos.column, 16);
    EXPECT_EQ(Source::text(src.get()), "x");
    // The stray quotes and the open comment were never cut as tokens, so no error was recorded for
    // them.
    EXPECT_TRUE(src.journal.lines.empty());
}

TEST(Token, SkipToDropsLookedAheadTokens) {
    Source src({"* a b ; c"});
    src.get();
    QKToken *p;
    src.t->peek(src.t, 2, &p); // "a" and "b" are cut already
    // The queued "a" and "b" lie before the semicolon and must be thrown away, or they would be
    // fetched after the skip.
    ASSERT_EQ(src.t->skipTo(src.t, U';'), QK_OK);
    EXPECT_EQ(Source::text(src.get()), ";");
    EXPECT_EQ(Source::text(src.get()), "c");
}

TEST(Token, SkipToEndOfInput) {
    Source src({"* never ends"});
    src.get();
    // Running out of input is no failure here: the call succeeds and the end token follows.
    ASSERT_EQ(src.t->skipTo(src.t, U';'), QK_OK);
    EXPECT_EQ(src.get()->kind, QKTOK_EOB);
}

} // namespace
