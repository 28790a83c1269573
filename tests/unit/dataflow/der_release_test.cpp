// The release of the differentiator's long-term data (cmpder_tfree): a
// request of a higher set after it has no derivative code of the set below
// to build on and fails with a message, never answering no derivatives; a
// new first-set request starts the sets again.
#include <string>

#include "base/cmpmem.h"
#include "base/cmpsym.h"
#include "dataflow/cmpdfla.h"
#include "deriv/cmpder.h"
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

}  // namespace
