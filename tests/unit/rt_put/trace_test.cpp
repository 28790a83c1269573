// Statement traces: the FLOW line of an assignment, results under PRINT,
// the STMT_ABORT note without FLOW, SETOP statements never traced, program
// boundaries, and the trace-back of nested frames.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/cmpput.h"
#include "tests/unit/rt_core/rt_fixture.h"

extern "C" {
// Events used here: 1 traces a statement about to run, 3 its result, 8 an abort. For
// cmpqkg_ftrace, 6 is the start of the program and 4 the start of a named subroutine.
int cmpqkg_trace(CMPQKGCONTEXT *ctx, int n, CMPSTMT *st, CMPOP *op, int event);
int cmpqkg_ftrace(CMPQKGCONTEXT *ctx, int n, char *name, int event);
void cmpTraceBack(CMPTHREAD *t);
}

namespace {

class Trace : public rt::Compiler {
protected:
    rt::Thread th;
    double y = 7;
    std::string yname = "y";
    CMPSYM ysym{};
    CMPSTMT st{};
    // Zeroed bytes for an operation with two slots. op points into them, so the vector must not be
    // resized after SetUp.
    std::vector<char> opmem;
    CMPOP *op = nullptr;

    void SetUp() override {
        rt::Compiler::SetUp();
        th.init(ctx(), qkHostSessionLog(h), cs()->mainpool);
        // The common setup fills the other log pointer of the thread; this one is aimed at the
        // same session log so that trace output also shows up in log.
        th.t.jrnlst = qkHostSessionLog(h);
        ysym.name = yname.data();
        ysym.namelen = 1;
        ysym.kind = 'v';
        ysym.type = 'n';
        ysym.value = &y;
        opmem.assign(CMPOP_SIZE(2), 0);
        op = reinterpret_cast<CMPOP *>(opmem.data());
        op->code = 1;
        op->nargs = 1;
        op->nslots = 2;
        op->slot[0] = &ysym;
        st.kind = 1;
        st.number = 3;
        // The position packs line and column as line * 256 + column, so this is 517 and prints as
        // (2:5).
        st.srcpos = 2 * 256 + 5;
        // The name field takes eight bytes padded with blanks and without a terminator.
        std::memcpy(st.name, "ASSIGN  ", 8);
        st.target = &ysym;
        st.firstop = st.lastop = op;
    }
};

TEST_F(Trace, FlowLineOfAnAssignment) {
    // The call returns 1 even though FLOW is off and nothing is written, so the result does not
    // tell whether a line was traced.
    EXPECT_EQ(cmpqkg_trace(&th.rtctx, 0, &st, nullptr, 1), 1);
    EXPECT_TRUE(log.empty());  // FLOW is off
    // The option bytes of the thread, not the operation that the fixture also calls op.
    th.op[CMP_OPT_FLOW] = 1;
    cmpqkg_trace(&th.rtctx, 0, &st, nullptr, 1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("    3 (2:5)"), std::string::npos) << log[0];
    EXPECT_NE(log[0].find("Executing Stmt"), std::string::npos) << log[0];
    EXPECT_NE(log[0].find(": ASSIGN y ="), std::string::npos) << log[0];
}

TEST_F(Trace, ResultsUnderPrint) {
    th.op[CMP_OPT_PRINT] = 1;
    cmpqkg_trace(&th.rtctx, 0, &st, nullptr, 3);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "     y=7");
}

TEST_F(Trace, AbortNoteWithoutFlow) {
    th.op[CMP_OPT_PRINTALL] = 1;
    cmpqkg_trace(&th.rtctx, 0, &st, nullptr, 8);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("STMT_ABORT"), std::string::npos);
}

TEST_F(Trace, SetopStatementsAreNotTraced) {
    th.op[CMP_OPT_FLOW] = 1;
    // Statement kind and operation code are both changed; the same event with FLOW on wrote a line
    // for the assignment.
    st.kind = 4;
    op->code = 9;
    cmpqkg_trace(&th.rtctx, 0, &st, nullptr, 1);
    EXPECT_TRUE(log.empty());
}

TEST_F(Trace, ProgramBoundaries) {
    cmpqkg_ftrace(&th.rtctx, 0, nullptr, 6);
    EXPECT_TRUE(log.empty());
    th.op[CMP_OPT_FLOW] = 1;
    cmpqkg_ftrace(&th.rtctx, 0, nullptr, 6);
    cmpqkg_ftrace(&th.rtctx, 0, const_cast<char *>("SUB1"), 4);
    bool start = false, sub = false;
    // The lines are searched rather than counted, so other trace lines beside these two do no
    // harm.
    for (const auto &l : log) {
        start |= l == "--- Program Execution Starting.";
        sub |= l == "--- Subroutine SUB1 Execution Starting.";
    }
    EXPECT_TRUE(start);
    EXPECT_TRUE(sub);
}

TEST_F(Trace, TraceBackOfNestedFrames) {
    STACK_TRACE inner{};
    // The inner frame is on top and links to the outer one through prev, so the list runs from the
    // innermost call outwards. The outer frame has no function name and prints as main().
    inner.prev = &th.frame;
    inner.funcname = const_cast<char *>("F");
    inner.stnum = 4;
    th.frame.stnum = 9;
    th.t.stack_trace = &inner;
    cmpTraceBack(&th.t);
    std::vector<std::string> want = {"--- Traceback", "in function F at statement 4", "in main() at statement 9"};
    EXPECT_EQ(log, want);
}

}  // namespace
