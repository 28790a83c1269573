// Run-time errors: the message lines, the error limit, quiet and capture
// modes, missing results, and the missing-value tally.
#include <cfenv>
#include <string>
#include <vector>

#include "rt_fixture.h"
#include "runtime/cmperr.h"
#include "runtime/cmpfunc.h"
#include "qkexc.h"

namespace {

class Errors : public rt::Compiler {
protected:
    rt::Thread th;
    CMPSTMT st{};
    std::string text = "y = a / b;";
    struct Op {
        CMPOP op;
        CMPSYM *more[3];
    } opbox{};
    CMPOP *op = &opbox.op;

    void SetUp() override {
        rt::Compiler::SetUp();
        th.init(ctx(), qkHostSessionLog(h), cs()->mainpool);
        st.number = 3;
        st.srcpos = 2 * 256 + 5;
        st.text = text.data();
        st.textlen = static_cast<int64_t>(text.size());
        st.firstop = st.lastop = op;
        op->code = 31;
        op->srcpos = 2 * 256 + 9;
        log.clear();
    }
    void err(QKStatus code, int rslts = RSLTS_NONE, int missonly = 0, CMPSTMT *s = nullptr) {
        cmpqkg_err(&th.t, code, 0, s ? s : &st, op, rslts, missonly);
    }
};

TEST_F(Errors, MessageLines) {
    th.n = 1;
    err(QKCMP_RTERR_ZERODIVIDE);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "ERROR: Division by zero in statement number 3 at line 2 column 5.");
    EXPECT_EQ(log[1], "       The statement was:");
    // _N_ and the position padded to 21 characters, then the statement as the
    // statement printer renders it (or as it was written).
    EXPECT_EQ(log[2].rfind("    1     (2:5)      y = a / b", 0), 0u) << log[2];
    EXPECT_EQ(th.err, 1);
    EXPECT_EQ(th.e()->nerrors, 1);
    EXPECT_EQ(th.t.st, &st);
    EXPECT_EQ(th.t.oplist, op);
}

TEST_F(Errors, HostCodesAreMapped) {
    struct Case {
        QKStatus code;
        const char *head;
    } cases[] = {
        {0x0001D804u, "ERROR: An invalid argument is used in the function call in statement"},
        {0x0001D806u, "ERROR: Argument number 2 of the function is invalid in statement"},
        {0x0001D80Eu, "ERROR: Argument number 10 of the function is invalid in statement"},
        {QKCMP_RTERR_INVEXP, "ERROR: Invalid values for exponentiation in statement"},
    };
    for (const Case &c : cases) {
        log.clear();
        th.e()->nerrors = 0;
        err(c.code);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log[0].rfind(c.head, 0), 0u) << log[0];
    }
    // The silent host code does nothing at all.
    log.clear();
    th.err = 0;
    err(0x8001D84Au, RSLTS_OP);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(th.err, 0);
    EXPECT_EQ(th.e()->misstotal, 0);
    // A host function that wrote its own error: counted as the run's
    // error, nothing written, no result or tally touched.
    th.e()->nerrors = 0;
    err(CMPERR_HOST_REPORTED, RSLTS_ALL);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(th.err, 1);
    EXPECT_EQ(th.e()->nerrors, 1);
    EXPECT_EQ(th.e()->misstotal, 0);
}

TEST_F(Errors, InsideAFunctionNamesIt) {
    STACK_TRACE inner{};
    char name[] = "MYFUNC";
    inner.prev = &th.frame;
    inner.funcname = name;
    inner.recovery_code = th.frame.recovery_code;
    th.t.stack_trace = &inner;
    err(QKCMP_RTERR_ZERODIVIDE);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], "ERROR: Division by zero in function 'MYFUNC' in statement number 3 at line 2 column 5.");
    // An encoded function shows no statement.
    CMPFUNC f{};
    f.encoded = 1;
    inner.func = reinterpret_cast<char *>(&f);
    log.clear();
    th.e()->errtail = nullptr;
    err(QKCMP_RTERR_ZERODIVIDE);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "ERROR: Division by zero in function 'MYFUNC'.");
}

TEST_F(Errors, ErrorLimitPerRun) {
    ASSERT_EQ(cs()->wordten, 10);
    for (int i = 0; i < 11; i++) err(QKCMP_RTERR_ZERODIVIDE);
    int errors = 0;
    for (const std::string &l : log) errors += l.rfind("ERROR: ", 0) == 0;
    EXPECT_EQ(errors, 10);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.back(), "WARNING: Maximum number of errors reached. Further errors are not printed");
    EXPECT_EQ(th.e()->nerrors, 11);
    // The next run (its count cleared by the run driver) writes again.
    th.e()->nerrors = 0;
    log.clear();
    err(QKCMP_RTERR_ZERODIVIDE);
    EXPECT_EQ(log.size(), 3u);
}

TEST_F(Errors, QuietModeCountsOnly) {
    th.op[CMP_OPT_QUIET] = 1;
    err(QKCMP_RTERR_ZERODIVIDE, RSLTS_OP);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(th.err, 1);
    EXPECT_EQ(th.e()->nerrors, 1);
    EXPECT_EQ(th.e()->misstotal, 1);
    EXPECT_EQ(th.e()->misshead, nullptr);  // no tally entries while quiet
}

TEST_F(Errors, OutsideGeneratedCodeOnlyTheMessage) {
    th.t.incodestream = CMP_INCODE_NONE;
    err(QKCMP_RTERR_ZERODIVIDE);
    EXPECT_EQ(log.size(), 3u);
    EXPECT_EQ(th.err, 0);
    EXPECT_EQ(th.e()->nerrors, 0);
}

TEST_F(Errors, MissingOperationsAreCountedSilently) {
    err(QKCMP_RTERR_MISSING, RSLTS_OP);
    err(0x0001D801u, RSLTS_OP);
    err(QKCMP_RTERR_ZERODIVIDE, RSLTS_OP, 1);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(th.err, 0);
    EXPECT_EQ(th.e()->misstotal, 3);
    ASSERT_NE(th.e()->misshead, nullptr);
    EXPECT_EQ(th.e()->misshead->count, 3);
    EXPECT_EQ(th.e()->misshead->stnum, 3);
    EXPECT_EQ(th.e()->misshead->srcpos, 2 * 256 + 9);
    // RSLTS_NONE sets nothing and counts nothing.
    err(QKCMP_RTERR_MISSING, RSLTS_NONE);
    EXPECT_EQ(th.e()->misstotal, 3);
}

// An error site carries the arguments of its CMPERR call: the report and the
// tally are the call's.  A number the table does not hold reports nothing.
TEST_F(Errors, ErrorSitesReportAsTheirCalls) {
    CMPERRSITE sites[2] = {};
    sites[0].st = &st;
    sites[0].op = op;
    sites[0].code = QKCMP_RTERR_ZERODIVIDE;
    sites[1] = sites[0];
    sites[1].code = QKCMP_RTERR_MISSING;
    sites[1].rslts = RSLTS_OP;
    sites[1].missonly = 1;
    const CMPERRSITES table{sites, 2, 2};
    th.n = 1;
    cmpqkg_errsite(&th.t, &table, 0);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "ERROR: Division by zero in statement number 3 at line 2 column 5.");
    EXPECT_EQ(th.e()->nerrors, 1);
    log.clear();
    cmpqkg_errsite(&th.t, &table, 1);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(th.e()->misstotal, 1);
    for (int n : {-1, 2, 1 << 30}) cmpqkg_errsite(&th.t, &table, n);
    cmpqkg_errsite(&th.t, nullptr, 0);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(th.e()->nerrors, 1);
    EXPECT_EQ(th.e()->misstotal, 1);
}

TEST_F(Errors, TallyEntriesPerOperationAndReset) {
    CMPSTMT other = st;
    other.number = 4;
    for (int i = 0; i < 40; i++) {
        op->srcpos = 256 + i % 20;  // twenty operations
        err(QKCMP_RTERR_MISSING, RSLTS_OP, 0, i % 2 ? &other : &st);
    }
    int entries = 0;
    int64_t total = 0;
    for (CMPTALLY *m = th.e()->misshead; m; m = m->next) entries++, total += m->count;
    EXPECT_EQ(entries, 20);
    EXPECT_EQ(total, 40);
    EXPECT_EQ(th.e()->misstotal, 40);
    cmperr_tallyreset(&th.t);
    EXPECT_EQ(th.e()->misshead, nullptr);
    EXPECT_EQ(th.e()->misstotal, 0);
    // Entries come back from the free chain: no new block.
    const long used = th.t.memuse;
    err(QKCMP_RTERR_MISSING, RSLTS_OP);
    EXPECT_EQ(th.t.memuse, used);
    EXPECT_EQ(th.e()->misshead->count, 1);
}

TEST_F(Errors, CaptureKeepsOneRecordPerStatementAndOperation) {
    th.op[CMP_OPT_QUIETEXC] = 1;
    err(QKCMP_RTERR_ZERODIVIDE);
    err(QKCMP_RTERR_ZERODIVIDE);
    EXPECT_TRUE(log.empty());
    ASSERT_NE(th.e()->errhead, nullptr);
    EXPECT_EQ(th.e()->errhead, th.e()->errtail);
    EXPECT_EQ(th.e()->errhead->code, static_cast<int32_t>(QKCMP_RTERR_ZERODIVIDE));
    EXPECT_EQ(th.e()->nerrors, 1);
}

TEST_F(Errors, MissingResultsOfMatrixElementsAndZeroForZlag) {
    CMPSYM m{};
    m.kind = 'm';
    m.type = 'n';
    double vals[3] = {1, 2, 3};
    CMPMAT mat{};
    mat.n = 3;
    mat.a = vals;
    m.value = &mat;
    setMissSym(&th.t, 0, op, &m, 1);
    EXPECT_EQ(rt::bits(vals[1]), CMP_MISSING_BITS);
    setMissSym(&th.t, 0, op, &m, CMPERR_NOELEM);  // no element: nothing
    EXPECT_EQ(vals[0], 1);
    setMissSym(&th.t, 0, op, &m, 7);              // out of range: nothing
    op->code = 21;                                // ZLAG: zero
    setMissSym(&th.t, 0, op, &m, 2);
    EXPECT_EQ(vals[2], 0);
    EXPECT_FALSE(std::signbit(vals[2]));
}

TEST_F(Errors, FailedInstalledFunctionSetsItsOutputArguments) {
    CMPFUNC f{};
    CMPSYM p1{}, p2{};
    p1.flag3 = SYM_F3_OUTARGS;
    void *items[2] = {&p1, &p2};
    f.params.count = 2;
    f.params.items = items;
    CMPSYM a{};
    a.kind = 'm';
    a.type = 'n';
    double vals[2] = {5, 6};
    CMPMAT mat{};
    mat.n = 2;
    mat.a = vals;
    a.value = &mat;
    op->nargs = 2;
    op->slot[1] = &a;
    cmpqkg_instferr(&f, &st, op, ctx(), &th.t, 0);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], "ERROR: Error reported in statement number 3 at line 2 column 5.");
    EXPECT_EQ(rt::bits(vals[0]), CMP_MISSING_BITS);
    EXPECT_EQ(rt::bits(vals[1]), CMP_MISSING_BITS);
    EXPECT_EQ(th.e()->misstotal, 1);
    // Counted among the run's errors, so that a run whose installed function
    // failed is not reported as clean; never limited.
    EXPECT_EQ(th.e()->nerrors, 1);
}

}  // namespace

namespace {

// A guard resumes with the condition's status flags raised; CMPERR names the
// condition from them (the operation only where they cannot tell) and
// clears them.
TEST_F(Errors, FloatingPointConditionsAreNamed) {
    struct Case {
        int flags;
        int opcode;
        const char *message;
    } cases[] = {
        {FE_DIVBYZERO, 30, "Division by zero"},                    // a/b + 1: the division failed, not the sum
        {FE_OVERFLOW, 31, "An overflow occurred during execution"},
        {FE_OVERFLOW | FE_INVALID, 32, "An overflow occurred during execution"},
        {FE_INVALID, 31, "Division by zero"},                      // 0/0
        {FE_INVALID, 30, "An operation on missing values occurred during execution"},
        {0, 31, "Division by zero"},                               // no flags: the operation decides
        {0, 30, "An overflow occurred during execution"},
    };
    for (const Case &c : cases) {
        log.clear();
        th.e()->nerrors = 0;
        op->code = c.opcode;
        std::feclearexcept(FE_ALL_EXCEPT);
        if (c.flags) std::feraiseexcept(c.flags);
        err(QKCMP_RTERR_EXCEPTION);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log[0].rfind(std::string("ERROR: ") + c.message + " in statement number 3", 0), 0u)
            << c.flags << " " << c.opcode << ": " << log[0];
        EXPECT_EQ(std::fetestexcept(FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID), 0) << "flags are cleared";
    }
    // Any report accounts for the conditions pending when it is made (a run-time
    // routine that failed may have raised them on its way).
    log.clear();
    th.e()->nerrors = 0;
    std::feraiseexcept(FE_OVERFLOW);
    err(QKCMP_RTERR_INVEXP);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0].rfind("ERROR: Invalid values for exponentiation", 0), 0u) << log[0];
    EXPECT_EQ(std::fetestexcept(FE_OVERFLOW), 0);
    // A recorded exception code is used once; a hardware exception of the
    // kernel is named by its kind.
    struct Recorded {
        QKStatus code;
        const char *message;
    } recorded[] = {
        {QKCMP_RTMSG(31), "An access violation occurred during execution"},
        {QKEXC_ACCESS, "An access violation occurred during execution"},
        {QKEXC_INTDIV, "Division by zero"},
        {QKEXC_ILLEGAL, "An invalid instruction occurred during execution"},
    };
    op->code = 30;
    for (const Recorded &r : recorded) {
        log.clear();
        th.e()->nerrors = 0;
        th.t.exceptionCode = r.code;
        err(QKCMP_RTERR_EXCEPTION);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log[0].rfind(std::string("ERROR: ") + r.message, 0), 0u) << log[0];
        EXPECT_EQ(th.t.exceptionCode, 0u);
    }
}

}  // namespace
