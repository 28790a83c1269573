// scripted_fixture.h - procedure steps run in-process through the kernel
// with the compiler module, against a scripted language processor that the
// test registers (`qk` never has one): it records every text it is given,
// notes the macro variables it is asked to watch as each run finds them,
// and sets macro variables from its script.
#ifndef TESTS_UNIT_SUBMIT_SCRIPTED_FIXTURE_H
#define TESTS_UNIT_SUBMIT_SCRIPTED_FIXTURE_H

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "qkhost.h"
#include "qkproc.h"

namespace {

// The text every session function runs first, as the processor sees it.
const std::string kReset =
    "/* '; /* \"; /* */ ; run; options nosyntaxcheck nonotes nosource replace errorcheck=strict obs=max;\n";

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

class ScriptedTest : public ::testing::Test {
protected:
    void SetUp() override {
        QKHostConfig cfg{};
        cfg.size = sizeof cfg;
        cfg.moduleDir = QK_TEST_MODULE_DIR;
        cfg.logSink = [](void *self, const char *line, size_t len) {
            static_cast<ScriptedTest *>(self)->log_.emplace_back(line, len);
        };
        cfg.logSinkCtx = this;
        h_ = qkHostStart(&cfg);
        ASSERT_NE(h_, nullptr);
        lib_ = std::filesystem::temp_directory_path() /
               ("submit_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(lib_);
        ASSERT_EQ(qkHostAssignLibref(h_, "D", lib_.c_str()), 0);
        proc_ = {&script_, runScript};
        ASSERT_EQ(qkProcSetLanguageProcessor(h_, &proc_), 0);
    }
    void TearDown() override {
        if (h_) qkHostStop(h_);
        std::filesystem::remove_all(lib_);
    }
    // Runs a step of the procedure with the options of its statement.
    int step(const std::vector<std::string> &stmts, const std::string &proc = "ZUND",
             const std::string &options = "") {
        std::vector<std::string> texts{proc + (options.empty() ? "" : " " + options)};
        for (const std::string &t : stmts) texts.push_back(t);
        std::vector<QKProcStatement> s;
        int line = 1;
        for (const std::string &t : texts) s.push_back({t.data(), t.size(), line++, 3, QKPROC_STMT_PROGRAM, 0});
        QKProcStep st{sizeof st, 1, proc.c_str(), s.data(), s.size()};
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

    std::filesystem::path lib_;
    QKHandle *h_ = nullptr;
    Script script_;
    QKLangProcessor proc_{};
    std::vector<std::string> log_;
};

}  // namespace

#endif
