// The grammar a compile session parses with: a session whose client gives
// no grammar constructor gets the statement language's (cmpgram_new), and
// the parse driver takes that record for the compiler's own grammar.
#include <gtest/gtest.h>

#include "kernel/proc/proc.h"
#include "modules/common/mcn.h"
#include "modules/morvane/session/cmpsession.h"
#include "modules/morvane/step/cmpface.h"
#include "services_fixture.h"

namespace {

class SessionGrammar : public ServicesTest {
protected:
    void SetUp() override {
        ServicesTest::SetUp();
        mcn_main(qkk::procState(qkk::K(h_))->hv, 1);
    }
    void TearDown() override {
        mcn_main(nullptr, 0);
        ServicesTest::TearDown();
    }
};

void *clientGrammar(void *, const char *, int64_t, const char *, CMPCOLLECTOR *) { return nullptr; }

TEST_F(SessionGrammar, SessionWithoutConstructorGetsTheStatementLanguages) {
    CMPSESSION s{};
    ASSERT_EQ(cmppars_new(&s), 0);
    EXPECT_EQ(s.startcb, cmpgram_start);
    auto *rec = static_cast<QKParseGrammar *>(s.startcb(nullptr, nullptr, 0, nullptr, nullptr));
    ASSERT_NE(rec, nullptr);
    QKParseGrammar *own = cmpgram_new(nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(own, nullptr);
    ASSERT_NE(rec->prodList, nullptr);
    EXPECT_EQ(rec->prodList, own->prodList);
    EXPECT_EQ(rec->parseList, own->parseList);
    EXPECT_EQ(cmpgram_isstatements(rec), 1);
    cmpgram_free(rec);
    cmpgram_free(own);
    // A second set-up keeps it; the session's end gives its record back.
    ASSERT_EQ(cmppars_new(&s), 0);
    EXPECT_EQ(s.startcb, cmpgram_start);
    EXPECT_EQ(cmppars_free(&s, 0, 0, 0), 0);
    EXPECT_EQ(s.grammar, nullptr);

    // A client's constructor stays.
    CMPSESSION c{};
    c.startcb = clientGrammar;
    ASSERT_EQ(cmppars_new(&c), 0);
    EXPECT_EQ(c.startcb, clientGrammar);
    EXPECT_EQ(cmppars_free(&c, 0, 0, 0), 0);

    EXPECT_EQ(cmpgram_isstatements(nullptr), 0);
    QKParseGrammar other{};
    EXPECT_EQ(cmpgram_isstatements(&other), 0);
}

}  // namespace
