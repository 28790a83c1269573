// Divisions by a constant power of two compiled as multiplications by the
// reciprocal: which texts change and how, and that the compiled products
// give the quotient's bits and conditions for the awkward operands.
#include "kernel/ext/qkcg/qkcgdiv.h"
#include "qkcg.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace {

struct Case {
    const char *what;
    const char *text;
    const char *want;  // null: the text is left as it is
};

TEST(QkcgDivisions, RewritesOnlyDivisionsByDeclaredPowersOfTwo) {
    const Case cases[] = {
        {"a power of two", "static const double qkc_2 = 2.;\nx = a / qkc_2;\n",
         "static const double qkc_2 = 2.;\nx = a *0x1p-1;\n"},
        {"a negative one, in a chain",
         "static const double qkc_m4 = -4.;\nstatic const double qkc_1024 = 1024.;\nx = a / qkc_m4 / qkc_1024 + b;\n",
         "static const double qkc_m4 = -4.;\nstatic const double qkc_1024 = 1024.;\nx = a *-0x1p-2 *0x1p-10   + b;\n"},
        {"the largest with a normal reciprocal",
         "static const double qkc_4_49423283715579e307 = 4.49423283715579e307;\nx = a / qkc_4_49423283715579e307;\n",
         "static const double qkc_4_49423283715579e307 = 4.49423283715579e307;\nx = a *0x1p-1022                ;\n"},
        {"not a power of two", "static const double qkc_3 = 3.;\nx = a / qkc_3;\n", nullptr},
        {"one", "static const double qkc_1 = 1.;\nx = a / qkc_1;\n", nullptr},
        {"a power below one (the product may overflow)", "static const double qkc_0_5 = 0.5;\nx = a / qkc_0_5;\n",
         nullptr},
        {"a subnormal reciprocal", "static const double qkc_8_98846567431158e307 = 8.98846567431158e307;\nx = a / qkc_8_98846567431158e307;\n",
         nullptr},
        {"undeclared", "x = a / qkc_2;\n", nullptr},
        {"declared twice, differently",
         "static const double qkc_2 = 2.;\nstatic const double qkc_2 = 3.;\nx = a / qkc_2;\n", nullptr},
        {"a longer name", "static const double qkc_2 = 2.;\nstatic const double qkc_25 = 25.;\nx = a / qkc_25;\n",
         nullptr},
        {"a compound assignment", "static const double qkc_2 = 2.;\nx /= qkc_2;\n", nullptr},
        {"in comments and literals",
         "static const double qkc_2 = 2.;\n/**** x = a / qkc_2 ; ****/\n// a / qkc_2\nf(\"a / qkc_2\", '/', "
         "\"\\\" / qkc_2\");\n",
         nullptr},
        {"after comments and literals",
         "static const double qkc_2 = 2.;\n/* \" */ f('\"', \"/*\"); // x \\\n y\nx = a / qkc_2;\n",
         "static const double qkc_2 = 2.;\n/* \" */ f('\"', \"/*\"); // x \\\n y\nx = a *0x1p-1;\n"},
    };
    for (const Case &c : cases) {
        // The marker shows that rewrite() leaves its output argument alone when it returns false,
        // so a caller must go on with its own text in that case.
        std::string out = "untouched";
        const bool changed = qkcgdiv::rewrite(c.text, out);
        if (!c.want) {
            EXPECT_FALSE(changed) << c.what << ": " << out;
            EXPECT_EQ(out, "untouched") << c.what;
        } else {
            EXPECT_TRUE(changed) << c.what;
            EXPECT_EQ(out, c.want) << c.what;
        }
    }
}

// Comparing bit patterns tells -0.0 from 0.0 and lets a NaN equal itself, neither of which == on
// doubles does.
uint64_t bits(double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// The flags a call raises, from clear.
template <typename Fn>
int raisedby(Fn fn, double x, double &result) {
    // The exception flags are sticky: without clearing them first, those of an earlier call would
    // be counted as raised by this one.
    std::feclearexcept(FE_ALL_EXCEPT);
    result = fn(x);
    return std::fetestexcept(FE_ALL_EXCEPT);
}

// Every product is checked against a real division of the same operand, so no table of expected
// values is needed for the special operands or the rounding modes.
TEST(QkcgDivisions, CompiledProductsGiveTheQuotientsBitsAndConditions) {
    // Each division twice in one unit: by a named constant (made a
    // product) and by a constant of another name (left a division); both
    // compiled by libtcc and called through pointers, so nothing moves an
    // operation past the flag tests.
    QKCGInterface *f = static_cast<QKCGInterface *>(qkcgCreateExtension(nullptr, nullptr));
    QKCGUnit *u = f->createUnit(f, nullptr, nullptr);
    f->addText(u, 1,
               "static const double qkc_2 = 2.;\n"
               "static const double qkc_m1024 = -1024.;\n"
               "static const double two = 2., m1024 = -1024.;\n"
               "double half(double x) { return x / qkc_2; }\n"
               "double halfdiv(double x) { return x / two; }\n"
               "double part(double x) { return x / qkc_m1024; }\n"
               "double partdiv(double x) { return x / m1024; }\n",
               -1);
    QKCGImage *img = f->compile(u, -1, "DIV");
    ASSERT_NE(img, nullptr) << f->errorText(u);
    using Fn = double (*)(double);
    // In each pair the product comes first and the division second; the loops below rely on that
    // order.
    const Fn pairs[2][2] = {{reinterpret_cast<Fn>(f->findSymbol(img, "half")),
                             reinterpret_cast<Fn>(f->findSymbol(img, "halfdiv"))},
                            {reinterpret_cast<Fn>(f->findSymbol(img, "part")),
                             reinterpret_cast<Fn>(f->findSymbol(img, "partdiv"))}};
    for (const auto &p : pairs) ASSERT_TRUE(p[0] && p[1]);
    const double tiny = std::numeric_limits<double>::denorm_min();
    // The smallest subnormals are where halving has to round. 3 * tiny / 2 is 1.5 units, a tie
    // that goes to 2 units to nearest and to 1 downward; -5 * tiny / 2 is -2.5 units and gives -2
    // to nearest but -3 downward. Half of min() is subnormal yet exact. The zeros, infinities and
    // NAN check the sign and special values.
    const double operands[] = {0.0,      -0.0,      1.0,  -3.0,   tiny,   3 * tiny, -5 * tiny,
                               std::numeric_limits<double>::min(), std::numeric_limits<double>::max(),
                               INFINITY, -INFINITY, NAN,  1e-300, 7.5e307};
    const int modes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
    for (int mode : modes) {
        // The rounding mode belongs to the calling thread, so it also governs the compiled
        // functions called from here.
        ASSERT_EQ(std::fesetround(mode), 0);
        for (const auto &p : pairs)
            for (double x : operands) {
                double product = 0, quotient = 0;
                const int byproduct = raisedby(p[0], x, product);
                const int byquotient = raisedby(p[1], x, quotient);
                EXPECT_EQ(bits(product), bits(quotient)) << x << ", rounding " << mode;
                // Equal bits are not enough: a program that tests for overflow, underflow or
                // inexact results must see the same flags from the product as from the division.
                EXPECT_EQ(byproduct, byquotient) << x << ", rounding " << mode;
            }
    }
    // Rounding mode and flags outlive the test, and later tests in the same process would inherit
    // them.
    std::fesetround(FE_TONEAREST);
    std::feclearexcept(FE_ALL_EXCEPT);
    // The function pointers in pairs point into the image and must not be called after this. The
    // interface goes last, since the image and the unit are destroyed through it.
    f->destroyImage(img);
    f->destroyUnit(u);
    f->hdr.destroy(f);
}

}  // namespace
