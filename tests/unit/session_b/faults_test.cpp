// Set-up under failure: every pool creation and every allocation of a
// compile session made to fail in turn.  A failed set-up must report, keep no
// compile state and give everything back; a successful one must end cleanly.
// Run under AddressSanitizer this also proves that nothing leaks.
#include "sb_fixture.h"

namespace {

using sb::Kernel;

// A pool that forwards to a kernel pool until the allocation budget is spent.
struct FaultPool {
    QKPool pub;
    QKPool *real;
};
int gAllocBudget = -1;  // allocations left; -1: unlimited
int gPoolBudget = -1;   // pool creations left; -1: unlimited
int gLivePools = 0;
QKPool *(*gCreate)(QKHandle *, const QKPoolParams *, void *, const QKChar *) = nullptr;

bool spend(int &budget) {
    if (budget == 0) return false;
    if (budget > 0) budget--;
    return true;
}

QKPool *realOf(QKPool *p) { return ((FaultPool *)p)->real; }

void fpDestroy(QKPool *p) {
    realOf(p)->destroy(realOf(p));
    delete (FaultPool *)p;
    gLivePools--;
}
void *fpAlloc(QKPool *p, size_t size, uint32_t flags) {
    return spend(gAllocBudget) ? realOf(p)->alloc(realOf(p), size, flags) : nullptr;
}
void fpFree(QKPool *p, void *b) { realOf(p)->free(realOf(p), b); }
void *fpRealloc(QKPool *p, void *b, size_t size, uint32_t flags) {
    return spend(gAllocBudget) ? realOf(p)->realloc(realOf(p), b, size, flags) : nullptr;
}
void fpEmpty(QKPool *p) { realOf(p)->empty(realOf(p)); }

QKPool *faultCreate(QKHandle *h, const QKPoolParams *pp, void *z, const QKChar *name) {
    if (!spend(gPoolBudget)) return nullptr;
    QKPool *real = gCreate(h, pp, z, name);
    if (!real) return nullptr;
    auto *f = new FaultPool{{nullptr, nullptr, fpDestroy, fpAlloc, fpFree, fpRealloc, fpEmpty}, real};
    gLivePools++;
    return &f->pub;
}

struct Faults : ::testing::Test {
    Kernel k;
    void SetUp() override {
        gCreate = k.h->createPool;
        k.h->createPool = faultCreate;
    }
    void TearDown() override {
        k.h->createPool = gCreate;
        gAllocBudget = gPoolBudget = -1;
    }
    // One set-up with the budgets given; true when it succeeded.
    bool attempt(int threads, int light) {
        GCMP ctx{};
        int32_t st = -1;
        CMPSETUP su{};
        su.status = &st;
        su.nthreads = threads;
        qkcmp_init(&su, nullptr, &ctx, light, nullptr);
        bool ok = st == 0;
        if (ok) {
            EXPECT_NE(ctx.cs, nullptr);
            // Use it a little while memory still runs out.
            cmpsymd("X", 1, 'v', 'n', &ctx);
            cmplit("7", 1, &ctx, 7);
            qkcmp_purge_program(&ctx, 1);
        } else {
            EXPECT_EQ(st, 1);
            EXPECT_EQ(ctx.cs, nullptr) << "a failed set-up keeps no compile state";
        }
        gAllocBudget = gPoolBudget = -1;
        qkcmp_purg(&ctx);
        const GCMP zero{};
        EXPECT_EQ(std::memcmp(&ctx, &zero, sizeof ctx), 0);
        EXPECT_EQ(gLivePools, 0) << "every pool is destroyed";
        return ok;
    }
};

TEST_F(Faults, EveryPoolCreationFailing) {
    for (int threads : {1, 3}) {
        int n = 0;
        for (; n < 20; n++) {
            gPoolBudget = n;
            if (attempt(threads, 0)) break;
        }
        EXPECT_EQ(n, 3 + threads) << "Main, Parsing, Program and one run-time pool per thread";
    }
}

TEST_F(Faults, EveryAllocationFailing) {
    for (int light : {0, 1}) {
        int n = 0;
        for (; n < 500; n++) {
            gAllocBudget = n;
            if (attempt(2, light)) break;
        }
        EXPECT_LT(n, 500) << "the set-up succeeds once memory suffices";
        EXPECT_GT(n, 10);
    }
}

TEST_F(Faults, FailureCodesReachTheErrorJournal) {
    gPoolBudget = 2;  // "ZUR Main", "ZUR Parsing"; no "ZUR Program"
    k.log.clear();
    EXPECT_FALSE(attempt(1, 0));
    EXPECT_TRUE(k.logged("ERROR: ")) << "the compiling environment failure is reported";
}

}  // namespace
