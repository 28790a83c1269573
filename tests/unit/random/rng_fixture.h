// Fixture of the random-number tests: a stand-in kernel whose session log
// is kept line by line, bound as the library's kernel and as the random
// subsystem's log journal; streams on the heap; helpers to set options.
#ifndef TESTS_UNIT_RANDOM_FIXTURE_H
#define TESTS_UNIT_RANDOM_FIXTURE_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/client/qkclient.h"
#include "qkhost.h"
#include "random/zrng.h"

namespace rng {

class Kernel : public ::testing::Test {
protected:
    QKHandle *h = nullptr;
    std::vector<std::string> log;

    static void sink(void *c, const char *line, size_t len) {
        static_cast<std::vector<std::string> *>(c)->emplace_back(line, len);
    }
    void SetUp() override {
        QKHostConfig cfg{};
        cfg.size = sizeof cfg;
        cfg.logSink = sink;
        cfg.logSinkCtx = &log;
        h = qkHostStart(&cfg);
        ASSERT_NE(h, nullptr);
        qkextent(h);
        zrng_setlogjournal(qkHostSessionLog(h));
        zrng_setjournal(nullptr);
    }
    void TearDown() override {
        zrng_setlogjournal(nullptr);
        Exported_QKHandle = nullptr;
        if (h) qkHostStop(h);
    }
    void setText(const char *name, const char *value) { qkHostSetText(h, name, value); }
    void setDouble(const char *name, double v) { qkHostSetDouble(h, name, v); }
    void unset(const char *name) {
        std::u32string w;
        for (const char *p = name; *p; p++) w += static_cast<char32_t>(*p);
        h->nameValueSet(h, reinterpret_cast<const QKChar *>(w.data()), w.size(), 4, nullptr, 0);
    }
    // Lines of the log that hold a text.
    size_t count(const std::string &text) const {
        size_t n = 0;
        for (const auto &l : log) n += l.find(text) != std::string::npos;
        return n;
    }
};

// A RAND stream with its distribution table, zeroed, on the heap.
struct Stream {
    std::unique_ptr<ZRANDRNG> r{new ZRANDRNG{}};
    ZRAND *s() { return &r->s; }
    // Selects a family by name and seeds it (key and thread as given).
    QKStatus init(const char *method, uint64_t seed, uint64_t key = 0, uint64_t thread = 0) {
        ZRAND *z = s();
        z->requested_method = method;
        z->seed = seed;
        z->key = key;
        z->thread = thread;
        return zmrsrnd(z) == 0 ? z->status : z->status ? z->status : 1;
    }
    const ZRNGDESC &d() { return *s()->descriptor; }
    void *blob() { return s()->state; }
};

inline double missing() {
    const uint64_t b = 0xFFFFFE0000000000ull;
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}
inline uint64_t bits(double d) {
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

}  // namespace rng

#endif
