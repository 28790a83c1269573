// Tests of the parser engine "qkeparse" on a small grammar of the tests' own:
// actions in order with their look-ahead tokens, units one after another,
// least-cost repairs, error messages, stopping, and refused grammars.
#include <gtest/gtest.h>

#include <memory>

#include "tests/unit/grammar/grammar_fixture.h"

namespace {

using namespace gtest_grammar;

const char kSmallGrammar[] = R"GR(
%token-classes 4
%terminal 1 "ENDJB"
%terminal 2 "NAMEX"
%terminal 3 "QS"
%terminal 4 "INT"
%terminal 5 "("
%terminal 6 ")"
%terminal 7 "+"
%terminal 8 "="
%terminal 9 ","
%terminal 10 "PRINT"
%terminal 11 "$$$"
%default-delete 10
%default-insert 10
%delete 50 NAMEX INT
%insert 1 NAMEX
%insert 2 INT
%delete 127 "$$$"
%insert 127 "$$$"
unit -> stmt ENDJB "$$$"
stmt -> {1:1} NAMEX {2} "=" expr {3:9,8} | PRINT {4} args | (empty)
args -> expr more | (empty)
more -> "," expr more | (empty)
expr -> term plus
plus -> "+" term {5} plus | (empty)
term -> NAMEX {6} | INT {7} | "(" expr ")"
)GR";

class SmallGrammar : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(own.build(kSmallGrammar)) << own.error << (own.errors.empty() ? "" : own.errors[0]);
        currentOwnGrammar() = &own;
        own.fill(&record);
    }
    // Parses text unit by unit; returns the statuses of the parse calls
    // until the input is used up (or the first status after `units` calls).
    std::vector<QKStatus> parse(const std::string &text, size_t units = 1) {
        script = std::make_unique<Script>(record, text);
        run = std::make_unique<ParseRun>();
        EXPECT_TRUE(run->start(ownGetter, *script));
        std::vector<QKStatus> out;
        for (size_t i = 0; i < units; ++i) out.push_back(run->parser->parse(run->parser, &jnl.pub));
        return out;
    }
    std::vector<std::vector<int>> actionCodes() const {
        std::vector<std::vector<int>> v;
        for (const auto &a : run->seen) v.push_back(a.shorts);
        return v;
    }
    OwnGrammar own;
    QKParseGrammar record;
    std::unique_ptr<Script> script;
    std::unique_ptr<ParseRun> run;
    KeptJournal jnl;
};

TEST_F(SmallGrammar, ActionsRunInOrderSeeingTheNextToken) {
    EXPECT_EQ(parse("x = 1 + 2;"), std::vector<QKStatus>{QK_OK});
    std::vector<std::vector<int>> codes{{1, 1}, {2}, {7}, {7}, {5}, {3, 9, 8}};
    std::vector<std::string> tokens{"x", "=", "+", ";", ";", ";"};
    EXPECT_EQ(actionCodes(), codes);
    std::vector<std::string> seenTokens;
    for (const auto &a : run->seen) seenTokens.push_back(a.token);
    EXPECT_EQ(seenTokens, tokens);
    QKParseStats st = run->stats();
    EXPECT_EQ(st.units, 1u);
    EXPECT_EQ(st.tokens, 6u);
    EXPECT_EQ(st.actions, 6u);
    EXPECT_EQ(st.errors, 0u);
    EXPECT_TRUE(jnl.lines.empty());
    // The unit ended at its ";": the token after it was not asked for.
    EXPECT_EQ(script->fetched, 6u);
}

TEST_F(SmallGrammar, UnitsFollowOneAnother) {
    EXPECT_EQ(parse("x = 1; print y, 2; ;", 4), (std::vector<QKStatus>{QK_OK, QK_OK, QK_OK, QK_OK}));
    std::vector<std::vector<int>> codes{{1, 1}, {2}, {7}, {3, 9, 8}, {4}, {6}, {7}};
    EXPECT_EQ(actionCodes(), codes);
    EXPECT_EQ(run->stats().units, 3u);  // the fourth call found the input used up
}

TEST_F(SmallGrammar, EmptyInputParsesNothing) {
    EXPECT_EQ(parse(""), std::vector<QKStatus>{QK_OK});
    EXPECT_TRUE(run->seen.empty());
    EXPECT_EQ(run->stats().units, 0u);
}

TEST_F(SmallGrammar, ControlRecordCarriesTheClientWords) {
    parse("");
    QKParseGrammar *ctl = run->parser->control(run->parser);
    ASSERT_NE(ctl, nullptr);
    EXPECT_EQ(ctl->user, run.get());
    EXPECT_EQ(ctl->client, script.get());
    EXPECT_EQ(ctl->parser, run->parser);
    EXPECT_EQ(ctl->maxTerminal, 11);
}

struct RepairCase {
    const char *input;
    const char *message;              // the one error line
    std::vector<int> inserted;        // terminal codes the repair inserted
    uint32_t deleted;                 // tokens it deleted
    uint32_t cost;
    size_t actionsBefore;             // actions run before the error
};

class SmallGrammarRepair : public SmallGrammar, public ::testing::WithParamInterface<RepairCase> {};

TEST_P(SmallGrammarRepair, LeastCostRepair) {
    const RepairCase &c = GetParam();
    EXPECT_EQ(parse(c.input), std::vector<QKStatus>{QKEPARSE_E_SYNTAX});
    ASSERT_EQ(jnl.lines.size(), 1u);
    EXPECT_EQ(jnl.lines[0], c.message);
    QKParseStats st = run->stats();
    EXPECT_EQ(st.errors, 1u) << "the repair let the rest of the unit parse";
    EXPECT_EQ(st.lastDeleted, c.deleted);
    EXPECT_EQ(st.lastCost, c.cost);
    ASSERT_EQ(st.lastInserted, c.inserted.size());
    for (size_t i = 0; i < c.inserted.size(); ++i) EXPECT_EQ(st.lastInsert[i], c.inserted[i]);
    EXPECT_EQ(run->seen.size(), c.actionsBefore) << "no action runs after the error";
    EXPECT_EQ(st.units, 1u);
    EXPECT_EQ(run->parser->control(run->parser)->suppressActions, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SmallGrammarRepair,
    ::testing::Values(
        // "plus" already chose to end before ";", so only ")" is expected.
        RepairCase{"x = (1 + 2;", "1:11: ERROR: Syntax error: found \";\"; expected \")\".", {6}, 0, 10, 5},
        RepairCase{"x = 1", "1:6: ERROR: Syntax error: found the end of the input; expected one of: \";\", \"+\".",
                   {1}, 0, 10, 3},
        // The extra ")" goes (the choice of the empty "plus" already ran {3}).
        RepairCase{"x = 1 );", "1:7: ERROR: Syntax error: found \")\"; expected \";\".", {}, 1, 10, 4},
        // No insertion lets the second "=" stand: it goes (10), not "=" and "1" (60).
        RepairCase{"x = = 1;", "1:5: ERROR: Syntax error: found \"=\"; expected one of: a name, an integer, \"(\".",
                   {}, 1, 10, 2},
        // A missing name is inserted (1) rather than the "=" deleted (10).
        RepairCase{"= 1;", "1:1: ERROR: Syntax error: found \"=\"; expected one of: \";\", a name, \"PRINT\".",
                   {2}, 0, 1, 0},
        // An error token matches nothing and is deleted.
        RepairCase{"x = 1 # + 2;", "1:7: ERROR: Syntax error: found \"#\"; expected one of: \";\", \"+\".",
                   {}, 1, 10, 3}));

TEST_F(SmallGrammar, NextUnitAfterAnErrorParsesCleanly) {
    EXPECT_EQ(parse("x = (1; y = 2;", 2), (std::vector<QKStatus>{QKEPARSE_E_SYNTAX, QK_OK}));
    // The second unit's actions run again, from its first token.
    ASSERT_GE(run->seen.size(), 4u);
    const auto &last = run->seen[run->seen.size() - 4];
    EXPECT_EQ(last.shorts, (std::vector<int>{1, 1}));
    EXPECT_EQ(last.token, "y");
    EXPECT_EQ(run->parser->control(run->parser)->suppressActions, 0);
}

TEST_F(SmallGrammar, StopsWhenAnActionAsks) {
    script = std::make_unique<Script>(record, "x = 1 + 2; y = 3;");
    run = std::make_unique<ParseRun>();
    ASSERT_TRUE(run->start(ownGetter, *script));
    run->stopAtCode = 7;
    EXPECT_EQ(run->parser->parse(run->parser, &jnl.pub), QKEPARSE_E_STOPPED);
    EXPECT_EQ(actionCodes(), (std::vector<std::vector<int>>{{1, 1}, {2}, {7}}));
    EXPECT_TRUE(jnl.lines.empty());
}

// An action that stops the parse stops it where it stands, whatever the
// engine had worked out ahead for that look-ahead: no later action runs and
// the look-ahead it saw is not taken.
TEST_F(SmallGrammar, StopInsideAnExpansionTakesNothingAfterIt) {
    struct Case {
        const char *input;
        int stopAt;
        std::vector<std::vector<int>> actions;
        uint64_t tokens;  // terminals taken before the stop
    };
    const Case cases[] = {
        {"x = 1;", 1, {{1, 1}}, 0},
        {"x = 1;", 2, {{1, 1}, {2}}, 1},
        {"x = (1) + 2;", 7, {{1, 1}, {2}, {7}}, 4},
    };
    for (const Case &c : cases) {
        script = std::make_unique<Script>(record, c.input);
        run = std::make_unique<ParseRun>();
        ASSERT_TRUE(run->start(ownGetter, *script));
        run->stopAtCode = c.stopAt;
        EXPECT_EQ(run->parser->parse(run->parser, &jnl.pub), QKEPARSE_E_STOPPED) << c.input;
        EXPECT_EQ(actionCodes(), c.actions) << c.input << " stopping at " << c.stopAt;
        EXPECT_EQ(run->stats().tokens, c.tokens) << c.input << " stopping at " << c.stopAt;
    }
    EXPECT_TRUE(jnl.lines.empty());
}

TEST_F(SmallGrammar, KeywordStandsForANameWhereOnlyANameFits) {
    EXPECT_EQ(parse("x = print + 1;"), std::vector<QKStatus>{QK_OK});
    EXPECT_TRUE(jnl.lines.empty());
    const QKToken &kw = script->toks[2];
    EXPECT_EQ(kw.kind, QKTOK_NAME);
    EXPECT_EQ(kw.demoted, 1);
    EXPECT_EQ(kw.text, kw.source);
    // Where the keyword fits it stays one.
    EXPECT_EQ(parse("print x;"), std::vector<QKStatus>{QK_OK});
    EXPECT_EQ(script->toks[0].kind, 10);
    EXPECT_EQ(script->toks[0].demoted, 0);
}

TEST_F(SmallGrammar, DemotedFlagMakesAKeywordAName) {
    script = std::make_unique<Script>(record, "print = 1;");
    script->toks[0].demoted = 1;
    run = std::make_unique<ParseRun>();
    ASSERT_TRUE(run->start(ownGetter, *script));
    EXPECT_EQ(run->parser->parse(run->parser, &jnl.pub), QK_OK);
    EXPECT_EQ(run->seen.front().shorts, (std::vector<int>{1, 1}));
}

TEST_F(SmallGrammar, TokenCallbackFailureIsPassedBack) {
    script = std::make_unique<Script>(record, "x = 1 + 2;");
    script->failAt = QK_E_NOMEM;
    script->failIndex = 3;
    run = std::make_unique<ParseRun>();
    ASSERT_TRUE(run->start(ownGetter, *script));
    EXPECT_EQ(run->parser->parse(run->parser, &jnl.pub), QK_E_NOMEM);
}

TEST_F(SmallGrammar, WithoutJournalOrActionCallback) {
    script = std::make_unique<Script>(record, "x = (1; y = 2;");
    auto *ext = static_cast<QKEParseInterface *>(qkeparseCreateExtension(nullptr, nullptr));
    QKParseCreate c{};
    c.grammar = ownGetter;
    c.token = Script::callback;
    c.client = script.get();
    QKParser *p = ext->create(ext, &c);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->parse(p, nullptr), QKEPARSE_E_SYNTAX);
    EXPECT_EQ(p->parse(p, nullptr), QK_OK);
    p->destroy(p);
    ext->hdr.destroy(ext);
}

QKParseGrammar *nullGetter(QKParseGrammar *) { return nullptr; }
int16_t g_badIndex[64];
QKParseGrammar *badProductionGetter(QKParseGrammar *r) {
    ownGetter(r);
    std::fill(std::begin(g_badIndex), std::end(g_badIndex), 30000);
    r->prodIndex = g_badIndex;
    return r;
}
QKParseGrammar *badActionGetter(QKParseGrammar *r) {
    ownGetter(r);
    r->actions = 1;  // fewer action symbols than the productions use
    return r;
}
QKParseGrammar *badFormatGetter(QKParseGrammar *r) {
    ownGetter(r);
    r->format = 3;
    return r;
}

TEST_F(SmallGrammar, MalformedGrammarsAreRefused) {
    auto *ext = static_cast<QKEParseInterface *>(qkeparseCreateExtension(nullptr, nullptr));
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->hdr.tag, QK_EXT_TAG);
    Script s(record, "");
    for (QKParseGrammarFn getter : {nullGetter, badProductionGetter, badActionGetter, badFormatGetter}) {
        QKParseCreate c{};
        c.grammar = getter;
        c.token = Script::callback;
        c.client = &s;
        EXPECT_EQ(ext->create(ext, &c), nullptr);
    }
    QKParseCreate noToken{};
    noToken.grammar = ownGetter;
    EXPECT_EQ(ext->create(ext, &noToken), nullptr);
    EXPECT_EQ(ext->create(ext, nullptr), nullptr);
    ext->hdr.destroy(ext);
}

}  // namespace

#include "qkhost.h"

namespace {

using namespace gtest_grammar;

// The kernel serves the engine by name, and its syntax errors reach the
// session log as ERROR lines.
TEST(ParserExtension, LoadedByNameFromTheKernel) {
    static std::vector<std::string> log;
    log.clear();
    QKHostConfig cfg{};
    cfg.size = sizeof cfg;
    cfg.logSink = [](void *, const char *line, size_t len) { log.emplace_back(line, len); };
    QKHandle *h = qkHostStart(&cfg);
    ASSERT_NE(h, nullptr);
    auto *ext = static_cast<QKEParseInterface *>(h->loadExtension(h, U"qkeparse", 8, nullptr));
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(ext->hdr.tag), QK_EXT_TAG);
    int64_t major = 0, minor = 0, level = 0;
    EXPECT_EQ(ext->hdr.version(ext, &major, &minor, &level), QK_OK);
    EXPECT_EQ(major, 1);
    QKParseGrammar record;
    qkquelixg(&record);
    Script s(record, "x % (1;");
    QKParseCreate c{};
    c.grammar = qkquelixg;
    c.token = Script::callback;
    c.client = &s;
    QKParser *p = ext->create(ext, &c);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->parse(p, qkHostSessionLog(h)), QKEPARSE_E_SYNTAX);
    p->destroy(p);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "1:7: ERROR: Syntax error: found \";\"; expected \")\".");
    EXPECT_EQ(ext->hdr.release(ext), QK_OK);
    qkHostStop(h);
}

}  // namespace
