// Code submission of a context: texts queued and run by the session's
// language processor (a scripted one here, recording what it runs), the
// completion status reported, long lines broken outside quoted strings,
// values passed to macro variables always quoted; without a processor a
// run says that no host code runs and fails with the kernel's status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/common/mcn.h"
#include "modules/morvane/session/cmpsubm.h"
#include "qkproc.h"
#include "services_fixture.h"
#include "session_hostvector.h"

namespace {

struct Script {
    std::vector<std::string> texts;
    int32_t completion = 0;
};

int32_t runScript(void *self, QKHandle *, const char *text, size_t len) {
    auto *s = static_cast<Script *>(self);
    s->texts.emplace_back(text, len);
    return s->completion;
}

class Submit : public ServicesTest {
protected:
    void SetUp() override {
        ServicesTest::SetUp();
        ctx_ = newStep();
        ASSERT_NE(ctx_, nullptr);
        proc_ = {&script_, runScript};
        ASSERT_EQ(qkProcSetLanguageProcessor(h_, &proc_), 0);
        hv_ = std::make_unique<SessionHostVector>();
    }
    void TearDown() override {
        if (ctx_) endStep(ctx_);
        hv_.reset();
        ServicesTest::TearDown();
    }
    void *table() { return reinterpret_cast<void *>(hostSvc40_277(h_)); }
    std::string macro(const char *name) {
        char buf[512];
        return qkProcMacroGet(h_, name, buf, sizeof buf) == 0 ? buf : "<unset>";
    }
    bool said(const std::string &what) const {
        for (const std::string &l : lines_)
            if (l.find(what) != std::string::npos) return true;
        return false;
    }

    GCMP *ctx_ = nullptr;
    Script script_;
    QKLangProcessor proc_{};
    std::unique_ptr<SessionHostVector> hv_;
};

TEST_F(Submit, QueuedTextsRunTogetherAndTheStatusIsReported) {
    EXPECT_EQ(cmpsubm_send(ctx_, 0, nullptr, "", 0), 0);  // nothing queued
    EXPECT_EQ(cmpsubm_send(ctx_, 0, nullptr, "data a;", -1), 0);
    EXPECT_TRUE(script_.texts.empty());
    CMPSENDBUF buf{};
    const char name[] = "mymac";
    EXPECT_EQ(cmpsubm_send(ctx_, 0, &buf, "%%%*s;", 6, 5, name), 0);
    EXPECT_EQ(cmpsubm_send(ctx_, 1, nullptr, " ", 1), 0);
    ASSERT_EQ(script_.texts.size(), 1u);
    EXPECT_EQ(script_.texts[0], "data a;\n%mymac;\n \n");
    EXPECT_EQ(cmpsubm_of(ctx_)->state, 2);
    // A negative completion status is reported and answered.
    script_.completion = -3;
    EXPECT_EQ(cmpsubm_send(ctx_, 1, nullptr, cmpsubm_resettext, CMPSUBM_RESETLEN), -3);
    EXPECT_TRUE(said("[167/2711]"));
    EXPECT_TRUE(said("[167/2712]"));
    EXPECT_EQ(script_.texts.back(), std::string(cmpsubm_resettext) + "\n");
}

TEST_F(Submit, WithoutAProcessorNoHostCodeRuns) {
    ASSERT_EQ(qkProcSetLanguageProcessor(h_, nullptr), 0);
    EXPECT_EQ(static_cast<uint32_t>(cmpsubm_send(ctx_, 1, nullptr, "%mymac;", -1)), QK_E_NOTSUPPORTED);
    bool error = false, text = false;
    for (const std::string &l : log_) {
        error |= l.find("ERROR: This kernel runs no host code") != std::string::npos;
        text |= l == "%mymac;";
    }
    EXPECT_TRUE(error);
    EXPECT_TRUE(text);
}

TEST_F(Submit, LongLinesBreakOnlyOutsideQuotedStrings) {
    struct Case {
        const char *name;
        std::string text;
        int rc;
        std::string ran;
    };
    const std::string a99(99, 'a'), b200(200, 'b'), c300(300, 'c');
    const Case cases[] = {
        {"blank at 100", a99 + " " + b200, 0, a99 + "\n" + b200 + "\n"},
        {"no blank", c300, 1, ""},
        {"blank inside quotes only", "x='" + a99 + " " + b200 + "';", 1, ""},
        {"blank before the quotes", "x= '" + std::string(250, 'q') + "';", 0, "x=\n'" + std::string(250, 'q') + "';\n"},
        {"short line", "x = 1;", 0, "x = 1;\n"},
    };
    for (const Case &c : cases) {
        script_.texts.clear();
        lines_.clear();
        EXPECT_EQ(cmpsubm_send(ctx_, 1, nullptr, c.text.c_str(), -1), c.rc) << c.name;
        if (c.rc == 0) {
            ASSERT_EQ(script_.texts.size(), 1u) << c.name;
            EXPECT_EQ(script_.texts[0], c.ran) << c.name;
        } else {
            EXPECT_TRUE(script_.texts.empty()) << c.name;
            EXPECT_TRUE(said("[167/2708]")) << c.name;
        }
    }
}

TEST_F(Submit, ValuesAreAlwaysQuoted) {
    struct Case {
        const char *value;
        const char *set;
    };
    const Case cases[] = {
        {"abc", "'abc'"},       {"it's", "'it''s'"},     {"\"abcd\"", "'\"abcd\"'"},
        {"'a'", "'''a'''"},     {"", "''"},               {"'x; %sysexec rm;'", "'''x; %sysexec rm;'''"},
        {"O'Brien", "'O''Brien'"},
    };
    CMPSENDBUF buf{};
    for (const Case &c : cases) {
        EXPECT_EQ(cmpsubm_setmvar(ctx_, table(), "V", 1, &buf, c.value, static_cast<int64_t>(std::strlen(c.value))), 0);
        EXPECT_EQ(macro("v"), c.set) << c.value;
        EXPECT_EQ(cmpsubm_setmvar(ctx_, table(), "W", 1, nullptr, c.value, static_cast<int64_t>(std::strlen(c.value))), 0);
        EXPECT_EQ(macro("W"), c.set) << c.value;
    }
    // A name that is none is refused by the table.
    EXPECT_EQ(cmpsubm_setmvar(ctx_, table(), "1x", 2, &buf, "a", 1), 1);
}

TEST_F(Submit, TheEndOfTheContextEndsTheSubmission) {
    ASSERT_EQ(cmpsubm_send(ctx_, 1, nullptr, "x = 1;", -1), 0);
    CMPSUBM *rec = cmpsubm_of(ctx_);
    ASSERT_NE(rec, nullptr);
    void *handle = cmpsubm_handle(rec);
    // The start of an existing submission answers "started already".
    EXPECT_EQ(static_cast<uint32_t>(hostSvc40_270(handle, 0, 0, 0)), 0x8012B802u);
    endStep(ctx_);
    ctx_ = nullptr;
    // The handle is released: the kernel no longer knows it.
    EXPECT_NE(hostSvc40_270(handle, 0, 0, 0), 0);
}

// The task-exit hook marks the task's contexts as exiting: the end of such a
// context leaves the submission to the kernel, which ends the task's own.
TEST_F(Submit, TheEndOfAnExitingTasksContextLeavesTheSubmissionToTheKernel) {
    ASSERT_EQ(cmpsubm_send(ctx_, 1, nullptr, "x = 1;", -1), 0);
    void *handle = cmpsubm_handle(cmpsubm_of(ctx_));
    ASSERT_NE(handle, nullptr);
    cmptask_exiting();
    endStep(ctx_);
    ctx_ = nullptr;
    // Still the kernel's: a return code can be set on it, and it ends as
    // the kernel ends it.
    EXPECT_EQ(hostSvc39_25(handle, 0), 0);
    EXPECT_EQ(hostSvc39_163(handle), 0);
}

}  // namespace
