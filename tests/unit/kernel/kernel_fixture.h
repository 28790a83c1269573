// kernel_fixture.h - a kernel whose session log is captured, for the kernel's tests.
#ifndef TESTS_UNIT_KERNEL_FIXTURE_H
#define TESTS_UNIT_KERNEL_FIXTURE_H

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "qkhost.h"

// Gives each test a running kernel whose log lines are gathered in memory. start() passes
// LogCapture::sink and the address of log to qkHostStart, and the sink appends under the mutex, so
// threads may log at once. W and U8 convert test text by calling the host twice, first to measure
// and then to fill.
struct LogCapture {
    std::mutex mu;
    std::vector<std::string> lines;
    static void sink(void *ctx, const char *line, size_t len) {
        auto *c = static_cast<LogCapture *>(ctx);
        std::lock_guard g(c->mu);
        c->lines.emplace_back(line, len);
    }
};

inline std::u32string W(const char *s) {
    std::u32string r(qkHostToWide(s, std::char_traits<char>::length(s), nullptr, 0), U'\0');
    // One place more than the measured length, for the terminator, which the returned string
    // leaves out.
    std::vector<QKChar> buf(r.size() + 1);
    qkHostToWide(s, std::char_traits<char>::length(s), buf.data(), buf.size());
    return std::u32string(buf.data(), r.size());
}

inline std::string U8(const QKChar *s, size_t n) {
    size_t need = qkHostToUtf8(s, n, nullptr, 0);
    std::string r(need + 1, '\0');
    qkHostToUtf8(s, n, r.data(), r.size());
    r.resize(need);
    return r;
}

class KernelTest : public ::testing::Test {
protected:
    void SetUp() override { start(); }
    void TearDown() override { stop(); }

    void start(const QKBuiltinExt *builtins = nullptr, size_t count = 0, const char *moduleDir = nullptr) {
        QKHostConfig cfg{};
        cfg.size = sizeof cfg;
        cfg.logSink = LogCapture::sink;
        cfg.logSinkCtx = &log;
        cfg.builtins = builtins;
        cfg.builtinCount = count;
        cfg.moduleDir = moduleDir;
        h = qkHostStart(&cfg);
        ASSERT_NE(h, nullptr);
    }
    // Clearing h lets a test stop the kernel itself before TearDown does.
    void stop() {
        if (h) qkHostStop(h);
        h = nullptr;
    }
    // Returns a copy, so a test can examine it without holding the lock.
    std::vector<std::string> lines() {
        std::lock_guard g(log.mu);
        return log.lines;
    }

    QKHandle *h = nullptr;
    LogCapture log;
};

#endif
