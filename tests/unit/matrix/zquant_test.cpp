// The quantile search on distributions with closed-form quantiles, set up
// as INVCDF sets it up (scale 0, start 0.1, factors 1.5 and 0.7, lower
// limit 0), and its failure cases.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "matrix/zquant.h"

namespace {

struct Search {
    std::function<double(double)> cdf;
    double cell = 0;
    int calls = 0;
    ZQUANT q{};

    Search(std::function<double(double)> f, double target, int method = ZQUANT_LOGX, double start = 0.1)
        : cdf(std::move(f)) {
        cell = target;
        q.scale = ZQUANT_PROB;
        q.method = method;
        q.tol = 1e-8;
        q.tol2 = 1e-10;
        q.cell = &cell;
        q.user = this;
        q.start = start;
        q.startCallback = [](ZQUANT *r) {
            auto *s = static_cast<Search *>(r->user);
            r->up = 1.5;
            r->down = 0.7;
            r->start = s->q.start;
            return 0;
        };
        q.evalCallback = [](ZQUANT *r) {
            auto *s = static_cast<Search *>(r->user);
            ++s->calls;
            *r->cell = s->cdf(r->x);
            return std::isnan(*r->cell) ? 1 : 0;
        };
    }
    int run() { return zquant(&q); }
};

double exponential(double x) { return x <= 0 ? 0 : 1 - std::exp(-x); }
double normal(double x) { return 0.5 * (1 + std::erf(x / std::sqrt(2.0))); }

TEST(Quantile, ExponentialQuantiles) {
    for (double p : {0.25, 0.5, 0.9, 0.999}) {
        Search s(exponential, p);
        ASSERT_EQ(s.run(), 0) << p;
        EXPECT_NEAR(s.q.x, -std::log(1 - p), 1e-7 * -std::log(1 - p)) << p;
    }
    Search median(exponential, 0.5);
    ASSERT_EQ(median.run(), 0);
    EXPECT_NEAR(median.q.x, std::log(2.0), 1e-8);
}

TEST(Quantile, NormalThroughErfWithLinearInterpolation) {
    // Method 1 starts at F(0) = 0.5 and turns the start value towards the
    // target; a lower limit of minus infinity lets it go negative.
    const double want[][2] = {{0.975, 1.959963984540054}, {0.5, 0}, {0.8, 0.8416212335729143}, {0.1, -1.2815515655446004}};
    for (auto &w : want) {
        Search s(normal, w[0], ZQUANT_LINEAR);
        s.q.lowerLimit = -INFINITY;
        ASSERT_EQ(s.run(), 0) << w[0];
        EXPECT_NEAR(s.q.x, w[1], 1e-7) << w[0];
    }
}

TEST(Quantile, StartValueThatMeetsTheTargetIsTheResult) {
    Search s(exponential, exponential(0.1));
    ASSERT_EQ(s.run(), 0);
    EXPECT_EQ(s.q.x, 0.1);
    EXPECT_EQ(s.calls, 1);
    EXPECT_TRUE(s.q.converged);
}

TEST(Quantile, FailuresAndTheirDiagnostics) {
    {   // Method 2 with a negative start and lower limit 0: cannot start.
        Search s(exponential, 0.5, ZQUANT_LOGX, -1);
        EXPECT_EQ(s.run(), 1);
        EXPECT_EQ(s.q.diagnostic, ZQUANT_NOSTART);
    }
    {   // Method 1, lower limit 0, target below F(0): the start turns negative.
        Search s(normal, 0.2, ZQUANT_LINEAR);
        EXPECT_EQ(s.run(), 1);
        EXPECT_EQ(s.q.diagnostic, ZQUANT_NOSTART);
    }
    {   // A target of 0 is never crossed: the expansion gives up.
        Search s(exponential, 0);
        EXPECT_EQ(s.run(), 1);
        EXPECT_EQ(s.q.diagnostic, 1);
        EXPECT_LE(s.calls, 71);
    }
    {   // A target of 1 is met once F exceeds 1 - tolerance.
        Search s(exponential, 1);
        ASSERT_EQ(s.run(), 0);
        EXPECT_GT(exponential(s.q.x), 1 - 1e-8);
    }
    {   // A missing target cannot start; no value cell, a bad scale: 1.
        Search s(exponential, NAN);
        EXPECT_EQ(s.run(), 1);
        EXPECT_EQ(s.q.diagnostic, ZQUANT_NOSTART);
        Search bad(exponential, 0.5);
        bad.q.scale = 7;
        EXPECT_EQ(bad.run(), 1);
        bad.q.scale = ZQUANT_PROB;
        bad.q.cell = nullptr;
        EXPECT_EQ(bad.run(), 1);
    }
}

TEST(Quantile, LogScalesFindTheSameQuantile) {
    // Scale 1 gives log p, scale 2 log(1 - p); both reach -log(0.5).
    for (int scale : {ZQUANT_LOGPROB, ZQUANT_LOGUPPER}) {
        const bool upper = scale == ZQUANT_LOGUPPER;
        Search s([upper](double x) { return upper ? -x : std::log(exponential(x)); }, std::log(0.5));
        s.q.scale = scale;
        ASSERT_EQ(s.run(), 0) << scale;
        EXPECT_NEAR(s.q.x, std::log(2.0), 1e-7) << scale;
    }
}

}  // namespace
