// The second- and third-derivative lists (cmpder2, cmpder3): built entry by
// entry from matching results, and refused with a message, never read
// outside the lower list, when a higher result names an entry the lower
// list does not have.
#include <string>

#include "base/cmpmem.h"
#include "base/cmpsym.h"
#include "dataflow/cmpdfla.h"
#include "deriv/cmpder.h"
#include "tests/unit/front_a/fa_fixture.h"

namespace {

class DerLists : public fa::Compiler {
protected:
    CMPLIST one(const char *name) {
        CMPLIST l{};
        cmplst(&l, cmpsyms(name, static_cast<int64_t>(std::string(name).size()), ctx()), ctx());
        return l;
    }
    bool said(const std::string &part) const {
        for (const std::string &l : log)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

TEST_F(DerLists, HigherResultsThatDoNotMatchAreRefused) {
    ASSERT_EQ(compile({"y = x * x * x;"}), 0);
    CMPDFLAREQ dreq{};
    ASSERT_EQ(qkcmp_dfla(cmp, &dreq), 0);
    CMPLIST of = one("y"), wrt = one("x");
    CMPDERRES first{}, second{}, third{};
    cmpder(&first, &of, &wrt, 1, 'p', 1, nullptr, ctx());
    cmpderh(&second, &first.dersyms, &wrt, 2, 'p', 1, nullptr, ctx());
    cmpderh(&third, &second.dersyms, &wrt, 3, 'p', 1, nullptr, ctx());
    ASSERT_EQ(*cs()->status, 0);
    ASSERT_EQ(second.dersyms.count, 1);
    ASSERT_EQ(third.dersyms.count, 1);

    CMPDER2LIST l2{};
    ASSERT_EQ(cmpder2(&first, &second, &l2, ctx()), 0);
    ASSERT_EQ(l2.ders.count, 1);
    EXPECT_EQ(l2.funcindex[0], 0);
    CMPDER3LIST l3{};
    ASSERT_EQ(cmpder3(&l2, &third, &l3, ctx()), 0);
    ASSERT_EQ(l3.ders.count, 1);
    EXPECT_EQ(l3.var3index[0], 0);
    cmpder3f(&l3, ctx());

    // A higher result whose derivative is of an entry past the lower list,
    // or before it, is refused.
    second.ofindex[0] = 1;
    CMPDER2LIST bad2{};
    EXPECT_EQ(cmpder2(&first, &second, &bad2, ctx()), 1);
    EXPECT_NE(*cs()->status, 0);
    EXPECT_TRUE(said("The derivative lists do not match: derivative 1 of the higher list is of entry 2 of a lower "
                     "list of 1."));
    EXPECT_EQ(bad2.ders.count, 0);
    EXPECT_EQ(bad2.funcindex, nullptr);
    *cs()->status = 0;
    log.clear();
    third.ofindex[0] = -1;
    CMPDER3LIST bad3{};
    EXPECT_EQ(cmpder3(&l2, &third, &bad3, ctx()), 1);
    EXPECT_NE(*cs()->status, 0);
    EXPECT_TRUE(said("derivative 1 of the higher list is of entry 0 of a lower list of 1."));
    EXPECT_EQ(bad3.ders.count, 0);
    *cs()->status = 0;

    second.ofindex[0] = 0;
    third.ofindex[0] = 0;
    cmpder2f(&l2, ctx());
    cmpderf(&first);
    cmpderf(&second);
    cmpderf(&third);
    cmplstf(&of);
    cmplstf(&wrt);
}

}  // namespace

namespace {

// Set codes: 1-10 name the set (the next sequence of its counter), 100 and
// above the set in the hundreds and the sequence below; the set is written
// as one digit in the names of derivative temporaries, so set 10 writes 0.
// Any other code is refused with a message, never answered with nothing.
TEST_F(DerLists, SetTenIsWrittenZeroAndSetsAboveItAreRefused) {
    struct Case {
        int code;
        const char *temporary;  // a temporary the request makes, or null: refused
    };
    const Case cases[] = {
        {1, "@1dt1_1"}, {10, "@0dt1_1"}, {10, "@0dt2_1"}, {1007, "@0dt7_1"}, {250, "@2dt50_1"},
        {11, nullptr},  {0, nullptr},    {99, nullptr},   {1100, nullptr},  {-3, nullptr},
    };
    ASSERT_EQ(compile({"y = x * x * x;"}), 0);
    CMPDFLAREQ dreq{};
    ASSERT_EQ(qkcmp_dfla(cmp, &dreq), 0);
    CMPLIST of = one("y"), wrt = one("x");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        log.clear();
        CMPDERRES res{};
        cmpder(&res, &of, &wrt, c.code, 'p', 1, nullptr, ctx());
        if (c.temporary) {
            EXPECT_EQ(*cs()->status, 0);
            EXPECT_NE(cmpders(c.temporary, ctx()), nullptr);
            EXPECT_EQ(res.dersyms.count, 1);
        } else {
            EXPECT_NE(*cs()->status, 0);
            EXPECT_TRUE(said("Derivative set " + std::to_string(c.code) + " is not a set of 1 to 10"));
            EXPECT_EQ(res.dersyms.count, 0);
            *cs()->status = 0;
        }
        cmpderf(&res);
    }
}

}  // namespace
