// A call on a stack of its own size: it runs on the calling thread, may go
// far deeper than the thread's own stack, and is refused (not called) when
// no such stack can be made.
#include "kernel/ext/qkcg/qkcgstack.h"
#include "unit_sanitizer.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Each level keeps a frame of about kFrame bytes live below the next.
constexpr size_t kFrame = 1024;

__attribute__((noinline)) uint64_t descend(int levels) {
    volatile unsigned char frame[kFrame];
    std::memset(const_cast<unsigned char *>(frame), levels & 0xFF, sizeof frame);
    if (levels == 0) return frame[0];
    return descend(levels - 1) + frame[kFrame - 1];
}

struct Deep {
    int levels;
    uint64_t sum = 0;
    pthread_t ran_on{};
    int calls = 0;
};

void run_deep(void *arg) {
    auto *d = static_cast<Deep *>(arg);
    d->calls++;
    d->ran_on = pthread_self();
    d->sum = descend(d->levels);
}

// The sum descend(n) gives: each level adds its own low byte.
uint64_t expected_sum(int levels) {
    uint64_t s = 0;
    for (int k = 0; k <= levels; k++) s += static_cast<uint64_t>(k & 0xFF);
    return s;
}

TEST(OwnStack, RunsDeeperThanTheThreadStackOnTheCallingThread) {
    // About 12 MB of frames: more than the 8 MB a thread's stack has.
    constexpr int kLevels = 12 * 1024;
    Deep d{kLevels};
    ASSERT_TRUE(qkcgstack::run(size_t{32} << 20, run_deep, &d));
    EXPECT_EQ(d.calls, 1);
    EXPECT_EQ(d.sum, expected_sum(kLevels));
#if !defined(QK_UNDER_ASAN) && !defined(QK_UNDER_TSAN)
    EXPECT_TRUE(pthread_equal(d.ran_on, pthread_self()));
#endif
}

TEST(OwnStack, SeveralCallsInTurnEachGetAFreshStack) {
    const struct {
        size_t stack;
        int levels;
    } cases[] = {{size_t{1} << 20, 100}, {size_t{4} << 20, 2 * 1024}, {size_t{1} << 20, 300}};
    for (const auto &c : cases) {
        Deep d{c.levels};
        ASSERT_TRUE(qkcgstack::run(c.stack, run_deep, &d)) << c.stack;
        EXPECT_EQ(d.sum, expected_sum(c.levels)) << c.stack;
    }
}

TEST(OwnStack, AStackThatCannotBeMadeIsRefusedWithoutTheCall) {
    Deep d{1};
    EXPECT_FALSE(qkcgstack::run(SIZE_MAX / 2, run_deep, &d));
    EXPECT_EQ(d.calls, 0);
}

}  // namespace
