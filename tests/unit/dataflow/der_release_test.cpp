// The release of the differentiator's long-term data (cmpder_tfree): a
// request of a higher set after it has no derivative code of the set below
// to build on and fails with a message, never answering no derivatives; a
// new first-set request starts the sets again.
#include <algorithm>
#include <string>
#include <vector>

#include "base/cmpmem.h"
#include "base/cmpreport.h"
#include "base/cmpsym.h"
#include "dataflow/cmpdfla.h"
#include "deriv/cmpder.h"
#include "front/cmpdecl.h"
#include "front/cmpinit.h"
#include "tests/unit/front_a/fa_fixture.h"

namespace {

class DerRelease : public fa::Compiler {
protected:
    CMPSYM *sym(const char *name) { return cmpsyms(name, static_cast<int64_t>(std::string(name).size()), ctx()); }
    CMPLIST one(CMPSYM *s) {
        CMPLIST l{};
        cmplst(&l, s, ctx());
        return l;
    }
};

TEST_F(DerRelease, HigherSetAfterReleaseFailsWithAMessage) {
    ASSERT_EQ(compile({"y = x * x * x;"}), 0);
    CMPDFLAREQ dreq{};
    ASSERT_EQ(qkcmp_dfla(cmp, &dreq), 0);
    CMPLIST of = one(sym("y")), wrt = one(sym("x"));
    CMPDERRES first{}, second{};
    cmpder(&first, &of, &wrt, 1, 'p', 1, nullptr, ctx());
    ASSERT_EQ(*cs()->status, 0);
    ASSERT_EQ(first.dersyms.count, 1);
    cmpder_tfree(ctx());
    log.clear();
    cmpderh(&second, &first.dersyms, &wrt, 2, 'p', 1, nullptr, ctx());
    EXPECT_NE(*cs()->status, 0);
    bool said = false;
    for (const std::string &l : log) said = said || l.find("set 1 was released") != std::string::npos;
    EXPECT_TRUE(said);
    EXPECT_EQ(second.dersyms.count, 0);
    cmpderf(&first);
    cmpderf(&second);
    cmplstf(&of);
    cmplstf(&wrt);
}

// The report lines of a build with a report hook (the compiler module's).
struct ReportLines {
    static inline std::vector<std::string> got;
    static void hook(int, const char *line) { got.emplace_back(line); }
    ReportLines() {
        got.clear();
        cmp_setreporthook(&hook);
    }
    ~ReportLines() { cmp_setreporthook(nullptr); }
    // The number of the report line "          Group: N." after the nth
    // heading (from 0); -1 when absent.
    static long long group(const char *name, int nth) {
        int seen = -1;
        for (const std::string &l : got) {
            if (l == "     Current ZUR memory allocations:") seen++;
            const std::string head = std::string("          ") + name + ": ";
            if (seen == nth && l.rfind(head, 0) == 0) return std::stoll(l.substr(head.size()));
        }
        return -1;
    }
};

TEST_F(DerRelease, MemoryTraceReportsTheDerivativePoolAndItsRelease) {
    ASSERT_EQ(compile({"y = x * x * x;"}), 0);
    CMPDFLAREQ dreq{};
    ASSERT_EQ(qkcmp_dfla(cmp, &dreq), 0);
    CMPLIST of = one(sym("y")), wrt = one(sym("x"));
    CMPDERRES res{};
    {
        // MEMTRACE off: no line even with a hook.
        ReportLines r;
        cmpder(&res, &of, &wrt, 1, 'p', 1, nullptr, ctx());
        ASSERT_EQ(*cs()->status, 0);
        EXPECT_TRUE(r.got.empty());
        cmpderf(&res);
    }
    cmpdoext(cs())->opt.memtrace = 1;
    {
        ReportLines r;
        cmpder(&res, &of, &wrt, 1, 'p', 1, nullptr, ctx());
        ASSERT_EQ(*cs()->status, 0);
        ASSERT_FALSE(r.got.empty());
        EXPECT_EQ(r.got[0], "MEMTRACE: After differentiation of Main Program");
        EXPECT_NE(std::find(r.got.begin(), r.got.end(), "MEMTRACE: After differentiation of Functions"), r.got.end());
        const long long der = r.group("Differentiation", 0);
        EXPECT_GT(der, 0);  // the derivative blocks of two requests in "CMPDerTemp"
        EXPECT_EQ(r.group("Total", 0), der + r.group("Symbol Table", 0) + r.group("Operation Tree", 0) +
                                           r.group("Statements", 0) + r.group("Parsing", 0) +
                                           r.group("Data flow", 0) + r.group("Code Generation", 0) +
                                           r.group("Program Data Vector", 0));
        r.got.clear();
        cmpder_tfree(ctx());
        ASSERT_EQ(r.got.size(), 1u);
        EXPECT_EQ(r.got[0], "MEMTRACE: Freeing long-term temporary derivative pool: " + std::to_string(der) + ".");
        EXPECT_EQ(cs()->memuse[CMPMU_DER], 0);
    }
    cmpderf(&res);
    cmplstf(&of);
    cmplstf(&wrt);
}

TEST_F(DerRelease, PurgingTheProgramReleasesTheDerivativeBlocks) {
    ASSERT_EQ(compile({"y = x * x * x;"}), 0);
    CMPDFLAREQ dreq{};
    ASSERT_EQ(qkcmp_dfla(cmp, &dreq), 0);
    CMPLIST of = one(sym("y")), wrt = one(sym("x"));
    CMPDERRES res{};
    cmpder(&res, &of, &wrt, 1, 'p', 1, nullptr, ctx());
    ASSERT_EQ(*cs()->status, 0);
    cmpderf(&res);
    cmplstf(&of);
    cmplstf(&wrt);
    cmpdoext(cs())->opt.memtrace = 1;
    ReportLines r;
    qkcmp_purge_program(ctx(), 1);
    EXPECT_NE(std::find_if(r.got.begin(), r.got.end(),
                           [](const std::string &l) {
                               return l.rfind("MEMTRACE: Freeing long-term temporary derivative pool: ", 0) == 0;
                           }),
              r.got.end());
    EXPECT_EQ(cs()->memuse[CMPMU_DER], 0);
}

// A request whose differentiator state cannot be made (every allocation of
// the compile state's pool refused) fails for memory with the message, never
// answering no derivatives as if there were none to make.
TEST_F(DerRelease, StateThatCannotBeMadeFailsForMemory) {
    ASSERT_EQ(compile({"y = x * x;"}), 0);
    CMPDFLAREQ dreq{};
    ASSERT_EQ(qkcmp_dfla(cmp, &dreq), 0);
    CMPLIST of = one(sym("y")), wrt = one(sym("x"));
    QKPool refusing{};
    refusing.alloc = [](QKPool *, size_t, uint32_t) -> void * { return nullptr; };
    QKPool *real = cs()->mainpool;
    cs()->mainpool = &refusing;
    log.clear();
    CMPDERRES res{};
    cmpder(&res, &of, &wrt, 1, 'p', 1, nullptr, ctx());
    cs()->mainpool = real;
    EXPECT_EQ(*cs()->status, CMP_ST_NOMEM);
    bool said = false;
    for (const std::string &l : log)
        said = said || l.find("Not enough memory to perform differentiation") != std::string::npos;
    EXPECT_TRUE(said);
    EXPECT_EQ(res.dersyms.count, 0);
    cmpderf(&res);
    cmplstf(&of);
    cmplstf(&wrt);
}

}  // namespace
