// The C text of one long statement: its length must grow with the
// statement's terms by a small constant, wherever in the statement a term
// stands (a statement of 100,000 terms is compiled as the reference C
// compiler compiles the same sum): the fast copy's folds, and the checked
// copy's test of its results.
#include <gtest/gtest.h>

#include <string>

#include "cgs_fixture.h"

namespace {

// `x = y + 1 + y + 1 ... ;` of n terms.
std::string longsum(int n) {
    std::string s = "y = 2;\nx = y";
    for (int i = 1; i < n; i++) s += i % 2 ? " + 1" : " + y";
    return s + ";\n";
}

// The lines of text between the two marks.
std::string between(const std::string &text, const std::string &from, const std::string &to) {
    const size_t a = text.find(from);
    const size_t b = a == std::string::npos ? a : text.find(to, a);
    if (b == std::string::npos) {
        ADD_FAILURE() << "no " << from << " ... " << to;
        return {};
    }
    return text.substr(a, b - a);
}

size_t count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) n++;
    return n;
}

class LongStatement : public cgs::Gen {};

// The fast copy folds each operation into the one that reads it, 24 deep,
// all along the statement: a C statement per 25 terms, not one per term
// past the first few hundred.
TEST_F(LongStatement, FastCopyFoldsEveryPartOfTheStatement) {
    const int terms = 1200;
    start();
    ASSERT_TRUE(parse(longsum(terms))) << logText();
    const std::string main0 = mainentry();
    const std::string fast = between(main0, "double qks_0", "goto CHECKB_0");
    const size_t statements = count(fast, " = ");
    EXPECT_GT(statements, static_cast<size_t>(terms / 25)) << fast;
    EXPECT_LT(statements, static_cast<size_t>(terms / 20)) << fast;
    // Every term is still there, in its order.
    EXPECT_EQ(count(fast, "+ qkc_1)") + count(fast, "+ qkc_1;"), static_cast<size_t>(terms / 2)) << fast;
}

}  // namespace

// The checked copy reads the conditions only when a result it computed is
// not finite; a result that a later one of them adds, subtracts, multiplies
// or divides is answered for by that one's test (an infinity or a NaN
// carries into it), so the one-line test names only the rest: one result
// for a sum of any length, both for a divisor.  Its guard tests each
// operand that may be missing once, however often the statement reads it,
// and never a temporary the statement computed.
struct TestedCase {
    const char *what;
    std::string source;
    size_t named;    // results the statement's test names
    size_t missing;  // missing-value tests ("v != v") in the checked code
};

class CheckedTest : public cgs::Gen, public ::testing::WithParamInterface<TestedCase> {};

TEST_P(CheckedTest, NamesOnlyTheResultsNoLaterOneAnswersFor) {
    const TestedCase &c = GetParam();
    start();
    ASSERT_TRUE(parse(c.source)) << logText();
    const std::string text = body();
    // The test's line: "if ( " and its first not-finite test, in
    // parentheses of their own when it names several.
    const size_t first = text.find(cmpg::kNotFiniteOpen);
    ASSERT_NE(first, std::string::npos) << text;
    const size_t at = text.rfind("if ( ", first);
    ASSERT_NE(at, std::string::npos) << text;
    const std::string test = text.substr(at, text.find('\n', at) - at);
    EXPECT_EQ(count(test, cmpg::kNotFiniteOpen), c.named) << test;
}

TEST_P(CheckedTest, TestsEachOperandOnce) {
    const TestedCase &c = GetParam();
    start();
    ASSERT_TRUE(parse(c.source)) << logText();
    const std::string text = body();
    EXPECT_EQ(count(text, " != "), c.missing) << text;
}

const TestedCase kTestedCases[] = {
    {"a sum of 1,200 terms", longsum(1200), 1, 1},
    {"products and differences", "a = 1; b = 2; c = 3;\nx = a * b - c * a + b;\n", 1, 3},
    {"a numerator", "a = 1; b = 2; c = 3;\nx = (a + b) / c;\n", 1, 3},
    {"a divisor (x / inf is 0)", "a = 1; b = 2; c = 3;\nx = a / (b + c);\n", 2, 3},
    {"two variables read three times each", "a = 1; b = 2;\nx = a * b + a * b - a / b;\n", 1, 2},
};

INSTANTIATE_TEST_SUITE_P(Statements, CheckedTest, ::testing::ValuesIn(kTestedCases));

// The checked copy's test of its results marks them on their symbols while
// it gathers them: no symbol keeps a mark once the statement is written,
// whether every operation was gathered or the gathering gave up part way
// (a comparison, a place written twice).
class GatheringTest : public cgs::Gen, public ::testing::WithParamInterface<const char *> {};

TEST_P(GatheringTest, LeavesNoSymbolMarked) {
    start();
    ASSERT_TRUE(parse(GetParam())) << logText();
    const std::string text = body();
    ASSERT_FALSE(text.empty());
    const CMPSTATE *cs = ctx()->cs;
    size_t seen = 0;
    std::string marked;
    for (const CMPSYM *head : {cs->var_head, cs->oth_head, cs->lit_head})
        for (const CMPSYM *s = head; s; s = s->chain, seen++)
            if (s->flag3 & SYM_F3_LISTMARK) marked += std::string(s->name, s->namelen) + " ";
    EXPECT_EQ(marked, "");
    EXPECT_GT(seen, 3u);
}

const std::string kLongSum = longsum(300);
INSTANTIATE_TEST_SUITE_P(Statements, GatheringTest,
                         ::testing::Values(kLongSum.c_str(), "a = 1; b = 2;\nx = a * b + (a < b) * a - b;\n",
                                           "a = 1; b = 2;\nx = a * b; x = x / b + a;\ny = (a + b) * (a - b) / b;\n"));
