// Status codes of groups 25 and 574 formatted by the stand-in kernel, which
// loads liblorrim.so and libnessack.so from the module folder by name.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <string>
#include <vector>

#include "qkhost.h"

namespace {

// Starts a host kernel for each test, formats status codes through its session journal and
// compares the text. One path writes into a buffer that text() returns; the other reports to the
// journal, whose lines the sink collects in lines_. Both carry QKChar or byte text into
// std::string, and narrow turns each unit outside ASCII into '?' so that a mismatch stays
// printable.
std::string narrow(const QKChar *w, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(w[i] < 0x80 ? static_cast<char>(w[i]) : '?');
    return s;
}

class KernelStatus : public ::testing::Test {
protected:
    void SetUp() override {
        QKHostConfig cfg{};
        cfg.size = sizeof cfg;
        cfg.moduleDir = std::getenv("QK_MODULE_DIR");
        // Without captures the lambda converts to a plain function pointer, so lines_ has to
        // arrive through logSinkCtx.
        cfg.logSink = [](void *ctx, const char *line, size_t len) {
            static_cast<std::vector<std::string> *>(ctx)->emplace_back(line, len);
        };
        cfg.logSinkCtx = &lines_;
        h_ = qkHostStart(&cfg);
        ASSERT_NE(h_, nullptr);
        log_ = qkHostSessionLog(h_);
        ASSERT_NE(log_, nullptr);
    }
    void TearDown() override {
        // TearDown runs even when an assertion in SetUp has failed, so the handle may still be
        // null.
        if (h_) qkHostStop(h_);
    }
    // The status text of code with the given arguments.
    std::string text(QKStatus code, ...) {
        QKChar buf[512];
        size_t written = 0;
        va_list ap;
        va_start(ap, code);
        QKStatus st = log_->statusToBuf(log_, code, buf, 512, &written, ap);
        va_end(ap);
        EXPECT_EQ(st, QK_OK);
        return narrow(buf, written);
    }
    void report(int level, QKStatus code, ...) {
        va_list ap;
        va_start(ap, code);
        log_->statusToJnl(log_, level, code, ap);
        va_end(ap);
    }

    QKHandle *h_ = nullptr;
    QKJournal *log_ = nullptr;
    std::vector<std::string> lines_;
};

// Variadic arguments are not converted to the width the formatter reads, hence the int64_t casts.
// In the fH* case the 3 is the length of the string after it, so "abcdef" prints as abc.
TEST_F(KernelStatus, TextsComeFromTheCatalogs) {
    EXPECT_EQ(text(0x80FFC9B7), "An END statement does not have a matching DO statement.");
    EXPECT_EQ(text(0x80FFC801), "Run-time exception occurred");
    EXPECT_EQ(text(0x91FFF001), "Insufficient memory for QOR language object.");
    // Arguments as the argument-type strings describe them.
    EXPECT_EQ(text(0x80FFC872, int64_t{3}, "abcdef"), "Function abc not found.");  // fH*
    EXPECT_EQ(text(0x80FFC82D, int64_t{12}, int64_t{3}, int64_t{7}),
              "in statement number 12 at line 3 column 7.");  // fff
}

TEST_F(KernelStatus, ReportedStatusGetsItsSeverityHead) {
    report(QK_LVL_ERROR, 0x80FFC9B7);
    // The flush comes before lines_ is read, so the reported line has reached the sink.
    qkHostFlushJournal(log_);
    ASSERT_FALSE(lines_.empty());
    EXPECT_EQ(lines_.back(), "ERROR: An END statement does not have a matching DO statement.");
}

}  // namespace
