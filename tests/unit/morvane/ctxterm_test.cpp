// The end of a step's compiler context: its steps in their order, a second
// end harmless, the utility file gone; the function interface record
// handed out by the library for the context, its entries reaching the
// context's functions, its prepare entry answering the compile status
// word; a reset keeps the context for the next program.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "front/quelix.h"
#include "modules/morvane/step/cmpctxterm.h"
#include "modules/morvane/step/cmpface.h"
#include "modules/morvane/text/cmpstmttext.h"
#include "services_fixture.h"

extern "C" void cmpinit_steppool(CMPSTEPREQ *req, GCMP *ctx, QKHostPool *pool);

namespace {

std::vector<int> gSteps;
void record(int step, const char *) { gSteps.push_back(step); }

class CtxTerm : public ServicesTest {};

TEST_F(CtxTerm, StepsRunInOrderAndASecondEndIsHarmless) {
    // The context in the caller's block, which outlives its end.
    static GCMP block;
    std::memset(&block, 0, sizeof block);
    CMPSTEPREQ req{};
    req.status = &status_;
    req.count = 1;
    cmpinit_steppool(&req, &block, &host_->hp);
    ASSERT_EQ(status_, 0u);
    GCMP *ctx = &block;
    ASSERT_TRUE(compile(ctx, {"y = 2 * 3;"}));
    gSteps.clear();
    cmpctx_settrace(record);
    endStep(ctx);
    std::vector<int> want;
    for (int i = 1; i <= 26; i++) want.push_back(i);
    EXPECT_EQ(gSteps, want);
    gSteps.clear();
    endStep(ctx);  // the step record is gone: nothing happens
    cmpctx_settrace(nullptr);
    EXPECT_TRUE(gSteps.empty());
    EXPECT_EQ(ctx->cs, nullptr);
}

TEST_F(CtxTerm, InterfaceRecordReachesTheContextsFunctions) {
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    ASSERT_TRUE(compile(ctx, {"function twice(x);", "  return (2 * x);", "endfunc;", "y = twice(4);"}));
    CMPQKFACE *face = cmpface_of(ctx);
    ASSERT_NE(face, nullptr);
    CMPSTEP *st = cmpstep_of(ctx);
    auto *iface = static_cast<QUELIXIFACE *>(st->iface);
    EXPECT_EQ(iface->getCmpFncFace(iface, ctx), face);
    EXPECT_EQ(face->ctx, ctx);
    EXPECT_NE(face->jnl, nullptr);
    CMPFNCH *h = face->findfunc(ctx, "twice", 5);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(face->prepare(ctx, nullptr, nullptr, 0), 0);
    endStep(ctx);
}

TEST_F(CtxTerm, PrepareAnswersTheCompileStatusWord) {
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    ASSERT_TRUE(compile(ctx, {"y = 1;"}));
    *ctx->cs->status = 3000;
    EXPECT_EQ(cmpface_of(ctx)->prepare(ctx, nullptr, nullptr, 0), 3000);
    *ctx->cs->status = 0;
    endStep(ctx);
}

TEST_F(CtxTerm, ResetKeepsTheContextForTheNextProgram) {
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    ASSERT_TRUE(compile(ctx, {"a = 1;", "b = a + 1;"}));
    cmpctx_reset(ctx);
    ASSERT_NE(ctx->cs, nullptr);
    ASSERT_TRUE(compile(ctx, {"c = 5;"}));
    // The utility file is still open after the reset.
    const char text[] = "c = 5;";
    int64_t pos = -1, len = 0;
    EXPECT_EQ(cmpstmt_textwrite(ctx, text, sizeof text, &pos, &len, 0), 0);
    int n = 0;
    for (CMPSTMT *s = ctx->cs->sthead[0]; s; s = s->next) n++;
    EXPECT_EQ(n, 1);
    endStep(ctx);
}

}  // namespace
