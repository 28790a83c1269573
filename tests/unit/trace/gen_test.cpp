// Trace code in generated programs: the hooks the listing options ask for,
// none without them, and the local copy of a temporary that an error
// report sets missing.
#include <gtest/gtest.h>

#include <string>

#include "codegen/cmpgstmt.h"
#include "tests/unit/cg_stmt/cgs_fixture.h"

namespace {

int count(const std::string &text, const std::string &piece) {
    int n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) n++;
    return n;
}

class TraceGen : public cgs::Gen {};

TEST_F(TraceGen, HooksFollowTheOptions) {
    struct Case {
        const char *options;
        int flow, ops, rslts;
    } cases[] = {
        {nullptr, 0, 0, 0},
        {"NOTRACE", 0, 0, 0},
        // Hooks are written for any of the three options; the run time picks
        // what it prints.  TRACE_OPS: after each operation, in the IF's
        // condition, and with each of the two error reports of x * 2.
        {"FLOW", 3, 5, 2},
        {"PRINT", 3, 5, 2},
        {"PRINTALL", 3, 5, 2},
    };
    for (const auto &c : cases) {
        start(c.options);
        ASSERT_TRUE(parse("x = 1;\nif x then y = x * 2;\n")) << logText();
        std::string text = cgs::scrub(body());
        EXPECT_EQ(count(text, "CMPTRACE(ctx,nthread,(stptr)0xADDR,(opptr)0xADDR,TRACE_FLOW);"), c.flow) << text;
        EXPECT_EQ(count(text, ",TRACE_OPS)"), c.ops) << text;
        EXPECT_EQ(count(text, ",TRACE_RSLTS);"), c.rslts) << text;
        EXPECT_EQ(count(text, "CMPTRACE("), c.flow + c.ops + c.rslts) << text;
        TearDown();
        cmp = nullptr;
        iface = nullptr;
        h = nullptr;
    }
}

TEST_F(TraceGen, ErrorReportCopiesMissingToALocalTemporary) {
    start();
    ASSERT_TRUE(parse("x = 1;\ny = x * 2 + 1;\n")) << logText();
    body();
    CMPQKGPGM *p = cmpqkg_pgm(ctx());
    ASSERT_NE(p, nullptr);
    CMPSTMT *st = ctx()->cs->sthead[0]->next;
    ASSERT_NE(st, nullptr);
    CMPOP *op = st->firstop;  // x * 2 into a temporary
    ASSERT_TRUE(op && op->slot[0] && op->slot[0]->kind == 't');
    auto generated = [&](uint8_t genflags) {
        st->genflags = genflags;
        p->gs.curstmt = st;
        size_t before = 0;
        p->imc.cg->text(p->imc.unit, &before);
        cmpqkg_gerror(ctx(), 0x80FFC001u, 1, op, CMPQKG_RSLTS_OP, 0);
        size_t after = 0;
        const char *t = p->imc.cg->text(p->imc.unit, &after);
        // What went to the unit, then what the line buffer still holds.
        std::string out(t + before, after - before);
        out.append(p->line.text, static_cast<size_t>(p->line.fill));
        p->line.fill = 0;
        p->line.text[0] = 0;
        return cgs::expand_sites(out, p);
    };
    const std::string pdvform = generated(0);
    EXPECT_EQ(count(pdvform, "CMPERR("), 1) << pdvform;
    EXPECT_EQ(count(pdvform, " = "), 0) << pdvform;
    const std::string local = generated(0x02);
    ASSERT_EQ(count(local, "CMPERR("), 1) << local;
    // After the report: "<local> = <PDV cell>;"
    const size_t eq = local.find(" = ", local.find("CMPERR("));
    ASSERT_NE(eq, std::string::npos) << local;
    const size_t bol = local.rfind('\n', eq) + 1;
    std::string lhs = local.substr(bol, eq - bol), rhs = local.substr(eq + 3, local.find(';', eq) - eq - 3);
    lhs.erase(0, lhs.find_first_not_of(' '));
    EXPECT_NE(lhs, rhs) << local;
    EXPECT_EQ(rhs.rfind("pdv", 0), 0u) << "the PDV cell CMPERR stores to: " << local;
    EXPECT_EQ(lhs.find("pdv"), std::string::npos) << local;
    EXPECT_EQ(st->genflags, 0x02);  // restored
    // The working state of statement generation belongs to a segment's
    // generation; called outside one, the report made it.
    delete static_cast<CMPGSTEXT *>(p->gs.stmtext);
    p->gs.stmtext = nullptr;
}

}  // namespace
