// The parser engine over the statement grammar (qkquelixg) with scripted
// token streams: statements accepted, actions in order, least-cost repairs
// of missing ";" and ")", stopping, and a run of 100,000 statements.
//
// Scripts are written as the token callback hands tokens over: "%" is the
// assignment sign it makes of "=" after a statement's first name, "+=" its
// sum-statement plus, ";" the end of statement.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "tests/unit/grammar/grammar_fixture.h"

namespace {

using namespace gtest_grammar;

class Statements : public ::testing::Test {
protected:
    void SetUp() override { qkquelixg(&record); }
    QKStatus parseOne(const std::string &text) {
        script = std::make_unique<Script>(record, text);
        run = std::make_unique<ParseRun>();
        EXPECT_TRUE(run->start(qkquelixg, *script));
        return run->parser->parse(run->parser, &jnl.pub);
    }
    int code(const char *name) {
        for (int t = 1; t <= record.maxTerminal; ++t) {
            const QKChar *w = record.termNames + record.termNameIndex[t - 1];
            if (std::u32string(w + 1, w + 1 + w[0]) == std::u32string(name, name + std::strlen(name))) return t;
        }
        return 0;
    }
    QKParseGrammar record;
    std::unique_ptr<Script> script;
    std::unique_ptr<ParseRun> run;
    KeptJournal jnl;
};

TEST_F(Statements, ValidStatementsParseWithoutError) {
    const char *const cases[] = {
        "x % 1 + 2 * 3 ** 2;",
        "x % -y;",
        "x % 'abc' || 'def';",
        "x % a[1, 2] + b{3};",
        "x % y in (1, 2, 3);",
        "x % if y > 1 then 2 else 3;",
        "x += 1;",
        "a[1] % 2;",
        "x % f();",
        "x % f(, y);",
        "x % f(of a b c);",
        "if x > 1 then y % 2;",
        "if x;",
        "else y % 1;",
        "do i = 1 to 10 by 2;",
        "do while (x < 3);",
        "do;",
        "end;",
        "select (x);",
        "when (1, 2) y % 3;",
        "otherwise;",
        "put x= y;",
        "put 'text' x;",
        "call f(1, 2);",
        "call f;",
        "link lab;",
        "goto lab;",
        "go to lab;",
        "return;",
        "stop;",
        "abort;",
        "delete;",
        "leave;",
        "continue;",
        "output;",
        ";",
        "array a[3] x y z;",
        "array m[2, 2] _temporary_;",
        "length s $ 8;",
        "retain x 0;",
        "keep a b;",
        "drop c;",
        "format x best12. y 8.2;",
        "attrib x length = 8;",
        "function f(a, b);",
        "subroutine s(a);",
        "endsub;",
        "outargs a;",
        "var a b;",
        "by x descending y;",
        "struct s x, y[2];",
        "declare hash h;",
    };
    for (const char *c : cases) {
        SCOPED_TRACE(c);
        EXPECT_EQ(parseOne(c), QK_OK) << (jnl.lines.empty() ? "" : jnl.lines.back());
        EXPECT_EQ(run->stats().errors, 0u);
        jnl.lines.clear();
    }
}

TEST_F(Statements, EndStatementActions) {
    EXPECT_EQ(parseOne("end;"), QK_OK);
    ASSERT_EQ(run->seen.size(), 2u);
    EXPECT_EQ(run->seen[0].shorts, (std::vector<int>{41, 10}));
    EXPECT_EQ(run->seen[0].token, "end");
    EXPECT_EQ(run->seen[1].shorts, (std::vector<int>{42}));
    EXPECT_EQ(run->seen[1].token, ";");
}

TEST_F(Statements, IfWithoutThenRecordsNullElseAndDelete) {
    EXPECT_EQ(parseOne("if x;"), QK_OK);
    std::vector<std::vector<int>> tail;
    for (size_t i = run->seen.size() - 6; i < run->seen.size(); ++i) tail.push_back(run->seen[i].shorts);
    EXPECT_EQ(tail, (std::vector<std::vector<int>>{{41, 14}, {42}, {41, 9}, {42}, {41, 12}, {42}}));
}

TEST_F(Statements, CallArguments) {
    auto has = [&](std::vector<int> shorts) {
        for (const auto &a : run->seen)
            if (a.shorts == shorts) return true;
        return false;
    };
    EXPECT_EQ(parseOne("x % f();"), QK_OK);
    EXPECT_FALSE(has({61, 6})) << "f() has no arguments";
    EXPECT_EQ(parseOne("x % f(, y);"), QK_OK);
    EXPECT_TRUE(has({61, 6})) << "f(,y) passes a missing first argument";
}

TEST_F(Statements, OutputTakesNothingAfterTheKeyword) {
    EXPECT_EQ(parseOne("output x;"), QKEPARSE_E_SYNTAX);
    ASSERT_EQ(jnl.lines.size(), 1u);
    EXPECT_EQ(jnl.lines[0], "1:8: ERROR: Syntax error: found \"x\"; expected \";\".");
}

struct Repair {
    const char *input;
    const char *found;              // text of the message after "found "
    std::vector<const char *> inserted;
    uint32_t deleted;
};

TEST_F(Statements, LeastCostRepairs) {
    const Repair cases[] = {
        {"x % f(1, 2;", "\";\"", {")"}, 0},
        {"call f(x;", "\";\"", {")"}, 0},
        {"x % (1 + 2;", "\";\"", {")"}, 0},
        {"x % 1", "the end of the input", {"ENDJB"}, 0},
        {"end", "the end of the input", {"ENDJB"}, 0},
        {"x % 1 );", "\")\"", {}, 1},
        {"if x > (1 then y % 1;", "\"then\"", {")"}, 0},
        {"x % 1 + ;", "\";\"", {"NAMEX"}, 0},
        // Every operator would do at cost 10; the innermost construct's wins.
        {"x % f(1 2);", "\"2\"", {"**"}, 0},
        {"do i = 1 to;", "\";\"", {"NAMEX"}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        jnl.lines.clear();
        EXPECT_EQ(parseOne(c.input), QKEPARSE_E_SYNTAX);
        ASSERT_EQ(jnl.lines.size(), 1u);
        EXPECT_NE(jnl.lines[0].find(std::string("found ") + c.found), std::string::npos) << jnl.lines[0];
        QKParseStats st = run->stats();
        EXPECT_EQ(st.errors, 1u);
        EXPECT_EQ(st.lastDeleted, c.deleted);
        ASSERT_EQ(st.lastInserted, c.inserted.size());
        for (size_t i = 0; i < c.inserted.size(); ++i) EXPECT_EQ(st.lastInsert[i], code(c.inserted[i]));
    }
}

TEST_F(Statements, ErrorNamesLineAndColumn) {
    EXPECT_EQ(parseOne("x %\n  f(1, 2\n;"), QKEPARSE_E_SYNTAX);
    ASSERT_EQ(jnl.lines.size(), 1u);
    EXPECT_EQ(jnl.lines[0].rfind("3:1: ERROR: Syntax error: found \";\"; expected one of: ", 0), 0u)
        << jnl.lines[0];
    EXPECT_NE(jnl.lines[0].find("\")\""), std::string::npos);
}

TEST_F(Statements, StopsAtTheFirstEndOfStatementAction) {
    script = std::make_unique<Script>(record, "x % 1; y % 2;");
    run = std::make_unique<ParseRun>();
    ASSERT_TRUE(run->start(qkquelixg, *script));
    run->stopAtCode = 42;
    EXPECT_EQ(run->parser->parse(run->parser, &jnl.pub), QKEPARSE_E_STOPPED);
    EXPECT_EQ(run->seen.back().shorts, std::vector<int>{42});
    for (const auto &a : run->seen) EXPECT_NE(a.token, "y");
}

// 100,000 statements through one parser: every one accepted, the run's rate
// printed (not asserted).
TEST_F(Statements, HundredThousandStatements) {
    const char *block =
        "x % a + b * (c - 1);\n"
        "if x > 1 then y % f(x, 2);\n"
        "do i = 1 to 10;\n"
        "put x= y;\n"
        "end;\n";
    script = std::make_unique<Script>(record, block);
    script->repeats = 20000;
    run = std::make_unique<ParseRun>();
    run->record = false;
    ASSERT_TRUE(run->start(qkquelixg, *script));
    auto t0 = std::chrono::steady_clock::now();
    int units = 0;
    while (true) {
        QKStatus st = run->parser->parse(run->parser, &jnl.pub);
        ASSERT_EQ(st, QK_OK);
        if (run->stats().units == static_cast<uint64_t>(units)) break;
        ++units;
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(units, 100000);
    QKParseStats st = run->stats();
    std::printf("[ info ] %d statements, %llu tokens, %llu actions in %.3f s\n", units,
                static_cast<unsigned long long>(st.tokens), static_cast<unsigned long long>(st.actions), secs);
}

}  // namespace

namespace {

using namespace gtest_grammar;

// Random token streams: every statement ends in a syntax error report or is
// accepted, the parse never reads past its ";", and the repairs let every
// statement finish (no give-up loops).
TEST(StatementsRobustness, RandomTokenStreams) {
    QKParseGrammar record;
    qkquelixg(&record);
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    auto next = [&] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    // Real codes drawn: the token classes a tokenizer makes and the spelled terminals.
    std::vector<int> codes{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (int c = 20; c < record.maxTerminal; ++c) codes.push_back(c);
    for (int round = 0; round < 300; ++round) {
        Script s(record, "");
        size_t n = 1 + next() % 24;
        s.toks.resize(n + 1);
        s.src.assign(n + 1, U"t");
        for (size_t i = 0; i < n; ++i) {
            QKToken &t = s.toks[i];
            t = QKToken{};
            t.kind = static_cast<int16_t>(codes[next() % codes.size()]);
            t.rawkind = t.kind > 19 ? QKTOK_NAME : t.kind;
            t.source = t.classified = t.text = s.src[i].data();
            t.length = 1;
            t.pos = {1, static_cast<int32_t>(i + 1)};
        }
        if (next() % 8 == 0) {  // an error token somewhere
            QKToken &bad = s.toks[next() % n];
            bad.kind = QKTOK_ERROR;
            bad.subkind = -1;
        }
        bool closed = next() % 4 != 0;  // else the input ends without ";"
        QKToken &end = s.toks[n];
        end = QKToken{};
        end.kind = QKTOK_ENDJB;
        end.source = end.classified = end.text = const_cast<QKChar *>(U";");
        end.length = 1;
        if (!closed) s.toks.pop_back();
        KeptJournal jnl;
        ParseRun run;
        run.record = false;
        ASSERT_TRUE(run.start(qkquelixg, s));
        QKStatus st = run.parser->parse(run.parser, &jnl.pub);
        ASSERT_TRUE(st == QK_OK || st == QKEPARSE_E_SYNTAX) << std::hex << st;
        EXPECT_EQ(jnl.lines.size(), st == QK_OK ? 0u : 1u);
        EXPECT_EQ(s.next, s.toks.size()) << "the parse ends exactly at the statement's end";
        if (!closed) {
            EXPECT_EQ(st, QKEPARSE_E_SYNTAX);
        }
        EXPECT_EQ(run.stats().units, 1u) << "repaired to the end";
    }
}

}  // namespace

namespace {

using namespace gtest_grammar;

// Deep nesting: accepted when closed; repaired by inserting every missing ")"
// when not; refused past the stack limit with its own status and one error
// line that says where and why (a shortage of memory it is not).
TEST(StatementsRobustness, DeepNesting) {
    QKParseGrammar record;
    qkquelixg(&record);
    struct Case { int open, close; QKStatus status; };
    for (const Case &c : {Case{5000, 5000, QK_OK}, Case{3000, 0, QKEPARSE_E_SYNTAX}, Case{60000, 60000, QKEPARSE_E_DEPTH}}) {
        std::string text = "x % " + std::string(c.open, '(') + "1" + std::string(c.close, ')') + ";";
        Script s(record, text);
        KeptJournal jnl;
        ParseRun run;
        run.record = false;
        ASSERT_TRUE(run.start(qkquelixg, s));
        EXPECT_EQ(run.parser->parse(run.parser, &jnl.pub), c.status) << c.open;
        if (c.status == QKEPARSE_E_SYNTAX) {
            EXPECT_EQ(run.stats().inserted, static_cast<uint32_t>(c.open));
            EXPECT_EQ(run.stats().errors, 1u);
        }
        if (c.status == QKEPARSE_E_DEPTH) {
            ASSERT_EQ(jnl.lines.size(), 1u);
            const std::string &l = jnl.lines[0];
            const std::string head = "1:", tail = ": ERROR: The statement nests too deeply to be parsed.";
            ASSERT_TRUE(l.size() > head.size() + tail.size()) << l;
            EXPECT_EQ(l.substr(0, head.size()), head) << l;
            EXPECT_EQ(l.substr(l.size() - tail.size()), tail) << l;
            const int column = std::stoi(l.substr(head.size()));
            EXPECT_GT(column, 5) << l;  // inside the parentheses: past "x % ("
            EXPECT_LE(column, 5 + c.open) << l;
            // Eight symbols a level: the limit of 2^18 is met at the
            // 32,768th parenthesis, the same one whether the engine expands
            // a production at a time or a chain of them at once.
            EXPECT_EQ(column, 4 + 32768) << l;
        }
    }
}

}  // namespace
