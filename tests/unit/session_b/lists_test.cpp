// Pointer lists, the name area and the export buffer.
#include "sb_fixture.h"

namespace {

using sb::Kernel;
using sb::Session;

// Member order matters: `k` is declared before `s`, so the kernel runs before the session calls
// qkcmp_init and is stopped only after qkcmp_purg has run.
class Lists : public ::testing::Test {
protected:
    Kernel k;
    Session s;
    GCMP *ctx = nullptr;
    std::vector<CMPSYM *> syms;
    void SetUp() override {
        // Session starts its status at 7, so a 0 here proves that set-up wrote it.
        ASSERT_EQ(s.status, 0);
        ctx = &s.ctx;
        for (const char *n : {"A", "B", "C", "D", "E"}) syms.push_back(s.def(n, 'v', 'n'));
    }
    // Copies the pointers in list order, so comparisons check identity and order, not names; an
    // empty list gives an empty vector.
    static std::vector<void *> items(const CMPLIST &l) { return std::vector<void *>(l.items, l.items + l.count); }
};

TEST_F(Lists, GrowsFromSixteenByDoubling) {
    CMPLIST l{};
    cmplst(&l, syms[0], ctx);
    EXPECT_EQ(l.capacity, 16);
    EXPECT_EQ(l.pool, s.cs()->mainpool);
    // Five symbols repeat to make 17 entries, since cmplst appends duplicates. The seventeenth no
    // longer fits in 16 slots, so the capacity doubles to 32.
    for (int i = 1; i < 17; i++) cmplst(&l, syms[i % 5], ctx);
    EXPECT_EQ(l.count, 17);
    EXPECT_EQ(l.capacity, 32);
    cmplstf(&l);
    EXPECT_EQ(l.count, 0);
    EXPECT_EQ(l.capacity, 0);
    EXPECT_EQ(l.items, nullptr);
    EXPECT_NE(l.pool, nullptr) << "the pool stays bound";
}

TEST_F(Lists, AllocateKeepsOrReplacesTheArray) {
    CMPLIST l{};
    cmplsta(&l, 0, ctx);
    EXPECT_EQ(l.capacity, 16);
    cmplsta2(&l, 40, 0, ctx);
    EXPECT_EQ(l.capacity, 40);
    void **arr = l.items;
    // The count is set by hand to show that cmplsta resets it to 0 even when it keeps the array,
    // as it does here because 20 fits in 40.
    l.count = 3;
    cmplsta(&l, 20, ctx);
    EXPECT_EQ(l.items, arr);
    EXPECT_EQ(l.capacity, 40);
    EXPECT_EQ(l.count, 0);
    cmplstf(&l);
}

TEST_F(Lists, SetOperations) {
    CMPLIST l{}, out{};
    CMPSYM *arr2[] = {syms[1], syms[3]};
    for (int i = 0; i < 3; i++) cmplst(&l, syms[i], ctx);  // A B C

    // cmplstn appends the non-members (B is one; D twice appends twice).
    CMPSYM *add[] = {syms[1], syms[3], syms[3]};
    cmplstn(&l, 3, add, ctx);
    EXPECT_EQ(items(l), (std::vector<void *>{syms[0], syms[1], syms[2], syms[3], syms[3]}));

    // cmplstx skips an equal pointer.
    cmplstx(&l, syms[0], ctx);
    EXPECT_EQ(l.count, 5);

    // cmplstd into another list, then into itself.
    cmplstd(&l, 2, arr2, &out, ctx);
    EXPECT_EQ(items(out), (std::vector<void *>{syms[0], syms[2]}));
    CMPSYM *none[] = {syms[4]};
    CMPLIST copy{};
    cmplstd(&l, 1, none, &copy, ctx);
    EXPECT_EQ(items(copy), items(l)) << "removing none into another list copies it";
    void **before = l.items;
    cmplstd(&l, 1, none, &l, ctx);
    EXPECT_EQ(l.items, before) << "removing none from the list itself leaves it";
    CMPSYM *all[] = {syms[0], syms[1], syms[2], syms[3]};
    cmplstd(&l, 4, all, &l, ctx);
    EXPECT_EQ(l.count, 0);
    for (CMPSYM *x : syms) EXPECT_EQ(x->flag3 & SYM_F3_LISTMARK, 0) << "marks are cleared";
    cmplstf(&l), cmplstf(&out), cmplstf(&copy);
}

TEST_F(Lists, PrefixAndAttributeAndStatusSelections) {
    CMPSYM *ab = s.def("abc", 'v', 'n'), *abd = s.def("ABD", 'v', 'n');
    CMPLIST l{};
    cmplst(&l, ab, ctx);
    // Matching ignores case, so "aB" selects both "abc" and "ABD"; the fixture's "A" is shorter
    // than the prefix and stays out.
    cmplstp(&l, "aB", ctx);
    EXPECT_EQ(items(l), (std::vector<void *>{ab, abd})) << "a member is not appended twice";
    cmplstp2(&l, "ABCDEFG", 7, ctx);
    EXPECT_EQ(l.count, 2) << "a prefix longer than the names matches nothing";
    cmplstf(&l);

    syms[2]->flag2 |= SYM_F2_LAG;  // bit 10: Flag2 0x20
    // The list is reused straight after cmplstf, which leaves it empty but able to grow again.
    cmplste(&l, 10, ctx);
    EXPECT_EQ(items(l), (std::vector<void *>{syms[2]}));
    cmplstf(&l);

    syms[0]->status = 3, syms[0]->status2 = 5;
    syms[1]->status = 1, syms[1]->status2 = 0;
    syms[2]->status = 2, syms[2]->status2 = 0;
    // A second argument of -1 accepts whatever status2 holds, here 5.
    cmplstb(&l, 3, -1, ctx);
    EXPECT_EQ(items(l), (std::vector<void *>{syms[0]}));
    // The negative form takes the statuses 1 and 2 below 3. A is gone from the result, so cmplstb
    // starts the list afresh, whereas cmplstp keeps the members it finds.
    cmplstb(&l, -3, 0, ctx);
    EXPECT_EQ(items(l), (std::vector<void *>{syms[1], syms[2]}));
    cmplstf(&l);
}

TEST_F(Lists, NothingChangesOnceTheStatusWordIsSet) {
    CMPLIST l{};
    cmplst(&l, syms[0], ctx);
    *s.cs()->status = CMP_ST_NOMEM;
    cmplst(&l, syms[1], ctx);
    cmplstx(&l, syms[2], ctx);
    cmplstn(&l, 1, &syms[3], ctx);
    cmplstp(&l, "", ctx);
    cmplste(&l, 10, ctx);
    EXPECT_EQ(items(l), (std::vector<void *>{syms[0]}));
    *s.cs()->status = 0;
    cmplstf(&l);
}

TEST_F(Lists, NameAreaAndExportBuffer) {
    CMPSTATE *cs = s.cs();
    // Nine bytes left is one too few for the request of 10, which forces a new block: 286 bytes
    // less the 10 handed out leaves 276.
    cs->nameleft = 9;
    ASSERT_NE(cmpanam(10, cs), nullptr);
    EXPECT_EQ(cs->nameleft, 276) << "a new block of 3 * 10 + 256 bytes";
    char *a = cmpanam(6, cs), *b = cmpanam(4, cs);
    // Names are cut from the block back to back, without alignment padding.
    EXPECT_EQ(b, a + 6);

    CMPGROWBUF buf{};
    EXPECT_EQ(cmp_growBuffer(ctx, nullptr, nullptr, &buf, 20), 0);
    EXPECT_EQ(buf.capacity, 128);
    cmprelease(cs->mainpool, buf.data, 128, 0);
    // The record is cleared because its data pointer refers to the block just released.
    buf = CMPGROWBUF{};
    EXPECT_EQ(cmp_growBuffer(ctx, nullptr, nullptr, &buf, 100), 0);
    // Lowering the capacity by hand gives the growth a known starting point; the next request,
    // 300, exceeds it, and the bytes already written must survive.
    buf.capacity = 100;
    std::memcpy(buf.data, "keep", 4);
    EXPECT_EQ(cmp_growBuffer(ctx, nullptr, nullptr, &buf, 300), 0);
    EXPECT_EQ(buf.capacity, 356);
    EXPECT_EQ(std::memcmp(buf.data, "keep", 4), 0);
    // A request of 200 already fits in 356, so nothing grows.
    EXPECT_EQ(cmp_growBuffer(ctx, nullptr, nullptr, &buf, 200), 0);
    EXPECT_EQ(buf.capacity, 356);
}

// A state that holds many symbols (a long statement's temporaries) takes
// its names 32 KiB more at a time.
TEST_F(Lists, NameAreaOfAStateWithManySymbols) {
    CMPSTATE *cs = s.cs();
    const int64_t held = cs->nsyms;
    // The count is faked rather than defining 1024 symbols, and the real one is put back at the
    // end, before the session is torn down.
    cs->nsyms = 1024;
    cs->nameleft = 9;
    char *a = cmpanam(10, cs);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(cs->nameleft, 276 + 32 * 1024);
    // The second name follows directly, so both came from the same enlarged block.
    EXPECT_EQ(cmpanam(6, cs), a + 10);
    cs->nsyms = held;
}

}  // namespace
