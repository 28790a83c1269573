// The shift bracket of lag and difference functions: the operations of
// the statement, with each node's shift and flags.
#include <string>
#include <vector>

#include "tests/unit/front_b/fb_fixture.h"

namespace {

class Lags : public fb::Compiler {
protected:
    // "code:shift[:flags]" per operation of the first statement.
    std::string shifts() const {
        std::string t;
        CMPSTMT *st = cs()->sthead[0];
        for (CMPOP *o = st ? st->firstop : nullptr; o; o = o->next) {
            if (!t.empty()) t += ' ';
            t += std::to_string(o->code) + ":" + std::to_string(o->shift);
            if (o->flags & 0x54) t += ":" + std::to_string(o->flags & 0x54);
        }
        return t;
    }
};

struct LagCase {
    const char *name;
    const char *source;
    const char *shifts;
};

const LagCase kLagCases[] = {
    // A plain variable needs no bracket.
    {"PlainVariable", "y = LAG(x);", "12:1"},
    {"CountFromName", "y = LAG12(x + 1);", "10:12 32:12 11:12 12:12"},
    {"LagZero", "y = LAG0(x);", "12:0"},
    // ZLAG, ZDIF, MOVAVG and XLAG fill with zeros (0x40).
    {"ZeroFilling", "y = ZLAG3(x + 1);", "10:3:64 32:3 11:3:64 14:3"},
    // DIF computes its argument once more after the bracket, unshifted.
    {"DifRepeatsArgument", "y = DIF(x + 1);", "10:1 32:1 11:1 32:0 15:1"},
    {"ZdifRepeatsEveryOperation", "y = ZDIF2(x * 2 + 1);", "10:2:64 30:2 32:2 11:2:64 30:0 32:0 16:2"},
    // Two-argument LAG: the bracket is fitted to the first argument (0x10).
    {"TwoArgumentsPlain", "y = LAG(x, 2);", "20:1:16"},
    {"TwoArgumentsComputed", "y = LAG(x + 1, n + 2);", "32:1 10:1:16 32:1 11:1:16 20:1"},
    {"SecondArgumentOnly", "y = LAG(x + 1, 2);", "32:1 20:1:16"},
    {"Movavg", "y = MOVAVG3(x + 1);", "10:3:80 32:3 11:3:80 22:3"},
    {"Nested", "y = LAG(LAG2(x) + 1);", "10:1 12:2 32:1 11:1 12:1"},
};

class LagCases : public Lags, public ::testing::WithParamInterface<LagCase> {};

TEST_P(LagCases, Bracket) {
    const LagCase &c = GetParam();
    ASSERT_EQ(compile(c.source), 0) << alllog();
    EXPECT_EQ(shifts(), c.shifts);
    // Every bracket is closed again.
    EXPECT_EQ(cs()->lagdepth, 0);
}

INSTANTIATE_TEST_SUITE_P(Lag, LagCases, ::testing::ValuesIn(kLagCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Lags, DifUsesTheUnshiftedCopy) {
    ASSERT_EQ(compile("y = DIF(x + 1);"), 0) << alllog();
    std::vector<std::string> v = ops();
    ASSERT_EQ(v.size(), 1u);
    // The difference takes the shifted sum and the copy computed after it.
    EXPECT_EQ(v[0], "10 null; 32 ##dbl1:n x:n 1:n; 11 null; 32 ##dbl3:n x:n 1:n; 15 y:n ##dbl1:n ##dbl3:n");
}

TEST_F(Lags, OverlongCountIsRefused) {
    EXPECT_NE(compile("y = LAG40000(x);"), 0);
    EXPECT_EQ(alllog(), "ERROR: Invalid lag length for the function LAG40000.\n");
}

TEST_F(Lags, LagxIsAnOrdinaryName) {
    EXPECT_NE(compile("y = LAGX(x);"), 0);
    EXPECT_EQ(alllog(), "ERROR: Function LAGX not found.\n");
}

}  // namespace
