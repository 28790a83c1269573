// cmptoken_test.cpp - source push, the token callback's lexical rules, the
// statement text and label, the SUBMIT reader and the token readers, on a
// compiler made through the library's interface in the stand-in kernel.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "front/cmptoken.h"
#include "front/qkcmpobj.h"
#include "front/quelix.h"
#include "qkhost.h"
#include "tests/unit/token/tok_fixture.h"
#include "tests/unit_efnc.h"

using namespace toktest;

namespace {


// Drives the compiler's token layer from pushed source lines to the tokens, statement text and
// values a parser would receive. The Compiler fixture starts a host, loads quelix and makes one
// compiler per test; push() queues lines, token() asks the callback for one token, and tokens()
// repeats that while raising the statement-start flag the lexical rules depend on. Rules runs a
// table of such inputs, and Readers wraps a token in an action record for the xtok functions. All
// of them share the state reached through ts(), which is usable once something has been pushed.
std::string kindName(int kind) {
    if (kind == QKTOK_ERROR) return "ERROR";
    if (kind == QKTOK_EOB) return "EOB";
    const int count = int(sizeof kTerminalNames / sizeof kTerminalNames[0]);
    if (kind >= 1 && kind <= count) return kTerminalNames[kind - 1];
    return "?" + std::to_string(kind);
}

class Compiler : public ::testing::Test {
protected:
    QKHandle *h = nullptr;
    QUELIXIFACE *iface = nullptr;
    QKCMP *cmp = nullptr;
    std::string log;

    static void sink(void *ctx, const char *line, size_t len) {
        static_cast<std::string *>(ctx)->append(line, len).append("\n");
    }
    void SetUp() override {
        // A skip here ends SetUp early but TearDown still runs, which is why each pointer starts
        // null and is tested there.
        if (!qkcmp_session_available()) GTEST_SKIP() << "the compile session is not linked in";
        QKHostConfig cfg{};
        cfg.size = sizeof cfg;
        cfg.builtins = kEmptyEfnc;
        cfg.builtinCount = 1;
        cfg.logSink = sink;
        // The sink appends to this string, so it must live as long as the host; as a fixture
        // member it outlasts TearDown.
        cfg.logSinkCtx = &log;
        h = qkHostStart(&cfg);
        ASSERT_NE(h, nullptr);
        iface = static_cast<QUELIXIFACE *>(h->loadExtension(h, U"quelix", 6, nullptr));
        ASSERT_NE(iface, nullptr);
        QKCMPINIT init{};
        cmp = iface->initializeQKCmp(iface, &init);
        ASSERT_NE(cmp, nullptr) << log;
    }
    void TearDown() override {
        // The reverse of SetUp: the compiler is ended through the interface, the interface is
        // released while its host still runs, and the host stops last.
        if (cmp) iface->terminateQKCmp(iface, cmp);
        if (iface) iface->hdr.release(iface);
        if (h) qkHostStop(h);
    }

    CMPTOKSTATE *ts() { return cmptok_state(cmp); }

    void push(const std::vector<std::string> &lines) {
        // A length of -1 has the text measured up to its terminator. A failed assertion leaves
        // this helper but not the calling test.
        for (const auto &l : lines) ASSERT_EQ(qkcmp_push(cmp, l.c_str(), -1), 0) << log;
        ASSERT_NE(ts(), nullptr);
        ASSERT_NE(ts()->tokenizer, nullptr) << log;
    }

    // One token through the callback, as the parser engine asks for it.
    QKToken *token() {
        QKToken *t = nullptr;
        QKParseGrammar *ctl = ts()->parser->control(ts()->parser);
        EXPECT_EQ(qkcmp_tokenizer(cmp, ts()->parser, ctl, &t), QK_OK);
        return t;
    }

    // Every token of the pushed text, statement by statement (the driver sets
    // the statement-start flag before each statement).
    std::vector<std::string> tokens() {
        std::vector<std::string> out;
        ts()->user->stmtstart = 1;
        // The bound keeps a tokenizer that never reaches its end from hanging the test.
        for (int guard = 0; guard < 5000; guard++) {
            QKToken *t = token();
            if (!t || t->kind == QKTOK_EOB) break;
            // An entry reads KIND:text, with "/d" added for a demoted token: "DO:DO/d" is the
            // keyword DO used as a variable.
            out.push_back(kindName(t->kind) + ":" + N(t->text, t->length) + (t->demoted ? "/d" : ""));
            // The callback does not start a new statement by itself, so the flag is raised again
            // after each semicolon; without it the "y" of "x=1;y=2;" would not be treated as a
            // target.
            if (t->kind == QKTOK_ENDJB) ts()->user->stmtstart = 1;
        }
        return out;
    }

    std::string stmtText() {
        CMPTEXTBUF *tb = cmptok_stmttext(cmp->gcmp->cs);
        return tb && tb->data ? std::string(tb->data, size_t(tb->length)) : std::string();
    }
};

struct RuleCase {
    const char *name;
    std::vector<std::string> lines;
    std::vector<std::string> tokens;
    uint8_t signednum = 0;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of its raw bytes.
void PrintTo(const RuleCase &c, std::ostream *os) { *os << c.name; }

class Rules : public Compiler, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(Rules, Tokens) {
    const RuleCase &c = GetParam();
    push(c.lines);
    // Set after the push, since push() is what checks that the state exists.
    ts()->signednum = c.signednum;
    EXPECT_EQ(tokens(), c.tokens);
}

// Much of the table is about what "+" and "=" become. In "x = 1;" the target's "=" arrives as kind
// "%$" with text "%", while a loop's "=" stays as it is. In "x + y;" no "=" follows, so "+"
// arrives as "+="; in "x + y = 2;" one does, and it stays "+". An "=" inside parentheses is passed
// over, except that after a plain name the parenthesis right behind the "+" is not counted: "x +
// (y = 2);" keeps "+", but "a[1] + (y = 2);" gives "+=".
const RuleCase kRuleCases[] = {
    {"semicolon_ends_statement", {"x=1;y=2;"},
     {"NAMEX:x/d", "%$:%", "INT:1", "ENDJB:;", "NAMEX:y/d", "%$:%", "INT:2", "ENDJB:;"}},
    {"do_as_variable", {"DO = 3;"}, {"DO:DO/d", "%$:%", "INT:3", "ENDJB:;"}},
    {"do_sum_statement", {"do + 1;"}, {"NAMEX:do/d", "+=:+=", "INT:1", "ENDJB:;"}},
    {"do_loop", {"do i = 1 to 3;"}, {"DO:DO", "NAMEX:i", "=:=", "INT:1", "TO:TO", "INT:3", "ENDJB:;"}},
    {"plus_then_equals_is_no_sum", {"x + y = 2;"},
     {"NAMEX:x/d", "+:+", "NAMEX:y", "=:=", "INT:2", "ENDJB:;"}},
    {"sum_statement", {"x + y;"}, {"NAMEX:x/d", "+=:+=", "NAMEX:y", "ENDJB:;"}},
    {"sum_with_parentheses", {"x + (y + 1);"},
     {"NAMEX:x/d", "+=:+=", "(:(", "NAMEX:y", "+:+", "INT:1", "):)", "ENDJB:;"}},
    {"first_parenthesis_not_counted", {"x + (y = 2);"},
     {"NAMEX:x/d", "+:+", "(:(", "NAMEX:y", "=:=", "INT:2", "):)", "ENDJB:;"}},
    {"element_sum_counts_parenthesis", {"a[1] + (y = 2);"},
     {"NAMEX:a/d", "[:[", "INT:1", "]:]", "+=:+=", "(:(", "NAMEX:y", "=:=", "INT:2", "):)", "ENDJB:;"}},
    {"element_assignment", {"a{i,j} = 5;"},
     {"NAMEX:a/d", "{:{", "NAMEX:i", ",:,", "NAMEX:j", "}:}", "%$:%", "INT:5", "ENDJB:;"}},
    {"nested_element_brackets", {"a[b[1]] = 2;"},
     {"NAMEX:a/d", "[:[", "NAMEX:b", "[:[", "INT:1", "]:]", "]:]", "%$:%", "INT:2", "ENDJB:;"}},
    {"element_without_close", {"a[1;"}, {"NAMEX:a/d", "[:[", "INT:1", "ENDJB:;"}},
    {"plus_equals_written_apart", {"x + = 1;"}, {"NAMEX:x/d", "+=:+=", "INT:1", "ENDJB:;"}},
    {"plus_at_end", {"x +;"}, {"NAMEX:x", "+:+", "ENDJB:;"}},
    {"keyword_plus_is_not_sum", {"put + 1;"}, {"PUT:PUT", "+:+", "INT:1", "ENDJB:;"}},
    {"if_right_after_plus_not_counted", {"x + if a = 1 then 2 else 3;"},
     {"NAMEX:x/d", "+:+", "IF:IF", "NAMEX:a", "=:=", "INT:1", "THEN:THEN", "INT:2", "ELSE:ELSE",
      "INT:3", "ENDJB:;"}},
    {"element_sum_over_if_then", {"a[1] + if b = 1 then 2 else 3;"},
     {"NAMEX:a/d", "[:[", "INT:1", "]:]", "+=:+=", "IF:IF", "NAMEX:b", "=:=", "INT:1", "THEN:THEN",
      "INT:2", "ELSE:ELSE", "INT:3", "ENDJB:;"}},
    {"power_after_name_demotes", {"x ** 2;"}, {"NAMEX:x/d", "**:**", "INT:2", "ENDJB:;"}},
    {"label", {"lab: x = 1;"}, {"NAMEX:x/d", "%$:%", "INT:1", "ENDJB:;"}},
    // No statement begins with a keyword and a colon: a word spelled as a
    // keyword is a label there too.
    {"keyword_is_a_label", {"end: x;"}, {"NAMEX:x", "ENDJB:;"}},
    {"notin", {"if x not in (1, 2) then y = 1;"},
     {"IF:IF", "NAMEX:x", "NOTIN:NOTIN", "(:(", "INT:1", ",:,", "INT:2", "):)", "THEN:THEN", "NAMEX:y",
      "=:=", "INT:1", "ENDJB:;"}},
    {"notin_colon", {"if x not in: (1) then;"},
     {"IF:IF", "NAMEX:x", "NOTIN:NOTIN", ":::", "(:(", "INT:1", "):)", "THEN:THEN", "ENDJB:;"}},
    {"not_before_longer_name", {"if not inside then;"},
     {"IF:IF", "NOT:NOT", "NAMEX:inside", "THEN:THEN", "ENDJB:;"}},
    {"key_colon_string", {"rc = h.find(key: 'k');"},
     {"NAMEX:rc/d", "%$:%", "COMPOUND:h.find", "(:(", "%%Y:%%Y", ":::", "QS:'k'", "):)", "ENDJB:;"}},
    {"all_and_data_colon", {"rc = h.o(all: 'x', data: -1);"},
     {"NAMEX:rc/d", "%$:%", "COMPOUND:h.o", "(:(", "%%L:%%L", ":::", "QS:'x'", ",:,", "%%TA:%%TA", ":::",
      "-:-", "INT:1", "):)", "ENDJB:;"}},
    {"key_colon_name_stays_name", {"rc = h.find(key: k);"},
     {"NAMEX:rc/d", "%$:%", "COMPOUND:h.find", "(:(", "NAMEX:key", ":::", "NAMEX:k", "):)", "ENDJB:;"}},
    {"signed_number", {"retain x -5 y + 2.5;"},
     {"RETAIN:RETAIN", "NAMEX:x", "INT:-5", "NAMEX:y", "NBR:+2.5", "ENDJB:;"}, 1},
    {"sign_without_flag", {"retain x -5;"}, {"RETAIN:RETAIN", "NAMEX:x", "-:-", "INT:5", "ENDJB:;"}},
    {"two_stage_least_squares", {"m = 2sls + 3SLSX + 2 sls;"},
     {"NAMEX:m/d", "%$:%", "NAMEX:2sls", "+:+", "NAMEX:3SLSX", "+:+", "INT:2", "NAMEX:sls", "ENDJB:;"}},
    {"file_options", {"file print ls=100 ps = 60;"},
     {"FILE:FILE", "PRINT:PRINT", "LS=:LS=", "INT:100", "PS=:PS=", "INT:60", "ENDJB:;"}},
    {"equals_words_only_in_file", {"ls = 1; x = ls=2;"},
     {"NAMEX:ls/d", "%$:%", "INT:1", "ENDJB:;", "NAMEX:x/d", "%$:%", "NAMEX:ls", "=:=", "INT:2", "ENDJB:;"}},
    {"comment_statement", {"* it's a comment", "  over two lines; x = 1;", "y = 2 * 3;"},
     {"CMT:*", "ENDJB:;", "NAMEX:x/d", "%$:%", "INT:1", "ENDJB:;", "NAMEX:y/d", "%$:%", "INT:2", "*:*",
      "INT:3", "ENDJB:;"}},
    {"comment_statement_to_the_end", {"x; * no end"}, {"NAMEX:x", "ENDJB:;", "CMT:*"}},
    {"statement_spans_lines", {"x =", "  1", ";"}, {"NAMEX:x/d", "%$:%", "INT:1", "ENDJB:;"}},
    {"compound_target", {"s.a = 1;"}, {"COMPOUND:s.a/d", "%$:%", "INT:1", "ENDJB:;"}},
    {"name_literal_target", {"'my var'n = 1;"}, {"VLITERAL:'my var'n/d", "%$:%", "INT:1", "ENDJB:;"}},
};

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Token, Rules, ::testing::ValuesIn(kRuleCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Compiler, LabelIsKeptAndStatementTextCollected) {
    push({"lab: x + y;"});
    tokens();
    // The label is kept with an explicit length, and neither it nor its colon enters the statement
    // text checked next.
    EXPECT_EQ(std::string(ts()->label, size_t(ts()->labellen)), "lab");
    EXPECT_EQ(stmtText(), " x + y ;"); // the "+" made "+=" shows as written
    // tokens() raises the start flag but never ends a statement, so label and text stay until this
    // call clears them.
    cmptok_endstmt(cmp->gcmp);
    EXPECT_EQ(ts()->labellen, 0);
    EXPECT_EQ(stmtText(), "");
}

TEST_F(Compiler, StatementTextOfMergedTokens) {
    push({"if x not in (1) then;", "a = 2sls;"});
    tokens();
    // Both statements are in one text because nothing ended the first. "not in" keeps its blank as
    // two written words, while "2sls", cut as a number and a name that touch, is joined without
    // one.
    EXPECT_EQ(stmtText(), " if x not in ( 1 ) then ; a = 2sls ;");
}

TEST_F(Compiler, LongStatementTextGrows) {
    std::string line = "x = 1";
    for (int i = 0; i < 300; i++) line += " + v" + std::to_string(i);
    push({line + ";"});
    tokens();
    std::string text = stmtText();
    // Every token adds a blank and itself: 6 characters for " x = 1", 10 terms of 5, 90 of 6 and
    // 200 of 7, then " ;", which makes 1998.
    EXPECT_GT(text.size(), 1900u);
    EXPECT_EQ(text.substr(text.size() - 7), " v299 ;");
}

TEST_F(Compiler, ChunkNumbers) {
    ASSERT_EQ(qkcmp_push(cmp, "a;", -1), 0);
    ASSERT_EQ(qkcmp_push(cmp, "b;", 2), 0);
    std::u32string w = W("c;");
    ASSERT_EQ(qkcmp_push2(cmp, w.data(), -1), 0);
    CMPSRC *s = ts()->srchead;
    ASSERT_NE(s, nullptr);
    // Numbering starts two below zero, so three single pushes get -2, -1 and 0, whether narrow or
    // wide and whether the length was given or measured.
    EXPECT_EQ(s->seq, -2);
    EXPECT_EQ(s->next->seq, -1);
    EXPECT_EQ(s->next->next->seq, 0);
    EXPECT_EQ(N(s->next->next->text, size_t(s->next->next->length)), "c;");
}

TEST_F(Compiler, FirstWideChunkNumbers) {
    std::u32string a = W("x = 1;");
    ASSERT_EQ(qkcmp_push2(cmp, a.data(), int(a.size())), 0);
    // A wide chunk that comes first is numbered 0, unlike the narrow one above, which got -2.
    EXPECT_EQ(ts()->srchead->seq, 0);
    // The machinery made again empties the queue; a segment marker comes first.
    ASSERT_EQ(qkcmp_initTokenizer(cmp), QK_OK);
    EXPECT_EQ(ts()->srchead, nullptr);
    std::u32string seg = W("__PGSEGMENT__ 1;");
    ASSERT_EQ(qkcmp_push2(cmp, seg.data(), -1), 0);
    // Text opening with the segment marker takes -2 even though it is a wide first chunk.
    EXPECT_EQ(ts()->srchead->seq, -2);
}

TEST_F(Compiler, EmptyAndNegativeLengthsPushEmptyText) {
    ASSERT_EQ(qkcmp_push(cmp, "abc", 0), 0);
    // Of the negative lengths, -1 means "measure it", but -7 counts as empty, as does a null text
    // whatever length goes with it.
    ASSERT_EQ(qkcmp_push(cmp, "abc", -7), 0);
    ASSERT_EQ(qkcmp_push(cmp, nullptr, 5), 0);
    for (CMPSRC *s = ts()->srchead; s; s = s->next) EXPECT_EQ(s->length, 0);
    // Empty chunks yield no tokens, so the first request already meets the end.
    EXPECT_EQ(token()->kind, QKTOK_EOB);
}

TEST_F(Compiler, LineCallbackEndsWithNoLineStatus) {
    push({"a"});
    int32_t seq = 7;
    QKString *s = nullptr;
    ASSERT_EQ(qkcmp_getLine(&seq, &s, cmp), QK_OK);
    EXPECT_EQ(seq, -2);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(N(s->data, s->length), "a");
    // Whoever receives the line record gives it back through its own destroy. The line has left
    // the queue by then, so the next call reports that none remains.
    s->destroy(s);
    EXPECT_EQ(qkcmp_getLine(&seq, &s, cmp), QKTOK_S_NOLINE);
}

TEST_F(Compiler, LexicalErrorsAreReported) {
    push({"x = 'abc;"});
    auto t = tokens();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[2], "ERROR:'abc;");
    // The journal reaches the log when the compiler ends, so the search below has to come after
    // this.
    iface->terminateQKCmp(iface, cmp); // flushes the error journal
    // Cleared so that TearDown does not end the same compiler twice.
    cmp = nullptr;
    // The position is the chunk number and the column: -2 for the first narrow push, and 5 because
    // the quote is the fifth character of "x = 'abc;".
    EXPECT_NE(log.find("-2:5: ERROR: Unterminated quoted string."), std::string::npos) << log;
}

TEST_F(Compiler, SubmitBlock) {
    push({"submit into code;", "proc print;", "  data=x;", "  endsubmit  ;", "y = 1;"});
    ts()->user->stmtstart = 1;
    // The submit statement has to be read through its semicolon first, since qkcmp_gsrc takes
    // whole lines from where the tokenizer stands.
    for (QKToken *t = token(); t->kind != QKTOK_ENDJB; t = token()) ASSERT_NE(t->kind, QKTOK_EOB);
    QKChar *text = nullptr;
    int64_t n = -1;
    ASSERT_EQ(qkcmp_gsrc(cmp, &text, &n), QK_OK);
    ASSERT_NE(text, nullptr);
    // Each line is returned with its leading blanks and a line feed; the endsubmit line is
    // consumed but not returned.
    EXPECT_EQ(N(text, size_t(n)), "proc print;\n  data=x;\n");
    EXPECT_EQ(qkcmp_gsrcRelease(cmp, text), 0);
    // Tokens resume on the line after endsubmit, and the flag makes "y" the start of a statement
    // again.
    ts()->user->stmtstart = 1;
    QKToken *t = token();
    EXPECT_EQ(N(t->text, t->length), "y");
}

TEST_F(Compiler, SubmitEndInLowerCaseWithBlanks) {
    push({"x", "endsubmit ;"});
    QKChar *text = nullptr;
    int64_t n = -1;
    ASSERT_EQ(qkcmp_gsrc(cmp, &text, &n), QK_OK);
    EXPECT_EQ(N(text, size_t(n)), "x\n");
}

TEST_F(Compiler, SubmitWithoutSemicolon) {
    push({"x", "ENDSUBMIT", "y;"});
    // A non-null start value shows that the failing call itself clears the pointer rather than
    // leaving it alone.
    QKChar *text = reinterpret_cast<QKChar *>(1);
    int64_t n = -1;
    EXPECT_EQ(qkcmp_gsrc(cmp, &text, &n), QKCMP_ENDSUBMIT);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(n, 0);
}

TEST_F(Compiler, SubmitRunsOutOfLines) {
    push({"x", "endsub;"});
    QKChar *text = reinterpret_cast<QKChar *>(1);
    int64_t n = -1;
    // "endsub;" is no end marker, so the reader treats it as text and runs out of lines; the "x"
    // collected so far is not handed out.
    EXPECT_EQ(qkcmp_gsrc(cmp, &text, &n), QKTOK_S_NOLINE);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(n, 0);
}

TEST_F(Compiler, SubmitBlockLargerThanOneGrowth) {
    std::vector<std::string> lines;
    // With the line feeds this comes to 58890 characters: 10 lines of 27, 90 of 28, 900 of 29 and
    // 1000 of 30.
    for (int i = 0; i < 2000; i++) lines.push_back("line number " + std::to_string(i) + " of the block");
    lines.push_back("endsubmit;");
    push(lines);
    QKChar *text = nullptr;
    int64_t n = 0;
    ASSERT_EQ(qkcmp_gsrc(cmp, &text, &n), QK_OK);
    std::string all = N(text, size_t(n));
    EXPECT_EQ(all.substr(0, 29), "line number 0 of the block\nli");
    EXPECT_EQ(all.substr(all.size() - 30), "line number 1999 of the block\n");
}

TEST_F(Compiler, FreeTokenizerClearsAndPushMakesItAgain) {
    push({"a;"});
    // The state object survives with its tokenizer, parser, pool and queue set to null; the next
    // push builds them anew, and the unread "a;" is gone.
    qkcmp_freeTokenizer(cmp->pstate);
    EXPECT_EQ(ts()->tokenizer, nullptr);
    EXPECT_EQ(ts()->parser, nullptr);
    EXPECT_EQ(ts()->parsepool, nullptr);
    EXPECT_EQ(ts()->srchead, nullptr);
    qkcmp_freeTokenizer(cmp->pstate); // twice is harmless
    push({"b;"});
    auto t = tokens();
    EXPECT_EQ(t, (std::vector<std::string>{"NAMEX:b", "ENDJB:;"}));
}

// Readers over an action record made the way the action callback makes it.
class Readers : public Compiler {
protected:
    CMPACTREC rec{};
    std::string src;

    void at(const char *text) {
        push({text});
        QKToken *t = token();
        ASSERT_NE(t, nullptr);
        rec = CMPACTREC{};
        rec.kind = t->kind;
        rec.subkind = t->subkind;
        // The record points into this copy of the text as written, so src must stay unchanged
        // while rec is in use.
        src = N(t->source, t->length);
        rec.source = src.data();
        rec.len = rec.len2 = uint16_t(src.size());
        rec.text = rec.source;
        rec.qkcmp = cmp;
        rec.token = t;
    }
};

TEST_F(Readers, QuotedValue) {
    at("'It''s'");
    char buf[300];
    EXPECT_EQ(xtokstr(&rec, buf), 4);
    EXPECT_STREQ(buf, "It's");
    EXPECT_EQ(xtokqstr(&rec, buf), 4);
    EXPECT_STREQ(buf, "It's");
    char *copy = nullptr;
    // A limit of -1 copies the whole value and 2 cuts it to "It"; the result is the copied length,
    // with the quotes removed and the doubled quote halved.
    EXPECT_EQ(xtok2str(&rec, &copy, -1), 4);
    EXPECT_STREQ(copy, "It's");
    EXPECT_EQ(xtok2str(&rec, &copy, 2), 2);
    EXPECT_STREQ(copy, "It");
}

TEST_F(Readers, LongQuotedValue) {
    std::string body(1000, 'z');
    at(("'" + body + "'").c_str());
    std::vector<char> big(32769);
    EXPECT_EQ(xtokqstr(&rec, big.data()), 1000);
    EXPECT_EQ(std::string(big.data()), body);
    // Room for the 257 characters at which xtokstr cuts, plus the terminator.
    char buf[258];
    EXPECT_EQ(xtokstr(&rec, buf), 257); // cut: the caller sees it is too long
    EXPECT_EQ(std::strlen(buf), 257u);
}

TEST_F(Readers, HexStringIsRawBytes) {
    at("'41FF00'x");
    char buf[300];
    // The value is the bytes 41, FF and 00, so the returned length has to be used: the last byte
    // is a zero that strlen would take for the end.
    ASSERT_EQ(xtokstr(&rec, buf), 3);
    EXPECT_EQ(buf[0], 'A');
    EXPECT_EQ(static_cast<unsigned char>(buf[1]), 0xFF);
    EXPECT_EQ(buf[2], 0);
}

TEST_F(Readers, Numbers) {
    at("12.5");
    double v = 0;
    EXPECT_EQ(xtoknum(&rec, &v), QK_OK);
    EXPECT_EQ(v, 12.5);
}

TEST_F(Readers, NumberOfANameIsMissing) {
    at("abc");
    double v = 0;
    EXPECT_NE(xtoknum(&rec, &v), QK_OK);
    // A missing value is a NaN, the one kind of double that differs from itself; v started at 0,
    // so the failing call did store it.
    EXPECT_TRUE(v != v);
}

TEST_F(Readers, EightBytesAndNames) {
    at("abcdefghijk");
    char b8[9] = {};
    // Eleven characters are cut to eight without an error being returned.
    EXPECT_EQ(xtok2char8(&rec, b8), 0);
    EXPECT_EQ(std::string(b8, 8), "abcdefgh");
    char pad[16];
    // The last argument selects padding: with 1 the field is filled with blanks and gets no
    // terminator, with 0 one byte is kept for it, so six bytes hold "abcde".
    EXPECT_EQ(xtoknam(&rec, pad, 16, 1), 11);
    EXPECT_EQ(std::string(pad, 16), "abcdefghijk     ");
    char term[6];
    EXPECT_EQ(xtoknam(&rec, term, 6, 0), 5);
    EXPECT_STREQ(term, "abcde");
    // Eleven characters and the terminator.
    EXPECT_EQ(xtoktransize(&rec), 12);
}

TEST_F(Readers, ShortNameIsBlankPadded) {
    at("ab");
    // Exactly eight bytes with no terminator, so the comparison below passes the length.
    char b8[8];
    EXPECT_EQ(xtok2char8(&rec, b8), 0);
    EXPECT_EQ(std::string(b8, 8), "ab      ");
}

TEST_F(Readers, UnreadableToken) {
    CMPACTREC none{};
    char buf[300];
    // A record without a token makes the string readers return -1, while xtoknam returns a length
    // of 0.
    EXPECT_EQ(xtokstr(&none, buf), -1);
    char *copy = reinterpret_cast<char *>(1);
    EXPECT_EQ(xtok2str(&none, &copy, 0), -1);
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(xtok2char8(&none, buf), -1);
    EXPECT_EQ(xtoknam(&none, buf, 4, 0), 0);
}

} // namespace

namespace {

// After the parse pool is emptied (a failed parse does so) a push and a
// tokenizer run start afresh instead of reaching into freed chunks.
TEST_F(Compiler, PushAfterParsePoolEmptied) {
    // The open quote and the unread "b;" are left pending on purpose; neither may turn up among
    // the tokens after the pool is emptied.
    push({"a = 'x", "b;"});
    token();
    cmptok_emptyParsePool(ts());
    EXPECT_EQ(ts()->tokenizer, nullptr);
    EXPECT_EQ(ts()->srchead, nullptr);
    push({"c;"});
    EXPECT_EQ(tokens(), (std::vector<std::string>{"NAMEX:c", "ENDJB:;"}));
}

} // namespace
