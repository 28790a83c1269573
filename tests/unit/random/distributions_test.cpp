// The variate distributions of a RAND stream: the edge cases of each, the
// parameters outside their domains, fills equal to one-value calls,
// rewinds that reproduce, and goodness of fit of seeded samples against
// the distribution functions (loose bounds).
#include <algorithm>
#include <functional>

#include "base/zscalar.h"
#include "random/zdist.h"
#include "rng_fixture.h"

namespace {

using rng::Kernel;
using rng::Stream;
using rng::missing;

// Checks the variate functions against what can be known beforehand: fixed results at degenerate
// parameters, a missing value outside the domain, and closed formulas of the next uniform. A fixed
// seed makes the tests repeatable, the statistical ones included. peek reads the coming uniform
// from a copy of the stream, so a test can tell whether a call drew and which result it should
// give. Large samples are held against distribution functions by their greatest distance, and
// against discrete probabilities by chi-square.
class Distributions : public Kernel {
protected:
    Stream st;
    void SetUp() override {
        Kernel::SetUp();
        ASSERT_EQ(st.init("MT32", 20260101), 0u);
    }
    ZRAND *s() { return st.s(); }
    // The next uniform the stream would give, without disturbing it.
    double peek() {
        // The copy is initialised to get a blob of its own; its seed of 1 does not matter, because
        // the cloned state replaces it.
        Stream copy;
        copy.init("MT32", 1);
        zmrsCloneState32(s(), copy.s());
        // The work record holds the spare normal among other things, and is copied separately so
        // that both streams agree there too.
        copy.s()->work = s()->work;
        return copy.s()->uniform_source(copy.blob());
    }
};

// A missing value is a NaN and unequal to itself, so the bits are compared.
bool ismissing(double v) { return rng::bits(v) == rng::bits(missing()); }

TEST_F(Distributions, OutOfDomainParametersGiveMissingWithoutDraws) {
    const double nan = NAN;
    // The lambdas run later, in the loop, between two peeks. A point in a name means a missing
    // parameter, passed as a plain NaN; the result must still have the bits of missing().
    const std::vector<std::pair<const char *, std::function<double()>>> cases = {
        {"BERNOULLI(1.5)", [&] { return GetOneVariateBERNOULLI(s(), 1.5); }},
        {"BERNOULLI(-0.1)", [&] { return GetOneVariateBERNOULLI(s(), -0.1); }},
        {"BERNOULLI(.)", [&] { return GetOneVariateBERNOULLI(s(), nan); }},
        {"BINOMIAL(10, .)", [&] { return GetOneVariateBINOMIAL(s(), 10, nan); }},
        {"BINOMIAL(-1, .5)", [&] { return GetOneVariateBINOMIAL(s(), -1, 0.5); }},
        {"POISSON(.)", [&] { return GetOneVariatePOISSON(s(), nan); }},
        {"POISSON(-1)", [&] { return GetOneVariatePOISSON(s(), -1); }},
        {"GAMMA(.)", [&] { return GetOneVariateGAMMA(s(), nan); }},
        {"GAMMA(-2)", [&] { return GetOneVariateGAMMA(s(), -2); }},
        {"BETA(0, 0.5)", [&] { return GetOneVariateBETA(s(), 0, 0.5); }},
        {"BETA(-1, 1)", [&] { return GetOneVariateBETA(s(), -1, 1); }},
        {"BETA(., 1)", [&] { return GetOneVariateBETA(s(), nan, 1); }},
        {"BETA(2, 0)", [&] { return GetOneVariateBETA(s(), 2, 0); }},
        {"GEOMETRIC(-0.5)", [&] { return GetOneVariateGEOMETRIC(s(), -0.5); }},
        {"GEOMETRIC(0)", [&] { return GetOneVariateGEOMETRIC(s(), 0); }},
        {"GEOMETRIC(-0)", [&] { return GetOneVariateGEOMETRIC(s(), -0.0); }},
        {"HYPERGEOMETRIC(10, 11, 4)", [&] { return GetOneVariateHYPERGEOMETRIC(s(), 10, 11, 4); }},
        {"HYPERGEOMETRIC(10, 3, 11)", [&] { return GetOneVariateHYPERGEOMETRIC(s(), 10, 3, 11); }},
        {"NEGBINOMIAL(0, 3)", [&] { return GetOneVariateNEGBINOMIAL(s(), 0, 3); }},
        {"NEGBINOMIAL(0.5, 0)", [&] { return GetOneVariateNEGBINOMIAL(s(), 0.5, 0); }},
        {"TRIANGLE(1.5)", [&] { return GetOneVariateTRIANGLE(s(), 1.5); }},
        {"WEIBULL(0, 1)", [&] { return GetOneVariateWEIBULL(s(), 0, 1); }},
        {"CHISQUARE(0)", [&] { return GetOneVariateCHISQUARE(s(), 0); }},
        {"T(0.09)", [&] { return GetOneVariateT(s(), 0.09); }},
        {"F(0, 5)", [&] { return GetOneVariateF(s(), 0, 5); }},
        {"F(3, -1)", [&] { return GetOneVariateF(s(), 3, -1); }},
    };
    for (const auto &[name, draw] : cases) {
        // If a refused call took a uniform, the second peek would return a later one, and the
        // results that follow in the stream would shift.
        const double before = peek();
        EXPECT_TRUE(ismissing(draw())) << name;
        EXPECT_EQ(peek(), before) << name << " drew";
    }
}

TEST_F(Distributions, EdgeCases) {
    // These parameters leave one possible result. GEOMETRIC counts the trials up to the success,
    // so a certain success gives 1; NEGBINOMIAL counts failures, so it gives 0. ERLANG answers 0
    // for a shape of 0 or less, where GAMMA(-2) is missing. An empty TABLE gives 1, one past its
    // zero entries.
    EXPECT_EQ(GetOneVariateBERNOULLI(s(), 1), 1.0);
    EXPECT_EQ(GetOneVariateBINOMIAL(s(), 10, 0), 0.0);
    EXPECT_EQ(GetOneVariateBINOMIAL(s(), 10, 1), 10.0);
    EXPECT_EQ(GetOneVariateBINOMIAL(s(), 0, 0.3), 0.0);
    EXPECT_EQ(GetOneVariateGEOMETRIC(s(), 1), 1.0);
    EXPECT_EQ(GetOneVariateHYPERGEOMETRIC(s(), 10, 10, 4), 4.0);
    EXPECT_EQ(GetOneVariateHYPERGEOMETRIC(s(), 10, 0, 4), 0.0);
    EXPECT_EQ(GetOneVariateNEGBINOMIAL(s(), 1, 3), 0.0);
    EXPECT_EQ(GetOneVariateERLANG(s(), 0), 0.0);
    EXPECT_EQ(GetOneVariateERLANG(s(), -3), 0.0);
    EXPECT_EQ(GetOneVariateTABLE(s(), 0, nullptr), 1.0);
    const double p2[2] = {0.1, 0.1};
    // 0.2 total: any draw above it falls past the table.
    double past = 0;
    // One draw passes the table with probability 0.8 and then gives 3, the entry count plus one;
    // the largest of 200 draws is as good as certain to be that.
    for (int i = 0; i < 200; i++) past = std::max(past, GetOneVariateTABLE(s(), 2, p2));
    EXPECT_EQ(past, 3.0);
    // Exact forms against the draw they use.
    double u = peek();
    // peek must come directly before the draw it predicts. With shape 1 a gamma is an exponential,
    // and -log(u) inverts it.
    EXPECT_DOUBLE_EQ(GetOneVariateGAMMA(s(), 1), -std::log(u));
    u = peek();
    EXPECT_DOUBLE_EQ(GetOneVariateERLANG(s(), 1), -std::log(u));
    u = peek();
    EXPECT_DOUBLE_EQ(GetOneVariateBETA(s(), 1, 1), u);
    u = peek();
    // BETA(3, 1) has the distribution function x^3, so its inverse is the cube root of u.
    EXPECT_DOUBLE_EQ(GetOneVariateBETA(s(), 3, 1), std::pow(u, 1.0 / 3));
    u = peek();
    // The distribution function is 1 - sqrt(1 - x). Setting it to 1 - u, which is as uniform as u,
    // gives x = 1 - u * u.
    EXPECT_DOUBLE_EQ(GetOneVariateBETA(s(), 1, 0.5), 1 - u * u);
    u = peek();
    EXPECT_DOUBLE_EQ(GetOneVariateTRIANGLE(s(), 1), std::sqrt(u));
    u = peek();
    EXPECT_DOUBLE_EQ(GetOneVariateTRIANGLE(s(), 0), 1 - std::sqrt(1 - u));
}

TEST_F(Distributions, NormalSpareIsSharedAndDroppedByARewind) {
    // Normals are made in pairs: this call returns one and leaves the other in work, where
    // LOGNORMAL picks it up and returns its exponential.
    const double z1 = GetOneVariateNORMAL(s());
    EXPECT_TRUE(s()->work.nor_spare_set);
    const double spare = s()->work.nor_spare;
    EXPECT_DOUBLE_EQ(GetOneVariateLOGNORMAL(s()), std::exp(spare));
    // The spare is used up, so this draw makes a new pair, and the NORMAL after it must return
    // that pair's second value.
    GetOneVariateLOGNORMAL(s());
    EXPECT_DOUBLE_EQ(GetOneVariateNORMAL(s()), s()->work.nor_spare);
    // A spare kept over a rewind would come out first and shift the repeated sequence by one.
    zrand_rewind(s());
    EXPECT_FALSE(s()->work.nor_spare_set);
    EXPECT_EQ(GetOneVariateNORMAL(s()), z1);
}

TEST_F(Distributions, FillsEqualOneValueCallsAndRewindsReproduce) {
    // one gives a single value; fill writes fill_count values to fill_buffer and returns 0 on
    // success.
    struct Case {
        const char *name;
        std::function<double(ZRAND *)> one;
        std::function<int(ZRAND *)> fill;
    };
    const double tab[3] = {0.2, 0.3, 0.5};
    const std::vector<Case> cases = {
        {"NORMAL", GetOneVariateNORMAL, FillTheBufferNORMAL},
        {"UNIFORM", GetOneVariateUNIFORM, FillTheBufferUNIFORM},
        {"LOGNORMAL", GetOneVariateLOGNORMAL, FillTheBufferLOGNORMAL},
        {"GAMMA(0.5)", [](ZRAND *z) { return GetOneVariateGAMMA(z, 0.5); }, [](ZRAND *z) { return FillTheBufferGAMMA(z, 0.5); }},
        {"GAMMA(3)", [](ZRAND *z) { return GetOneVariateGAMMA(z, 3); }, [](ZRAND *z) { return FillTheBufferGAMMA(z, 3); }},
        {"BETA(0.5,0.5)", [](ZRAND *z) { return GetOneVariateBETA(z, .5, .5); }, [](ZRAND *z) { return FillTheBufferBETA(z, .5, .5); }},
        {"BETA(2,2)", [](ZRAND *z) { return GetOneVariateBETA(z, 2, 2); }, [](ZRAND *z) { return FillTheBufferBETA(z, 2, 2); }},
        {"BETA(0.5,3)", [](ZRAND *z) { return GetOneVariateBETA(z, .5, 3); }, [](ZRAND *z) { return FillTheBufferBETA(z, .5, 3); }},
        {"POISSON(8.5)", [](ZRAND *z) { return GetOneVariatePOISSON(z, 8.5); }, [](ZRAND *z) { return FillTheBufferPOISSON(z, 8.5); }},
        {"POISSON(100)", [](ZRAND *z) { return GetOneVariatePOISSON(z, 100); }, [](ZRAND *z) { return FillTheBufferPOISSON(z, 100); }},
        {"BINOMIAL(20,0.7)", [](ZRAND *z) { return GetOneVariateBINOMIAL(z, 20, .7); }, [](ZRAND *z) { return FillTheBufferBINOMIAL(z, 20, .7); }},
        {"BINOMIAL(400,0.5)", [](ZRAND *z) { return GetOneVariateBINOMIAL(z, 400, .5); }, [](ZRAND *z) { return FillTheBufferBINOMIAL(z, 400, .5); }},
        {"NEGBINOMIAL", [](ZRAND *z) { return GetOneVariateNEGBINOMIAL(z, .3, 2.5); }, [](ZRAND *z) { return FillTheBufferNEGBINOMIAL(z, .3, 2.5); }},
        {"TABLE", [&](ZRAND *z) { return GetOneVariateTABLE(z, 3, tab); }, [&](ZRAND *z) { return FillTheBufferTABLE(z, 3, tab); }},
        {"T(5)", [](ZRAND *z) { return GetOneVariateT(z, 5); }, [](ZRAND *z) { return FillTheBufferT(z, 5); }},
        {"F(4,6)", [](ZRAND *z) { return GetOneVariateF(z, 4, 6); }, [](ZRAND *z) { return FillTheBufferF(z, 4, 6); }},
        {"CAUCHY", GetOneVariateCAUCHY, FillTheBufferCAUCHY},
        {"GEOMETRIC", [](ZRAND *z) { return GetOneVariateGEOMETRIC(z, 0.0005); }, [](ZRAND *z) { return FillTheBufferGEOMETRIC(z, 0.0005); }},
    };
    for (const Case &c : cases) {
        // Seven is odd, so a fill of normals ends with a spare left over, which the next rewind
        // must drop.
        std::vector<double> one(7), filled(7);
        zrand_rewind(s());
        for (double &v : one) v = c.one(s());
        zrand_rewind(s());
        s()->fill_buffer = filled.data();
        s()->fill_count = 7;
        EXPECT_EQ(c.fill(s()), 0) << c.name;
        for (size_t i = 0; i < one.size(); i++) EXPECT_EQ(rng::bits(filled[i]), rng::bits(one[i])) << c.name << " " << i;
    }
    // A count of 0 or a null buffer makes a fill return 1.
    s()->fill_count = 0;
    EXPECT_EQ(FillTheBufferNORMAL(s()), 1);
    s()->fill_buffer = nullptr;
    s()->fill_count = 3;
    EXPECT_EQ(FillTheBufferUNIFORM(s()), 1);
}

// Kolmogorov-Smirnov distance of a sample to a distribution function.
double ks(std::vector<double> x, const std::function<double(double)> &cdf) {
    std::sort(x.begin(), x.end());
    const double n = static_cast<double>(x.size());
    double d = 0;
    for (size_t i = 0; i < x.size(); i++) {
        const double f = cdf(x[i]);
        // At x[i] the empirical function jumps from i / n to (i + 1) / n, so the gap is taken on
        // both sides. For two values where cdf is 0.4 and 0.9, the gaps are 0.4 and 0.1, then 0.4
        // and 0.1, and d is 0.4.
        d = std::max({d, f - i / n, (i + 1) / n - f});
    }
    return d;
}

TEST_F(Distributions, SamplesFitTheirDistributionFunctions) {
    constexpr int n = 20000;
    // The 0.1% critical value of the KS distance is about 1.95 / sqrt(n).
    const double bound = 1.95 / std::sqrt(static_cast<double>(n));
    auto sample = [&](std::function<double()> draw) {
        std::vector<double> x(n);
        for (double &v : x) v = draw();
        return x;
    };
    auto Phi = [](double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); };
    EXPECT_LT(ks(sample([&] { return GetOneVariateNORMAL(s()); }), Phi), bound);
    EXPECT_LT(ks(sample([&] { return GetOneVariateUNIFORM(s()); }), [](double u) { return u; }), bound);
    EXPECT_LT(ks(sample([&] { return GetOneVariateEXPONENTIAL(s()); }), [](double x) { return 1 - std::exp(-x); }), bound);
    EXPECT_LT(ks(sample([&] { return GetOneVariateCAUCHY(s()); }), [](double x) { return 0.5 + std::atan(x) / M_PI; }), bound);
    // GAMMA(2): 1 - e^-x (1 + x); GAMMA(0.5) is half a chi-square of 1: P = erf(sqrt(x)).
    EXPECT_LT(ks(sample([&] { return GetOneVariateGAMMA(s(), 2); }), [](double x) { return 1 - std::exp(-x) * (1 + x); }), bound);
    EXPECT_LT(ks(sample([&] { return GetOneVariateGAMMA(s(), 0.5); }), [](double x) { return std::erf(std::sqrt(x)); }), bound);
    // BETA(2, 2): 3x^2 - 2x^3; BETA(0.5, 0.5): 2/pi asin(sqrt x); BETA(0.5, 3) against its closed form.
    EXPECT_LT(ks(sample([&] { return GetOneVariateBETA(s(), 2, 2); }), [](double x) { return 3 * x * x - 2 * x * x * x; }), bound);
    EXPECT_LT(ks(sample([&] { return GetOneVariateBETA(s(), .5, .5); }), [](double x) { return 2 / M_PI * std::asin(std::sqrt(x)); }),
              bound);
    EXPECT_LT(ks(sample([&] { return GetOneVariateWEIBULL(s(), 2, 3); }), [](double x) { return 1 - std::exp(-(x / 3) * (x / 3)); }),
              bound);
    // The peak is at 0.3, where both branches meet: 0.09 / 0.3 and 1 - 0.49 / 0.7 are both 0.3.
    EXPECT_LT(ks(sample([&] { return GetOneVariateTRIANGLE(s(), 0.3); }),
                 [](double x) { return x <= 0.3 ? x * x / 0.3 : 1 - (1 - x) * (1 - x) / 0.7; }),
              bound);

    // Chi-square of counts against Poisson and binomial probabilities.
    auto chisq = [&](std::function<double()> draw, const std::vector<double> &p) {
        std::vector<double> counts(p.size() + 1, 0);
        for (int i = 0; i < n; i++) {
            const double k = draw();
            // The extra cell at the end takes values past the table. A NaN fails the comparison
            // and lands there too, so it is not turned into an index.
            counts[k < p.size() ? static_cast<size_t>(k) : p.size()] += 1;
        }
        double rest = 1, c = 0;
        for (size_t k = 0; k < p.size(); k++) {
            c += (counts[k] - n * p[k]) * (counts[k] - n * p[k]) / (n * p[k]);
            rest -= p[k];
        }
        // The binomial table covers 0 to 20 and leaves a remainder of rounding size; dividing by
        // that could swamp the sum.
        if (rest > 1e-9) c += (counts.back() - n * rest) * (counts.back() - n * rest) / (n * rest);
        return c;
    };
    for (double mean : {3.0, 3.5, 8.5}) {
        std::vector<double> p;
        double pk = std::exp(-mean);
        for (int k = 0; k < 20; k++) {
            p.push_back(pk);
            // Each probability comes from the one before: for a mean of 3 they start 0.0498,
            // 0.149, 0.224.
            pk *= mean / (k + 1);
        }
        // 20 degrees of freedom: the 0.1% point is 45.3.
        EXPECT_LT(chisq([&] { return GetOneVariatePOISSON(s(), mean); }, p), 45.3) << mean;
    }
    std::vector<double> b;
    // tgamma(k + 1) is k!, so the quotient is 20! / (k! (20 - k)!), the binomial coefficient.
    for (int k = 0; k <= 20; k++) b.push_back(std::tgamma(21) / std::tgamma(k + 1) / std::tgamma(21 - k) * std::pow(0.7, k) * std::pow(0.3, 20 - k));
    EXPECT_LT(chisq([&] { return GetOneVariateBINOMIAL(s(), 20, 0.7); }, b), 46.8);
}

TEST(Zln1px, KeepsPrecisionNearZero) {
    // 1 + 1e-20 rounds to 1, whose logarithm is 0; to double precision the argument itself is the
    // answer.
    EXPECT_EQ(zln1px(1e-20), 1e-20);
    EXPECT_DOUBLE_EQ(zln1px(0.5), std::log(1.5));
    // Adding 0.01 to 1 first can cost about 1e-16, ten times this tolerance.
    EXPECT_NEAR(zln1px(0.01), std::log1p(0.01), 1e-17);
}

}  // namespace
