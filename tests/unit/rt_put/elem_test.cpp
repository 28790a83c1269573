// Element access routines and statement source text: element positions and
// bounds of a 2x3 matrix, "[]+=" with missing operands, DIM/HBOUND/LBOUND of
// an array of variables, and the "%" rewrite of stored statement texts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "runtime/cmpelem.h"
#include "tests/unit/rt_core/rt_fixture.h"

extern "C" {
int cmpqk_wsttext(GCMP *ctx, CMPSTMT *st, const char *text, int64_t len);
size_t cmpqk_gsttext(GCMP *ctx, char *buf, CMPSTMT *st, size_t size);
// Gives 1 when the buffer is too small and 0 when the text fits. No room for a terminator is
// asked: the six characters "abcdef" fit a size of 6 but not 5.
int cmpqk_gsttextAll(GCMP *ctx, CMPSTMT *st, char *buf, size_t size);
}

namespace {

using rt::missing;

class Elem : public rt::Compiler {
protected:
    rt::Thread th;
    void SetUp() override {
        rt::Compiler::SetUp();
        th.init(ctx(), qkHostSessionLog(h), cs()->mainpool);
    }
};

// Elements lie row by row, so subscripts i, j reach position (i - 1) * 3 + j: {2, 3} is 6.
// Fractions are dropped, so {2.9, 1.5} means {2, 1}, position 4. A single subscript counts through
// the whole matrix, from 1 to 6.
TEST_F(Elem, MatrixPositionsAndBounds) {
    double a[6] = {1, 2, 3, 4, 5, 6};
    CMPMAT m{};
    m.n = 6;
    m.ndim = 2;
    m.dim[0] = 2;
    m.dim[1] = 3;
    m.a = a;
    struct Case {
        std::vector<double> subs;
        double want;  // NaN: out of bounds
    };
    const Case cases[] = {
        {{2, 3}, 6}, {{1, 1}, 1}, {{1, 4}, NAN}, {{3, 1}, NAN}, {{0, 1}, NAN},
        {{6}, 6},    {{7}, NAN},  {{2.9, 1.5}, 4}, {{missing(), 1}, NAN},
    };
    for (const Case &c : cases) {
        double v = 0;
        CMPELEMREQ r{};
        r.code = 298;
        r.nsubs = static_cast<int16_t>(c.subs.size());
        r.value = &v;
        r.rec = &m;
        // The request holds pointers to the subscripts, not their values, so the case's vector
        // must stay alive until the call returns.
        for (size_t k = 0; k < c.subs.size(); k++) r.subs[k] = &c.subs[k];
        // The error count runs on from case to case, so a failing access is checked as exactly one
        // more than before the call.
        const int before = th.e()->nerrors;
        cmpmatn(&r, &th.t);
        if (std::isnan(c.want)) {
            EXPECT_TRUE(std::isnan(v));
            EXPECT_EQ(th.e()->nerrors, before + 1);
        } else {
            EXPECT_EQ(v, c.want);
        }
    }
}

TEST_F(Elem, AddToElement) {
    double a[2] = {missing(), 5};
    CMPMAT m{};
    m.n = 2;
    m.ndim = 1;
    m.dim[0] = 2;
    m.a = a;
    double s1 = 1, s2 = 2, v = 3;
    CMPELEMREQ r{};
    r.code = 302;
    r.nsubs = 1;
    r.value = &v;
    r.rec = &m;
    r.subs[0] = &s1;
    cmpmatn(&r, &th.t);
    EXPECT_EQ(a[0], 3);  // a missing element takes the value
    // The request keeps the address of v, so a new number in v is a new operand without filling
    // the request again.
    v = missing();
    r.subs[0] = &s2;
    cmpmatn(&r, &th.t);
    EXPECT_EQ(a[1], 5);  // a missing value changes nothing
    v = 1e308;
    cmpmatn(&r, &th.t);
    EXPECT_TRUE(std::isnan(a[1]));
}

TEST_F(Elem, DimensionFunctions) {
    CMPARRAY arr{};
    arr.n = 6;
    arr.ndim = 2;
    arr.dim[0] = 2;
    arr.dim[1] = 3;
    struct Case {
        int16_t code;
        double arg;  // NaN: none
        double want; // NaN: invalid argument
    };
    // Without an argument, 303 answers for the first dimension (2); with argument 2 it gives 3.
    // Codes 305 and 312 without an argument give 3, and 317 gives the lower bound 1. Code 320
    // without an argument and 310 with dimension 0 give missing.
    const Case cases[] = {
        {303, NAN, 2}, {303, 2, 3}, {305, NAN, 3}, {320, NAN, NAN}, {310, 0, NAN}, {317, NAN, 1}, {312, NAN, 3},
    };
    for (const Case &c : cases) {
        double v = 0, arg = c.arg;
        CMPELEMREQ r{};
        r.code = c.code;
        // The count tells the routine whether an argument exists; the pointer to arg is set either
        // way.
        r.nsubs = std::isnan(c.arg) ? 0 : 1;
        r.subs[0] = &arg;
        r.value = &v;
        r.rec = &arr;
        cmpsub(&r, &th.t);
        if (std::isnan(c.want)) EXPECT_TRUE(std::isnan(v)) << c.code;
        else EXPECT_EQ(v, c.want) << c.code;
    }
}

TEST_F(Elem, StatementTextRewritesPercentsOutsideStrings) {
    struct Case {
        const char *in;
        uint16_t kind;
        const char *want;
    };
    // A "%" outside quotes comes back as "=", one inside quotes stays. The double quote within the
    // single-quoted text must not open a new string, or the last "%" of that case would be kept.
    // Kind 28 keeps its text whole with the leading blank, which the kind 1 cases lose, and kind
    // 101 gives no text at all.
    const Case cases[] = {
        {" x % 1;", 1, "x = 1;"},
        {" put 'a%b\"%' x%;", 1, "put 'a%b\"%' x=;"},
        {" y = \"it's 5%\";", 1, "y = \"it's 5%\";"},
        {" submit % ;", 28, " submit % ;"},
        {" note", 101, ""},
    };
    for (const Case &c : cases) {
        CMPSTMT st{};
        st.kind = c.kind;
        ASSERT_EQ(cmpqk_wsttext(ctx(), &st, c.in, static_cast<int64_t>(std::strlen(c.in))), 0);
        char buf[64];
        size_t n = cmpqk_gsttext(ctx(), buf, &st, sizeof buf);
        EXPECT_EQ(std::string(buf, n), c.want);
    }
    CMPSTMT st{};
    st.kind = 1;
    cmpqk_wsttext(ctx(), &st, " abcdef", 7);
    char buf[8];
    EXPECT_EQ(cmpqk_gsttextAll(ctx(), &st, buf, 5), 1);
    EXPECT_EQ(cmpqk_gsttextAll(ctx(), &st, buf, 6), 0);
    CMPSTMT keep{};
    keep.kind = 1;
    // With this flag set, the statement reads back as an empty text although the same kind without
    // it has one.
    keep.stflags = 0x01;
    cmpqk_wsttext(ctx(), &keep, " abc", 4);
    EXPECT_EQ(cmpqk_gsttext(ctx(), buf, &keep, sizeof buf), 0u);
}

}  // namespace
