// RUN_MACRO and RUN_QORFILE in ZUND steps run through the kernel with
// libmorvane.so, against a scripted language processor (registered by the
// test; `qk` never has one): it records every text it is given and sets
// macro variables from its script, so the texts submitted, the quoting of
// the values passed and what comes back into the program's variables can
// be checked exactly.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "qkhost.h"
#include "qkproc.h"

namespace {

struct Script {
    std::vector<std::string> texts;
    std::map<std::string, std::string> sets;  // macro variables set by every run
    std::map<std::string, std::string> seen;  // of the names in `watch`, as the run found them
    std::vector<std::string> watch;
    int32_t completion = 0;
};

int32_t runScript(void *self, QKHandle *h, const char *text, size_t len) {
    auto *s = static_cast<Script *>(self);
    s->texts.emplace_back(text, len);
    for (const std::string &w : s->watch) {
        char buf[256];
        s->seen[w] = qkProcMacroGet(h, w.c_str(), buf, sizeof buf) == 0 ? buf : "<unset>";
    }
    for (const auto &[k, v] : s->sets) qkProcMacroSet(h, k.c_str(), v.data(), v.size());
    return s->completion;
}

class RunMacro : public ::testing::Test {
protected:
    void SetUp() override {
        QKHostConfig cfg{};
        cfg.size = sizeof cfg;
        cfg.moduleDir = QK_TEST_MODULE_DIR;
        cfg.logSink = [](void *self, const char *line, size_t len) {
            static_cast<RunMacro *>(self)->log_.emplace_back(line, len);
        };
        cfg.logSinkCtx = this;
        h_ = qkHostStart(&cfg);
        ASSERT_NE(h_, nullptr);
        proc_ = {&script_, runScript};
        ASSERT_EQ(qkProcSetLanguageProcessor(h_, &proc_), 0);
    }
    void TearDown() override {
        if (h_) qkHostStop(h_);
    }
    int step(const std::vector<std::string> &stmts) {
        std::vector<std::string> texts{"ZUND"};
        for (const std::string &t : stmts) texts.push_back(t);
        std::vector<QKProcStatement> s;
        int line = 1;
        for (const std::string &t : texts) s.push_back({t.data(), t.size(), line++, 3, QKPROC_STMT_PROGRAM, 0});
        QKProcStep st{sizeof st, 1, "ZUND", s.data(), s.size()};
        QKProcStepResult r{};
        EXPECT_EQ(qkProcRunStep(h_, &st, &r), 0);
        return r.returnCode;
    }
    bool logged(const std::string &text) const {
        for (const std::string &l : log_)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    std::string dump() const {
        std::string all;
        for (const std::string &l : log_) all += l + "\n";
        return all;
    }

    QKHandle *h_ = nullptr;
    Script script_;
    QKLangProcessor proc_{};
    std::vector<std::string> log_;
};

const std::string kReset =
    "/* '; /* \"; /* */ ; run; options nosyntaxcheck nonotes nosource replace errorcheck=strict obs=max;\n";

TEST_F(RunMacro, TextsSubmittedAndValuesPassedBothWays) {
    script_.watch = {"S", "X", "E"};
    script_.sets = {{"X", "42"}, {"T", "'abcdef'"}};
    EXPECT_EQ(step({"length s $ 8 t $ 4 e $ 3", "s = \"O'Brien\"", "x = 2", "t = 'q'", "e = ''",
                    "rc = run_macro('mymac', s, x, t, e)", "put 'result ' rc= s= x= t=", "put 'goes on'"}),
              0)
        << dump();
    // The reset and the invocation run together.
    ASSERT_EQ(script_.texts.size(), 2u) << dump();
    EXPECT_EQ(script_.texts[0], kReset);
    EXPECT_EQ(script_.texts[1], "%mymac;\n \n");
    // Values always quoted, inner quotes doubled; empty as two quotes.
    EXPECT_EQ(script_.seen["S"], "'O''Brien'");
    EXPECT_EQ(script_.seen["X"], "2");
    EXPECT_EQ(script_.seen["E"], "''");
    // O'Brien comes back unchanged, x takes the macro's value, t is cut to
    // its length with a report.
    EXPECT_TRUE(logged("result  rc=0 s=O'Brien x=42 t=abcd")) << dump();
    EXPECT_TRUE(logged("The value returned for argument t is truncated to 4 characters.")) << dump();
    EXPECT_TRUE(logged("goes on"));
}

TEST_F(RunMacro, FileReferencesAndStatuses) {
    ASSERT_EQ(qkProcAssignFileref(h_, "code", "/nowhere/code.txt"), 0);
    EXPECT_EQ(step({"rc = run_qorfile('code')", "put 'qor ' rc="}), 0) << dump();
    ASSERT_EQ(script_.texts.size(), 2u);
    EXPECT_EQ(script_.texts[1], "%inc code;\n \n");
    EXPECT_TRUE(logged("qor  rc=0"));
    // A failing completion status is the result; the program goes on.
    script_.completion = -5;
    script_.texts.clear();
    EXPECT_EQ(step({"rc = run_macro('m')", "put 'failed ' rc="}), 0);
    EXPECT_TRUE(logged("[167/2711]"));
    EXPECT_TRUE(logged("[167/2712]"));
    EXPECT_TRUE(logged("failed  rc=-5")) << dump();
}

TEST_F(RunMacro, NamesInVariablesAreCheckedAtEachRun) {
    struct Case {
        const char *value;
        const char *message;
    };
    const Case cases[] = {
        {"''", "[166/512]"},
        {"'x; %sysexec rm'", "[166/512]"},
        {"'9abc'", "[166/512]"},
        {"repeat('a', 33)", "[166/512]"},
    };
    for (const Case &c : cases) {
        script_.texts.clear();
        log_.clear();
        EXPECT_EQ(step({"length m $ 40", std::string("m = ") + c.value, "rc = run_macro(m)", "put 'rc is ' rc="}), 0);
        EXPECT_TRUE(script_.texts.empty()) << c.value;
        EXPECT_TRUE(logged(c.message)) << c.value << dump();
        EXPECT_TRUE(logged("rc is  rc=1")) << c.value << dump();
    }
    // A fileref in a variable that the kernel does not know.
    script_.texts.clear();
    EXPECT_EQ(step({"length f $ 8", "f = 'nofile'", "rc = run_qorfile(f)", "put 'rc is ' rc="}), 0);
    EXPECT_TRUE(script_.texts.empty());
    EXPECT_TRUE(logged("The file reference nofile is not"));
}

}  // namespace
