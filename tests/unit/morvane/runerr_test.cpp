// Run-time error capture: the status of each kernel condition, the
// handler's action by thread state (an exit jump buffer is resumed only
// when it exists), the number of errors listed and bounded values.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>

#include "modules/morvane/step/cmprunerr.h"

namespace {

TEST(RunErr, ConditionsBecomeTheirStatuses) {
    struct Case {
        int event, sub, nan;
        uint32_t status;
    };
    const Case cases[] = {
        {4, 0, 0, CMPRUN_ST_UNDERFLOW}, {3, 11, 0, CMPRUN_ST_UNDERFLOW}, {3, 12, 0, CMPRUN_ST_OVERFLOW},
        {3, 13, 0, CMPRUN_ST_ZERODIV},  {3, 14, 1, CMPRUN_ST_NAN},       {3, 14, 0, CMPRUN_ST_MISSING},
        {3, 99, 0, CMPRUN_ST_UNKNOWN},  {14, 0, 0, CMPRUN_ST_UNKNOWN},
    };
    for (const Case &c : cases) EXPECT_EQ(cmprun_condstatus(c.event, c.sub, c.nan), c.status) << c.event << "/" << c.sub;
}

TEST(RunErr, StatesThatResumeAtTheExitBufferNeedIt) {
    struct Case {
        int state, exitset;
        CMPRUNACTION action;
    };
    const Case cases[] = {
        {1, 0, CMPRUN_RESUME_BASE},      {5, 1, CMPRUN_RESUME_BASE},    {2, 1, CMPRUN_RESUME_EXIT},
        {2, 0, CMPRUN_PASS_NOEXIT},      {3, 1, CMPRUN_RESUME_EXIT},    {3, 0, CMPRUN_PASS_NOEXIT},
        {6, 1, CMPRUN_RESUME_EXIT},      {6, 0, CMPRUN_PASS_NOEXIT},    {7, 1, CMPRUN_PASS_NOSIGNALS},
        {0, 1, CMPRUN_PASS_PLAIN},       {4, 1, CMPRUN_PASS_PLAIN},     {9, 1, CMPRUN_PASS_PLAIN},
    };
    for (const Case &c : cases) EXPECT_EQ(cmprun_condaction(c.state, c.exitset), c.action) << "state " << c.state;
}

TEST(RunErr, TheListedCountAndWhatIsLeftOut) {
    // 350 errors with limit 999: all listed; with limit 0: 300, and 50 left
    // out (the total less those listed).
    EXPECT_EQ(cmprun_errlisted(350, 999), 350);
    EXPECT_EQ(cmprun_errlisted(350, 0), 300);
    EXPECT_EQ(350 - cmprun_errlisted(350, 0), 50);
    EXPECT_EQ(cmprun_errlisted(3, -1), 3);
}

TEST(RunErr, ValuesAreBoundedByTheirRoom) {
    char buf[512];
    size_t n = cmprun_errvalue(buf, sizeof buf, "x", 1, 0, 0, DBL_MAX, nullptr, 0);
    EXPECT_EQ(n, std::strlen(buf));
    EXPECT_EQ(std::string(buf, 2), "x=");
    EXPECT_EQ(n, 2 + 309 + 1 + 99u);  // every digit of the largest double
    char small[16];
    std::memset(small, 'Z', sizeof small);
    n = cmprun_errvalue(small, 8, "x", 1, 0, 0, DBL_MAX, nullptr, 0);
    EXPECT_EQ(n, 7u);
    EXPECT_EQ(small[7], '\0');
    EXPECT_EQ(small[8], 'Z');  // nothing past the room
    n = cmprun_errvalue(buf, sizeof buf, "s", 1, 0, 1, 0, "ab", 2);
    EXPECT_EQ(std::string(buf, n), "s=\"ab\"");
    n = cmprun_errvalue(buf, sizeof buf, nullptr, 0, 1, 0, 2.5, nullptr, 0);
    EXPECT_EQ(std::string(buf, 4), "2.50");
}

}  // namespace
