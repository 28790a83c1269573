// text_env.h - a real stand-in kernel for the text tests, and handle
// variants (no national-language service, no default locale) made by copying
// its handle record.
#ifndef TESTS_BASE_TEXT_ENV_H
#define TESTS_BASE_TEXT_ENV_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/client/qkclient.h"
#include "qkhost.h"
#include "qknls.h"

namespace bt {

// One kernel for the whole test binary; its log goes nowhere.
inline QKHandle *kernel() {
    static QKHandle *h = [] {
        QKHostConfig cfg{};
        cfg.size = sizeof cfg;
        cfg.logSink = [](void *, const char *, size_t) {};
        return qkHostStart(&cfg);
    }();
    return h;
}

// Copies of the kernel's handle with one member changed.
inline QKHandle *kernelWithoutNls() {
    static QKHandle h = [] {
        QKHandle c = *kernel();
        c.nls = nullptr;
        return c;
    }();
    return &h;
}
inline QKHandle *kernelWithoutLocale() {
    static QKHandle h = [] {
        QKHandle c = *kernel();
        c.defaultLocale = nullptr;
        return c;
    }();
    return &h;
}

// Binds a kernel for the scope of a test and binds the real one again after.
// (Exported_QKHandle is not read here: the test binary's view of that data
// symbol is a copy the library does not write.)
struct Bind {
    explicit Bind(QKHandle *h) { qkextent(h); }
    ~Bind() { qkextent(kernel()); }
};

inline std::u32string W(const char32_t *s) { return std::u32string(s); }

inline std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int x : b) s.push_back(char(x));
    return s;
}

inline std::string hex(const void *p, size_t n) {
    static const char *d = "0123456789ABCDEF";
    std::string s;
    auto *b = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n; ++i) {
        if (i) s += ' ';
        s += d[b[i] >> 4];
        s += d[b[i] & 15];
    }
    return s;
}
inline std::string hex(const std::string &s) { return hex(s.data(), s.size()); }

// Every test starts with the real kernel bound.
struct TextTest : ::testing::Test {
    void SetUp() override {
        ASSERT_NE(kernel(), nullptr);
        ASSERT_NE(kernel()->nls, nullptr);
        qkextent(kernel());
    }
    QKNls *nls() { return kernel()->nls; }
};

}  // namespace bt

#endif
