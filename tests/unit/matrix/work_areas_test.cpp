// The per-thread work areas of the matrix built-ins: the checks raise
// requests, the run grows the thread's areas, and a thread's later calls
// of the same or smaller sizes allocate nothing.  The compiler's pool is a
// counting pool here, so every allocation the areas make is seen.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <malloc.h>

#include "base/cmpstate.h"
#include "matrix/zmatfw.h"

namespace {

struct CountingPool {
    QKPool pool{};
    int allocs = 0, reallocs = 0;
    bool fail = false;

    static CountingPool *of(QKPool *p) { return reinterpret_cast<CountingPool *>(p); }
    static void *alloc(QKPool *p, size_t size, uint32_t) {
        CountingPool *c = of(p);
        if (c->fail) return nullptr;
        ++c->allocs;
        return std::calloc(1, size);
    }
    // Zero-fills the grown part when asked, as the kernel's pools do
    // (malloc_usable_size gives the old size: at least what was asked).
    static void *realloc(QKPool *p, void *block, size_t size, uint32_t flags) {
        CountingPool *c = of(p);
        if (c->fail) return nullptr;
        ++c->reallocs;
        const size_t old = block ? malloc_usable_size(block) : 0;
        void *q = std::realloc(block, size);
        if (q && (flags & QK_ZEROFILL) && size > old) std::memset(static_cast<char *>(q) + old, 0, size - old);
        return q;
    }
    static void release(QKPool *, void *block) { std::free(block); }

    CountingPool() {
        pool.alloc = alloc;
        pool.realloc = realloc;
        pool.free = release;
    }
};
static_assert(offsetof(CountingPool, pool) == 0);

class WorkAreas : public ::testing::Test {
protected:
    CountingPool counting;
    CMPSTATE cs{};
    GCMP ctx{};
    CMPTHREAD threads[2]{};

    void SetUp() override {
        cs.mainpool = &counting.pool;
        ctx.cs = &cs;
        ctx.nthreads = 2;
        for (int i = 0; i < 2; ++i) threads[i].threadn = i;
    }
    void TearDown() override {
        auto *tab = static_cast<ZMATTABLE *>(ctx.further[ZMAT_GCMP_SLOT]);
        if (!tab) return;
        for (int i = 0; i < tab->count; ++i)
            for (ZMATAREA &a : tab->rec[i].area) std::free(a.p);
        std::free(tab);
    }
    zmat::Call compileCall() {
        zmat::Call c{};
        c.name = "TEST";
        c.ctx = &ctx;
        return c;
    }
    zmat::Call runCall(int thread) {
        zmat::Call c = compileCall();
        c.t = &threads[thread];
        return c;
    }
};

TEST_F(WorkAreas, SecondCallOfAThreadAllocatesNothing) {
    const zmat::Call compile = compileCall();
    ASSERT_TRUE(zmat::request(compile, 0, 100));
    ASSERT_TRUE(zmat::request(compile, 3, 40));
    const int tableAllocs = counting.allocs;
    EXPECT_EQ(tableAllocs, 1);  // the table of records, once

    for (int t = 0; t < 2; ++t) {
        const zmat::Call run = runCall(t);
        ZMATWORK *w = zmat::begin(run, nullptr);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->area[0].allocated, 100u);
        EXPECT_EQ(w->area[3].allocated, 40u);
        EXPECT_EQ(w->area[1].p, nullptr);  // no request, no memory
    }
    EXPECT_EQ(counting.allocs, tableAllocs + 4);  // two areas on each thread

    const int allocs = counting.allocs, reallocs = counting.reallocs;
    for (int call = 0; call < 3; ++call) {
        const zmat::Call run = runCall(1);
        ASSERT_TRUE(zmat::request(run, 0, 60));  // a smaller call
        ASSERT_NE(zmat::begin(run, nullptr), nullptr);
    }
    EXPECT_EQ(counting.allocs, allocs);
    EXPECT_EQ(counting.reallocs, reallocs);
}

TEST_F(WorkAreas, ALargerCallGrowsOnlyItsThreadsArea) {
    ASSERT_TRUE(zmat::request(compileCall(), 0, 10));
    for (int t = 0; t < 2; ++t) ASSERT_NE(zmat::begin(runCall(t), nullptr), nullptr);
    ZMATWORK *w1 = zmat::threadWork(runCall(1));
    w1->area[0].p[9] = 7;  // kept across growth
    ASSERT_TRUE(zmat::request(runCall(1), 0, 1000));
    const int allocs = counting.allocs;
    ASSERT_NE(zmat::begin(runCall(1), nullptr), nullptr);
    EXPECT_EQ(counting.allocs, allocs);
    EXPECT_EQ(counting.reallocs, 1);
    EXPECT_EQ(w1->area[0].allocated, 1000u);
    EXPECT_EQ(w1->area[0].p[9], 7);
    EXPECT_EQ(w1->area[0].p[999], 0);  // the new part is zero
    EXPECT_EQ(zmat::threadWork(runCall(0))->area[0].allocated, 10u);
}

TEST_F(WorkAreas, RequestsBeyondMemoryFailTheCall) {
    ASSERT_TRUE(zmat::request(compileCall(), 2, 8));
    ASSERT_TRUE(zmat::request(runCall(0), 2, UINT64_MAX / 4));
    EXPECT_EQ(zmat::begin(runCall(0), nullptr), nullptr);
    counting.fail = true;
    ASSERT_TRUE(zmat::request(runCall(1), 1, 16));
    EXPECT_EQ(zmat::begin(runCall(1), nullptr), nullptr);
    counting.fail = false;
    EXPECT_NE(zmat::begin(runCall(1), nullptr), nullptr);  // a later call may still grow
}

TEST_F(WorkAreas, NoTableNoRun) { EXPECT_EQ(zmat::begin(runCall(0), nullptr), nullptr); }

}  // namespace
