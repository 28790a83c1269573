// Test fixtures of the base kit: a counting pool and a stand-in kernel session.
#ifndef TESTS_UNIT_SESSION_A_FIXTURES_H
#define TESTS_UNIT_SESSION_A_FIXTURES_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/client/qkclient.h"
#include "qkhost.h"
#include "qkkernel.h"

namespace sa {

// A pool over malloc that counts its live blocks and can be told to refuse
// allocations after a number of them, so that tests see every allocation a
// call makes and every failure path.
struct CountingPool {
    QKPool pool{};
    std::map<void *, size_t> live;
    long allocs = 0;
    long failAfter = -1;  // refuse allocations once allocs reaches this; -1 never

    CountingPool() {
        pool.kernel_private = this;
        pool.destroy = [](QKPool *p) { self(p)->clear(); };
        pool.alloc = [](QKPool *p, size_t n, uint32_t f) { return self(p)->alloc(n, f); };
        pool.free = [](QKPool *p, void *b) { self(p)->release(b); };
        pool.realloc = [](QKPool *p, void *b, size_t n, uint32_t f) { return self(p)->grow(b, n, f); };
        pool.empty = [](QKPool *p) { self(p)->clear(); };
    }
    ~CountingPool() { clear(); }
    static CountingPool *self(QKPool *p) { return static_cast<CountingPool *>(p->kernel_private); }
    QKPool *get() { return &pool; }

    void *alloc(size_t n, uint32_t f) {
        if (failAfter >= 0 && allocs >= failAfter) return nullptr;
        allocs++;
        void *b = std::malloc(n ? n : 1);
        if (!b) return nullptr;
        if (f & QK_ZEROFILL) std::memset(b, 0, n);
        live[b] = n;
        return b;
    }
    void release(void *b) {
        if (!b) return;
        auto it = live.find(b);
        ASSERT_NE(it, live.end()) << "free of a block this pool did not give";
        live.erase(it);
        std::free(b);
    }
    void *grow(void *b, size_t n, uint32_t f) {
        void *nb = alloc(n, f);
        if (!nb) return nullptr;
        if (b) {
            size_t old = live[b];
            std::memcpy(nb, b, old < n ? old : n);
            release(b);
        }
        return nb;
    }
    void clear() {
        for (auto &kv : live) std::free(kv.first);
        live.clear();
    }
    size_t liveBlocks() const { return live.size(); }
};

// A stand-in kernel bound as the library's kernel, with its session log kept.
struct Kernel {
    QKHandle *h = nullptr;
    std::mutex mu;
    std::vector<std::string> lines;

    Kernel() {
        QKHostConfig cfg{};
        cfg.size = sizeof cfg;
        cfg.logSink = [](void *ctx, const char *line, size_t len) {
            auto *k = static_cast<Kernel *>(ctx);
            std::lock_guard g(k->mu);
            k->lines.emplace_back(line, len);
        };
        cfg.logSinkCtx = this;
        h = qkHostStart(&cfg);
        qkextent(h);
    }
    ~Kernel() {
        qkextent(nullptr);
        qkHostStop(h);
    }
    std::string log() {
        std::lock_guard g(mu);
        std::string all;
        for (auto &l : lines) all += l + "\n";
        return all;
    }
    void clearLog() {
        std::lock_guard g(mu);
        lines.clear();
    }
    QKPool *pool(const char32_t *name) {
        QKPoolParams pp{};
        pp.size = sizeof pp;
        return h->createPool(h, &pp, nullptr, name);
    }
    QKJournal *journal(const char32_t *name) {
        QKJournalParams jp{};
        jp.size = sizeof jp;
        return h->createJournal(h, &jp, nullptr, name);
    }
};

}  // namespace sa

#endif
