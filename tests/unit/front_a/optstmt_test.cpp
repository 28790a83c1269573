// The statement optimiser of derivative code (cmp_optstmt): its rewrites on
// hand-made chains, where each stops (another run, an operand assigned
// again, an operation that is not a plain computation), and the value part
// that is only entered into the hash.
#include <cmath>
#include <string>
#include <vector>

#include "base/cmpmem.h"
#include "base/cmpoptstmt.h"
#include "base/cmpsym.h"
#include "tests/unit/front_a/fa_fixture.h"

namespace {

class OptStmt : public fa::Compiler {
protected:
    CMPOPTWORK *work = nullptr;
    std::vector<CMPOP *> ops;
    void TearDown() override {
        if (work) cmp_optfree(ctx(), work);
        fa::Compiler::TearDown();
    }
    CMPSYM *var(const char *n) { return cmpsymd(n, (int64_t)std::string(n).size(), 'v', 'n', ctx()); }
    CMPSYM *tmp(const char *n) { return cmpsymd(n, (int64_t)std::string(n).size(), 't', 'n', ctx()); }
    CMPSYM *lit(double v) { return cmplitx(ctx(), v); }
    // Appends r = code(args) to the chain.
    CMPOP *op(int code, CMPSYM *r, std::vector<CMPSYM *> args) {
        CMPOP *p = cmpop((int)args.size(), cs());
        p->code = (int16_t)code;
        p->nargs = (uint16_t)args.size();
        p->slot[0] = r;
        for (size_t i = 0; i < args.size(); i++) p->slot[i + 1] = args[i];
        if (!ops.empty()) ops.back()->next = p;
        ops.push_back(p);
        return p;
    }
    CMPDERSTMT part() {
        CMPDERSTMT st{};
        st.first = ops.front();
        st.end = ops.back();
        return st;
    }
    void optimise(CMPDERSTMT &st) { cmp_optstmt(&st, ctx(), &work); }
    // The chain as text: "r=code(a,b)" per operation.
    static std::string text(const CMPDERSTMT &st) {
        std::string s;
        for (CMPOP *p = st.first; p; p = p->next) {
            if (!s.empty()) s += "; ";
            s += std::string(p->slot[0]->name) + "=" + std::to_string(p->code) + "(";
            for (int i = 1; i <= p->nargs; i++) s += (i > 1 ? "," : "") + std::string(p->slot[i]->name);
            s += ")";
            if (p == st.end) break;
        }
        return s;
    }
};

TEST_F(OptStmt, NegationOfATemporaryGoesIntoItsUse) {
    // t1 = 0 - x; y = a + t1  ->  y = a - x.
    CMPSYM *x = var("x"), *a = var("a"), *y = var("y"), *t1 = tmp("t1");
    op(1, var("z"), {a});
    op(33, t1, {cs()->lit_0, x});
    op(32, y, {a, t1});
    CMPDERSTMT st = part();
    optimise(st);
    EXPECT_EQ(text(st), "z=1(a); y=33(a,x)");
    EXPECT_TRUE(st.flags & CMPOPT_DONE);
}

TEST_F(OptStmt, RewriteRulesOneByOne) {
    struct Case {
        const char *what;
        int code;
        std::vector<double> lits;   // numeric literal operands; NaN: the variable x
        const char *expect;
    };
    const double X = std::nan("");
    const std::vector<Case> cases = {
        {"two literals fold", 30, {2, 3}, "r=1(6)"},
        {"a sum of literals folds", 32, {2, 3}, "r=1(5)"},
        {"an overflow is left to the run", 30, {1e308, 10}, "r=30(1e+308,10)"},
        {"a division by zero is left to the run", 31, {1, 0}, "r=31(1,0)"},
        {"0 - x", 33, {0, X}, "r=24(x)"},
        {"x / -1", 31, {X, -1}, "r=24(x)"},
        {"-1 * x", 30, {-1, X}, "r=24(x)"},
        {"x * -1", 30, {X, -1}, "r=24(x)"},
        {"x - 0 is no sign rule", 33, {X, 0}, "r=33(x,0)"},
    };
    for (const Case &c : cases) {
        ops.clear();
        std::vector<CMPSYM *> args;
        for (double v : c.lits) args.push_back(std::isnan(v) ? var("x") : lit(v));
        op(c.code, var("r"), args);
        CMPDERSTMT st = part();
        optimise(st);
        EXPECT_EQ(text(st), c.expect) << c.what;
    }
}

TEST_F(OptStmt, UsesOfANegation) {
    // r = -x read by a + r, r + a, a - r, -r, r - a: the last stays, and so
    // does r's operation.  r + a, now a - x again, copies y1.
    CMPSYM *x = var("x"), *a = var("a"), *r = tmp("r");
    op(1, var("z"), {a});
    op(24, r, {x});
    op(32, var("y1"), {a, r});
    op(32, var("y2"), {r, a});
    op(33, var("y3"), {a, r});
    op(24, var("y4"), {r});
    op(33, var("y5"), {r, a});
    CMPDERSTMT st = part();
    optimise(st);
    EXPECT_EQ(text(st), "z=1(a); r=24(x); y1=33(a,x); y2=1(y1); y3=32(a,x); y4=1(x); y5=33(r,a)");
}

TEST_F(OptStmt, Reciprocals) {
    // r = 1/x: a * r -> a / x, x * r -> 1, r / r -> 1, a / r -> a * x; r goes.
    CMPSYM *x = var("x"), *a = var("a"), *r = tmp("r");
    op(1, var("z"), {a});
    op(31, r, {cs()->lit_1, x});
    op(30, var("y1"), {a, r});
    op(30, var("y2"), {r, x});
    op(31, var("y3"), {r, r});
    op(31, var("y4"), {a, r});
    CMPDERSTMT st = part();
    optimise(st);
    EXPECT_EQ(text(st), "z=1(a); y1=31(a,x); y2=1(1); y3=1(1); y4=30(a,x)");

    // A later x / r stays a quotient, and r's operation stays with it.
    ops.clear();
    op(1, var("z"), {a});
    op(31, r, {cs()->lit_1, x});
    op(30, var("y1"), {a, r});
    op(31, var("y2"), {x, r});
    st = part();
    optimise(st);
    EXPECT_EQ(text(st), "z=1(a); r=31(1,x); y1=31(a,x); y2=31(x,r)");

    // r = -1/x: x * r becomes -1, a * r stays.
    ops.clear();
    op(1, var("z"), {a});
    op(31, r, {lit(-1), x});
    op(30, var("y1"), {x, r});
    op(30, var("y2"), {a, r});
    st = part();
    optimise(st);
    EXPECT_EQ(text(st), "z=1(a); r=31(-1,x); y1=1(-1); y2=30(a,r)");
}

TEST_F(OptStmt, IdenticalProductsLeaveOne) {
    CMPSYM *a = var("a"), *b = var("b"), *t1 = tmp("t1"), *t2 = tmp("t2");
    op(1, var("z"), {a});
    op(30, t1, {a, b});
    op(30, t2, {a, b});
    op(32, var("y"), {t1, t2});
    // A product of the same operands in the other order is the same number;
    // a quotient is not.
    op(30, tmp("t3"), {b, a});
    op(1, var("w"), {tmp("t3")});
    op(31, tmp("q1"), {a, b});
    op(31, tmp("q2"), {b, a});
    op(32, var("v"), {tmp("q1"), tmp("q2")});
    CMPDERSTMT st = part();
    optimise(st);
    EXPECT_EQ(text(st), "z=1(a); t1=30(a,b); y=32(t1,t1); w=1(t1); q1=31(a,b); q2=31(b,a); v=32(q1,q2)");
}

TEST_F(OptStmt, CopiesPropagateUntilEitherSymbolIsAssignedAgain) {
    CMPSYM *a = var("a"), *s = var("s"), *t = tmp("t");
    op(1, var("z"), {a});
    op(1, t, {s});
    op(32, var("y1"), {t, a});
    op(1, s, {a});          // s changes: t still holds the old s
    op(32, var("y2"), {t, a});
    CMPDERSTMT st = part();
    optimise(st);
    EXPECT_EQ(text(st), "z=1(a); t=1(s); y1=32(s,a); s=1(a); y2=32(t,a)");
}

TEST_F(OptStmt, ATemporaryComputedForAnAssignmentAloneIsComputedInPlace) {
    struct Hooks {
        std::vector<CMPSYM *> held;
        std::vector<std::string> renamed;
    } hooks;
    CMPSYM *a = var("a"), *b = var("b"), *t = tmp("t"), *u = tmp("u"), *h = tmp("h");
    op(1, var("z"), {a});
    op(32, t, {a, b});
    op(1, var("d1"), {t});      // t read nowhere else: d1 = a + b
    op(33, u, {a, b});
    op(1, var("d2"), {u});
    op(30, var("d3"), {u, a});  // u read again: stays
    op(31, h, {a, b});
    op(1, var("d4"), {h});      // h named by the caller's records, which follow it to d4
    CMPSYM *k = tmp("k"), *d5 = var("d5");
    op(23, k, {a, b});
    op(1, d5, {k});             // k named too, but d5 is assigned again: stays
    op(1, d5, {a});
    CMPDERSTMT st = part();
    st.user = &hooks;
    hooks.held = {h, k};
    st.held = [](void *p, CMPSYM *s) {
        for (CMPSYM *x : static_cast<Hooks *>(p)->held)
            if (x == s) return 1;
        return 0;
    };
    st.rename = [](void *p, CMPSYM *from, CMPSYM *to) {
        static_cast<Hooks *>(p)->renamed.push_back(std::string(from->name) + ">" + to->name);
    };
    optimise(st);
    EXPECT_EQ(text(st), "z=1(a); d1=32(a,b); u=33(a,b); d2=1(u); d3=30(u,a); d4=31(a,b); k=23(a,b); d5=1(k); d5=1(a)");
    EXPECT_EQ(hooks.renamed, (std::vector<std::string>{"h>d4"}));
}

TEST_F(OptStmt, CallsAndRandomNumbersAreNeverMerged) {
    CMPSYM *seed = lit(7), *t1 = tmp("t1"), *t2 = tmp("t2");
    op(1, var("z"), {seed});
    op(209, t1, {seed});    // RANUNI
    op(209, t2, {seed});
    op(33, var("y"), {t1, t2});
    CMPDERSTMT st = part();
    optimise(st);
    EXPECT_EQ(text(st), "z=1(7); t1=209(7); t2=209(7); y=33(t1,t2)");
}

TEST_F(OptStmt, RunsKeepTheirPlaceAndBoundEveryRewrite) {
    // Run 1: t1 = a*b; u = t1.  Run 2: t2 = a*b; d2 = t2 + u.  The product
    // of run 2 is not taken from run 1 (whose product now computes u).
    CMPSYM *a = var("a"), *b = var("b"), *t1 = tmp("t1"), *t2 = tmp("t2"), *u = tmp("u");
    op(1, var("z"), {a});
    CMPOP *f1 = op(30, t1, {a, b});
    CMPOP *l1 = op(1, u, {t1});
    CMPOP *f2 = op(30, t2, {a, b});
    CMPOP *l2 = op(32, var("d2"), {t2, u});
    CMPOPTLOOP run2{nullptr, f2, l2}, run1{&run2, f1, l1};
    CMPDERSTMT st = part();
    st.loops = &run1;
    optimise(st);
    EXPECT_EQ(text(st), "z=1(a); u=30(a,b); t2=30(a,b); d2=32(t2,u)");
    EXPECT_EQ(run1.first, f1);
    EXPECT_EQ(run1.last, f1);

    // A removed first operation moves the run's start; a run's only
    // operation stays.
    ops.clear();
    op(1, var("z"), {a});
    CMPOP *g1 = op(1, t1, {a});
    CMPOP *h1 = op(32, var("d1"), {t1, b});
    CMPOP *g2 = op(1, t2, {b});
    CMPOPTLOOP only{nullptr, g2, g2}, run{&only, g1, h1};
    st = part();
    st.loops = &run;
    optimise(st);
    EXPECT_EQ(text(st), "z=1(a); d1=32(a,b); t2=1(b)");
    EXPECT_EQ(run.first, h1);
    EXPECT_EQ(run.last, h1);
    EXPECT_EQ(only.first, g2);
}

TEST_F(OptStmt, AnOptimisedFirstPartIsOnlyHashed) {
    // The first part's product is reused by the second part; the first
    // part itself keeps its copy.
    CMPSYM *a = var("a"), *b = var("b"), *t1 = tmp("t1"), *c = tmp("c"), *t2 = tmp("t2");
    op(30, t1, {a, b});
    CMPOP *end1 = op(1, c, {t1});
    CMPOP *g = op(18, cs()->lit_blank, {a, a});
    op(30, t2, {a, b});
    op(32, var("d"), {t2, a});
    CMPDERSTMT second{};
    second.first = g;
    second.end = ops.back();
    CMPDERSTMT first{};
    first.first = ops.front();
    first.end = end1;
    first.flags = CMPOPT_DONE;
    first.second = &second;
    optimise(first);
    EXPECT_EQ(text(first), "t1=30(a,b); c=1(t1)");
    EXPECT_EQ(text(second), " =18(a,a); d=32(t1,a)");
}

TEST_F(OptStmt, RecordsThatNameARemovedResult) {
    struct Hooks {
        CMPSYM *held = nullptr;
        std::vector<std::string> renamed;
    } hooks;
    CMPSYM *x = var("x"), *a = var("a"), *r = tmp("r"), *t = tmp("t");
    op(1, var("z"), {a});
    op(24, r, {x});
    op(32, var("y"), {a, r});
    op(1, t, {x});
    op(32, var("w"), {t, a});
    CMPDERSTMT st = part();
    st.user = &hooks;
    hooks.held = r;
    st.held = [](void *u, CMPSYM *s) { return static_cast<Hooks *>(u)->held == s ? 1 : 0; };
    st.rename = [](void *u, CMPSYM *from, CMPSYM *to) {
        static_cast<Hooks *>(u)->renamed.push_back(std::string(from->name) + ">" + to->name);
    };
    optimise(st);
    // r is named elsewhere: its uses are rewritten, its operation stays;
    // t's copy goes and the records follow it to x.
    EXPECT_EQ(text(st), "z=1(a); r=24(x); y=33(a,x); w=32(x,a)");
    EXPECT_EQ(hooks.renamed, (std::vector<std::string>{"t>x"}));
}

TEST_F(OptStmt, LagsAndEverythingAfterAForwardShiftAreLeftAlone) {
    CMPSYM *a = var("a");
    op(1, var("z"), {a});
    op(12, tmp("l"), {lit(0), lit(1)});   // LAG
    CMPOP *sh = op(10, cs()->lit_blank, {});
    sh->shift = 1;
    sh->flags |= 0x10;
    op(30, var("y"), {lit(2), lit(3)});
    CMPDERSTMT st = part();
    optimise(st);
    EXPECT_EQ(text(st), "z=1(a); l=12(0,1);  =10(); y=30(2,3)");
}

TEST_F(OptStmt, NothingHappensOnceTheStatusIsSet) {
    op(1, var("z"), {var("a")});
    op(30, var("y"), {lit(2), lit(3)});
    *cs()->status = 1;
    CMPDERSTMT st = part();
    optimise(st);
    *cs()->status = 0;
    EXPECT_EQ(text(st), "z=1(a); y=30(2,3)");
    EXPECT_EQ(work, nullptr);
}

}  // namespace
