// The library's entry for the host's random-number functions
// (qkcmpqkg_rand) on its two paths, with recording host functions in place
// of the real ones: a pre-handler that succeeds hands the handler the
// stream block it used, a failing one does not, and only the path without a
// pre-handler honours the thread's restart option; and qkcmpqkg_tfunc,
// which calls the table routine its record selects.  The program's threads
// seed and draw through the same descriptors at once.
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "runtime/cmphostfn.h"
#include "runtime/cmprt.h"
#include "qkefnc.h"
#include "tests/unit/random/rng_fixture.h"

namespace {

int calls = 0;
QKStatus status = 0;

QKStatus recorder(void *, void *result, void *) {
    calls++;
    if (result) *static_cast<double *>(result) = 7;
    return status;
}

class RandEntry : public rng::Kernel {
protected:
    QKPool *pool = nullptr;
    QKLock *lock = nullptr;
    void *block = nullptr;  // the 8-byte block that comes with the lock
    CMPQKGCONTEXT rt{};
    CMPTHREAD thread{};
    uint8_t options[8]{};
    QKEfncDescriptor pre{}, handler{};
    FNCPAR par{};

    void SetUp() override {
        rng::Kernel::SetUp();
        if (HasFatalFailure()) return;
        pool = h->createPool(h, nullptr, nullptr, U"rand entry");
        lock = h->createLock(h, U"RANDLOCK");
        ASSERT_NE(pool, nullptr);
        ASSERT_NE(lock, nullptr);
        rt.nthreads = 1;
        rt.pool = pool;
        thread.ctx = &rt;
        thread.op = options;
        pre.entry = handler.entry = reinterpret_cast<void *>(&recorder);
        pre.lock = lock;
        pre.lockblock = &block;
        calls = 0;
        status = 0;
    }
    void TearDown() override {
        if (lock) lock->destroy(lock);
        if (pool) pool->destroy(pool);
        rng::Kernel::TearDown();
    }
};

TEST_F(RandEntry, SucceedingPreHandlerGivesTheHandlerItsStreams) {
    double r = 0;
    EXPECT_EQ(qkcmpqkg_rand(&thread, &pre, &handler, &par, &r), 0u);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(handler.lock, lock);
    EXPECT_EQ(handler.lockblock, &block);
    // The handler now reaches the same streams on its own.
    EXPECT_EQ(qkcmpqkg_rand(&thread, nullptr, &handler, &par, &r), 0u);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(r, 7);
}

TEST_F(RandEntry, FailingPreHandlerLeavesTheHandlerAlone) {
    status = QKEFNC_RC_INVARG;
    double r = 0;
    EXPECT_EQ(qkcmpqkg_rand(&thread, &pre, &handler, &par, &r), QKEFNC_RC_INVARG);
    EXPECT_EQ(handler.lock, nullptr);
    EXPECT_EQ(handler.lockblock, nullptr);
}

TEST_F(RandEntry, RestartOptionIsTheHandlerPathsOwn) {
    double r = 0;
    options[1] = 1;
    EXPECT_EQ(qkcmpqkg_rand(&thread, &pre, &handler, &par, &r), 0u);
    EXPECT_EQ(options[1], 1);
    EXPECT_EQ(qkcmpqkg_rand(&thread, nullptr, &pre, &par, &r), 0u);
    EXPECT_EQ(options[1], 0);
}

// The descriptors are the program's, shared by its threads: a STREAMINIT
// on one thread hands RAND's descriptor its streams while RAND draws on
// another (a data race there is what ThreadSanitizer reports).
std::atomic<int> sharedCalls{0};

QKStatus sharedRecorder(void *, void *result, void *) {
    sharedCalls++;
    if (result) *static_cast<double *>(result) = 7;
    return 0;
}

TEST_F(RandEntry, ThreadsSeedAndDrawThroughTheSameDescriptors) {
    pre.entry = handler.entry = reinterpret_cast<void *>(&sharedRecorder);
    handler.lock = pre.lock;  // as the generator binds both
    handler.lockblock = pre.lockblock;
    rt.nthreads = 2;
    constexpr int kCalls = 200;
    CMPTHREAD threads[2]{};
    uint8_t threadOptions[2][8]{};
    std::vector<std::thread> workers;
    for (int k = 0; k < 2; k++) {
        threads[k].ctx = &rt;
        threads[k].threadn = k;
        threads[k].op = threadOptions[k];
        workers.emplace_back([&, k] {
            FNCPAR own{};
            double r = 0;
            for (int i = 0; i < kCalls; i++)
                EXPECT_EQ(qkcmpqkg_rand(&threads[k], k == 0 ? &pre : nullptr, &handler, &own, &r), 0u);
        });
    }
    for (std::thread &w : workers) w.join();
    EXPECT_EQ(sharedCalls.load(), 2 * kCalls);
    EXPECT_EQ(handler.lock, lock);
    EXPECT_EQ(handler.lockblock, &block);
}

int32_t first(void *a, void *) { return *static_cast<int32_t *>(a); }
int32_t second(void *a, void *b) { return *static_cast<int32_t *>(a) + *static_cast<int32_t *>(b); }

TEST(TableCall, CallsTheEntryTheRecordSelects) {
    const CMPTFUNC table[] = {first, second, nullptr};
    int32_t a = 3, b = 4;
    CMPTFUNCREC rec{};
    EXPECT_EQ(qkcmpqkg_tfunc(&rec, table, &a, &b), 3);
    rec.index = 1;
    EXPECT_EQ(qkcmpqkg_tfunc(&rec, table, &a, &b), 7);
    rec.index = 2;
    EXPECT_EQ(static_cast<uint32_t>(qkcmpqkg_tfunc(&rec, table, &a, &b)), 0x803FC004u);
    EXPECT_EQ(static_cast<uint32_t>(qkcmpqkg_tfunc(nullptr, table, &a, &b)), 0x803FC004u);
}

}  // namespace
