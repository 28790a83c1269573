// Tests of the kernel's named pools.
#include <cstring>
#include <random>
#include <thread>

#include "kernel_fixture.h"
#include "qkservices.h"

namespace {

class PoolTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        pool = h->createPool(h, nullptr, nullptr, U"Test Pool");
        ASSERT_NE(pool, nullptr);
    }
    QKPool *pool = nullptr;
};

bool allBytes(const void *p, size_t n, unsigned char v) {
    auto *b = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n; i++)
        if (b[i] != v) return false;
    return true;
}

// The bytes a pool holds (service 19) follow every entry: the sizes asked
// for, on both sides of the small-block limit, through growth in place,
// moves between small and big blocks, frees and empty.
TEST_F(PoolTest, BytesHeldFollowAllocReallocFreeAndEmpty) {
    auto held = [&](QKPool *p) {
        QKSvcPoolBytes r{p, 12345};
        EXPECT_EQ(h->service(h, QK_SVC_POOLBYTES, &r, 0), QK_OK);
        return r.bytes;
    };
    EXPECT_EQ(held(pool), 0u);
    void *a = pool->alloc(pool, 100, 0);
    void *b = pool->alloc(pool, 5000, QK_ZEROFILL);
    EXPECT_EQ(held(pool), 5100u);
    a = pool->realloc(pool, a, 110, 0);  // same class: in place
    EXPECT_EQ(held(pool), 5110u);
    a = pool->realloc(pool, a, 7000, 0);  // small to big
    EXPECT_EQ(held(pool), 12000u);
    b = pool->realloc(pool, b, 9000, 0);  // big grows
    EXPECT_EQ(held(pool), 16000u);
    b = pool->realloc(pool, b, 40, 0);    // big to small
    EXPECT_EQ(held(pool), 7040u);
    EXPECT_EQ(pool->realloc(pool, b, SIZE_MAX, 0), nullptr);  // refused: unchanged
    EXPECT_EQ(held(pool), 7040u);
    pool->free(pool, a);
    pool->free(pool, a);  // a second free is refused and counts nothing
    EXPECT_EQ(held(pool), 40u);
    pool->alloc(pool, 0, 0);
    pool->alloc(pool, 300, 0);
    EXPECT_EQ(held(pool), 340u);
    void *c = pool->alloc(pool, 3000000, 0);  // a mapping of its own
    EXPECT_EQ(held(pool), 3000340u);
    c = pool->realloc(pool, c, 3500000, 0);   // grows within its pages
    EXPECT_EQ(held(pool), 3500340u);
    pool->free(pool, c);
    EXPECT_EQ(held(pool), 340u);
    pool->empty(pool);
    EXPECT_EQ(held(pool), 0u);
    // A record that is no pool of this kernel is refused, not read.
    QKPool foreign{};
    QKSvcPoolBytes r{&foreign, 7};
    EXPECT_EQ(h->service(h, QK_SVC_POOLBYTES, &r, 0), QK_E_INVALIDARG);
    EXPECT_EQ(r.bytes, 7u);
    EXPECT_EQ(h->service(h, QK_SVC_POOLBYTES, nullptr, 0), QK_E_INVALIDARG);
}

TEST_F(PoolTest, ZeroFillAlignmentAndReuse) {
    // Sizes on both sides of the small-block limit, of each class step and
    // of the blocks mapped on their own (1 MiB and up, in 2 MiB pages).
    for (size_t size : {0, 1, 15, 16, 17, 100, 511, 512, 513, 1000, 4096, 4097, 100000, 1048575, 1048576, 2097120, 2097152, 5000000}) {
        SCOPED_TRACE(size);
        void *a = pool->alloc(pool, size, 0);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
        std::memset(a, 0xAB, size);
        pool->free(pool, a);
        void *b = pool->alloc(pool, size, QK_ZEROFILL);
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(allBytes(b, size, 0));
        pool->free(pool, b);
    }
}

TEST_F(PoolTest, ReallocKeepsContentAndZeroFillsGrowth) {
    struct Step {
        size_t size;
        uint32_t flags;
    };
    const Step steps[] = {{10, QK_ZEROFILL},      {40, QK_ZEROFILL},      {30, 0},
                          {600, QK_ZEROFILL},     {70000, QK_ZEROFILL},   {200000, QK_ZEROFILL},
                          {1500000, QK_ZEROFILL}, {1900000, QK_ZEROFILL}, {4500000, QK_ZEROFILL},
                          {1200000, 0},           {300000, QK_ZEROFILL},  {20, 0},
                          {1000, QK_ZEROFILL}};
    unsigned char *p = static_cast<unsigned char *>(pool->realloc(pool, nullptr, 4, 0));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "abcd", 4);
    size_t have = 4;
    for (const auto &s : steps) {
        SCOPED_TRACE(s.size);
        p = static_cast<unsigned char *>(pool->realloc(pool, p, s.size, s.flags));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::memcmp(p, "abcd", 4), 0);
        if (s.size > have && (s.flags & QK_ZEROFILL)) {
            EXPECT_TRUE(allBytes(p + have, s.size - have, 0));
        }
        std::memset(p + 4, 0x5A, s.size > 4 ? s.size - 4 : 0);
        have = s.size;
    }
    pool->free(pool, p);
}

TEST_F(PoolTest, FreeOfForeignOrFreedBlockIsHarmless) {
    void *a = pool->alloc(pool, 32, 0);
    pool->free(pool, a);
    pool->free(pool, a); // a second free is refused, not a crash
    pool->free(pool, nullptr);
    void *b = pool->alloc(pool, 32, 0);
    void *c = pool->alloc(pool, 32, 0);
    EXPECT_NE(b, c); // the double free did not put the block on the list twice
}

TEST_F(PoolTest, ImpossibleSizesGiveNullAndKeepTheBlock) {
    EXPECT_EQ(pool->alloc(pool, SIZE_MAX, 0), nullptr);
    EXPECT_EQ(pool->alloc(pool, SIZE_MAX - 8, QK_ZEROFILL), nullptr);
    for (size_t start : {size_t(24), size_t(5000)}) {
        auto *b = static_cast<char *>(pool->alloc(pool, start, 0));
        std::memcpy(b, "keep", 5);
        EXPECT_EQ(pool->realloc(pool, b, SIZE_MAX - 4, QK_ZEROFILL), nullptr);
        EXPECT_STREQ(b, "keep");
        pool->free(pool, b);
    }
    EXPECT_EQ(pool->alloc(nullptr, 8, 0), nullptr); // entries called without a pool
}

TEST_F(PoolTest, EmptyAndDestroyFreeEverything) {
    // Under AddressSanitizer a missed block shows up as a leak.
    for (int round = 0; round < 3; round++) {
        for (int i = 0; i < 5000; i++) ASSERT_NE(pool->alloc(pool, static_cast<size_t>(i % 700), QK_ZEROFILL), nullptr);
        pool->empty(pool);
    }
    for (int i = 0; i < 1000; i++) pool->alloc(pool, 100000 + static_cast<size_t>(i), 0);
    pool->destroy(pool);
    QKPool *left = h->createPool(h, nullptr, nullptr, U"Left Alive");
    left->alloc(left, 1000, 0);
    left->alloc(left, 10, 0);
    // qkHostStop frees the pool left alive.
}

// A pool of many megabytes of small blocks (its later chunks are 2 MiB
// mappings), emptied and filled again: every block keeps its own bytes.
TEST_F(PoolTest, ManyMegabytesOfSmallBlocksEmptiedAndFilledAgain) {
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        std::vector<unsigned char *> blocks;
        for (int i = 0; i < 60000; i++) {
            const size_t n = 16 + static_cast<size_t>(i % 7) * 40;
            auto *b = static_cast<unsigned char *>(pool->alloc(pool, n, QK_ZEROFILL));
            ASSERT_NE(b, nullptr);
            ASSERT_TRUE(allBytes(b, n, 0));
            std::memset(b, i % 251, n);
            blocks.push_back(b);
        }
        for (size_t i = 0; i < blocks.size(); i++)
            ASSERT_TRUE(allBytes(blocks[i], 16 + (i % 7) * 40, static_cast<unsigned char>(i % 251))) << i;
        pool->empty(pool);
    }
}

TEST_F(PoolTest, ManyThreadsEachWithItsOwnPoolAndOneShared) {
    QKPool *shared = h->createPool(h, nullptr, nullptr, U"Shared");
    std::vector<std::thread> ts;
    std::atomic<int> bad{0};
    for (int t = 0; t < 8; t++)
        ts.emplace_back([&, t] {
            QKPool *own = h->createPool(h, nullptr, nullptr, U"CMPQKG Runtime Pool");
            std::mt19937 rng(static_cast<unsigned>(t));
            std::vector<std::pair<unsigned char *, size_t>> live;
            for (int i = 0; i < 20000; i++) {
                QKPool *p = (i % 4 == 0) ? shared : own;
                size_t n = rng() % 900 + 1;
                auto *b = static_cast<unsigned char *>(p->alloc(p, n, QK_ZEROFILL));
                if (!b || !allBytes(b, n, 0)) bad++;
                std::memset(b, t + 1, n);
                if (p == own) live.emplace_back(b, n);
                else p->free(p, b);
                if (live.size() > 50) {
                    auto [q, m] = live[rng() % live.size()];
                    if (!allBytes(q, m, static_cast<unsigned char>(t + 1))) bad++;
                    own->free(own, q);
                    live.erase(std::find(live.begin(), live.end(), std::make_pair(q, m)));
                }
            }
            own->destroy(own);
        });
    for (auto &t : ts) t.join();
    EXPECT_EQ(bad.load(), 0);
    shared->destroy(shared);
}

} // namespace
