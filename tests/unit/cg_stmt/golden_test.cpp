// Golden texts of small programs' bodies (tests/unit/cg_stmt/golden/), and
// the generation-time checks of the statement generators: BY zero and BY
// missing in DO loops, LEAVE/CONTINUE outside loops, statement comments
// that cannot end early, labels as C identifiers.
#include <cmath>
#include <cstdlib>

#include "base/cmpsym.h"
#include "cgs_fixture.h"
#include "codegen/cmplazy.h"
#include "front/cmpcust.h"

namespace {

using cgs::Gen;

struct Case {
    const char *name;     // golden file
    const char *options;  // compile options
    const char *source;
    bool fast = false;    // with fast blocks (else the checked code alone)
};

const Case kCases[] = {
    {"assign_if.c", nullptr,
     "x = 1;\n"
     "y = x + 1;\n"
     "if y > 1 then z = y * 2;\n"
     "else z = .;\n"
     "w = z / y;\n"},
    {"select_link.c", nullptr,
     "select (x);\n"
     "   when (1) y = 1;\n"
     "   when (2) do; y = 2; z = 3; end;\n"
     "   otherwise y = 0;\n"
     "end;\n"
     "link back;\n"
     "stop;\n"
     "back: y = y + 1;\n"
     "return;\n"},
    {"precise_short.c", "PRECISE SHORTCIRCUIT",
     "if (a > 1) & (b > 2) then c = a / b;\n"
     "d = -a;\n"},
    // Fuzzy numeric equality, character comparisons (padded and colon
    // forms), constant and variable subscripts, constant arithmetic that
    // the C compiler must not fold.
    {"expr_compare.c", nullptr,
     "e1 = (x = y); e2 = (x ^= 1); e3 = (x < y);\n"
     "c1 = ('AB' = s); c2 = (s =: 'ABC'); c3 = (s >=: t);\n"
     "array m[2,3] m1-m6;\n"
     "d1 = m[2,3]; d2 = m[i,j]; m[1,j] = 4;\n"
     "f1 = 1e308 * 10; f2 = 1 / 0; f3 = 1e200 ** 2;\n"},
    // Loop conditions are guarded as the DO statement's, the UNTIL test at
    // the loop's END as well as the WHILE test at its top; a failure ends
    // the loop.
    {"loop_conditions.c", nullptr,
     "do while (1 / z < 3);\n"
     "   n = n + 1;\n"
     "end;\n"
     "do until (n / z > 3);\n"
     "   n = n + 1;\n"
     "end;\n"},
    // Conditions of comparisons, AND, OR and NOT written into the test
    // itself, a missing value ordered below every number and never compared
    // by C's < <= > >= (x > 3 as !ZMISS(x) && x > 3); a condition that
    // divides keeps its temporaries and guards.
    {"if_inline.c", nullptr,
     "length name $ 8;\n"
     "if x > 3 and name = 'Bob' then y = 1;\n"
     "if not (x < y or name =: 'B') then y = 2;\n"
     "do while (x > 0 and y >= x); x = x - 1; end;\n"
     "do until (x >= 3 | x = y); x = x + 1; end;\n"
     "if x / y > 1 and x < 5 then y = 3;\n"},
    // Fast blocks: the plain statements run unguarded after a snapshot and
    // fall back to their checked code (in the unit compiled on first use,
    // through CMPCHKB); a block ends at an IF, at a label
    // and where an enclosing block closes; SQRT joins a block through its
    // own C form.
    // A run of constant copies alone cannot fail: it is written as its
    // checked statements, with no block (the ELSE branch); constants
    // followed by arithmetic stay one block.
    {"fast_constants.c", nullptr,
     "if x > 1 then y = x + 1;\n"
     "else y = 0;\n"
     "z = 2;\n"
     "w = 3;\n"
     "v = z + w;\n",
     true},
    {"fast_block.c", nullptr,
     "x = 1;\n"
     "y = x * 2 + z;\n"
     "y = -y / 3 ** 2;\n"
     "if y > 1 then w = y ** 2;\n"
     "u = sqrt(w);\n"
     "lbl: v = w - 1;\n"
     "x = v;\n",
     true},
    // Counted loops whose one block reads a value that no pass writes (the
    // run's _N_, a factor set before the loop): it is read into a C local
    // and tested once before the first pass, and again after a pass that
    // ran the checked statements, not at every pass, and never written
    // back; a running sum beside it is still summed several passes at once.
    {"loop_invariant.c", nullptr,
     "array a[100] _temporary_;\n"
     "w = x * 2;\n"
     "s = 0;\n"
     "do i = 1 to 100;\n"
     "   a[i] = i * w + _n_;\n"
     "end;\n"
     "do i = 1 to 100;\n"
     "   s = s + a[i] * w;\n"
     "end;\n",
     true},
    // Where the floating-point conditions are known clear, a guard opens
    // without clearing them: the branches of a comparison, the statement
    // after both branches, a loop's first pass and, where the body's end
    // keeps them clear, every pass; a body whose end may not (an inner
    // loop's exit, a CONTINUE after a statement that is not tested) clears
    // them at its back edge instead.
    {"loop_flow.c", nullptr,
     "s = 0;\n"
     "do i = 1 to 20;\n"
     "   d = i * 0.5;\n"
     "   if d > 3 then s = s + d;\n"
     "   else s = s - d;\n"
     "   t = s * 2;\n"
     "end;\n"
     "y = x * 2;\n"
     "do j = 1 to n;\n"
     "   y = y * j;\n"
     "   if y > 2 then continue;\n"
     "   do k = 1 to 2; k = .; end;\n"
     "end;\n"},
    // SQRT, EXP and LOG report a bad argument through their return codes:
    // the statement's guard tests the values around them (a read of the
    // conditions only behind a result that is not finite), and the next
    // statement opens on the conditions its guard left clear.
    {"math_checked.c", nullptr,
     "a = sqrt(x) + 1;\n"
     "b = exp(a / 10);\n"
     "c = log(b + a) * 2;\n"},
    // Statements that need no guard (a call of EXP reporting by return
    // code, negation, a move, a comparison) hand the state the guard
    // before them left on: the guards after them open without clearing.
    // A sum statement is not one of them.
    {"plain_between.c", nullptr,
     "a = x / 2;\n"
     "i = exp(-a);\n"
     "b = i * 3;\n"
     "n = -b; m = n; e = (m < a);\n"
     "c = b - n;\n"
     "s + c;\n"
     "d = s / 4;\n"},
    // Labels: the statement at a label opens without clearing when the way
    // in by falling through (none after a GOTO) and every GOTO and LINK to
    // it are clear; a jump back from a state not known clear clears first.
    // After a LINK's return point nothing is known.
    {"label_jumps.c", nullptr,
     "a = x / 2;\n"
     "top: n = n + 1;\n"
     "if n < 3 then goto top;\n"
     "s + a;\n"
     "if n < 5 then goto top;\n"
     "link sub;\n"
     "goto done;\n"
     "sub: b = a / 3;\n"
     "return;\n"
     "done: c = b * 2;\n"},
    // Guards per operation with operations between them that need none
    // (negation, a comparison, EXP reporting by return code): the guard
    // after them opens on the state the guard before them left.
    {"opguard_between.c", "PRECISE",
     "a = x / 2;\n"
     "b = -a * 3;\n"
     "c = (a < b) + exp(-b) / 4;\n"},
    // One guard per operation: each opens on the state the one before left
    // clear; a WHILE test that divides keeps the loop's passes clear, and
    // so does an UNTIL test at the back edge.
    {"precise_loops.c", "PRECISE",
     "c = a / b * 2;\n"
     "do while (n / w < 5);\n"
     "   n = n + 1;\n"
     "   w = w - 1;\n"
     "end;\n"
     "do until (n / w > 9);\n"
     "   n = n + c;\n"
     "end;\n"},
    // A random draw that gave up on a stop request ends the run at its
    // call, as STOP does: the test of its return code sends that status to
    // CMPEND before it reports; an ordinary host call's test is unchanged.
    {"random_stop.c", nullptr,
     "y = ranexp(7) + x;\n"
     "s = substr(t, 2);\n"},
};

class Golden : public Gen, public ::testing::WithParamInterface<Case> {};

TEST_P(Golden, BodyText) {
    const Case &c = GetParam();
    start(c.options);
    ASSERT_TRUE(parse(c.source));
    int status = -1;
    // Error reports as the CMPERR calls their sites stand for.
    std::string text = cgs::scrub(body(&status, c.fast));
    text = cgs::expand_sites(text, cmpqkg_pgm(ctx()));
    EXPECT_EQ(status, 0);
    if (std::getenv("CGS_WRITE_GOLDEN")) {
        std::ofstream out(std::string(std::getenv("QK_SOURCE_DIR")) + "/tests/unit/cg_stmt/golden/" + c.name);
        out << text;
    }
    EXPECT_EQ(text, cgs::golden(c.name));
}

// The checked copies of fast_block.c's blocks, held for the unit compiled
// when a block first fails: each copy starts with the conditions its
// dispatch cleared, and a guarded statement's end reads and reports them in
// one call (qk_fperr__) where its handler is one report.
TEST_F(Gen, CheckedCopiesText) {
    start(nullptr);
    ASSERT_TRUE(parse("x = 1;\n"
                      "y = x * 2 + z;\n"
                      "y = -y / 3 ** 2;\n"
                      "if y > 1 then w = y ** 2;\n"
                      "u = sqrt(w);\n"
                      "lbl: v = w - 1;\n"
                      "x = v;\n"));
    // The program generated whole, once: its copies are held until then.
    word<int (*)(QKCMP *, void *)>(QKCMPW_qkcmp_pdv)(cmp, nullptr);
    ASSERT_EQ(word<int (*)(QKCMP *, CMPGENOPTS *)>(QKCMPW_qkcmp_gen)(cmp, nullptr), 0);
    std::string text = cgs::scrub(cmpqkg_lazytext(cmpqkg_pgm(ctx())));
    text = cgs::expand_sites(text, cmpqkg_pgm(ctx()));
    if (std::getenv("CGS_WRITE_GOLDEN")) {
        std::ofstream out(std::string(std::getenv("QK_SOURCE_DIR")) + "/tests/unit/cg_stmt/golden/fast_block_copies.c");
        out << text;
    }
    EXPECT_EQ(text, cgs::golden("fast_block_copies.c"));
}

INSTANTIATE_TEST_SUITE_P(Programs, Golden, ::testing::ValuesIn(kCases),
                         [](const auto &info) {
                             std::string n = info.param.name;
                             return n.substr(0, n.find('.'));
                         });

class Checks : public Gen {
protected:
    // Turns the first DO group of the program into DO x = 1 TO 10 BY by.
    void makeloop(double by) {
        CMPSTMT *st = ctx()->cs->sthead[0];
        while (st && st->kind != 3) st = st->next;
        ASSERT_NE(st, nullptr);
        QKPool *pool = ctx()->cs->mainpool;
        auto *d = static_cast<CMPDOREC *>(pool->alloc(pool, sizeof(CMPDOREC), QK_ZEROFILL));
        auto *it = static_cast<CMPDOITER *>(pool->alloc(pool, sizeof(CMPDOITER), QK_ZEROFILL));
        ASSERT_TRUE(d && it);
        it->start = cmplitx(ctx(), 1);
        it->to = cmplitx(ctx(), 10);
        it->by = cmplitx(ctx(), by);
        ASSERT_TRUE(it->start && it->to && it->by);
        d->iters = d->lastiter = it;
        d->index = cmpsymd("x", 1, 'v', 'n', ctx());
        ASSERT_NE(d->index, nullptr);
        st->dorecs = d;
        st->target = d->index;
    }
};

TEST_F(Checks, ByZeroIsRefusedAtGeneration) {
    start();
    ASSERT_TRUE(parse("do; y = 1; end;\n"));
    makeloop(0);
    int status = 0;
    body(&status);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(logged("A BY value is zero in the DO statement at statement number 1."));
}

TEST_F(Checks, ByMissingIsRefusedAtGeneration) {
    start();
    ASSERT_TRUE(parse("do; y = 1; end;\n"));
    makeloop(std::nan(""));
    int status = 0;
    body(&status);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(logged("A BY value is MISSING in the DO statement at statement number 1."));
}

TEST_F(Checks, LiteralLoopCountsDownWithNegativeStep) {
    start();
    ASSERT_TRUE(parse("do; y = 1; continue; y = 2; end;\n"));
    makeloop(-1);
    int status = -1;
    std::string text = body(&status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(text.find(" = 1.; "), std::string::npos) << text;
    EXPECT_NE(text.find(" >= 10.; "), std::string::npos) << text;
    EXPECT_NE(text.find(" += -1. ) {"), std::string::npos) << text;
    // CONTINUE jumps to the label before the loop's next step.
    EXPECT_NE(text.find("goto CONTINUE_1 ;"), std::string::npos) << text;
    EXPECT_LT(text.find("CONTINUE_1: ;"), text.find("STMTEND_1: ;")) << text;
}

TEST_F(Checks, LeaveOutsideLoopIsRefused) {
    start();
    ASSERT_TRUE(parse("do; leave; end;\n"));
    int status = 0;
    body(&status);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(logged("The LEAVE/CONTINUE statements are not valid within a non-looping/non-iterative code block."));
}

TEST_F(Checks, ContinueInSelectIsRefused) {
    start();
    ASSERT_TRUE(parse("select (x); when (1) continue; otherwise; end;\n"));
    int status = 0;
    body(&status);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(logged("The LEAVE/CONTINUE statements are not valid within a SELECT code block.")) << logText();
}

TEST_F(Checks, LeaveInSelectEndsTheGroup) {
    start();
    ASSERT_TRUE(parse("select (x); when (1) leave; otherwise; end;\n"));
    int status = -1;
    std::string text = body(&status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(text.find("goto SELECTEND_1 ;"), std::string::npos) << text;
    EXPECT_NE(text.find("SELECTEND_1: ;"), std::string::npos) << text;
}

TEST_F(Checks, ConstantSubscriptsInsideAreDirectElements) {
    start();
    ASSERT_TRUE(parse("array m[2,3];\nd = m[2,3] + m[6] + m[1.9,1];\n"));
    int status = -1;
    std::string text = body(&status);
    EXPECT_EQ(status, 0) << logText();
    EXPECT_NE(text.find("GET_ARRAY_ELEM_NUM(pdv8->_V_m,5,thread,0)"), std::string::npos) << text;
    EXPECT_NE(text.find("GET_ARRAY_ELEM_NUM(pdv8->_V_m,0,thread,0)"), std::string::npos) << text;
    EXPECT_EQ(text.find("index ="), std::string::npos) << text;
}

}  // namespace

namespace {

// A constant subscript outside the array stops generation and names the
// statement (compared as the run-time check compares: 2.5 is beyond 2).
class BadSubscript : public Gen, public ::testing::WithParamInterface<const char *> {};

TEST_P(BadSubscript, StopsGenerationNamingTheStatement) {
    start();
    ASSERT_TRUE(parse((std::string("array m[2,3];\ny = 1;\n") + GetParam() + "\n").c_str()));
    int status = 0;
    body(&status);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(logged("An ARRAY index is out of bounds in statement number 2 at line 3 column 1.")) << logText();
}

INSTANTIATE_TEST_SUITE_P(Cases, BadSubscript,
                         ::testing::Values("d = m[2,4];", "d = m[0,1];", "d = m[2.5,1];", "d = m[7];",
                                           "m[.,1] = 2;", "m[3,1] = 2;", "d = m[3,y];", "d = m[y,0];"));

// Source text cannot leave the statement comment, and labels are the C
// identifiers the block structure made, never the text as written.
TEST_F(Checks, SourceTextStaysInsideComments) {
    start();
    ASSERT_TRUE(parse("x = 1 /* a */ + 2;\n"
                      "y = '*/ int evil; /*';\n"));
    std::string text = body();
    for (size_t pos = 0; (pos = text.find("/****", pos)) != std::string::npos; pos += 5) {
        size_t end = text.find("****/\n", pos);
        ASSERT_NE(end, std::string::npos);
        std::string inner = text.substr(pos + 2, end - pos - 2);
        EXPECT_EQ(inner.find("*/"), std::string::npos) << inner;
        EXPECT_EQ(inner.find('\n'), std::string::npos) << inner;
    }
    EXPECT_EQ(text.find("int evil;"), text.find("int evil; **")) << text;
}

TEST_F(Checks, LabelsAreCIdentifiers) {
    start();
    ASSERT_TRUE(parse("goto a_b;\n"
                      "a_b: x = 1;\n"
                      "link L2;\n"
                      "stop;\n"
                      "L2: return;\n"));
    std::string text = body();
    EXPECT_NE(text.find("goto a_b;"), std::string::npos) << text;
    EXPECT_NE(text.find("a_b: ;"), std::string::npos) << text;
    // A label without a lower-case letter could meet the unit's own labels
    // and macros (STMTEND_2, NULL): its identifier is set apart.
    EXPECT_NE(text.find("goto lbl_L2;"), std::string::npos) << text;
    EXPECT_NE(text.find("lbl_L2: ;"), std::string::npos) << text;
    EXPECT_NE(text.find("_LINKRET_0: ;"), std::string::npos) << text;
    EXPECT_NE(text.find("goto _LINKPOP;"), std::string::npos) << text;
    EXPECT_NE(text.find("rc = 3;"), std::string::npos) << text;
}

}  // namespace

namespace {

// Braces of the generated body balance for nested IF/ELSE, DO and SELECT
// shapes, and every block closes where its construct ends.
struct Shape {
    const char *source;
    int opens;  // "{" outside comments
};

const Shape kShapes[] = {
    {"if a then x = 1; y = 2;\n", 1},
    {"if a then x = 1; else x = 2; y = 3;\n", 2},
    {"if a then if b then x = 1; y = 2;\n", 2},
    {"if a then if b then x = 1; else x = 2; y = 3;\n", 3},
    {"if a then x = 1; else if b then x = 2; else x = 3; y = 4;\n", 4},
    {"if a then do; x = 1; end; else do; x = 2; end; y = 3;\n", 4},
    {"do; if a then x = 1; else x = 2; end;\n", 3},
    {"select (a); when (1) if b then x = 1; otherwise x = 2; end;\n", 4},
    {"if a then x = 1;\n", 1},
};

class Braces : public Gen, public ::testing::WithParamInterface<Shape> {};

std::string nocomments(const std::string &t) {
    std::string out;
    for (size_t i = 0; i < t.size(); i++) {
        if (t.compare(i, 2, "/*") == 0) {
            size_t e = t.find("*/", i + 2);
            if (e == std::string::npos) break;
            i = e + 1;
            continue;
        }
        out += t[i];
    }
    return out;
}

TEST_P(Braces, Balance) {
    start();
    ASSERT_TRUE(parse(GetParam().source));
    int status = -1;
    std::string text = nocomments(body(&status));
    EXPECT_EQ(status, 0);
    int depth = 0, opens = 0;
    for (char c : text) {
        if (c == '{') ++depth, ++opens;
        if (c == '}') --depth;
        ASSERT_GE(depth, 0) << text;
    }
    EXPECT_EQ(depth, 0) << text;
    EXPECT_EQ(opens, GetParam().opens) << text;
}

INSTANTIATE_TEST_SUITE_P(Shapes, Braces, ::testing::ValuesIn(kShapes));

// A statement of more than 50 operations is handed over in labelled chunks.
TEST_F(Checks, LongStatementsAreChunked) {
    start();
    std::string src = "x = a";
    for (int i = 0; i < 120; i++) src += " + a";
    src += ";\n";
    ASSERT_TRUE(parse(src));
    int64_t n = 0;
    for (CMPOP *op = ctx()->cs->sthead[0]->firstop; op; op = op->next) ++n;
    ASSERT_GE(n, 100);
    int status = -1;
    std::string text = body(&status);
    EXPECT_EQ(status, 0);
    // A label before the 50th operation, then before every 49 more.
    size_t labels = 0;
    for (size_t pos = 0; (pos = text.find("_TASN_LBL_", pos)) != std::string::npos; pos += 10) ++labels;
    EXPECT_EQ(labels, static_cast<size_t>(1 + (n - 50) / 49)) << n;
}

// An empty program body still closes cleanly, and the statement counter
// numbers the statements' frames and end labels alike (a comment is no
// statement).
TEST_F(Checks, NumbersFollowStatements) {
    start();
    ASSERT_TRUE(parse("x = 1;\n* a comment;\ny = 2;\n"));
    std::string text = body();
    EXPECT_NE(text.find("stack_trace.stnum = 1;"), std::string::npos) << text;
    EXPECT_NE(text.find("STMTEND_1: ;"), std::string::npos) << text;
    EXPECT_NE(text.find("stack_trace.stnum = 2;"), std::string::npos) << text;
    EXPECT_NE(text.find("STMTEND_2: ;"), std::string::npos) << text;
    EXPECT_EQ(text.find("stack_trace.stnum = 3;"), std::string::npos) << text;
    EXPECT_EQ(text.find("STMTEND_3: ;"), std::string::npos) << text;
}

}  // namespace
