// DO statements: the DO record each form leaves in its statement, and the
// option keywords of clients' grammars.
#include <string>

#include "front/cmpdecl.h"
#include "runtime/cmprt.h"
#include "tests/unit/front_b/fb_fixture.h"

namespace {

// Finds the DO statement that compile() left behind and prints its record as one line, so that
// each form of the statement can be compared as text.
class DoStmt : public fb::Compiler {
protected:
    // Walks the statement chain and returns the first statement of kind 3, or null when there is
    // none.
    CMPSTMT *first_do() const {
        for (CMPSTMT *s = cs()->sthead[0]; s; s = s->next)
            if (s->kind == 3) return s;
        return nullptr;
    }
    // Absent parts print as "-", so a missing TO or BY differs from any written bound.
    static std::string name(const CMPSYM *s) { return s ? std::string(s->name, s->namelen) : "-"; }
    // "start:to:by" per iteration specification, "|" between them; then
    // " while=W until=U".
    std::string shape(const CMPSTMT *st) const {
        auto *d = static_cast<const CMPDOREC *>(st->dorecs);
        // A DO without index, WHILE or UNTIL has no record at all.
        if (!d) return "no record";
        std::string t = "index=" + name(d->index);
        for (CMPDOITER *it = d->iters; it; it = it->next)
            t += std::string(it == d->iters ? " " : "|") + name(it->start) + ":" + name(it->to) + ":" + name(it->by);
        t += " while=" + name(d->whilesym) + " until=" + name(d->untilsym);
        return t;
    }
};

struct DoCase {
    const char *name;
    const char *source;
    const char *shape;
};

// Bounds print as symbol names, and a literal's name is its text. The order is start:to:by
// whatever the source order, so "1 BY 2 TO 9" gives 1:9:2. Each comma starts another
// specification, and -1 arrives as a single symbol, not as a negation.
const DoCase kDoCases[] = {
    {"ToBy", "DO i = 1 TO 10 BY 2; END;", "index=i 1:10:2 while=- until=-"},
    {"ByBeforeTo", "DO i = 1 BY 2 TO 9; END;", "index=i 1:9:2 while=- until=-"},
    {"List", "DO i = 1, 3, 5; END;", "index=i 1:-:-|3:-:-|5:-:- while=- until=-"},
    {"ListWithRanges", "DO i = 1 TO 3, 7 TO 9 BY 1; END;", "index=i 1:3:-|7:9:1 while=- until=-"},
    {"WhileUntil", "DO WHILE(a) UNTIL(b); END;", "index=- while=a until=b"},
    {"UntilWhile", "DO UNTIL(b) WHILE(a); END;", "index=- while=a until=b"},
    {"IterativeWithWhile", "DO k = 10 TO 1 BY -1 WHILE(k); END;", "index=k 10:1:-1 while=k until=-"},
};

class DoCases : public DoStmt, public ::testing::WithParamInterface<DoCase> {};

TEST_P(DoCases, Record) {
    const DoCase &c = GetParam();
    ASSERT_EQ(compile(c.source), 0) << alllog();
    CMPSTMT *st = first_do();
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(shape(st), c.shape);
}

INSTANTIATE_TEST_SUITE_P(Do, DoCases, ::testing::ValuesIn(kDoCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(DoStmt, IndexVariableIsMarkedAndKept) {
    ASSERT_EQ(compile("DO i = 1 TO 3; END;"), 0) << alllog();
    CMPSTMT *st = first_do();
    ASSERT_NE(st, nullptr);
    CMPSYM *i = sym("i");
    EXPECT_EQ(st->target, i);
    // Comparing with the mask demands both bits; a plain truth test would pass with either one.
    EXPECT_EQ(i->flag1 & 0xC0, 0xC0);
    EXPECT_EQ(i->flag2 & 0x41, 0x41);
    EXPECT_TRUE(i->flag5 & 0x40);
    EXPECT_EQ(i->type, 'n');
}

TEST_F(DoStmt, ComputedBoundsKeepTheirOperations) {
    ASSERT_EQ(compile("DO i = n + 1 TO n * 2; END;"), 0) << alllog();
    auto *d = static_cast<CMPDOREC *>(first_do()->dorecs);
    ASSERT_TRUE(d && d->iters);
    // The next lines read through both pointers, so a missing chain must end the test here.
    ASSERT_NE(d->iters->startops, nullptr);
    ASSERT_NE(d->iters->toops, nullptr);
    EXPECT_EQ(d->iters->startops->code, 32);  // +
    EXPECT_EQ(d->iters->toops->code, 30);     // *
    // Each bound has a chain of its own.
    EXPECT_EQ(d->iters->startops->next, nullptr);
    // The first slot of the operation is its result, which must be the very symbol the record
    // holds as the upper bound.
    EXPECT_EQ(d->iters->toops->slot[0], d->iters->to);
}

TEST_F(DoStmt, PlainDoHasNoRecord) {
    ASSERT_EQ(compile("DO; END;"), 0) << alllog();
    EXPECT_EQ(first_do()->dorecs, nullptr);
}

TEST_F(DoStmt, NestedLoops) {
    ASSERT_EQ(compile("DO i = 1 TO 3; DO j = i TO 5; x = i * j; END; END;"), 0) << alllog();
    int loops = 0;
    // Nested statements sit in the same flat chain, so one pass along next meets the inner DO as
    // well.
    for (CMPSTMT *s = cs()->sthead[0]; s; s = s->next)
        if (s->kind == 3 && s->dorecs) ++loops;
    EXPECT_EQ(loops, 2);
}

// Option keywords reach the action only through clients' grammars.
TEST_F(DoStmt, OptionKeywords) {
    ASSERT_EQ(compile("x = 1;"), 0);
    // Calls the action directly with a hand-built array whose last short is the option code; no
    // token is passed.
    auto opt = [&](int a0) {
        int16_t shorts[3] = {60, 1, (int16_t)a0};
        cmpcus4(shorts, shorts + 2, nullptr, ctx());
    };
    CMPDOEXT *x = cmpdoext(cs());
    ASSERT_NE(x, nullptr);
    // Code 3 turns on two options and also sets the matching entry in thopts. Code 102 then clears
    // both options.
    opt(3);
    EXPECT_EQ(x->opt.print, 1);
    EXPECT_EQ(x->opt.printall, 1);
    EXPECT_EQ(cs()->thopts[CMP_OPT_PRINTALL], 1);
    opt(102);
    EXPECT_EQ(x->opt.print, 0);
    EXPECT_EQ(x->opt.printall, 0);
    // Code 12 switches on three flags at once, hence the sum of 3; code 111 clears two of them and
    // the first tracedebug entry.
    opt(12);
    EXPECT_EQ(x->opt.details + x->opt.debug + x->opt.debugd, 3);
    EXPECT_EQ(x->opt.tracedebug[1], 1);
    opt(111);
    EXPECT_EQ(x->opt.debug + x->opt.debugd, 0);
    EXPECT_EQ(x->opt.tracedebug[0], 0);
    uint8_t before = cs()->optbits;
    // Here the direction is reversed: 117 sets the bit and 17 clears it, whereas 111 above is a
    // clearing code.
    opt(117);
    EXPECT_TRUE(cs()->optbits & 0x10);
    opt(17);
    EXPECT_FALSE(cs()->optbits & 0x10);
    // For these two codes it is enough that the calls return.
    opt(0);
    opt(500);
    (void)before;
}

}  // namespace
