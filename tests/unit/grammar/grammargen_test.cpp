// Tests of the grammar generator: the statement grammar's counts, its one
// conflict, cheapest insertion strings and the generated record; and the
// checks that must fail the build on grammars that are not what they claim.
#include <gtest/gtest.h>

#include "tests/unit/grammar/grammar_fixture.h"

namespace {

using namespace gtest_grammar;

// Builds the statement grammar once for the suite, then compares the tables with fixed numbers and
// with the record that qkquelixg fills. Its tests share the static own and ok, and each asserts ok
// before it looks into the tables. Terminal codes and production numbers in cells start at 1,
// while the vectors holding terminals and productions start at 0, hence the many "- 1" and "+ 1".
// The GrammarChecks tests do not use this fixture: they build small grammars from text, each in a
// fresh OwnGrammar, and most of them look for an expected message.
class StatementGrammar : public ::testing::Test {
protected:
    // dir must be set before build, which reads it whenever the grammar includes a file. The
    // outcome is only stored here, so that each test can fail on it by itself.
    static void SetUpTestSuite() {
        own = new OwnGrammar;
        own->dir = statementGrammarDir();
        ok = own->build(readFile(statementGrammarPath()));
    }
    static void TearDownTestSuite() { delete own; }
    // An unknown name marks the test as failed and returns 0, a valid index, so the caller can go
    // on without reading out of range.
    static int nt(const std::string &name) {
        for (size_t i = 0; i < own->g.nonterminals.size(); ++i)
            if (own->g.nonterminals[i] == name) return static_cast<int>(i);
        ADD_FAILURE() << "no nonterminal " << name;
        return 0;
    }
    static std::vector<std::string> names(const std::vector<int> &terms) {
        std::vector<std::string> out;
        for (int t : terms) out.push_back(own->g.terminals[t - 1].name);
        return out;
    }
    static OwnGrammar *own;
    static bool ok;
};
OwnGrammar *StatementGrammar::own = nullptr;
bool StatementGrammar::ok = false;

TEST_F(StatementGrammar, CountsFollowFromTheProductions) {
    ASSERT_TRUE(ok) << own->error << (own->errors.empty() ? "" : own->errors[0]);
    EXPECT_EQ(own->g.terminalCount(), 218);
    EXPECT_EQ(own->g.nonterminals.size(), 464u);
    EXPECT_EQ(own->g.productions.size(), 956u);
    // The number of filled cells; GeneratedRecordMatchesTheSource arrives at the same 4552 by
    // unpacking the record.
    EXPECT_EQ(own->t.cells, 4552);
    EXPECT_EQ(own->t.prodList.size(), 2944u);  // 956 lengths and 1988 right-side symbols
    EXPECT_EQ(own->g.nonterminals[0], "parse_unit");
    // Index 217 is code 218: the end marker is the last terminal, which is why searches for
    // spellings stop before maxTerminal.
    EXPECT_EQ(own->g.terminals[217].name, "$$$");
}

TEST_F(StatementGrammar, TheOneConflictIsCallArgumentsBeforeClosingParenthesis) {
    ASSERT_TRUE(ok);
    ASSERT_EQ(own->t.conflicts.size(), 1u);
    const auto &c = own->t.conflicts[0];
    EXPECT_EQ(own->g.nonterminals[c.nt], "call_args_opt");
    EXPECT_EQ(own->g.terminals[c.terminal - 1].name, ")");
    // Settled for the empty alternative, marked as chosen by what may follow.
    EXPECT_TRUE(own->g.productions[c.kept].rhs.empty());
    // Zero means an empty cell, so production k is stored as k + 1, and the minus sign carries the
    // mark: kept 41 would give -42.
    EXPECT_EQ(own->t.cell[c.nt][c.terminal], -(c.kept + 1));
    EXPECT_EQ(own->g.productions[c.dropped].lhs, c.nt);
}

TEST_F(StatementGrammar, CheapestInsertionStrings) {
    ASSERT_TRUE(ok);
    struct Case { const char *nt; std::vector<std::string> string; long cost; };
    // A string costs the sum of its terminals' insertion costs, as listed in TerminalCosts: VAR 10
    // and NAMEX 1 make 11; "(" 10, INT 2 and ")" 10 make 22.
    const Case cases[] = {
        {"var_kw", {"VAR"}, 10},
        {"var_stmt", {"VAR", "NAMEX"}, 11},
        {"c_init_list", {"(", "INT", ")"}, 22},
        {"statement", {}, 0},        // the null statement
        {"expr", {"NAMEX"}, 1},
        {"put_stmt", {"PUT"}, 10},
    };
    for (const auto &c : cases) {
        int n = nt(c.nt);
        EXPECT_EQ(names(own->t.ntString[n]), c.string) << c.nt;
        EXPECT_EQ(own->t.ntCost[n], c.cost) << c.nt;
        // insertCost holds the 218 terminals first and the nonterminals after them, so nonterminal
        // n is at 218 + n. Costs above 127 are cut to 127 there, while ntCost keeps the full sum.
        EXPECT_EQ(own->t.insertCost[218 + n], std::min<long>(c.cost, 127)) << c.nt;
    }
    EXPECT_EQ(own->t.insertCost[218 + 0], 127);  // the start symbol
}

TEST_F(StatementGrammar, TerminalCosts) {
    ASSERT_TRUE(ok);
    struct Case { const char *name; int del, ins; };
    // NAMEX has the lowest insertion cost in this list, which fits expr being completed by a NAMEX
    // at cost 1 in the test above.
    const Case cases[] = {
        {"ENDJB", 10, 10}, {"NAMEX", 50, 1}, {"QS", 50, 2}, {"INT", 50, 2}, {"NBR", 50, 4},
        {"COMPOUND", 50, 5}, {"FMT", 50, 3}, {"DATE", 50, 50}, {"MISSING", 50, 50}, {"VLITERAL", 10, 10},
        {"(", 10, 10}, {"IF", 10, 10}, {"$$$", 127, 127},
    };
    for (const auto &c : cases) {
        int code = own->g.findTerminal(c.name);
        // Stops the test on an unknown name, because code - 1 would then index before the tables.
        ASSERT_GT(code, 0) << c.name;
        EXPECT_EQ(own->t.deleteCost[code - 1], c.del) << c.name;
        EXPECT_EQ(own->t.insertCost[code - 1], c.ins) << c.name;
    }
}

// The record compiled into the library matches the grammar source it was
// generated from, cell by cell.
TEST_F(StatementGrammar, GeneratedRecordMatchesTheSource) {
    ASSERT_TRUE(ok);
    QKParseGrammar r;
    // Filled with a nonzero pattern so that a field the getter fails to set is noticed; the checks
    // for zero flags, user, parser and engine bytes depend on it.
    std::memset(static_cast<void *>(&r), 0xA5, sizeof r);
    ASSERT_EQ(qkquelixg(&r), &r);
    EXPECT_EQ(qkquelixg(nullptr), nullptr);
    EXPECT_EQ(r.format, 2);
    EXPECT_EQ(r.codes, 219);
    EXPECT_EQ(r.maxTerminal, 218);
    EXPECT_EQ(r.maxCost, 127);
    EXPECT_EQ(r.repairWindow, 63);
    EXPECT_EQ(r.maxClass, 19);
    EXPECT_EQ(r.productions, 956);
    EXPECT_EQ(r.nonterminals, 464);
    EXPECT_EQ(r.prodListLen, 2944);
    EXPECT_EQ(static_cast<size_t>(r.parseListLen), own->t.parseList.size());
    EXPECT_EQ(static_cast<size_t>(r.insertTableLen), own->t.insertTable.size());
    EXPECT_EQ(r.flags, 0u);
    EXPECT_EQ(r.user, nullptr);
    EXPECT_EQ(r.parser, nullptr);
    for (uint8_t b : r.engine) ASSERT_EQ(b, 0);
    int filled = 0;
    for (int n = 0; n < 464; ++n) {
        for (int t = 1; t <= 218; ++t) {
            // Rows of the parse table share one array, each shifted by its parseIndex, so a
            // position may fall outside the array or on an entry of another row.
            long pos = static_cast<long>(r.parseIndex[n]) + t;
            int e = 0;
            // An entry belongs to row n only if its production has n on the left side: -42 stands
            // for production 42, whose left side is lhs[41]. The test for zero must come before
            // that lookup, or the index would be -1.
            if (pos >= 0 && pos < r.parseListLen && r.parseList[pos] && r.lhs[std::abs(r.parseList[pos]) - 1] == n)
                e = r.parseList[pos];
            // Asserts instead of expecting, so that one wrong row does not print failures for up
            // to 101,152 cells.
            ASSERT_EQ(e, own->t.cell[n][t]) << own->g.nonterminals[n] << " on " << own->g.terminals[t - 1].name;
            filled += e != 0;
        }
    }
    EXPECT_EQ(filled, 4552);
    // Terminal names and codes: name i has code i+1.
    for (int i = 0; i < 218; ++i) {
        const QKChar *w = r.termNames + r.termNameIndex[i];
        std::string name;
        for (uint32_t k = 0; k < w[0]; ++k) name += static_cast<char>(w[1 + k]);
        EXPECT_EQ(name, own->g.terminals[i].name);
        EXPECT_EQ(r.termCodes[i], i + 1);
    }
    // Every action symbol's code and arguments.
    for (int k = 0; k < r.actions; ++k) {
        const auto &a = own->g.actions[k];
        EXPECT_EQ(r.actionMap[k], a.code);
        // -1 marks an action without arguments. Otherwise argIndex points at the argument count,
        // with the arguments right behind it: a single argument 10 is stored as 1, 10.
        int at = r.argIndex[k];
        if (a.args.empty()) {
            EXPECT_EQ(at, -1);
            continue;
        }
        ASSERT_GE(at, 0);
        ASSERT_EQ(r.argTable[at], static_cast<int>(a.args.size()));
        for (size_t j = 0; j < a.args.size(); ++j) EXPECT_EQ(r.argTable[at + 1 + j], a.args[j]);
    }
}

// Grammars that must fail the build, with the message that says why.
TEST(GrammarChecks, FailuresAreReported) {
    // Gives the end marker its required cost of 127 both ways, so that each body fails for its own
    // reason and not for the marker. The last case sets the cost anew to break just that rule.
    const std::string head =
        "%terminal 1 \"ENDJB\"\n%terminal 2 \"NAMEX\"\n%terminal 3 \"(\"\n%terminal 4 \")\"\n"
        "%terminal 5 \",\"\n%terminal 6 \"$$$\"\n%delete 127 \"$$$\"\n%insert 127 \"$$$\"\n";
    struct Case { const char *what; std::string body; const char *message; };
    // In the left recursion case both alternatives of a begin with NAMEX, the second directly and
    // the first through a itself, so it shows up as an ordinary conflict.
    const Case cases[] = {
        {"two alternatives start alike", "s -> a \"$$$\"\na -> NAMEX | NAMEX \"(\"\n", "unresolved LL(1) conflict: a on \"NAMEX\""},
        {"left recursion", "s -> a \"$$$\"\na -> a NAMEX | NAMEX\n", "unresolved LL(1) conflict"},
        {"resolve without a conflict", "%resolve s \")\" (empty)\ns -> NAMEX \"$$$\"\n", "%resolve matches no conflict"},
        {"count differs", "%expect productions 3\ns -> NAMEX \"$$$\"\n", "expected 3 productions, found 1"},
        {"conflict count differs", "%expect conflicts 1\ns -> NAMEX \"$$$\"\n", "expected 1 conflicts, found 0"},
        {"unreachable", "s -> NAMEX \"$$$\"\nt -> NAMEX\n", "t is not reachable"},
        {"no terminal string", "s -> t \"$$$\"\nt -> NAMEX t\n", "t derives no terminal string"},
        {"end marker deletable", "%insert 10 \"$$$\"\ns -> NAMEX \"$$$\"\n", "must cost 127 to insert and delete"},
    };
    for (const auto &c : cases) {
        OwnGrammar own;
        EXPECT_FALSE(own.build(head + c.body)) << c.what;
        // A message may come from reading or from building the tables, so both places are joined
        // and searched. Other messages beside the expected one are allowed.
        std::string all = own.error;
        for (const auto &e : own.errors) all += e + "\n";
        EXPECT_NE(all.find(c.message), std::string::npos) << c.what << ": " << all;
    }
}

TEST(GrammarChecks, SourceErrorsNameTheirLine) {
    const std::string head = "%terminal 1 \"ENDJB\"\n%terminal 2 \"NAMEX\"\n%terminal 3 \"$$$\"\n";
    struct Case { std::string body; const char *message; };
    const Case cases[] = {
        {"s -> t \"$$$\"\n", "line 4: undefined nonterminal t"},
        {"s -> NAMEZ \"$$$\"\n", "line 4: unknown terminal NAMEZ"},
        {"s -> NAMEX \"$$$\"\ns -> ENDJB\n", "line 5: s already defined on line 4"},
        {"s -> NAMEX {12:a} \"$$$\"\n", "line 4: malformed action symbol"},
        {"s -> NAMEX | \n", "line 4: empty alternative without (empty)"},
        {"%terminal 9 \"X\"\n", "line 4: terminal codes must run 1, 2, ... in order"},
        {"%frobnicate\n", "line 4: unknown directive %frobnicate"},
    };
    for (const auto &c : cases) {
        OwnGrammar own;
        EXPECT_FALSE(own.build(head + c.body)) << c.body;
        // Only error is searched, as these mistakes are found while reading, before any table is
        // built.
        EXPECT_NE(own.error.find(c.message), std::string::npos) << own.error;
    }
}

// An included file's lines count as written in place of %include; its
// errors name the file.
TEST(GrammarChecks, IncludedFiles) {
    const std::string head = "%terminal 1 \"ENDJB\"\n%terminal 2 \"NAMEX\"\n%terminal 3 \"$$$\"\n"
                             "%delete 127 \"$$$\"\n%insert 127 \"$$$\"\n";
    {
        OwnGrammar own;
        // dir is left empty here, which makes build look included names up in files.
        own.files["body.grammar"] = "# shared\nitem -> NAMEX tail\n";
        ASSERT_TRUE(own.build(head + "s -> item ENDJB \"$$$\"\n%include \"body.grammar\"\ntail -> NAMEX | (empty)\n"))
            << own.error << (own.errors.empty() ? "" : own.errors[0]);
        // item stands between s and tail, just where the %include line is.
        EXPECT_EQ(own.g.nonterminals, (std::vector<std::string>{"s", "item", "tail"}));
    }
    struct Case { std::string body; const char *message; };
    const Case cases[] = {
        {"%include \"missing.grammar\"\n", "line 6: cannot read missing.grammar"},
        {"%include missing.grammar\n", "line 6: %include \"FILE\""},
        {"s -> item \"$$$\"\n%include \"bad.grammar\"\n", "bad.grammar line 2: unknown terminal NAMEZ"},
        {"%include \"self.grammar\"\n", "includes nested too deeply"},
        {"s -> x \"$$$\"\n%include \"twice.grammar\"\nx -> ENDJB\n", "line 8: x already defined on twice.grammar line 1"},
    };
    for (const auto &c : cases) {
        OwnGrammar own;
        // All three files are offered to every case, but only those a body includes are read.
        own.files["bad.grammar"] = "\nitem -> NAMEZ\n";
        own.files["self.grammar"] = "%include \"self.grammar\"\n";
        own.files["twice.grammar"] = "x -> NAMEX\n";
        EXPECT_FALSE(own.build(head + c.body)) << c.body;
        EXPECT_NE(own.error.find(c.message), std::string::npos) << own.error;
    }
}

TEST(GrammarChecks, ResolveKeepsTheNamedAlternative) {
    // item can be empty through its alternative {7}, which is only an action. On ENDJB opt could
    // therefore take either item or (empty), and %resolve picks the latter. Productions are
    // numbered in order: s is 1, opt -> item 2, opt -> (empty) 3.
    const std::string text =
        "%terminal 1 \"ENDJB\"\n%terminal 2 \"NAMEX\"\n%terminal 3 \"$$$\"\n"
        "%delete 127 \"$$$\"\n%insert 127 \"$$$\"\n%resolve opt ENDJB (empty)\n"
        "s -> opt ENDJB \"$$$\"\nopt -> item | (empty)\nitem -> {7} | NAMEX\n";
    OwnGrammar own;
    ASSERT_TRUE(own.build(text)) << own.error << (own.errors.empty() ? "" : own.errors[0]);
    ASSERT_EQ(own.t.conflicts.size(), 1u);
    // The first index is the nonterminal, counted from 0 with s first, so opt is 1; the second is
    // the terminal code. The minus sign marks a choice made by what may follow opt, while item on
    // NAMEX is chosen by its own first symbol and stays positive.
    EXPECT_EQ(own.t.cell[1][1], -3);  // opt on ENDJB: production 3, the empty one
    EXPECT_EQ(own.t.cell[1][2], 2);   // opt on NAMEX: item
}

}  // namespace
