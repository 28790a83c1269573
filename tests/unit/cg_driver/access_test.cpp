// QKCMP access words of the passes and symbols: segment pushes, lookups
// with a thread number out of range, literal and user-PDV predicates,
// symbol-list addresses.
#include "base/cmpmem.h"
#include "base/cmpsym.h"
#include "cgd_fixture.h"
#include "front/qkcmpaccess.h"

namespace {

using cgd::Compiler;

// Calls compiler routines directly or through word<>, which turns a QKCMPW_ index into a typed
// function pointer, so each cast must match the routine's signature. Each test starts its own
// compiler before it looks up a word. Symbols made by one call are then passed to lookups,
// predicates or lists.
class Access : public Compiler {};

TEST_F(Access, SegmentNumbers) {
    start();
    auto seg = word<int (*)(QKCMP *, int)>(QKCMPW_qkcmp_seg);
    for (int bad : {-1, 6}) EXPECT_EQ(seg(cmp, bad), 1) << bad;
    EXPECT_EQ(seg(cmp, 5), 0);
}

TEST_F(Access, LookupsCheckTheThreadNumber) {
    start(2);
    auto find = word<CMPSYM *(*)(QKCMP *, const char *, int64_t, int)>(QKCMPW_qkcmp_symfind);
    auto define = word<CMPSYM *(*)(QKCMP *, const char *, int64_t, int, int)>(QKCMPW_qkcmp_symdefine);
    CMPSYM *x = define(cmp, "XVAR", 4, 'n', 'v');
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(find(cmp, "xvar", 4, 0), x);
    EXPECT_EQ(find(cmp, "xvar", 4, 1), x);
    // Two threads were started, so 0 and 1 are valid and 2 is the first number past the end.
    for (int bad : {-1, 2, 99}) EXPECT_EQ(find(cmp, "xvar", 4, bad), nullptr) << bad;
}

TEST_F(Access, LiteralAndUserPdvPredicates) {
    start();
    auto lit = word<CMPSYM *(*)(QKCMP *, const char *, int64_t, double)>(QKCMPW_qkcmp_symdeflitN);
    double miss;
    uint64_t bits = CMP_MISSING_BITS;
    // Copying the bits keeps the exact missing-value pattern, which the literal must carry to be
    // recognised.
    std::memcpy(&miss, &bits, 8);
    CMPSYM *dot = lit(cmp, ".", 1, miss);
    CMPSYM *zero = lit(cmp, "0", 1, 0.0);
    ASSERT_TRUE(dot && zero);
    EXPECT_EQ(qkcmp_islitmiss(dot), 1);
    EXPECT_EQ(qkcmp_islitmiss(zero), 0);
    EXPECT_EQ(qkcmp_islitmiss(nullptr), 0);
    CMPSYM s{};
    // The boundary lies between 11 and 12: a pdv of 12 counts as user PDV, 11 does not.
    s.pdv = 12;
    EXPECT_EQ(qkcmp_syminupdv(&s), 1);
    s.pdv = 11;
    EXPECT_EQ(qkcmp_syminupdv(&s), 0);
}

TEST_F(Access, SymbolListAddressesOfThreadZeroAreOffsets) {
    start(2);
    auto define = word<CMPSYM *(*)(QKCMP *, const char *, int64_t, int, int)>(QKCMPW_qkcmp_symdefine);
    CMPSYM *a = define(cmp, "A", 1, 'n', 'v');
    ASSERT_NE(a, nullptr);
    // Set by hand so that thread 0 must return 24 itself as the pointer value; it is not an
    // address to dereference.
    a->offset = 24;
    CMPLIST l{};
    EXPECT_EQ(qkcmp_symlistadd(cmp, &l, a), 0);
    void *out[1] = {};
    EXPECT_EQ(qkcmp_symlistaddrs(cmp, &l, 0, out), 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(out[0]), 24u);
    EXPECT_EQ(qkcmp_symlistaddrs(cmp, &l, 5, out), 1) << "thread out of range";
    // A symbol without a PDV block gives no address for another thread.
    a->pdv = 0;
    EXPECT_EQ(qkcmp_symlistaddrs(cmp, &l, 1, out), 1);
    EXPECT_EQ(*cs()->status, 1);
    *cs()->status = 0;
    cmplstf(&l);
}

}  // namespace
