// Trapezoidal integration in a transformed variable on closed forms, set up
// as LIMMOMENT sets it up, and its failure cases.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "matrix/zhrdys.h"

namespace {

struct Integral {
    std::function<double(double)> f;
    int calls = 0;
    ZHRDYS r{};

    explicit Integral(std::function<double(double)> g, int transform, double a = 0, double b = 0, double centre = 0)
        : f(std::move(g)) {
        r.tol = 1e-8;
        r.step = 1;
        r.maxLevels = 8;
        r.transform = transform;
        r.rule = 1;
        r.a = a;
        r.b = b;
        r.centre = centre;
        r.user = this;
        r.f = [](void *user, double *out, double x) {
            auto *self = static_cast<Integral *>(user);
            ++self->calls;
            *out = self->f(x);
            return 0;
        };
    }
    int run(double &out) { return zhrdys(&r, &out); }
};

TEST(Integration, IntervalAsLimmomentSetsItUp) {
    // Integral of 1 - exp(-x) over (0, 2) = 1 + exp(-2); centre as
    // LIMMOMENT places it, just below the upper end.
    Integral in([](double x) { return 1 - std::exp(-x); }, ZHRDYS_INTERVAL, 0, 2, 2 - 0.02);
    double v = 0;
    ASSERT_EQ(in.run(v), 0);
    EXPECT_NEAR(v, 1 + std::exp(-2.0), 1e-8);
    EXPECT_EQ(in.r.estimate, v);
}

TEST(Integration, HalfLineAndWholeLine) {
    Integral half([](double x) { return std::exp(-x); }, ZHRDYS_HALFLINE, 0, 0, 1);
    double v = 0;
    ASSERT_EQ(half.run(v), 0);
    EXPECT_NEAR(v, 1, 1e-8);
    Integral line([](double x) { return std::exp(-x * x / 2); }, ZHRDYS_LINE, 0, 0, 0);
    line.r.step = 0.5;
    ASSERT_EQ(line.run(v), 0);
    EXPECT_NEAR(v, std::sqrt(2 * M_PI), 1e-8);
    // The cut-off ends the first pass after a few dozen nodes per side.
    EXPECT_LT(line.r.npos, 100);
}

TEST(Integration, Failures) {
    double v = 0;
    {   // An integrand that is 0 at the centre fails at once.
        Integral in([](double) { return 0.0; }, ZHRDYS_LINE);
        EXPECT_EQ(in.run(v), 1);
        EXPECT_EQ(in.calls, 1);
    }
    {   // One level is not enough for this integrand to converge.
        Integral in([](double x) { return 1 - std::exp(-x); }, ZHRDYS_INTERVAL, 0, 2, 1.98);
        in.r.maxLevels = 1;
        in.r.step = 2;
        EXPECT_EQ(in.run(v), 1);
    }
    {   // A sum beyond the overflow bound sets the abort flag.
        Integral in([](double) { return 1e300; }, ZHRDYS_LINE);
        EXPECT_EQ(in.run(v), 1);
        EXPECT_EQ(in.r.abort, 1);
    }
    {   // A callback that cannot give f(x) fails the integration.
        Integral in([](double) { return 1.0; }, ZHRDYS_INTERVAL, 0, 1, 0.5);
        in.r.f = [](void *, double *, double) { return 1; };
        EXPECT_EQ(in.run(v), 1);
    }
}

TEST(Integration, CentreNextToTheUpperEndTakesTheMidpoint) {
    Integral in([](double x) { return x; }, ZHRDYS_INTERVAL, 0, 1, 1 - 1e-9);
    double v = 0;
    ASSERT_EQ(in.run(v), 0);
    EXPECT_EQ(in.r.c, 1);
    EXPECT_NEAR(v, 0.5, 1e-8);
}

}  // namespace
