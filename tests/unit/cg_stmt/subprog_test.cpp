// The compile state of a FUNCTION or SUBROUTINE body: opening, closing, and
// what the body keeps apart from the program.
#include "base/cmpsym.h"
#include "cgs_fixture.h"
#include "runtime/cmpsubprog.h"

namespace {

using SubProgram = cgs::Gen;

TEST_F(SubProgram, OpensOnceAndClosesOnce) {
    start();
    CMPSTATE *prog = ctx()->cs;
    EXPECT_EQ(cmpsbpp(ctx()), nullptr);  // nothing open: nothing changes
    EXPECT_EQ(ctx()->cs, prog);
    ASSERT_EQ(cmpsbps(ctx()), 0);
    CMPSTATE *body = ctx()->cs;
    EXPECT_NE(body, prog);
    EXPECT_EQ(ctx()->outer, prog);
    EXPECT_EQ(cmpsbps(ctx()), 1);  // a second body cannot open inside the first
    EXPECT_EQ(ctx()->cs, body);
    cmpsbpp(ctx());
    EXPECT_EQ(ctx()->cs, prog);
    EXPECT_EQ(ctx()->outer, nullptr);
    EXPECT_FALSE(cmpsbp_open(ctx()));
}

TEST_F(SubProgram, BodySymbolsStayApart) {
    start();
    CMPSTATE *prog = ctx()->cs;
    ASSERT_EQ(cmpsbps(ctx()), 0);
    CMPSTATE *body = ctx()->cs;
    CMPSYM *local = cmpsymd("LOCALV", 6, 'v', 'n', ctx());
    ASSERT_NE(local, nullptr);
    // The body has its own system symbols; the program's status word is shared.
    EXPECT_NE(body->sym_threadid, nullptr);
    EXPECT_NE(body->sym_threadid, prog->sym_threadid);
    EXPECT_EQ(body->status, prog->status);
    cmpsbpp(ctx());
    EXPECT_EQ(cmpsyms("LOCALV", 6, ctx()), nullptr);
}

}  // namespace
