// The extended derivative request (qkcmp_derx) and the seeds of a
// derivative request, through real source: what the request takes as
// intermediate variables, which variables a segment's assignment is
// differentiated with respect to, its sequence numbers, its refusals, and
// the values its derivative code computes when the segment runs.
#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "base/cmpmem.h"
#include "base/cmpsym.h"
#include "dataflow/cmpdfla.h"
#include "deriv/cmpder.h"
#include "front/cmprun.h"
#include "tests/unit/front_a/fa_fixture.h"

namespace {

class DerExtended : public fa::Compiler {
protected:
    std::deque<CMPLIST> lists;
    void TearDown() override {
        for (CMPLIST &l : lists) cmplstf(&l);
        fa::Compiler::TearDown();
    }
    CMPSYM *sym(const char *name) { return cmpsyms(name, static_cast<int64_t>(std::strlen(name)), ctx()); }
    CMPLIST *list(std::initializer_list<const char *> names) {
        lists.emplace_back();
        for (const char *n : names) cmplst(&lists.back(), sym(n), ctx());
        return &lists.back();
    }
    static std::vector<std::string> names(const CMPLIST &l) {
        std::vector<std::string> v;
        for (int64_t i = 0; i < l.count; i++) v.emplace_back(static_cast<CMPSYM *>(l.items[i])->name);
        return v;
    }
    // Parses and analyses the program (symbols are looked up after it).
    bool analysed(const std::vector<std::string> &program) {
        if (compile(program) != 0) return false;
        CMPDFLAREQ dreq{};
        return qkcmp_dfla(cmp, &dreq) == 0;
    }
    // No symbol of the program keeps the visiting mark (the list mark).
    bool nomarks() {
        for (CMPSYM *s = cs()->var_head; s; s = s->chain)
            if (s->flag3 & CMPDF_F3_VISIT) return false;
        return true;
    }
    bool said(const std::string &part) const {
        for (const std::string &l : log)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

// Plain variables have Status 0, which an excluded status of 0 would leave
// out of the intermediates.
constexpr uint8_t kNoStatus = 9;

const std::vector<std::string> kModel = {"y = a * x;", "w = x + 1;", "__PGSEGMENT__ 1;", "e = y * y + w;",
                                         "c = x * 2;"};

TEST_F(DerExtended, IntermediatesAreDifferentiatedFirstAndReachEveryVariable) {
    ASSERT_TRUE(analysed(kModel));
    CMPDERXREQ r{};
    r.exclstatus = kNoStatus;
    r.ofvars = list({"e"});
    r.wrtvars = list({"x", "a"});
    r.set = 1;
    r.segment = 1;
    ASSERT_EQ(qkcmp_derx(cmp, &r), 0);
    // Every assignment of the segment counts, selected or not.
    EXPECT_EQ(names(r.inter), (std::vector<std::string>{"y", "w", "x"}));
    EXPECT_EQ(names(r.result.dersyms), (std::vector<std::string>{"@e/@x", "@e/@a"}));
    // Their derivatives of the main program exist now.
    EXPECT_NE(cmpders("@y/@x", ctx()), nullptr);
    EXPECT_NE(cmpders("@y/@a", ctx()), nullptr);
    // c is not selected: no derivative code.
    EXPECT_EQ(cmpders("@c/@x", ctx()), nullptr);
    EXPECT_TRUE(nomarks());
    const std::vector<CMPSTMT *> seg1 = stmts(1);
    ASSERT_FALSE(seg1.empty());
    EXPECT_TRUE(CMPSTMT_DFMARKS(seg1.front()) & CMPDF_ST_DER);
    qkcmp_derf(cmp, &r.result);
    cmplstf(&r.inter);
}

TEST_F(DerExtended, DirectReadsOnlyGiveTheirOwnVariables) {
    // With set 1 the of-variables are not intermediate: c reads x alone.
    std::vector<std::string> program = kModel;
    program[3] = "e = 1;";
    ASSERT_TRUE(analysed(program));
    CMPDERXREQ r{};
    r.exclstatus = kNoStatus;
    r.ofvars = list({"c", "x", "a"});
    r.wrtvars = list({"x", "a"});
    r.set = 1;
    r.segment = 1;
    ASSERT_EQ(qkcmp_derx(cmp, &r), 0);
    EXPECT_EQ(r.inter.count, 0);
    // x and a, also of-variables, have derivative one with respect to
    // themselves.
    EXPECT_EQ(names(r.result.dersyms), (std::vector<std::string>{"@c/@x", "1", "1"}));
    EXPECT_EQ(cmpders("@y/@x", ctx()), nullptr);
    qkcmp_derf(cmp, &r.result);
    cmplstf(&r.inter);
}

TEST_F(DerExtended, SelectionListDecidesForSetsOtherThanOne) {
    // Set 0 walks as set 1 but leaves out the selection list, not the
    // of-variables: y and x stay out of the intermediates while w goes in.
    ASSERT_TRUE(analysed(kModel));
    CMPDERXREQ r{};
    r.exclstatus = kNoStatus;
    r.ofvars = list({"e", "w"});
    r.wrtvars = list({"x"});
    r.select = list({"y", "x"});
    r.set = 0;
    r.segment = 1;
    ASSERT_EQ(qkcmp_derx(cmp, &r), 0);
    EXPECT_EQ(names(r.inter), (std::vector<std::string>{"w"}));
    qkcmp_derf(cmp, &r.result);
    cmplstf(&r.inter);
}

TEST_F(DerExtended, ExcludedStatusAndSequencePerSegment) {
    std::vector<std::string> program = kModel;
    program.push_back("__PGSEGMENT__ 2;");
    program.push_back("f = y * x;");
    ASSERT_TRUE(analysed(program));
    sym("w")->status = 7;
    CMPDERXREQ one{}, two{};
    two.exclstatus = kNoStatus;
    one.ofvars = list({"e"});
    one.wrtvars = two.wrtvars = list({"x"});
    one.set = two.set = 1;
    one.segment = 1;
    one.exclstatus = 7;
    ASSERT_EQ(qkcmp_derx(cmp, &one), 0);
    EXPECT_EQ(names(one.inter), (std::vector<std::string>{"y", "x"}));
    two.ofvars = list({"f"});
    two.segment = 2;
    ASSERT_EQ(qkcmp_derx(cmp, &two), 0);
    // Products need temporaries: each request names its own.
    EXPECT_NE(cmpders("@1dt3_1", ctx()), nullptr);
    EXPECT_NE(cmpders("@1dt4_1", ctx()), nullptr);
    // The derivative symbols join their segment's chain.
    CMPLIST *chain2 = cmpder_seglist(cs(), 2);
    ASSERT_NE(chain2, nullptr);
    bool found = false;
    for (int64_t i = 0; i < chain2->count; i++)
        found = found || std::string(static_cast<CMPSYM *>(chain2->items[i])->name) == "@f/@x";
    EXPECT_TRUE(found);
    // A later plain request still starts at sequence 1.
    CMPDERRES res{};
    cmpder(&res, list({"y"}), list({"a"}), 1, 'p', 1, nullptr, ctx());
    EXPECT_EQ(*cs()->status, 0);
    EXPECT_EQ(names(res.dersyms), (std::vector<std::string>{"@y/@a"}));
    for (CMPDERXREQ *r : {&one, &two}) {
        qkcmp_derf(cmp, &r->result);
        cmplstf(&r->inter);
    }
    cmpderf(&res);
}

TEST_F(DerExtended, RefusedRequestsSayWhy) {
    struct Case {
        int segment, set;
        bool inter;
        const char *text;
    } cases[] = {
        {7, 1, true, "names program segment 7"},
        {-1, 1, true, "names program segment -1"},
        {1, 11, true, "names derivative set 11"},
        {1, 1, false, "has no intermediate-variable list"},
    };
    ASSERT_TRUE(analysed(kModel));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        log.clear();
        *cs()->status = 0;
        CMPDERRES res{};
        CMPLIST inter{};
        cmpderx2(&res, list({"e"}), list({"x"}), kNoStatus, c.inter ? &inter : nullptr, nullptr, c.segment, c.set, 1, ctx());
        EXPECT_EQ(*cs()->status, 1);
        EXPECT_TRUE(said(c.text));
        EXPECT_EQ(res.dersyms.count, 0);
    }
    *cs()->status = 0;
}

TEST_F(DerExtended, SegmentRunComputesTheChainRule) {
    // e = y*y + w with y = a*x, w = x + 1: de/dx = 2 y a + 1, de/da = 2 y x.
    std::vector<std::string> program = {"x = 3; a = 2; y = a * x; w = x + 1;", "__PGSEGMENT__ 1;",
                                        "e = y * y + w;",
                                        "dx = getder(e, x); da = getder(e, a); put dx= da=;"};
    ASSERT_TRUE(analysed(program));
    CMPDERXREQ r{};
    r.exclstatus = kNoStatus;
    r.ofvars = list({"e"});
    r.wrtvars = list({"x", "a"});
    r.set = 1;
    r.segment = 1;
    r.guard = 1;
    ASSERT_EQ(qkcmp_derx(cmp, &r), 0);
    auto word = [&](int w) { return cmp->api[w - QKCMP_W_API]; };
    ASSERT_EQ(reinterpret_cast<int (*)(QKCMP *, void *)>(word(QKCMPW_qkcmp_pdv))(cmp, nullptr), 0);
    ASSERT_EQ(reinterpret_cast<int (*)(QKCMP *, void *)>(word(QKCMPW_qkcmp_gen))(cmp, nullptr), 0);
    auto run = reinterpret_cast<int (*)(QKCMP *, CMPRUNREQ *)>(word(QKCMPW_qkcmp_run));
    CMPRUNREQ req{};
    req.derlevel = 1;
    ASSERT_EQ(run(cmp, &req), 0);
    req = CMPRUNREQ{};
    req.entry = 1;
    req.derlevel = 1;
    ASSERT_EQ(run(cmp, &req), 0);
    EXPECT_TRUE(said("dx=25 da=36")) << (log.empty() ? "" : log.back());
    qkcmp_derf(cmp, &r.result);
    cmplstf(&r.inter);
}

// Seeds: x has derivative one with respect to t, and y is made to depend on
// t, so y = 2 x is differentiated although t never reaches it in the
// program; z, which reads x as well, was not made to depend on t.
TEST_F(DerExtended, SeedGivesADerivativeOfOne) {
    ASSERT_EQ(compile({"t = 1;", "x = 4;", "y = 2 * x;", "z = 5 * x;"}), 0);
    CMPDFLAREQ dreq{};
    ASSERT_EQ(qkcmp_dfla(cmp, &dreq), 0);
    CMPDERRES seed{};
    int32_t at[1] = {0};
    cmplst(&seed.ofvars, sym("x"), ctx());
    cmplst(&seed.wrtvars, sym("t"), ctx());
    cmplst(&seed.dersyms, sym("y"), ctx());
    seed.ofindex = at;
    CMPDERRES res{};
    cmpder(&res, list({"y", "z"}), list({"t"}), 1, 'p', 1, &seed, ctx());
    ASSERT_EQ(*cs()->status, 0);
    EXPECT_EQ(names(res.dersyms), (std::vector<std::string>{"@y/@t"}));
    cmpderf(&res);
    seed.ofindex = nullptr;
    cmpderf(&seed);
}

TEST_F(DerExtended, MalformedSeedsFailWithAMessage) {
    struct Case {
        int32_t index;
        const char *dependent;  // null: none
        int64_t count;          // entries claimed
        const char *text;
    } cases[] = {
        {1, "y", 1, "names with-respect-to position 1, which does not hold t"},
        {-1, "y", 1, "names with-respect-to position -1"},
        {0, "q", 1, "cannot make q depend on t"},
        {0, "y", 2, "seed record of the derivative request is malformed"},
    };
    ASSERT_EQ(compile({"t = 1;", "x = 4;", "y = 2 * x + q;"}), 0);
    CMPDFLAREQ dreq{};
    ASSERT_EQ(qkcmp_dfla(cmp, &dreq), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        log.clear();
        *cs()->status = 0;
        CMPDERRES seed{};
        int32_t at[1] = {c.index};
        cmplst(&seed.ofvars, sym("x"), ctx());
        if (c.count > 1) cmplst(&seed.ofvars, sym("x"), ctx());
        cmplst(&seed.wrtvars, sym("t"), ctx());
        cmplst(&seed.dersyms, sym(c.dependent), ctx());
        seed.ofindex = at;
        CMPDERRES res{};
        cmpder(&res, list({"y"}), list({"t"}), 1, 'p', 1, &seed, ctx());
        EXPECT_EQ(*cs()->status, 1);
        EXPECT_TRUE(said(c.text));
        cmpderf(&res);
        seed.ofindex = nullptr;
        cmpderf(&seed);
    }
    *cs()->status = 0;
}

}  // namespace
