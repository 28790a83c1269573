// Generated loop and SELECT code: the bound of a for loop with the TO fuzz
// where the steps need it, the checks of a missing start and TO, CONTINUE
// ahead of the UNTIL test, and the report of a SELECT that matched nothing.
#include "../cg_stmt/cgs_fixture.h"

namespace {

class Body : public cgs::Gen {
protected:
    std::string text(const char *src) {
        start();
        if (!parse(src)) {
            ADD_FAILURE() << "parse failed: " << logText();
            return {};
        }
        int status = -1;
        // Error reports as the CMPERR calls their sites stand for.
        std::string t = cgs::scrub(body(&status));
        t = cgs::expand_sites(t, cmpqkg_pgm(ctx()));
        EXPECT_EQ(status, 0) << logText();
        return t;
    }
    static bool has(const std::string &t, const std::string &what) { return t.find(what) != std::string::npos; }
    // Position of what in t (npos when absent).
    static size_t at(const std::string &t, const std::string &what) { return t.find(what); }
};

struct Bound {
    const char *source;
    const char *header;  // the for header's test and step
};

class ForBound : public Body, public ::testing::WithParamInterface<Bound> {};

TEST_P(ForBound, Header) {
    std::string t = text(GetParam().source);
    EXPECT_TRUE(has(t, GetParam().header)) << t;
}

INSTANTIATE_TEST_SUITE_P(
    Loops, ForBound,
    ::testing::Values(
        // Integer start, TO and BY: the plain bound.
        Bound{"do i = 1 to 3; end;", "pdv1[0] <= 3.; pdv1[0] += 1 )"},
        Bound{"do i = 3 to 1 by -1; end;", "pdv1[0] >= 1.; pdv1[0] += -1. )"},
        // Steps that do not add up exactly: TO plus BY times the fuzz.
        Bound{"do i = 1 to 2 by 0.1; end;", "pdv1[0] <= 2.0000000010536714; pdv1[0] += 0.1 )"},
        Bound{"do i = 2 to 1 by -0.1; end;", "pdv1[0] >= 0.99999999894632874; pdv1[0] += -0.1 )"},
        // A computed TO gets the fuzz as the loop starts; a missing index
        // (stored by the body) ends the loop before the ordered comparison.
        Bound{"do i = 1 to t; end;", "toval_1 += 1.053671212772351e-08; !ZMISS(pdv1[0]) && pdv1[0] <= toval_1;"}));

TEST_F(Body, MissingStartAndToAreReportedBeforeTheLoop) {
    std::string t = text("do i = s to t; end;");
    // 0x80FFC81A and 0x80FFC81B as CMPERR's int argument.
    const size_t start = at(t, "CMPERR(thread,-2130720742,"), to = at(t, "CMPERR(thread,-2130720741,"),
                 loop = at(t, "for ( ");
    ASSERT_NE(start, std::string::npos) << t;
    ASSERT_NE(to, std::string::npos) << t;
    EXPECT_LT(start, to);
    EXPECT_LT(to, loop);
    EXPECT_TRUE(has(t, "if (ZMISS(pdv1[1])) {")) << t;
    // A literal missing TO is one too: it is not a bound.
    TearDown();
    cmp = nullptr, iface = nullptr, h = nullptr;
    t = text("do i = 1 to .; end;");
    EXPECT_TRUE(has(t, "CMPERR(thread,-2130720741,")) << t;
    EXPECT_FALSE(has(t, "CMPERR(thread,-2130720742,")) << t;
}

TEST_F(Body, ContinueGoesOnAtTheUntilTest) {
    for (const char *src : {"do until (j > 2); j = j + 1; continue; end;",
                            "do i = 1 to 9 until (j > 2); j = j + 1; continue; end;",
                            "do i = 1, 4 until (j > 2); j = j + 1; continue; end;"}) {
        SCOPED_TRACE(src);
        std::string t = text(src);
        // The UNTIL test is the condition j > 2 itself: "if ( ... j > 2 ... ) break;".
        const size_t label = at(t, "CONTINUE_1: ;"), until = at(t, ">qkc_2) ) break;");
        ASSERT_NE(label, std::string::npos) << t;
        ASSERT_NE(until, std::string::npos) << t;
        EXPECT_LT(label, until) << t;
        TearDown();
        cmp = nullptr, iface = nullptr, h = nullptr;
    }
}

TEST_F(Body, SelectWithoutOtherwiseReportsAtItsEnd) {
    std::string t = text("select (x); when (1) y = 1; end;");
    const size_t pend = at(t, "thread->s->selectpend = 1;"), call = at(t, "CMPDO((stptr)0xADDR,thread,0);"),
                 label = at(t, "SELECTEND_1: ;");
    ASSERT_NE(pend, std::string::npos) << t;
    ASSERT_NE(call, std::string::npos) << t;
    EXPECT_LT(pend, call);
    EXPECT_LT(call, label);
    TearDown();
    cmp = nullptr, iface = nullptr, h = nullptr;
    t = text("select (x); when (1) y = 1; otherwise y = 2; end;");
    EXPECT_FALSE(has(t, "selectpend")) << t;
    EXPECT_FALSE(has(t, "CMPDO(")) << t;
}

}  // namespace
