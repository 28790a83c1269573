// Slot 81: the extended derivative request through the appendage vector,
// in the library's argument order without the guard flag: a segment's
// assignment differentiated through the program's variables, its
// derivative code unguarded, and a refused set reported.
#include <cstring>
#include <string>

#include "base/cmpmem.h"
#include "base/cmpsym.h"
#include "dataflow/cmpdfla.h"
#include "deriv/cmpder.h"
#include "services_fixture.h"

namespace {

using DerxSlot = void(CMPDERRES *, CMPLIST *, CMPLIST *, int, CMPLIST *, CMPLIST *, int, int, GCMP *);

class DerivativeSlot : public ServicesTest {
protected:
    CMPLIST one(GCMP *ctx, const char *name) {
        CMPLIST l{};
        cmplst(&l, cmpsyms(name, static_cast<int64_t>(std::strlen(name)), ctx), ctx);
        return l;
    }
};

// Plain variables have Status 0: an excluded status of 9 leaves none out.
constexpr int kNoStatus = 9;

TEST_F(DerivativeSlot, SegmentIsDifferentiatedUnguarded) {
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    ASSERT_TRUE(compile(ctx, {"y = a * x;", "__PGSEGMENT__ 1;", "e = y * y;"}));
    void *pool = nullptr;
    serviceSlot<void(void **, int, int, int, int, GCMP *)>(10)(&pool, 0, 0, 0, 0, ctx);
    ASSERT_NE(pool, nullptr);
    CMPLIST of = one(ctx, "e"), wrt = one(ctx, "a"), inter{};
    CMPDERRES res{};
    serviceSlot<DerxSlot>(81)(&res, &of, &wrt, kNoStatus, &inter, nullptr, 1, 1, ctx);
    ASSERT_EQ(*ctx->cs->status, 0);
    ASSERT_EQ(res.dersyms.count, 1);
    EXPECT_STREQ(static_cast<CMPSYM *>(res.dersyms.items[0])->name, "@e/@a");
    ASSERT_EQ(inter.count, 1);
    EXPECT_STREQ(static_cast<CMPSYM *>(inter.items[0])->name, "y");
    // The segment's statement carries derivative code and no guard.
    CMPSTMT *st = ctx->cs->sthead[1];
    ASSERT_NE(st, nullptr);
    int derops = 0, guards = 0;
    for (CMPOP *op = st->firstop; op; op = op->next) {
        derops += (op->flags & 0x20) != 0;
        guards += op->code == 18;
    }
    EXPECT_GT(derops, 0);
    EXPECT_EQ(guards, 0);

    // A set above 10 is refused with a message.
    CMPDERRES bad{};
    lines_.clear();
    serviceSlot<DerxSlot>(81)(&bad, &of, &wrt, kNoStatus, &inter, nullptr, 1, 11, ctx);
    EXPECT_NE(*ctx->cs->status, 0);
    EXPECT_EQ(bad.dersyms.count, 0);
    cmpderf(&res);
    cmpderf(&bad);
    cmplstf(&of);
    cmplstf(&wrt);
    cmplstf(&inter);
    endStep(ctx);
    static_cast<QKPool *>(pool)->destroy(static_cast<QKPool *>(pool));
}

}  // namespace
