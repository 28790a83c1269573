// PDV layout over parsed programs: blocks, offsets, lists, per-thread
// copies, the system variables of every thread, and failures that leave no
// layout behind.
#include <cmath>

#include "pdv_fixture.h"
#include "runtime/cmpfunc.h"

namespace {

// The cases call the layout pass and its helpers directly on the compiler's context. cmppdv is
// checked through status() and the area record it leaves, so status() is asserted before any block
// address is used.
class Layout : public cgp::Compiler {
protected:
    void TearDown() override { cgp::Compiler::TearDown(); }
};

// A block's thread copies lie one after another, size[pdv] bytes apart, so thread t is reached by
// adding t whole blocks. Neither t nor the base is checked, so callers pass only threads of the
// layout and symbols whose block has storage.
char *addr(CMPPDVAREA *a, CMPSYM *s, int64_t t) { return a->base[s->pdv] + s->offset + t * a->size[s->pdv]; }
double *num(CMPPDVAREA *a, CMPSYM *s, int64_t t) { return reinterpret_cast<double *>(addr(a, s, t)); }
// Compares the bit pattern, not the value, so exactly one representation counts as missing.
bool ismissing(double d) {
    uint64_t b;
    std::memcpy(&b, &d, 8);
    return b == CMP_MISSING_BITS;
}

TEST_F(Layout, ProgramVariablesFindTheirBlocks) {
    start(2);
    ASSERT_EQ(parse("x = 1; y = x + 2; c = 'abc'; z = lag3(x);"), 0);
    // Starts at -1 so that the count checked below must have been written by cmppdv.
    int64_t nlag = -1;
    cmppdv(0, nullptr, &nlag, ctx());
    ASSERT_EQ(status(), 0);
    CMPPDVAREA *a = area();
    ASSERT_NE(a, nullptr);
    CMPSYM *x = sym("x"), *y = sym("y"), *c = sym("c"), *z = sym("z");
    // A lagged numeric variable: block 2, MaxLag + 1 slots, on the reset list.
    EXPECT_EQ(x->pdv, 2);
    EXPECT_EQ(x->sclass, 'l');
    EXPECT_EQ(x->maxlag, 3);
    // The count is of lagged symbols, not of lag slots: x alone counts once although its MaxLag is
    // 3.
    EXPECT_EQ(nlag, 1);
    EXPECT_EQ(a->lags->sym, x);
    // Plain numerics: block 1, consecutive, element count by one each.
    EXPECT_EQ(y->pdv, 1);
    EXPECT_EQ(z->pdv, 1);
    EXPECT_EQ(z->offset, y->offset + 8);
    EXPECT_EQ(a->nelem[1], 2);
    // Two doubles take 16 bytes. The slack is part of the block's size and so also of the stride
    // between thread copies.
    EXPECT_EQ(a->size[1], 16 + CMP_PDV_SLACK);
    // Every character variable goes to block 3, with its data after the record.
    EXPECT_EQ(c->pdv, 3);
    // 57 is the 56-byte record plus one byte for the closing zero, and the sum is rounded up to 8.
    // A size of 3 gives (3 + 64) / 8 = 8, so 64 bytes.
    EXPECT_EQ(cmppdv_symsize(c, cs()), (c->size + 57 + 7) / 8 * 8);
    // Looks at thread 1's copy because the record holds a pointer: it must lead to the text in
    // that same copy, not to thread 0's.
    auto *xs = reinterpret_cast<X_STRING *>(addr(a, c, 1));
    EXPECT_EQ(xs->data, reinterpret_cast<char *>(xs) + CMP_XSTR_SIZE);
    EXPECT_EQ(xs->maxlen, c->size);
    EXPECT_EQ(std::string(xs->data, c->size), std::string(c->size, ' '));
    EXPECT_EQ(xs->data[c->size], 0);
    // x is on the reset list of both threads, each entry its own copy.
    bool found = false;
    // The list holds nreset entries for thread 0, then nreset for thread 1 in the same order, so
    // entry k has its partner at nreset + k.
    for (int64_t k = 0; k < a->nreset; k++)
        if (a->resetlist[k] == num(a, x, 0)) {
            found = true;
            EXPECT_EQ(a->resetlist[a->nreset + k], num(a, x, 1));
        }
    EXPECT_TRUE(found);
    // Block 2's element count covers x's four slots.
    int64_t before = a->nelem[2];
    // Only a lower bound, because block 2 also holds system variables such as the one behind
    // sym_error.
    EXPECT_GE(before, 4);
    // Per-thread address tables: base + t x size.
    for (int b = 1; b <= 7; b++)
        for (int t = 0; t < 2; t++)
            EXPECT_EQ(a->thaddr[b][t], a->base[b] ? a->base[b] + t * a->size[b] : nullptr) << b;
    // Numeric values start missing in every copy.
    EXPECT_TRUE(ismissing(*num(a, y, 1)));
    // CMPADDR on a thread's table of the blocks; thread numbers outside the
    // layout's copies address nothing.
    CMPQKGCONTEXT rc{};
    rc.gcmp = ctx();
    char *tab[13] = {};
    CMPTHREAD t{};
    t.pdvs = tab;
    t.ctx = &rc;
    for (long n : {0L, 1L, 2L, -1L}) {
        t.threadn = n;
        for (int b = 1; b <= 7; b++) tab[b] = (n >= 0 && n < 2) ? a->thaddr[b][n] : nullptr;
        bool in = n >= 0 && n < 2;
        EXPECT_EQ(cmp_pdvaddr(y, &t, 0), in ? addr(a, y, n) : nullptr) << n;
        // In a fresh layout lag 1 is the slot right after the current value, hence the 8 bytes.
        EXPECT_EQ(cmp_pdvaddr(x, &t, 1), in ? addr(a, x, n) + 8 : nullptr) << n;
    }
}

TEST_F(Layout, SystemVariablesOfEveryThread) {
    start(2);
    ASSERT_EQ(parse("y = 1;"), 0);
    cmppdv(0, nullptr, nullptr, ctx());
    ASSERT_EQ(status(), 0);
    CMPPDVAREA *a = area();
    CMPSYM *err = cs()->sym_error;
    ASSERT_EQ(err->pdv, 2);
    // Thread 1's pointer must lie exactly one block size beyond thread 0's copy.
    EXPECT_EQ(reinterpret_cast<char *>(cs()->execs[1]._error_), a->base[2] + err->offset + a->size[2]);
    EXPECT_EQ(*cs()->execs[1]._error_, 0.0);
    EXPECT_EQ(reinterpret_cast<char *>(cs()->execs[0]._hostname_), addr(a, cs()->sym_hostname, 0));
    EXPECT_EQ(cs()->execs[1]._epsilon_, num(a, cs()->sym_epsilon, 1));
    // _DELTA_ keeps its value; system variables are retained, so not listed.
    for (int64_t k = 0; k < a->nreset; k++) EXPECT_NE(a->resetlist[k], cs()->execs[0]._error_);
}

TEST_F(Layout, NoNumericVariablesLeavesBlock1Empty) {
    start(3);
    ASSERT_EQ(parse("c = 'abc';"), 0);
    cmppdv(0, nullptr, nullptr, ctx());
    ASSERT_EQ(status(), 0);
    CMPPDVAREA *a = area();
    // An empty block has size 0, without even the slack, and its base and thread addresses stay
    // null.
    EXPECT_EQ(a->size[1], 0);
    EXPECT_EQ(a->base[1], nullptr);
    for (int t = 0; t < 3; t++) EXPECT_EQ(a->thaddr[1][t], nullptr);
}

TEST_F(Layout, InitialValuesAndTemporaries) {
    start(2);
    ASSERT_EQ(parse("y = x * 2 + x * 3; w = 1;"), 0);
    double seven = 7;
    // The initial value must be attached before cmppdv runs, since it decides the block: w would
    // otherwise be a plain numeric in block 1. The program never runs, so w = 1 does not overwrite
    // the 7.
    cmpsymr(sym("w"), &seven, 1, ctx());  // RETAIN w 7
    cmppdv(0, nullptr, nullptr, ctx());
    ASSERT_EQ(status(), 0);
    CMPPDVAREA *a = area();
    CMPSYM *w = sym("w");
    EXPECT_EQ(w->pdv, 3);
    EXPECT_EQ(*num(a, w, 0), 7);
    EXPECT_EQ(*num(a, w, 1), 7);
    bool listed = false;
    for (int64_t k = 0; k < a->ninit; k++) listed |= a->initlist[k] == w;
    EXPECT_TRUE(listed);
    // Temporaries live in block 6, whose every word is missing.
    ASSERT_GT(a->size[6], 0);
    auto *d = reinterpret_cast<double *>(a->base[6]);
    // Two thread copies of size[6] bytes, divided into 8-byte words, so the slack is checked too.
    for (int64_t i = 0; i < a->size[6] * 2 / 8; i++) ASSERT_TRUE(ismissing(d[i])) << i;
}

// Placement rule by symbol attributes.
struct PlaceCase {
    const char *what;
    char kind, type, sclass;
    uint8_t flag1, flag2, flag3;
    int16_t maxlag;
    int ninit;
    int block, list;
};
// The paired rows show which attribute wins. An initial value beats Proc for the block (3, not 2),
// yet Proc still keeps the symbol off list 3. Class a gets block 0, but RETAIN puts it on list 3
// all the same.
const PlaceCase kPlace[] = {
    {"plain numeric", 'v', 'n', 'n', 0, 0, 0, 0, 0, 1, 0},
    {"Proc, no initial value", 'v', 'n', 'n', SYM_F1_PROC, 0, 0, 0, 0, 2, 0},
    {"Special", 'v', 'n', 'n', 0, SYM_F2_SPECIAL, 0, 0, 0, 2, 0},
    {"lagged", 'v', 'n', 'l', 0, 0, 0, 2, 0, 2, 2},
    {"class l without lags", 'v', 'n', 'l', 0, 0, 0, 0, 0, 1, 0},
    {"initial value", 'v', 'n', 'n', 0, 0, 0, 0, 1, 3, 3},
    {"initial value and Proc", 'v', 'n', 'n', SYM_F1_PROC, 0, 0, 0, 1, 3, 0},
    {"RETAIN", 'v', 'n', 'n', SYM_F1_RET, 0, 0, 0, 0, 3, 3},
    {"character", 'v', 'c', 'n', 0, 0, 0, 0, 0, 3, 3},
    {"derivative", 'd', 'n', 'n', 0, 0, 0, 0, 0, 4, 0},
    {"derivative with Ret", 'd', 'n', 'n', SYM_F1_RET, 0, 0, 0, 0, 5, 0},
    {"lagged derivative", 'd', 'n', 'l', 0, 0, 0, 1, 0, 5, 5},
    {"derivative matrix", 'm', 'n', 'n', 0, 0, SYM_F3_DER, 0, 0, 4, 0},
    {"storage class a", 'v', 'n', 'a', 0, 0, 0, 0, 0, 0, 0},
    {"class a with initial value", 'v', 'n', 'a', SYM_F1_RET, 0, 0, 0, 0, 0, 3},
};

TEST_F(Layout, PlacementRule) {
    start();
    CMPSYMI info{};
    for (const PlaceCase &c : kPlace) {
        CMPSYM s{};
        s.kind = c.kind, s.type = c.type, s.sclass = c.sclass;
        s.flag1 = c.flag1, s.flag2 = c.flag2, s.flag3 = c.flag3;
        s.maxlag = c.maxlag;
        s.ninit = c.ninit;
        s.info = c.ninit ? &info : nullptr;
        // Starting at -1 makes an expected 0 mean that the function stored it.
        int b = -1, l = -1;
        cmppdv_checksym(&s, &b, &l, cs());
        EXPECT_EQ(b, c.block) << c.what;
        EXPECT_EQ(l, c.list) << c.what;
    }
}

TEST_F(Layout, SymbolSizes) {
    start();
    CMPSYM s{};
    s.kind = 'v', s.type = 'c', s.subtype = 64, s.size = 10;
    EXPECT_EQ(cmppdv_symsize(&s, cs()), 72);  // 56 + 10 + 1 rounded up to 8
    s.subtype = 128;
    // With subtype 128 only the 56-byte record is counted, and the size of 10 adds nothing.
    EXPECT_EQ(cmppdv_symsize(&s, cs()), 56);
    s = CMPSYM{};
    s.kind = 'o';
    EXPECT_EQ(cmppdv_symsize(&s, cs()), 160);
    s = CMPSYM{};
    s.kind = 'v', s.type = 'n';
    EXPECT_EQ(cmppdv_symsize(&s, cs()), 8);
    EXPECT_EQ(s.size, 8);  // a size of 0 becomes 8
    CMPMAT m{};
    m.n = 6;
    s = CMPSYM{};
    s.kind = 'm', s.type = 'n', s.value = &m;
    EXPECT_EQ(cmppdv_symsize(&s, cs()), 48);
    s.type = 'c', s.subtype = 64, s.size = 3;
    // Elements are not rounded one by one: 60 bytes each give 360, where rounding each to 64 would
    // give 384.
    EXPECT_EQ(cmppdv_symsize(&s, cs()), 360);  // (3 + 57) x 6
}

TEST_F(Layout, UndefinedSubroutineLeavesNoLayout) {
    start();
    ASSERT_EQ(parse("y = 1;"), 0);
    // A subroutine the program references and nothing defines.
    CMPFUNC *f = cmpfund("MISSINGSUB", 0, ctx(), nullptr);
    ASSERT_NE(f, nullptr);
    f->flags1 |= CMPFN_F1_REFERENCED;
    cmppdv(0, nullptr, nullptr, ctx());
    EXPECT_EQ(status(), 1);
    // The area record itself survives the failure, but its pool, bases and reset count are
    // cleared.
    CMPPDVAREA *a = area();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->pool, nullptr);
    for (int b = 1; b <= 7; b++) EXPECT_EQ(a->base[b], nullptr);
    EXPECT_EQ(a->nreset, 0);
}

TEST_F(Layout, LayoutWhileFailedDoesNothing) {
    start();
    ASSERT_EQ(parse("y = 1;"), 0);
    *cs()->status = 1016;
    // With an error already pending, cmppdv returns before it creates even the area record, unlike
    // a failure during layout.
    cmppdv(0, nullptr, nullptr, ctx());
    EXPECT_EQ(area(), nullptr);
    *cs()->status = 0;
}

TEST_F(Layout, RelayoutReplacesThePool) {
    start();
    ASSERT_EQ(parse("y = 1;"), 0);
    cmppdv(0, nullptr, nullptr, ctx());
    ASSERT_EQ(status(), 0);
    cmppdv(0, nullptr, nullptr, ctx());
    ASSERT_EQ(status(), 0);
    char *base = nullptr;
    int64_t stride = 0, count = 0;
    EXPECT_EQ(cmppdv_blockinfo(ctx(), 1, &base, &stride, &count), 0);
    EXPECT_EQ(base, area()->base[1]);
    EXPECT_EQ(count, 1);
    // Blocks are numbered 1 to 7, so 8 is refused with 1.
    EXPECT_EQ(cmppdv_blockinfo(ctx(), 8, &base, &stride, &count), 1);
    cmppdv_release(ctx());
    // After the release a block that was valid before is refused too, so no old address is handed
    // out.
    EXPECT_EQ(cmppdv_blockinfo(ctx(), 1, &base, &stride, &count), 1);
}

}  // namespace
