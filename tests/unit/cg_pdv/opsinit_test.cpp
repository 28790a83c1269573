// The operation-list pass over parsed programs: guards, C-local
// temporaries, run-time indexing, moving sums and assigned variables.
#include "pdv_fixture.h"

namespace {

class Ops : public cgp::Compiler {
protected:
    CMPQKGPGM *p = nullptr;
    CMPSTMT *first() { return cs()->sthead[0]; }
    void run(const char *text) {
        start();
        ASSERT_EQ(parse(text), 0);
        cmppdv(0, nullptr, nullptr, ctx());
        ASSERT_EQ(status(), 0);
        p = makepgm();
        ASSERT_EQ(cmpqkg_opsinit(ctx()), 0);
    }
};

TEST_F(Ops, GuardMarks) {
    run("x = a + b; y = a; z = 3 ** 2;");
    CMPSTMT *s1 = first(), *s2 = s1->next, *s3 = s2->next;
    EXPECT_TRUE(s1->genflags & 0x01);   // + is never safe
    EXPECT_FALSE(s2->genflags & 0x01);  // a plain move is
    EXPECT_FALSE(s3->genflags & 0x01);
    EXPECT_EQ(cmpqkg_localstate(p)->movsums, 0);
}

TEST_F(Ops, LocalTemporariesAndAssignedVariables) {
    run("y = sqrt(a * b) + c;");
    CMPSTMT *s = first();
    EXPECT_TRUE(s->genflags & 0x02);
    ASSERT_GE(s->lhs.count, 1);
    EXPECT_EQ(s->lhs.items[0], sym("y"));
    // Its numeric temporaries are marked to be C locals.
    bool marked = false;
    for (CMPOP *o = s->firstop; o; o = o->next)
        for (int i = 0; i <= o->nargs; i++)
            if (o->slot[i] && o->slot[i]->kind == 't' && o->slot[i]->type == 'n') marked |= (o->slot[i]->flag1 & SYM_F1_REF) != 0;
    EXPECT_TRUE(marked);
}

TEST_F(Ops, PreciseKeepsTemporariesInThePdv) {
    start(1, "PRECISE");
    ASSERT_EQ(parse("y = a * b + c;"), 0);
    cmppdv(0, nullptr, nullptr, ctx());
    p = makepgm();
    p->precise = 1;
    ASSERT_EQ(cmpqkg_opsinit(ctx()), 0);
    EXPECT_FALSE(first()->genflags & 0x02);
}

}  // namespace
