// Model fix-up of dataflow analysis (the model code of the request): the
// rewrites of time derivatives and of equations whose target has a Status,
// statement by statement, and a second analysis that undoes and redoes them
// to the same program.
#include <string>
#include <vector>

#include "base/cmpsym.h"
#include "dataflow/cmpdfla.h"
#include "tests/unit/front_a/fa_fixture.h"

namespace {

class ModelFix : public fa::Compiler {
protected:
    CMPSYM *sym(const char *name) { return cmpsyms(name, static_cast<int64_t>(std::string(name).size()), ctx()); }
    int analyse(int32_t code) {
        CMPDFLAREQ req{};
        req.modelfix = code;
        return qkcmp_dfla(cmp, &req);
    }
    static std::string name(const CMPSYM *s) { return s ? std::string(s->name, s->namelen) : "-"; }
    static std::string text(CMPSTMT *st) {
        std::string t = name(CMPSTMT_TARGET(st)) + ":";
        for (CMPOP *op = st->firstop; op; op = op->next) {
            t += " " + name(op->slot[0]) + "=" + std::to_string(op->code) + "(";
            for (int i = 1; i <= op->nargs; i++) t += (i > 1 ? "," : "") + name(op->slot[i]);
            t += ")";
            if (op == st->lastop) break;
        }
        return t;
    }
    // Each assignment as "target: result=code(operands)..." in list order.
    std::vector<std::string> program() {
        std::vector<std::string> out;
        for (CMPSTMT *st = cs()->sthead[0]; st; st = st->next)
            if (st->kind == 1) out.push_back(text(st));
        return out;
    }
    // The statement that assigns x (or assigned it before a rewrite) and the
    // statements inserted after it.
    std::vector<std::string> group(CMPSYM *x) {
        std::vector<std::string> out;
        for (CMPSTMT *st = cs()->sthead[0]; st; st = st->next) {
            if (!out.empty() && !(CMPSTMT_DFMARKS(st) & CMPDF_ST_INSERT)) break;
            if (out.empty() && CMPSTMT_TARGET(st) != x && CMPSTMT_SAVETGT(st) != x) continue;
            out.push_back(text(st));
        }
        return out;
    }
};

TEST_F(ModelFix, EquationFormsByModeAndSign) {
    struct Case {
        int32_t code;
        uint8_t status;
        std::vector<std::string> want;  // % stands for the case's number
    } cases[] = {
        // Mode 0: the predicted form assigns PRED.x, then RESID and ERROR.
        {101, 1, {"PRED.x%: PRED.x%=32(a%,1)", "RESID.x%: RESID.x%=33(PRED.x%,ACTUAL.x%)",
                  "ERROR.x%: ERROR.x%=33(PRED.x%,x%)"}},
        // Mode 1: the LHS form.
        {10101, 1, {"LHS.x%: LHS.x%=32(a%,1)"}},
        // Mode 2 with the negative-code switch and no RESID.x: ERROR only.
        {-20101, 1, {"x%: x%=32(a%,1)", "ERROR.x%: ERROR.x%=33(x%,ACTUAL.x%)"}},
        // Mode 2: residual and error of x itself.
        {20101, 1, {"x%: x%=32(a%,1)", "RESID.x%: RESID.x%=33(x%,ACTUAL.x%)", "ERROR.x%: ERROR.x%=33(x%,ACTUAL.x%)"}},
        // A Status of 0, or above the limit, is no equation.
        {101, 0, {"x%: x%=32(a%,1)"}},
        {101, 2, {"x%: x%=32(a%,1)"}},
    };
    int k = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        const std::string n = std::to_string(++k), a = "a" + n, x = "x" + n;
        ASSERT_EQ(compile({a + " = 2;", x + " = " + a + " + 1;"}), 0);
        sym(x.c_str())->status = c.status;
        ASSERT_EQ(analyse(c.code), 0);
        std::vector<std::string> want;
        for (std::string t : c.want) {
            for (size_t p; (p = t.find('%')) != std::string::npos;) t.replace(p, 1, n);
            want.push_back(t);
        }
        EXPECT_EQ(group(sym(x.c_str())), want);
        if (c.code == 101 && c.status == 1) {
            EXPECT_EQ(sym(("PRED." + x).c_str())->status, 1);
            // ACTUAL.x shares x's index.
            EXPECT_EQ(sym(("ACTUAL." + x).c_str())->dep, sym(x.c_str())->dep);
        }
    }
}

TEST_F(ModelFix, TimeDerivativeGetsItsIntegral) {
    ASSERT_EQ(compile({"dert.y = -k * y;", "w = y;"}), 0);
    ASSERT_EQ(analyse(1), 0);
    const std::vector<std::string> want = {"dert.y: ##dbl1=24(k) dert.y=30(##dbl1,y)", "y: y=109(dert.y)", "w: w=1(y)"};
    EXPECT_EQ(program(), want);
    CMPSYM *d = sym("dert.y"), *y = sym("y");
    ASSERT_NE(d->info, nullptr);
    EXPECT_EQ(reinterpret_cast<CMPSYM *>(d->info->integral), y);
    EXPECT_TRUE(d->flag3 & CMPDF_F3_PARTNER);
    // y now depends on k through its integral, and on itself.
    EXPECT_NE(qkcmp_depcheck(cmp, y, sym("k"), 0, 1), 0);
    EXPECT_NE(qkcmp_depcheck(cmp, y, y, 0, 1), 0);
}

TEST_F(ModelFix, SecondAnalysisRewritesTheSameProgram) {
    // A split statement and a rewritten one in the same model: the second
    // analysis undoes both and makes them again, no statement twice; a
    // base variable the rewrite made is made again after it was freed.
    ASSERT_EQ(compile({"s = s + 1;", "dert.b = 2 * s;", "x = s;"}), 0);
    sym("x")->status = 1;
    ASSERT_EQ(analyse(101), 0);
    const std::vector<std::string> first = program();
    ASSERT_EQ(analyse(101), 0);
    EXPECT_EQ(program(), first);
    EXPECT_NE(sym("b"), nullptr);
    // Without a model code the rewrites go back (the variables they made
    // are freed); the split stays.
    ASSERT_EQ(analyse(0), 0);
    const std::vector<std::string> plain = {"_OLD_s: _OLD_s=32(s,1)", "s: s=1(_OLD_s)", "dert.b: dert.b=30(2,s)",
                                            "x: x=1(s)"};
    EXPECT_EQ(program(), plain);
}

}  // namespace

namespace {

class LhsRewrite : public ModelFix {};

TEST_F(LhsRewrite, ResidualAndPredictedForms) {
    // Without an analysis there is nothing to add the pairs to.
    ASSERT_EQ(compile({"a = 2;", "s = s + a;", "x = a + 1;"}), 0);
    EXPECT_EQ(cmpstmtinsertlhs(cmp), CMP_ST_NOMEM);
    // Mode 2 defers the predicted form of x to cmpstmtfixlhs.
    sym("x")->status = 1;
    ASSERT_EQ(analyse(20101), 0);
    // User1 (flag bit 24) on x: its marked assignment and the statements
    // after it read LHS.x (no PRED.x is assigned).
    sym("x")->flag4 |= 0x80;
    ASSERT_EQ(cmpstmtfixlhs(cmp, 24), 0);
    const std::vector<std::string> predicted = {"LHS.x: LHS.x=32(a,1)", "RESID.x: RESID.x=33(LHS.x,ACTUAL.x)",
                                                "ERROR.x: ERROR.x=33(LHS.x,x)"};
    EXPECT_EQ(group(sym("x")), predicted);
    EXPECT_NE(qkcmp_depcheck(cmp, sym("ERROR.x"), sym("a"), 0, 1), 0);
    // The residual form of the split's inserted statement s = _OLD_s.
    ASSERT_EQ(cmpstmtinsertlhs(cmp), 0);
    const std::vector<std::string> residual = {"_OLD_s: _OLD_s=32(s,a)", "LHS.s: ##dbl1=1(_OLD_s) LHS.s=33(##dbl1,s)"};
    EXPECT_EQ(group(sym("s")), residual);
    EXPECT_NE(qkcmp_depcheck(cmp, sym("LHS.s"), sym("a"), 0, 1), 0);
    // A second analysis gives the marked statement its target back.
    ASSERT_EQ(analyse(0), 0);
    EXPECT_EQ(group(sym("x")), std::vector<std::string>{"x: x=32(a,1)"});
}

}  // namespace
