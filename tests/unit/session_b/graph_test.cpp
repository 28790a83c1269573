// Program-graph nodes: free lists, refill batches, reuse by slot count, and
// the defaults of freshly handed-out records.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "sb_fixture.h"

namespace {

using sb::Kernel;
using sb::Session;

// Counts the records from p on, p included, so a null head gives 0. The link is a member pointer
// because symbols are linked through chain and the other records through next.
template <class T, class L>
int chainlen(T *p, L link) {
    int n = 0;
    for (; p; p = p->*link) n++;
    return n;
}

class Graph : public ::testing::Test {
protected:
    Kernel k;
    Session s{2};
    CMPSTATE *cs = nullptr;
    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, so the tests can use cs
        // without checking it.
        ASSERT_EQ(s.status, 0);
        cs = s.cs();
        ASSERT_NE(cs, nullptr);
    }
};

TEST_F(Graph, StatementsRefillEightAtATime) {
    std::vector<CMPSTMT *> got;
    for (int i = 0; i < 8; i++) got.push_back(cmpst(cs));
    EXPECT_EQ(cs->freest, nullptr) << "one block of 8 is used up";
    CMPSTMT *ninth = cmpst(cs);
    ASSERT_NE(ninth, nullptr);
    EXPECT_EQ(chainlen(cs->freest, &CMPSTMT::next), 7) << "the ninth opens a second block of 8";
    // Handed-out nodes are zeroed even when they come back from the free list.
    got[0]->kind = 3;
    got[0]->number = 42;
    // The node goes to the head of the free list, so the next cmpst returns this same one, and the
    // values just set show whether it is cleared.
    cmpstf(got[0], cs);
    CMPSTMT *again = cmpst(cs);
    EXPECT_EQ(again, got[0]);
    EXPECT_EQ(again->kind, 0);
    EXPECT_EQ(again->number, 0);
}

TEST_F(Graph, StatementFreeUnlinksAndFreesOperations) {
    CMPSTMT *a = cmpst(cs), *b = cmpst(cs), *c = cmpst(cs);
    a->next = b, b->prev = a, b->next = c, c->prev = b;
    CMPOP *o1 = cmpop(1, cs), *o2 = cmpop(2, cs);
    o1->next = o2;
    b->firstop = o1, b->lastop = o2;
    cmplst(&b->lhs, s.find("_N_"), &s.ctx);
    ASSERT_EQ(b->lhs.count, 1);
    // Counted after o1 and o2 were taken, since a refill in cmpop would change the lengths; each
    // list must then grow by just the one record it gets back.
    int ones = chainlen(cs->freeop[1], &CMPOP::next), twos = chainlen(cs->freeop[2], &CMPOP::next);
    cmpstf(b, cs);
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(c->prev, a);
    // Reading b after cmpstf is valid because the record only moves to the free list and its
    // memory stays with the state.
    EXPECT_EQ(b->firstop, nullptr);
    EXPECT_EQ(b->lhs.items, nullptr);
    EXPECT_EQ(chainlen(cs->freeop[1], &CMPOP::next), ones + 1);
    EXPECT_EQ(chainlen(cs->freeop[2], &CMPOP::next), twos + 1);
}

TEST_F(Graph, SmallOperationsComeInBatchesOfDivisorOver15Plus10) {
    struct Case {
        int divisor, slots, batch;
    };
    for (Case c : {Case{0, 0, 10}, Case{30, 2, 12}, Case{150, 3, 20}}) {
        cs->opbatchdiv = c.divisor;
        // The emptied list forces a refill. cmpop hands out one record, so 30 / 15 + 10 = 12
        // leaves 11 on the list, yet memuse is charged for all 12 at once.
        cs->freeop[c.slots] = nullptr;
        int64_t before = cs->memuse[CMPMU_OP];
        CMPOP *op = cmpop(c.slots, cs);
        ASSERT_NE(op, nullptr);
        EXPECT_EQ(op->nargs, c.slots);
        EXPECT_EQ(op->nslots, (uint32_t)c.slots);
        EXPECT_EQ(chainlen(cs->freeop[c.slots], &CMPOP::next), c.batch - 1) << c.divisor;
        EXPECT_EQ(cs->memuse[CMPMU_OP] - before, (int64_t)(CMPOP_SIZE(c.slots) * c.batch));
    }
}

// Once the state's operations take many batches' worth, a batch is an
// eighth of their count, at most 256 records: a statement of 100,000 terms
// then costs no block header per handful of operations.
TEST_F(Graph, SmallOperationsComeInLargerBatchesInAStateThatHoldsMany) {
    struct Case {
        int64_t held, batch;  // records of 3 slots the state holds, and the batch then made
    };
    for (Case c : {Case{80, 10}, Case{800, 100}, Case{1600, 200}, Case{100000, 256}}) {
        cs->opbatchdiv = 0;
        cs->freeop[3] = nullptr;
        // The batch follows from the bytes booked under CMPMU_OP, so setting that figure is enough
        // and no records need to be made: 800 held gives 800 / 8 = 100, while 100000 / 8 = 12500
        // is cut to 256.
        cs->memuse[CMPMU_OP] = c.held * (int64_t)CMPOP_SIZE(3);
        CMPOP *op = cmpop(3, cs);
        ASSERT_NE(op, nullptr);
        EXPECT_EQ(chainlen(cs->freeop[3], &CMPOP::next), c.batch - 1) << c.held;
    }
}

TEST_F(Graph, LargeOperationsAreReusedOnlyForTheirOwnSlotCount) {
    CMPOP *five = cmpop(5, cs);
    ASSERT_NE(five, nullptr);
    five->code = 32;
    five->nargs = 2;  // the argument count may shrink; the slot count stays
    // cmpopf files the record by nslots, still 5, and sets nargs back to it; going by the shrunken
    // nargs would later hand out a five-slot record as a two-slot one.
    cmpopf(five, cs);
    EXPECT_EQ(five->nargs, 5) << "on a free list the count is the slot count";
    EXPECT_EQ(cmpop(5, cs), five);
    CMPOP *four = cmpop(4, cs);
    cmpopf(four, cs);
    CMPOP *other = cmpop(5, cs);
    EXPECT_NE(other, four);
    EXPECT_EQ(other->nslots, 5u);
    EXPECT_EQ(other->code, 0);
    // Runs up to and including 5, because slot 0 comes on top of the nslots argument slots.
    for (uint32_t i = 0; i <= 5; i++) EXPECT_EQ(other->slot[i], nullptr);
}

TEST_F(Graph, MixedChainReturnsEachNodeToItsOwnList) {
    CMPOP *a = cmpop(0, cs), *b = cmpop(3, cs), *c = cmpop(7, cs);
    a->next = b, b->next = c;
    // cmpopf walks the whole chain, and next is also the link of the free lists, so each successor
    // has to be read before its record is filed. The 7-slot record becomes the head of freeopbig.
    int z = chainlen(cs->freeop[0], &CMPOP::next), t = chainlen(cs->freeop[3], &CMPOP::next);
    cmpopf(a, cs);
    EXPECT_EQ(chainlen(cs->freeop[0], &CMPOP::next), z + 1);
    EXPECT_EQ(chainlen(cs->freeop[3], &CMPOP::next), t + 1);
    EXPECT_EQ(cs->freeopbig, c);
}

int gReleased = 0;
void releaseContainer(void *) { gReleased++; }

TEST_F(Graph, FreeingAnInListReleasesItsMembershipTable) {
    // IN (code 58) over 2 values: result, tested value, 2 values, table slot.
    CMPOP *op = cmpop(4, cs);
    op->code = 58;
    // Three arguments in a four-slot record leave slot 4 beyond the arguments; the table hangs
    // there, cast to CMPSYM * because the slots have that type.
    op->nargs = 3;
    // cmpopf releases the container by calling the function pointer in its third word, so an array
    // with releaseContainer in that place is enough to count the call.
    void *container[3] = {nullptr, nullptr, (void *)&releaseContainer};
    auto *t = (CMPINTABLE *)cmpalloc(cs, cs->pgmpool, sizeof(CMPINTABLE), QK_ZEROFILL, CMPMU_OP);
    t->container = container;
    t->keybufs = cmpalloc(cs, cs->pgmpool, 64, 0, CMPMU_OP);
    t->results = cmpalloc(cs, cs->pgmpool, 64, 0, CMPMU_OP);
    op->slot[4] = (CMPSYM *)t;
    gReleased = 0;
    cmpopf(op, cs);
    EXPECT_EQ(gReleased, 1);
    EXPECT_EQ(op->slot[4], nullptr);
}

TEST_F(Graph, ArgumentsRefillThirtyTwoAtATime) {
    cs->freearg = nullptr;
    CMPARG *a = cmparg(cs);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(chainlen(cs->freearg, &CMPARG::next), 31);
    EXPECT_EQ(a->next, nullptr);
    EXPECT_EQ(a->sym, nullptr);
    EXPECT_EQ(a->mark, 0);
}

// A state that holds many symbols (a long statement's temporaries) takes
// them in larger blocks, so the pool's block header and rounding cost a
// fraction of a byte per symbol; every record of a block is whole.
TEST_F(Graph, SymbolsRefillByAnEighthOfTheStateUpTo256) {
    struct Case {
        int64_t held;
        int batch;
    };
    const int64_t nsyms = cs->nsyms;
    // A refill is nsyms / 8 held between 16 and 256: 0 is raised to 16, 135 / 8 gives 16, 800 / 8
    // gives 100, and 1000000 is capped.
    for (Case c : {Case{0, 16}, Case{135, 16}, Case{800, 100}, Case{2048, 256}, Case{1000000, 256}}) {
        cs->freesym = nullptr;
        cs->nsyms = c.held;
        std::vector<CMPSYM *> got{cmpsym(cs)};
        ASSERT_NE(got[0], nullptr);
        EXPECT_EQ(chainlen(cs->freesym, &CMPSYM::chain) + 1, c.batch) << c.held;
        while (cs->freesym) got.push_back(cmpsym(cs));
        // Done only once the list is drained, as the fill also wipes the chain links.
        for (CMPSYM *sym : got) std::memset(sym, 0xAB, sizeof *sym);
        std::sort(got.begin(), got.end());
        for (size_t i = 1; i < got.size(); i++)
            EXPECT_GE(reinterpret_cast<char *>(got[i]) - reinterpret_cast<char *>(got[i - 1]),
                      static_cast<ptrdiff_t>(sizeof(CMPSYM)));
    }
    cs->freesym = nullptr;
    cs->nsyms = nsyms;
}

TEST_F(Graph, FreshRecordsReadTheirDefaults) {
    cs->freesym = nullptr;
    CMPSYM *sym = cmpsym(cs);
    ASSERT_NE(sym, nullptr);
    EXPECT_EQ(chainlen(cs->freesym, &CMPSYM::chain), 15) << "symbols refill 16 at a time";
    EXPECT_EQ(sym->kind, ' ');
    EXPECT_EQ(sym->type, ' ');
    EXPECT_EQ(sym->sclass, ' ');
    EXPECT_EQ(sym->name, nullptr);
    for (uint8_t f : sym->flag) EXPECT_EQ(f, 0);
    EXPECT_EQ(sym->size, 0);

    CMPSYME *e = cmpsyme(&s.ctx);
    ASSERT_NE(e, nullptr);
    for (double d : {e->value, e->std, e->t, e->prob}) EXPECT_TRUE(std::isnan(d));
    EXPECT_EQ(std::string(e->type, 8), "        ");
    EXPECT_EQ(e->n, 0);
    EXPECT_EQ(e->date, 0);

    CMPARRAY *a = cmparay(cs);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->dimprod, 1u);
    EXPECT_EQ(a->type, 'n');
    EXPECT_EQ(a->elemlen, 8);

    CMPMAT *m = cmpmtrx(nullptr, &s.ctx);
    ASSERT_NE(m, nullptr);
    for (int i = 0; i < s.ctx.nthreads; i++) {
        EXPECT_EQ(m[i].type, 'n');
        EXPECT_EQ(m[i].eltype, 'n');
        EXPECT_EQ(m[i].dimprod, 1u);
    }
    cmpmtrxf(nullptr, &s.ctx, m);
    cmpmtrxf(nullptr, &s.ctx, nullptr);  // null descriptors: nothing
}

TEST_F(Graph, StatementSearchAndMove) {
    CMPSYM *x = s.def("X", 'v', 'n'), *y = s.def("Y", 'v', 'n');
    CMPSTMT *st[4];
    for (int i = 0; i < 4; i++) {
        st[i] = cmpst(cs);
        st[i]->number = i + 1;
        // With no anchor statement, 1 places the statement at the tail and -1 at the head. The
        // later call with -1 moves st[3], already in the list, so cmpstm has to unlink it first.
        cmpstm(&s.ctx, st[i], nullptr, 1, 0);  // append at the tail
        st[i]->firstop = st[i]->lastop = cmpop(2, cs);
        st[i]->lastop->nargs = 1;
    }
    st[1]->lastop->slot[0] = x;  // statement 2 assigns X
    st[3]->lastop->slot[0] = x;  // statement 4 assigns X
    st[2]->lastop->slot[1] = y;  // statement 3 uses Y
    EXPECT_EQ(cs->sthead[0], st[0]);
    EXPECT_EQ(cs->sttail[0], st[3]);
    EXPECT_EQ(cmpsts(&s.ctx, x, 0, nullptr), st[1]);
    EXPECT_EQ(cmpsts(&s.ctx, x, 0, st[2]), st[3]);
    EXPECT_EQ(cmpstb(&s.ctx, x, 0, st[2], st[3], 1), st[3]);
    EXPECT_EQ(cmpstb(&s.ctx, x, 0, st[1], st[2], 0), st[3]) << "head..start, then after stop";
    // With 0 the range is left out of the search, both ends included: statements 2 to 4 drop out,
    // and statement 1 does not assign X.
    EXPECT_EQ(cmpstb(&s.ctx, x, 0, st[1], st[3], 0), nullptr);
    // cmpstb2 looks for a use, here Y in slot 1, where cmpstb looks for an assignment in slot 0.
    EXPECT_EQ(cmpstb2(&s.ctx, y, 0, st[0], st[3], 1), st[2]);
    cmpstm(&s.ctx, st[3], nullptr, -1, 0);  // to the head
    EXPECT_EQ(cs->sthead[0], st[3]);
    EXPECT_EQ(cs->sttail[0], st[2]);
    EXPECT_EQ(st[3]->next, st[0]);
    EXPECT_EQ(cmpsts(&s.ctx, x, 0, nullptr), st[3]);
    EXPECT_EQ(cmpsts(&s.ctx, x, 7, nullptr), nullptr) << "no such list";
}

}  // namespace

namespace {

// Builds "x = v" as an assignment statement at the tail of the main list.
CMPSTMT *assign(Session &s, CMPSYM *x, CMPSYM *v) {
    CMPSTMT *st = cmpst(s.cs());
    st->kind = 1;
    st->target = x;
    // The number 7 and position 300 are markers that the fix-up test looks for again in the
    // inserted statement and its last operation.
    st->number = 7;
    st->srcpos = 300;
    cmpstm(&s.ctx, st, nullptr, 1, 0);
    st->firstop = st->lastop = cmpop(1, s.cs());
    st->lastop->code = 1;
    st->lastop->nargs = 1;
    st->lastop->slot[0] = x;
    st->lastop->slot[1] = v;
    return st;
}

std::vector<int> codes(const CMPSTMT *st) {
    std::vector<int> c;
    for (CMPOP *op = st->firstop; op; op = op->next) c.push_back(op->code);
    return c;
}

TEST(ModelFixUp, InsertsTheUpdateStatementAfterEachMarkedAssignment) {
    struct Case {
        const char *label;
        bool g, d;
        int update;
        std::vector<int> ops;
    };
    // The expected codes grow by parts: D puts 31 and 33 in front, update puts 163 and 60 before
    // the closing 62, and without G a single operation 1 is left.
    const Case cases[] = {
        {"no convergence symbol", false, false, 0, {1}},
        {"with D, no update", true, true, 0, {31, 33, 62}},
        {"with D and update", true, true, 1, {31, 33, 163, 60, 62}},
        {"without D, no update", true, false, 0, {62}},
        {"without D, update", true, false, 1, {163, 60, 62}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // cmpmfix adds statements and symbols, so each case gets its own kernel and session; an
        // ACTUAL.X left by one case could otherwise pass for the work of the next.
        Kernel k;
        Session s;
        ASSERT_EQ(s.status, 0);
        CMPSYM *x = s.def("X", 'v', 'n'), *y = s.def("Y", 'v', 'n'), *v = s.def("V", 'v', 'n');
        CMPSYM *p = s.def("P", 'v', 'n'), *d = s.def("D", 'v', 'n'), *g = s.def("G", 'v', 'n');
        x->flag4 |= SYM_F4_USER5;
        CMPSTMT *sx = assign(s, x, v);
        CMPSTMT *sy = assign(s, y, v);  // not marked: left alone
        // The arrays run in parallel with n entries each; a null entry in D means that this
        // variable has no D symbol.
        CMPSYM *U[] = {x}, *P[] = {p}, *D[] = {c.d ? d : nullptr};
        int64_t n = 1;
        cmpmfix(&n, c.g ? g : nullptr, U, P, D, c.update, &s.ctx);
        CMPSTMT *t = sx->next;
        ASSERT_NE(t, sy);
        EXPECT_EQ(t->next, sy);
        EXPECT_EQ(t->kind, 1);
        EXPECT_EQ(t->stflags, 0x28);
        // Compared as 8 raw bytes because a string compare would stop at the zero after "assign"
        // and miss the last byte.
        EXPECT_EQ(std::memcmp(t->name, "assign\0#", 8), 0);
        EXPECT_EQ(t->number, 7);
        EXPECT_EQ(t->target, x);
        EXPECT_EQ(t->target2, x);
        EXPECT_EQ(codes(t), c.ops);
        for (CMPOP *op = t->firstop; op; op = op->next) EXPECT_EQ(op->flags & 0x80, 0x80);
        EXPECT_EQ(t->lastop->srcpos, 300);
        EXPECT_EQ(sy->next, nullptr);
        EXPECT_EQ(s.cs()->sttail[0], sy);
        CMPOP *last = t->lastop;
        if (!c.g) {
            EXPECT_EQ(last->slot[0], x);
            EXPECT_EQ(last->slot[1], v);
        } else if (c.d) {
            EXPECT_EQ(last->slot[0], p);
            EXPECT_STREQ(last->slot[2]->name, "_seidel.X");
            EXPECT_EQ(last->slot[3], p);
            // Compares two truth values: without update slot 1 is g itself, with update it must be
            // another symbol.
            EXPECT_EQ(last->slot[1] == g, c.update == 0);
        } else {
            EXPECT_EQ(last->slot[0], x);
            EXPECT_EQ(last->slot[2], v);
            EXPECT_EQ(last->slot[3], x);
        }
        if (c.update) EXPECT_NE(s.find("ACTUAL.X"), nullptr);
    }
}

}  // namespace
