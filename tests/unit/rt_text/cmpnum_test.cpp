// Numeric run-time routines: the missing-value order of MIN, MAX and the
// comparisons, fuzzy equality, the domain checks of EXP, LOG, POW and SQRT
// with their messages, numeric IN lists with and without a lookup set, and
// the run-time trace options.
#include <cfenv>
#include <cmath>

#include "qkeaa.h"
#include "rt_text_fixture.h"
#include "runtime/cmpnum.h"

namespace {

using rtt::special;

// Calls the numeric run-time routines directly with hand-made operations and checks values,
// statuses and messages. CodeOp is an otherwise zeroed operation carrying just an operation code,
// enough for MIN, MAX and the comparisons; the later tests take a compiler and a worker thread
// from the fixture, because those routines leave their status in the thread or read operands from
// slots. Missing values are NaNs that differ in their bits, so results that may be missing are
// compared as bit patterns and not with ==.
struct CodeOp : CMPOP {
    explicit CodeOp(int c) : CMPOP{} { code = static_cast<int16_t>(c); }
};

TEST(CmpNum, MinMaxFollowTheMissingOrder) {
    struct Case {
        double l, r;
        double min, max;
    } cases[] = {
        {special('A'), special('B'), special('A'), special('B')},
        {special('.'), 5, special('.'), 5},
        {5, special('.'), special('.'), 5},
        {special('_'), special('.'), special('_'), special('.')},
        {special('Z'), special('_'), special('_'), special('Z')},
        {3, 2, 2, 3},
        {-1e300, special('Z'), special('Z'), -1e300},
    };
    // Code 27 is MIN and 26 is MAX. The order under test runs ._ then . then .A to .Z and then the
    // numbers, so even -1e300 is greater than .Z.
    CodeOp mn(27), mx(26);
    for (const Case &c : cases) {
        EXPECT_EQ(rtt::bits(cmpqkg_minmax(c.l, c.r, &mn)), rtt::bits(c.min)) << c.l << " " << c.r;
        EXPECT_EQ(rtt::bits(cmpqkg_minmax(c.l, c.r, &mx)), rtt::bits(c.max)) << c.l << " " << c.r;
    }
    // Ties give the left operand (told apart by the sign of zero).
    EXPECT_TRUE(std::signbit(cmpqkg_minmax(-0.0, 0.0, &mn)));
    // -0.0 and 0.0 compare equal, so only the sign bit can tell which operand came back.
    EXPECT_TRUE(std::signbit(cmpqkg_minmax(-0.0, 0.0, &mx)));
    // Two missing values of one kind: the left one comes back.
    EXPECT_EQ(rtt::bits(cmpqkg_minmax(special('C'), special('C'), &mx)), rtt::bits(special('C')));
}

TEST(CmpNum, ComparisonsAreFuzzyAndOrderMissingValues) {
    // The codes run on from 36, so EQ is 38 and GE is 41; an unknown code such as 99 gives 0.
    enum { LT = 36, LE, EQ, NE, GT, GE };
    struct Case {
        double l;
        int code;
        double r;
        int want;
    } cases[] = {
        {1, EQ, 1 + 1e-13, 1},
        {1, NE, 1 + 1e-13, 0},
        {1, EQ, 1 + 1e-10, 0},
        {0, EQ, 1e-300, 0},
        {special('.'), LT, 0, 1},
        {special('Z'), LT, -1e300, 1},
        {special('_'), LT, special('.'), 1},
        {special('.'), EQ, special('.'), 1},
        {special('A'), EQ, special('A'), 1},
        {special('.'), LT, special('A'), 1},
        {5, GT, special('Z'), 1},
        {5, EQ, special('.'), 0},
        {5, NE, special('.'), 1},
        {special('.'), GE, 5, 0},
        {special('.'), NE, 5, 1},
        {2, LE, 2, 1},
        {2, 99, 2, 0},
        // Huge operands: a sum or a difference that would overflow.
        {1e308, EQ, -1e308, 0},
        {-1e308, NE, 1e308, 1},
        {1e308, EQ, 1e308, 1},
        {8e307, EQ, 8e307 * (1 - 1e-13), 1},
        {8e307, EQ, 8e307 * (1 - 1e-11), 0},
        {1.7e308, EQ, 1.7e308 * (1 - 1e-11), 1},  // the bound itself is infinite
        {-1.7e308, NE, -1.7e308, 0},
        {1e308, EQ, 1e-300, 0},
        // Infinite operands: the results as the fuzzy test has always given
        // them (an infinity is within an infinite bound of any number).
        {INFINITY, EQ, INFINITY, 0},
        {INFINITY, NE, -INFINITY, 1},
        {-INFINITY, EQ, -INFINITY, 0},
        {INFINITY, EQ, 1, 1},
        {2, NE, -INFINITY, 0},
        {INFINITY, GT, 1e308, 1},
        {-INFINITY, LT, INFINITY, 1},
        {INFINITY, LT, special('.'), 0},
    };
    // The tolerance is relative to the operands: 1 equals 1 + 1e-13 but not 1 + 1e-10, and 0 does
    // not equal 1e-300. Near the top of the range the bound itself can overflow, which is why
    // 1.7e308 matches a value 1e-11 away while 8e307 does not.
    for (const Case &c : cases) {
        CodeOp o(c.code);
        // Floating-point flags are sticky, so they are cleared for each case; otherwise one raised
        // earlier would be blamed on this comparison. Subtracting equal infinities or ordering a
        // NaN with < would raise FE_INVALID, so the routine has to sort out such operands first.
        // FE_INEXACT is not tested, as ordinary rounding sets it.
        std::feclearexcept(FE_ALL_EXCEPT);
        EXPECT_EQ(cmpqkg_ncomp(c.l, c.r, &o), c.want) << c.l << " code " << c.code << " " << c.r;
        // Nothing raised: the next statement's guard would report it.
        EXPECT_EQ(std::fetestexcept(FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO), 0) << c.l << " code " << c.code << " " << c.r;
    }
}

class Domain : public rtt::Fixture {};

// EXP and SQRT return the status and store the value through the pointer, while LOG and POW return
// the value and leave the status in the thread's fbrg_rc.
TEST_F(Domain, ExpLogPowSqrtGiveMissingWithTheirStatus) {
    double r = 0;
    EXPECT_EQ(cmpqkg_exp(709.78, &r), 0);
    EXPECT_TRUE(std::isfinite(r));
    EXPECT_EQ(static_cast<uint32_t>(cmpqkg_exp(709.8, &r)), QKCMP_RTERR_INVEXP);
    EXPECT_EQ(rtt::bits(r), CMP_MISSING_BITS);
    // Close to the logarithm of the largest double, and already refused: the limit lies above
    // 709.78 and not above this value.
    EXPECT_EQ(static_cast<uint32_t>(cmpqkg_exp(709.782712893384, &r)), QKCMP_RTERR_INVEXP);
    // Underflow is no error: the result is plain 0 with status 0.
    EXPECT_EQ(cmpqkg_exp(-1000, &r), 0);
    EXPECT_EQ(r, 0.0);
    EXPECT_EQ(static_cast<uint32_t>(cmpqkg_exp(special('A'), &r)), QKCMP_RTERR_MISSING);

    EXPECT_EQ(static_cast<uint32_t>(cmpqkg_sqrt(-1e-300, &r)), QKCMP_RTERR_INVFUNCARG);
    EXPECT_EQ(rtt::bits(r), CMP_MISSING_BITS);
    // Negative zero is in the domain and keeps its sign, as IEEE arithmetic has it, whereas
    // -1e-300 is refused.
    EXPECT_EQ(cmpqkg_sqrt(-0.0, &r), 0);
    EXPECT_TRUE(r == 0.0 && std::signbit(r));
    EXPECT_EQ(cmpqkg_sqrt(16, &r), 0);
    EXPECT_EQ(r, 4.0);

    struct LogCase {
        int code;
        double v;
        uint32_t rc;
        double want;  // NaN: missing
    } logs[] = {
        {106, 0, QKCMP_RTERR_INVFUNCARG, NAN}, {106, -1, QKCMP_RTERR_INVFUNCARG, NAN},
        {106, special('.'), QKCMP_RTERR_MISSING, NAN}, {107, 8, 0, 3}, {108, 1000, 0, 3}, {106, 1, 0, 0},
    };
    // The cases share one thread, and successes follow failures, so a good call must also leave
    // fbrg_rc at 0. Code 107 is base 2 (8 gives 3) and 108 is base 10 (1000 gives 3).
    for (const LogCase &c : logs) {
        CMPOP *o = op(c.code, nullptr, {});
        double v = cmpqkg_log(t(), c.v, o, nullptr, 0);
        EXPECT_EQ(static_cast<uint32_t>(t()->fbrg_rc), c.rc) << c.v;
        // NAN in the table only marks a missing result; the returned bits must be exactly those of
        // the ordinary missing value.
        if (std::isnan(c.want)) EXPECT_EQ(rtt::bits(v), CMP_MISSING_BITS);
        else EXPECT_NEAR(v, c.want, 1e-12);
    }

    struct PowCase {
        double x, y;
        uint32_t rc;
        double want;
    } pows[] = {
        {10, 400, QKCMP_RTERR_STOVERFLOW, NAN}, {0, -1, QKCMP_RTERR_INVEXP, NAN}, {-8, 1.0 / 3, QKCMP_RTERR_INVEXP, NAN},
        {special('.'), 2, QKCMP_RTERR_MISSING, NAN}, {2, 10, 0, 1024}, {-2, 3, 0, -8}, {0, 2, 0, 0},
    };
    // Three failures are told apart from a missing operand: 10**400 is too large to store, while
    // 0**-1 and -8 to a fractional power are invalid. A negative base with a whole exponent is
    // fine, as in -2**3 = -8.
    for (const PowCase &c : pows) {
        double v = cmpqkg_pow(t(), c.x, c.y, nullptr, nullptr, 0);
        EXPECT_EQ(static_cast<uint32_t>(t()->fbrg_rc), c.rc) << c.x << "**" << c.y;
        if (std::isnan(c.want)) EXPECT_EQ(rtt::bits(v), CMP_MISSING_BITS);
        else EXPECT_EQ(v, c.want);
    }
}

// The statuses the routines leave carry the messages of the run-time table
// (a missing operand is only counted in the tally, so it has none).
TEST_F(Domain, StatusesPrintTheirMessages) {
    struct Case {
        uint32_t code;
        const char *head;
    } cases[] = {
        {QKCMP_RTERR_STOVERFLOW, "ERROR: The result is too large to store"},
        {QKCMP_RTERR_INVEXP, "ERROR: Invalid values for exponentiation"},
        {QKCMP_RTERR_INVFUNCARG, "ERROR: An invalid argument is used in the function call"},
    };
    CMPSTMT st{};
    st.number = 1;
    st.srcpos = 257;
    for (const Case &c : cases) {
        // Log and error counts are reset for each case, so log[0] is the message of this status
        // and not of an earlier one.
        log.clear();
        th.e()->nerrors = 0;
        th.err = 0;
        cmpqkg_err(t(), c.code, 0, &st, op(31, nullptr, {}), RSLTS_NONE, 0);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log[0].rfind(c.head, 0), 0u) << log[0];
    }
}

TEST_F(Domain, NumericInListsAreFuzzyAndMatchMissingKinds) {
    struct Case {
        double v;
        std::vector<double> list;
        int in;
    } cases[] = {
        {3, {1, 2, 3.0000000000001}, 1},
        {special('A'), {special('.'), special('A')}, 1},
        {special('.'), {1, 2}, 0},
        {4, {}, 0},
        {0, {special('.')}, 0},
    };
    for (const Case &c : cases) {
        // Code 56 is IN and 57 is NOT IN, so the second result must be the exact opposite, also
        // for an empty list (0 and 1).
        for (int code : {56, 57}) {
            CMPOP *o = op(code, nullptr, {num(c.v, 'v')});
            // Slot 0 is the result and slot 1 the value looked for. nargs starts at 1, so the list
            // fills slots from 2 on while nargs keeps counting the operands.
            for (double e : c.list) o->slot[++o->nargs] = num(e);
            const int want = code == 56 ? c.in : !c.in;
            EXPECT_EQ(cmpqkg_innum(ctx(), t(), o, 0), want) << c.v << " code " << code;
        }
    }
}

TEST_F(Domain, LookupSetMatchesExactBits) {
    auto *ext = static_cast<QKEaaInterface *>(h->loadExtension(h, U"qkeaa", 5, nullptr));
    ASSERT_NE(ext, nullptr);
    QKEaaTable *tab = nullptr;
    ASSERT_EQ(ext->create(ext, 8, 1, &tab), QK_OK);
    std::vector<double> values;
    for (int i = 1; i <= 11; ++i) values.push_back(i);
    // Twelve values in all: the numbers 1 to 11 and one special missing value, which is found by
    // its bits like any other.
    values.push_back(special('B'));
    for (double d : values) ASSERT_EQ(tab->insert(tab, &d), QK_OK);
    double keys[2] = {};
    CMPINTABLE rec{tab, keys, nullptr, 8, static_cast<int64_t>(values.size())};
    auto run = [&](double v, int code) {
        CMPOP *o = op(code, nullptr, {num(v, 'v')});
        for (double e : values) o->slot[++o->nargs] = num(e);
        // The lookup record sits in the slot just past the last operand, cast to a symbol pointer,
        // and nargs does not count it. Here nargs ends at 13, so it goes into slot 14, within the
        // room Op keeps.
        o->slot[o->nargs + 1] = reinterpret_cast<CMPSYM *>(&rec);
        return cmpqkg_innum(ctx(), t(), o, 0);
    };
    EXPECT_EQ(run(3, 56), 1);
    EXPECT_EQ(run(3.0000000000001, 56), 0);  // the set matches bit patterns only
    EXPECT_EQ(run(special('B'), 56), 1);
    EXPECT_EQ(run(special('.'), 56), 0);
    EXPECT_EQ(run(special('.'), 57), 1);
    // The table came from the extension, so it is released first.
    tab->release(tab);
    ext->hdr.release(ext);
}

TEST_F(Domain, SetopChangesOnlyTheThreadsTraceBytes) {
    struct Case {
        const char *name;
        uint8_t before, flow, print, printall;
    } cases[] = {
        {"notrace", 1, 0, 0, 0}, {"FlOw", 0, 1, 0, 0}, {"PRINTX", 0, 0, 1, 0}, {"PRINTALL", 0, 0, 0, 1},
        {"PRIN", 0, 0, 0, 0},    {"TR", 0, 0, 0, 0},   {"TRACEABCDEF", 0, 0, 0, 0}, {"TRACE", 0, 1, 1, 1},
        {"noflow", 1, 0, 1, 1},
    };
    // Names match in any case. TRACE and NOTRACE act on all three bytes, the others on one:
    // "noflow" with every byte at 1 clears flow and leaves the rest at 1. PRINTALL does not turn
    // on print. PRINTX still counts as PRINT, but the shortened PRIN and TR change nothing, nor
    // does TRACEABCDEF.
    for (const Case &c : cases) {
        // All three bytes start alike, so a byte that an option should leave alone must still hold
        // this value afterwards.
        th.op[CMP_OPT_FLOW] = th.op[CMP_OPT_PRINT] = th.op[CMP_OPT_PRINTALL] = c.before;
        CMPOP *o = op(9, nullptr, {chr(c.name)});
        cmpqkg_setop(t(), o);
        EXPECT_EQ(th.op[CMP_OPT_FLOW], c.flow) << c.name;
        EXPECT_EQ(th.op[CMP_OPT_PRINT], c.print) << c.name;
        EXPECT_EQ(th.op[CMP_OPT_PRINTALL], c.printall) << c.name;
    }
}

}  // namespace
