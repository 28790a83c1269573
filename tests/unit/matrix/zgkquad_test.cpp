// Adaptive Gauss-Kronrod integration: closed forms, a step function whose
// jumps the halving isolates, orientation, and the failures (an integrand
// that fails, a budget too small for the tolerance).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "matrix/zgkquad.h"

namespace {

// Runs zgkquad on integrands given as lambdas and checks the value, error estimate, evaluation
// count and status. The integrator takes a plain function pointer, so call recovers the Integrand
// from the user pointer and forwards x to f. A NaN becomes the nonzero return that reports
// failure, and out is then left unwritten.
struct Integrand {
    std::function<double(double)> f;
    static int call(void *user, double *out, double x) {
        const double v = static_cast<Integrand *>(user)->f(x);
        if (std::isnan(v)) return 1;
        *out = v;
        return 0;
    }
};

// Break points are passed with the number of pieces, one less than their count: {0, 0.5, 2} makes
// two pieces, and x^9 over them gives 2^10 / 10 = 102.4.
TEST(Zgkquad, ClosedFormsAndSteps) {
    struct Case {
        const char *what;
        std::function<double(double)> f;
        std::vector<double> ends;
        double want;
    } cases[] = {
        {"exp on [0, 1]", [](double x) { return std::exp(x); }, {0, 1}, std::exp(1.0) - 1},
        {"reversed ends", [](double x) { return std::exp(x); }, {1, 0}, 1 - std::exp(1.0)},
        {"x^9 on two pieces", [](double x) { return std::pow(x, 9); }, {0, 0.5, 2}, 102.4},
        {"1/sqrt(x), end singularity", [](double x) { return 1 / std::sqrt(x); }, {0, 1}, 2},
        {"steps at 1/3 and 2/3", [](double x) { return x < 1.0 / 3 ? 1.0 : x < 2.0 / 3 ? 3.0 : 0.5; }, {0, 1},
         (1 + 3 + 0.5) / 3},
    };
    for (const auto &c : cases) {
        Integrand g{c.f};
        double r = 0, e = 0;
        int64_t evals = 0;
        ASSERT_EQ(zgkquad(Integrand::call, &g, c.ends.data(), static_cast<int>(c.ends.size()) - 1, 1e-10, 200000, &r,
                          &e, &evals),
                  ZGKQUAD_OK)
            << c.what;
        // The reversed interval has a negative result, hence fabs in both bounds.
        EXPECT_NEAR(r, c.want, 1e-9 * std::fabs(c.want)) << c.what;
        EXPECT_LE(e, 1e-10 * std::fabs(r)) << c.what;
        EXPECT_GT(evals, 0) << c.what;
    }
}

TEST(Zgkquad, Failures) {
    double ends[] = {0, 1}, r = 0, e = 0;
    Integrand missing{[](double x) { return x > 0.7 ? std::nan("") : x; }};
    EXPECT_EQ(zgkquad(Integrand::call, &missing, ends, 1, 1e-8, 1000, &r, &e, nullptr), ZGKQUAD_CALLBACK);
    Integrand step{[](double x) { return x < 0.123456789 ? 1.0 : 0.0; }};
    int64_t evals = 0;
    // Narrowing the piece around the jump to about 1e-13 takes some forty halvings, far more than
    // 100 evaluations allow. The next call changes only the budget and succeeds.
    EXPECT_EQ(zgkquad(Integrand::call, &step, ends, 1, 1e-12, 100, &r, &e, &evals), ZGKQUAD_BUDGET);
    EXPECT_LE(evals, 100);
    EXPECT_EQ(zgkquad(Integrand::call, &step, ends, 1, 1e-12, 200000, &r, &e, &evals), ZGKQUAD_OK);
    EXPECT_NEAR(r, 0.123456789, 1e-12);
}

}  // namespace
