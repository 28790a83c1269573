// Enumeration constants as macro variables of the session (each
// enumeration once unless all are asked for), and the journal sink: the
// severity word replaced by its directive, long entries written in pieces,
// a text never taken as a format.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "external/efnmodel.h"
#include "modules/morvane/proto/cmpenum.h"
#include "qkproc.h"
#include "services_fixture.h"
#include "session_hostvector.h"

namespace {

struct Written {
    std::string format, text;
};
std::vector<Written> gWritten;

// hostJnlPrintf as the sink calls it: a format of at most a directive and
// "%s", and the piece.
intptr_t capture(void *, int32_t, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const char *piece = va_arg(ap, const char *);
    va_end(ap);
    gWritten.push_back({fmt, piece});
    return 0;
}

class EnumSink : public ServicesTest {
protected:
    void SetUp() override {
        ServicesTest::SetUp();
        ctx_ = newStep();
        ASSERT_NE(ctx_, nullptr);
        hv_ = std::make_unique<SessionHostVector>();
        hv_->put(39, 92, capture);
        gWritten.clear();
        // Make the kernel's state the active one.
        ASSERT_EQ(qkProcMacroClear(h_), 0);
    }
    void TearDown() override {
        endStep(ctx_);
        hv_.reset();
        ServicesTest::TearDown();
    }
    std::string macro(const char *name) {
        char buf[64];
        return qkProcMacroGet(h_, name, buf, sizeof buf) == 0 ? buf : "<unset>";
    }
    GCMP *ctx_ = nullptr;
    std::unique_ptr<SessionHostVector> hv_;
};

char kRed[] = "RED", kGreen[] = "GREEN", kBad[] = "9X", kColors[] = "colors";

TEST_F(EnumSink, EnumerationsBecomeMacroVariablesOnce) {
    EFNARG bad{nullptr, {3, 2, kBad}, {}, {}, 7, 0};
    EFNARG green{&bad, {6, 5, kGreen}, {}, {}, 5, 0};
    EFNARG red{&green, {4, 3, kRed}, {}, {}, -1, 0};
    EFNDECL colors{};
    colors.name = {7, 6, kColors};
    colors.count = 3;
    colors.args = &red;
    EFNSTATE st{};
    st.enums = st.enumslast = &colors;
    lines_.clear();
    EXPECT_EQ(cmpenum_macros(&st, ctx_, 0), 0);
    EXPECT_EQ(macro("RED"), "-1");
    EXPECT_EQ(macro("green"), "5");
    // A member the session refuses is reported; the others are still set.
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_NE(lines_[0].find("Unable to create macro for ENUM 9X."), std::string::npos);
    // Done once: a second call without "all" sets nothing again.
    ASSERT_EQ(qkProcMacroSet(h_, "RED", "changed", 7), 0);
    EXPECT_EQ(cmpenum_macros(&st, ctx_, 0), 0);
    EXPECT_EQ(macro("RED"), "changed");
    EXPECT_EQ(cmpenum_macros(&st, ctx_, 1), 0);
    EXPECT_EQ(macro("RED"), "-1");
}

TEST_F(EnumSink, JournalEntriesReachTheLogAsText) {
    auto wide = [](const std::string &s) { return std::u32string(s.begin(), s.end()); };
    struct Case {
        const char *name;
        uint32_t mode;
        std::string text;
        int severity;
        std::vector<Written> want;
    };
    const Case cases[] = {
        {"severity word", CMPJNL_SEVERITY, "WARNING: the value is low", 3, {{"%2z%s", "the value is low"}}},
        {"note word", CMPJNL_SEVERITY, "NOTE: done", 2, {{"%3z%s", "done"}}},
        {"word alone", CMPJNL_SEVERITY, "ERROR:", 4, {}},
        {"no severity", CMPJNL_SEVERITY, "plain: text", 0, {{"%s", "plain: text"}}},
        {"percent kept", 0, "100% of %s %n", 2, {{"%s", "100% of %s %n"}}},
        {"host format", CMPJNL_HOSTFORMAT, "%1zbad %s path %n", 4, {{"%1z%s", "bad %s path %n"}}},
        {"host format, no directive", CMPJNL_HOSTFORMAT, "a %s b", 2, {{"%s", "a %s b"}}},
        {"empty", CMPJNL_SEVERITY, "", 4, {}},
    };
    for (const Case &c : cases) {
        gWritten.clear();
        CMPJNLSINK sink{0x6F76656E, c.mode, nullptr, nullptr};
        const std::u32string w = wide(c.text);
        EXPECT_EQ(cmpjnl_sink(&sink, reinterpret_cast<const QKChar *>(w.data()), static_cast<int64_t>(w.size()), c.severity), 0);
        ASSERT_EQ(gWritten.size(), c.want.size()) << c.name;
        for (size_t i = 0; i < c.want.size(); i++) {
            EXPECT_EQ(gWritten[i].format, c.want[i].format) << c.name;
            EXPECT_EQ(gWritten[i].text, c.want[i].text) << c.name;
        }
    }
    // 20000 characters go in three pieces.
    gWritten.clear();
    CMPJNLSINK sink{0x6F76656E, 0, nullptr, nullptr};
    const std::u32string big(20000, U'x');
    cmpjnl_sink(&sink, reinterpret_cast<const QKChar *>(big.data()), 20000, 2);
    ASSERT_EQ(gWritten.size(), 3u);
    EXPECT_EQ(gWritten[0].text.size(), 8180u);
    EXPECT_EQ(gWritten[1].text.size(), 8180u);
    EXPECT_EQ(gWritten[2].text.size(), 3640u);
}

TEST_F(EnumSink, ABufferedJournalIsCopiedInTheSessionEncoding) {
    QKJournalParams params{sizeof params, QK_JNL_BUFFERED, nullptr};
    QKJournal *j = h_->createJournal(h_, &params, nullptr, U"library");
    ASSERT_NE(j, nullptr);
    qklStatusToJnl(j, 3, static_cast<QKStatus>(QK_E_INVALIDARG));
    EXPECT_EQ(cmpsession_cei(nullptr, j, CMPJNL_SEVERITY), 0);
    ASSERT_EQ(gWritten.size(), 1u);
    EXPECT_EQ(gWritten[0].format, "%2z%s");
    EXPECT_EQ(gWritten[0].text.rfind("WARNING", 0), std::string::npos);
    // Nothing is left to copy; a journal that holds no lines cannot be read.
    gWritten.clear();
    EXPECT_EQ(cmpsession_cei(nullptr, j, 0), 0);
    EXPECT_TRUE(gWritten.empty());
    QKJournalParams plain{sizeof plain, 0, nullptr};
    QKJournal *p = h_->createJournal(h_, &plain, nullptr, U"direct");
    EXPECT_EQ(static_cast<uint32_t>(cmpsession_cei(nullptr, p, 0)), 0x80000805u);
    p->destroy(p);
    j->destroy(j);
}

}  // namespace
