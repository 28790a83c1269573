// A fast block loads a variable it writes (so that its commit writes back
// what the variable held) only where some way through the block leaves it
// unwritten: an IF without an ELSE, an ELSE that writes another.  An IF and
// its ELSE that both write it need no load.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cgs_fixture.h"

namespace {

struct LoadCase {
    const char *what;
    const char *source;  // x, j and k are the PDV's first three variables
    bool loadsj, loadsk;
};

class BlockLoads : public cgs::Gen, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(BlockLoads, LoadsWhatSomeWayLeavesUnwritten) {
    const LoadCase &c = GetParam();
    start(nullptr);
    ASSERT_TRUE(parse(c.source)) << logText();
    const std::string main0 = mainentry();
    ASSERT_FALSE(main0.empty());
    if (std::getenv("CGS_DEBUG")) std::fprintf(stderr, "%s\n", main0.c_str());
    // The block is written (its fast copy here, its checked one elsewhere).
    ASSERT_NE(main0.find("goto CHECKB_0"), std::string::npos) << main0;
    EXPECT_EQ(main0.find("= pdv1[1];") != std::string::npos, c.loadsj) << main0;
    EXPECT_EQ(main0.find("= pdv1[2];") != std::string::npos, c.loadsk) << main0;
}

const LoadCase kLoadCases[] = {
    {"an IF and its ELSE both write j", "x = _n_;\nif x > 1 then j = x * 2; else j = x + 1;\nk = j + x;\n", false,
     false},
    {"an IF alone", "x = _n_;\nif x > 1 then j = x * 2;\nk = j + x;\n", true, false},
    {"an ELSE that writes another", "x = _n_;\nif x > 1 then j = x * 2; else k = x + 1;\nx = j + k;\n", true,
     true},
    {"written ahead of the IF", "x = _n_;\nj = x;\nif x > 1 then j = x * 2;\nk = j + x;\n", false, false},
    {"nested: the inner IF alone", "x = _n_;\nif x > 1 then do; if x > 2 then j = x; end; else j = 1;\nk = j + x;\n",
     true, false},
};

INSTANTIATE_TEST_SUITE_P(Blocks, BlockLoads, ::testing::ValuesIn(kLoadCases));

}  // namespace
