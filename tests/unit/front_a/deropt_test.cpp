// Derivative dependency pass: optional derivatives that no requested
// derivative needs lose their computations; everything a requested one needs
// through a chain of any length stays.
#include <string>

#include "base/cmpmem.h"
#include "base/cmpsym.h"
#include "tests/unit/front_a/fa_fixture.h"

namespace {

class DerOpt : public fa::Compiler {
protected:
    CMPSYM *der(const char *name, bool optional) {
        CMPSYM *s = cmpsymd(name, (int64_t)std::string(name).size(), 'd', 'n', ctx());
        EXPECT_NE(s, nullptr);
        if (optional) s->flag6 |= SYM_F6_OPTIONAL;
        s->dep = 123;
        cmplst(&cs()->derlist, s, ctx());
        return s;
    }
    // An assignment statement target = source.
    CMPOP *assign(CMPSYM *target, CMPSYM *source) {
        CMPSTMT *st = cmpst(cs());
        st->kind = 1;
        CMPOP *op = cmpop(1, cs());
        op->code = 1;
        op->nargs = 1;
        op->slot[0] = target;
        op->slot[1] = source;
        st->firstop = st->lastop = op;
        st->prev = cs()->sttail[0];
        if (cs()->sttail[0]) cs()->sttail[0]->next = st;
        else cs()->sthead[0] = st;
        cs()->sttail[0] = st;
        return op;
    }
};

TEST_F(DerOpt, ChainsOfAnyLengthKeepWhatARequestedDerivativeNeeds) {
    // List order chosen so that one pass over the pairs would stop short:
    // d0 needs d1 (index 2), d1 needs d2 (index 1), d2 needs d3 (index 3).
    CMPSYM *d0 = der("d0", false), *d2 = der("d2", true), *d1 = der("d1", true), *d3 = der("d3", true),
           *d4 = der("d4", true);
    CMPSYM *x = cmpsymd("x", 1, 'v', 'n', ctx());
    CMPOP *o0 = assign(d0, d1), *o1 = assign(d1, d2), *o2 = assign(d2, d3), *o3 = assign(d3, x),
          *o4 = assign(d4, x);
    cs()->deroptreq = 1;
    cmpdoptmz(ctx());
    for (CMPOP *o : {o0, o1, o2, o3}) EXPECT_EQ(o->code, 1);
    EXPECT_EQ(o4->code, 0);
    for (CMPSYM *s : {d0, d1, d2, d3}) EXPECT_EQ(s->flag6 & SYM_F6_DROPPEDDER, 0) << s->name;
    EXPECT_EQ(d4->flag6 & SYM_F6_DROPPEDDER, SYM_F6_DROPPEDDER);
    for (CMPSYM *s : {d0, d1, d2, d3, d4}) EXPECT_EQ(s->dep, 123);  // restored
    EXPECT_EQ(cs()->derlist.count, 0);
    EXPECT_EQ(cs()->deroptreq, 0);
}

TEST_F(DerOpt, NeedsThroughTemporariesAreFollowed) {
    CMPSYM *d0 = der("d0", false), *d1 = der("d1", true);
    CMPSYM *t = cmpsymd("_t1", 3, 't', 'n', ctx());
    // One statement: t = d1; d0 = t.
    CMPOP *first = assign(t, d1);
    CMPOP *second = cmpop(1, cs());
    second->code = 1;
    second->nargs = 1;
    second->slot[0] = d0;
    second->slot[1] = t;
    first->next = second;
    cs()->sttail[0]->lastop = second;
    cmpdoptmz(ctx());
    EXPECT_EQ(d1->flag6 & SYM_F6_DROPPEDDER, 0);
    EXPECT_EQ(first->code, 1);
    EXPECT_EQ(second->code, 1);
}

TEST_F(DerOpt, LongChainsOfTemporariesNeedNoDeepStack) {
    CMPSYM *d0 = der("d0", false), *d1 = der("d1", true);
    // t0 = d1; t1 = t0 + t0; ... ; d0 = t(n-1): each temporary used twice.
    constexpr int n = 100000;
    CMPSYM *t[2] = {cmpsymd("_ta", 3, 't', 'n', ctx()), cmpsymd("_tb", 3, 't', 'n', ctx())};
    CMPOP *first = assign(t[0], d1);
    CMPOP *last = first;
    for (int i = 1; i < n; ++i) {
        CMPOP *op = cmpop(2, cs());
        op->code = 32;
        op->nargs = 2;
        op->slot[0] = t[i % 2];
        op->slot[1] = op->slot[2] = t[(i - 1) % 2];
        last->next = op;
        last = op;
    }
    CMPOP *fin = cmpop(1, cs());
    fin->code = 1;
    fin->nargs = 1;
    fin->slot[0] = d0;
    fin->slot[1] = t[(n - 1) % 2];
    last->next = fin;
    cs()->sttail[0]->lastop = fin;
    cmpdoptmz(ctx());
    EXPECT_EQ(d1->flag6 & SYM_F6_DROPPEDDER, 0);
    EXPECT_EQ(first->code, 1);
}

TEST_F(DerOpt, NoDerivativesClearsTheRequest) {
    cs()->deroptreq = 1;
    cmpdoptmz(ctx());
    EXPECT_EQ(cs()->deroptreq, 0);
}

}  // namespace
