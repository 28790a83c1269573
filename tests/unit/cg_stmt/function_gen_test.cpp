// Generated C of user FUNCTION and SUBROUTINE blocks: golden texts of a
// function and a subroutine (head, stack PDV, its initialisation, body,
// epilogues, offset function), and the C identifiers of function entries.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "cgs_fixture.h"
#include "codegen/cmpgfunc.h"
#include "runtime/cmpfunc.h"

namespace {

using cgs::Gen;

// The text of the C function "_<id>" and its offset function, taken from
// the whole compile unit.
std::string function_text(const std::string &unit, const std::string &id) {
    size_t from = std::string::npos;
    for (const char *ret : {"double * ret )\n{", "xstrptr ret )\n{"}) {
        size_t at = unit.find("int _" + id + "( fncparptr fnc, " + ret);
        if (at != std::string::npos) from = at;
    }
    if (from == std::string::npos) return {};
    // Past a function's closing brace and the blank line after it.
    auto past = [&](size_t at) {
        const size_t close = testkit::functionend(unit, at);
        return close == std::string::npos ? close : std::min(close + 3, unit.size());
    };
    size_t end = past(from);
    if (end == std::string::npos) return {};
    if (unit.compare(end, 13, "long __offset") == 0) {
        end = past(end);
        if (end == std::string::npos) return {};
    }
    return unit.substr(from, end - from);
}

struct Case {
    const char *name;  // golden file
    const char *id;    // C identifier of the function shown
    const char *source;
};

const Case kCases[] = {
    {"function_numeric.c", "fib",
     "function fib(n);\n"
     "  if n < 2 then return(n);\n"
     "  return(fib(n - 1) + fib(n - 2));\n"
     "endsub;\n"
     "x = fib(10);\n"},
    {"subroutine_char.c", "greet",
     "subroutine greet(name $, out $);\n"
     "  outargs out;\n"
     "  out = 'Hello ' || name;\n"
     "endsub;\n"
     "length o $ 20;\n"
     "call greet('World', o);\n"},
};

class FunctionGolden : public Gen, public ::testing::WithParamInterface<Case> {};

TEST_P(FunctionGolden, FunctionText) {
    const Case &c = GetParam();
    start();
    ASSERT_TRUE(parse(c.source));
    int status = -1;
    body(&status);
    EXPECT_EQ(status, 0);
    CMPQKGPGM *p = cmpqkg_pgm(ctx());
    ASSERT_NE(p, nullptr);
    size_t len = 0;
    const char *t = p->imc.cg->text(p->imc.unit, &len);
    // Error reports as the CMPERR calls their sites stand for.
    std::string text = cgs::expand_sites(cgs::scrub(function_text(std::string(t, len), c.id)), p);
    ASSERT_FALSE(text.empty());
    if (std::getenv("CGS_WRITE_GOLDEN")) {
        std::ofstream out(std::string(std::getenv("QK_SOURCE_DIR")) + "/tests/unit/cg_stmt/golden/" + c.name);
        out << text;
    }
    EXPECT_EQ(text, cgs::golden(c.name));
}

INSTANTIATE_TEST_SUITE_P(Programs, FunctionGolden, ::testing::ValuesIn(kCases),
                         [](const auto &info) {
                             std::string n = info.param.name;
                             return n.substr(0, n.find('.'));
                         });

class Identifiers : public Gen {
protected:
    CMPFUNC *make(const char *name, const char *pkg = nullptr) {
        CMPFUNC *f = cmpfund(name, 1, ctx(), pkg);
        EXPECT_NE(f, nullptr);
        if (!f) return nullptr;
        f->flags1 |= CMPFN_F1_DEFINED | CMPFN_F1_REFERENCED;
        cmpqkg_funcname(ctx(), f);
        return f;
    }
    static std::string id(const CMPFUNC *f) { return f && f->cident ? f->cident : "(none)"; }
};

TEST_F(Identifiers, NamesPrefixesAndSuffixes) {
    start();
    // "a1" is reserved for the generated code: a function a1 gets a digit.
    EXPECT_EQ(id(make("a1")), "a10");
    EXPECT_EQ(id(make("F", "PK")), "PK_F");
    // A package of 20 and a name of 20 characters: the package whole, the
    // name cut to 8, 29 characters in all.
    EXPECT_EQ(id(make("NNNNNNNNNNNNNNNNNNNN", "PPPPPPPPPPPPPPPPPPPP")), "PPPPPPPPPPPPPPPPPPPP_NNNNNNNN");
    // Characters outside C identifiers become '_'; clashes take 0, 1, ...
    EXPECT_EQ(id(make("x-y")), "x_y");
    EXPECT_EQ(id(make("x+y")), "x_y0");
    EXPECT_EQ(id(make("x*y")), "x_y1");
}

using Recursion = cgs::Gen;

// A call through another function marks both functions of the cycle; a
// function outside it stays unmarked.
TEST_F(Recursion, EveryFunctionOnACallCycleIsMarked) {
    start();
    ASSERT_TRUE(parse("function f(n);\n"
                      "  if n <= 0 then return(0);\n"
                      "  return(g(n - 1));\n"
                      "endsub;\n"
                      "function g(n);\n"
                      "  return(f(n) + h(n));\n"
                      "endsub;\n"
                      "function h(n);\n"
                      "  return(n);\n"
                      "endsub;\n"
                      "x = f(3);\n"));
    int status = -1;
    body(&status);
    EXPECT_EQ(status, 0);
    auto mark = [&](const char *n) {
        CMPFUNC *e = cmpfun_find(n, 1, ctx());
        return e && (e->flags3 & CMPFN_F3_RECURSIVE);
    };
    EXPECT_TRUE(mark("f"));
    EXPECT_TRUE(mark("g"));
    EXPECT_FALSE(mark("h"));
}

TEST_F(Identifiers, ReservedNameIsCaseSensitive) {
    start();
    EXPECT_EQ(id(make("A1")), "A1");
}

TEST_F(Identifiers, MoreThanTenClashesTakeLongerSuffixes) {
    start();
    std::vector<std::string> ids;
    const char marks[] = "!#%&()*+,-/:;<=>?@";
    for (int i = 0; i < 13; i++) {
        std::string name = std::string("q") + marks[i] + "r";
        ids.push_back(id(make(name.c_str())));
    }
    EXPECT_EQ(ids[0], "q_r");
    EXPECT_EQ(ids[10], "q_r9");
    EXPECT_EQ(ids[11], "q_r10");
    EXPECT_EQ(ids[12], "q_r11");
    for (size_t i = 0; i < ids.size(); i++)
        for (size_t j = i + 1; j < ids.size(); j++) EXPECT_NE(ids[i], ids[j]);
}

}  // namespace

namespace {

using MissingFunction = cgs::Gen;

// A call whose function is not in the function table cannot be written: the
// generation fails with a message naming the place of the call, never
// silently.
TEST_F(MissingFunction, CallOfAnUnknownFunctionFailsWithAMessage) {
    start();
    ASSERT_TRUE(parse("function f(n);\n"
                      "  return(n + 1);\n"
                      "endsub;\n"
                      "x = 2;\n"
                      "y = f(x);\n"));
    CMPOP *call = nullptr;
    for (CMPSTMT *s = ctx()->cs->sthead[0]; s; s = s->next)
        for (CMPOP *op = s->firstop; op; op = op->next)
            if (op->code < 0) call = op;
    ASSERT_NE(call, nullptr);
    call->code = -30000;
    int status = 0;
    body(&status);
    EXPECT_NE(status, 0);
    EXPECT_TRUE(logged("the function (unknown) called at line 5, column")) << logText();
}

}  // namespace

namespace {

// The fast twin of a FUNCTION summing its matrix parameter: a subscript
// that is the index of a loop over the matrix's own extent in the same
// place (DIM(x, 1) for the row, DIM(x, 2) for the column) lies inside its
// bound on every pass and is not tested; any other is tested at each read.
struct TwinCase {
    const char *loops;  // the two DO statements and the element read
    bool tested;        // whether the twin tests the subscripts
};

const TwinCase kTwinCases[] = {
    {"do i = 1 to dim(x, 1); do j = 1 to dim(x, 2); s = s + x[i,j];", false},
    {"do i = 1 to dim(x, 1) by 2; do j = 2 to dim(x, 2); s = s + x[i,j];", false},
    // Row and column swapped: the column's index against the row's bound.
    {"do i = 1 to dim(x, 1); do j = 1 to dim(x, 2); s = s + x[j,i];", true},
    // A bound that is not the extent.
    {"do i = 1 to dim(x, 1); do j = 1 to 4; s = s + x[i,j];", true},
    {"do i = 0 to dim(x, 1); do j = 1 to dim(x, 2); s = s + x[i,j];", true},
};

class TwinBounds : public Gen, public ::testing::WithParamInterface<TwinCase> {};

TEST_P(TwinBounds, ExtentLoopIndexesAreNotTested) {
    const TwinCase &c = GetParam();
    start();
    const std::string source = std::string("function total(x[*,*]);\n  s = 0;\n  ") + c.loops +
                               "\n  end; end;\n  return(s);\nendsub;\n"
                               "array m[3,4] (1 2 3 4 5 6 7 8 9 10 11 12);\ny = total(m);\n";
    ASSERT_TRUE(parse(source.c_str()));
    int status = -1;
    body(&status);
    EXPECT_EQ(status, 0);
    CMPQKGPGM *p = cmpqkg_pgm(ctx());
    ASSERT_NE(p, nullptr);
    size_t len = 0;
    const char *t = p->imc.cg->text(p->imc.unit, &len);
    const std::string unit(t, len);
    const size_t from = unit.find("static double _qkf_total(double *qke_");
    ASSERT_NE(from, std::string::npos) << "no fast twin";
    const size_t end = testkit::functionend(unit, from);
    ASSERT_NE(end, std::string::npos);
    const std::string twin = unit.substr(from, end - from);
    EXPECT_NE(twin.find("qke_1["), std::string::npos) << twin;
    EXPECT_EQ(twin.find(" >= 1. && ") != std::string::npos, c.tested) << twin;
}

INSTANTIATE_TEST_SUITE_P(Loops, TwinBounds, ::testing::ValuesIn(kTwinCases));

}  // namespace
