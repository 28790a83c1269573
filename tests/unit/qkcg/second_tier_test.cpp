// The optimising second tier behind "qkcg": the same text compiled by
// clang and LLVM answers the same results, reads the floating-point status
// where libtcc's code does, and resolves its names as libtcc binds them.
// Skipped where the build has no second tier.
#include "qkcg.h"
#include "qkhost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cmath>
#include <thread>
#include <vector>

namespace {

// The compiles these tests ask for are waited for (tierWait), so they run
// under QK_TIER2=wait unless the caller chose a setting: a compile started
// at the lowest priority would wait for a processor a loaded machine never
// leaves idle.  Read by the kernel at its first compile, after this.
struct WaitedTier {
    WaitedTier() { setenv("QK_TIER2", "wait", 0); }
} const waited_tier;

// Whether the client asks for the second tier here (tierUp): QK_TIER2's
// default setting, or the "wait" one.
bool asked(QKCGInterface *f, QKCGUnit *u) {
    const int mode = f->tierMode(u);
    return mode == 1 || mode == 3;
}

extern "C" double tier_host_scale(double x) { return 3 * x; }

// A kernel (the second tier's library is found in its module folder) and
// the extension over it.
struct Tiered {
    QKHandle *h = qkHostStart(nullptr);
    QKCGInterface *f = static_cast<QKCGInterface *>(qkcgCreateExtension(h, nullptr));
    QKCGUnit *u = f->createUnit(f, nullptr, nullptr);
    ~Tiered() {
        f->destroyUnit(u);
        f->hdr.destroy(f);
        qkHostStop(h);
    }
};

// Functions whose results depend on the order of operations and status
// reads: a division by zero read back at once, a status cleared by the
// opening of a statement (an x87 one too, which the opening clears in its
// leaf), an overflow tested at a block's end, a bound routine and a bound
// variable.
constexpr const char kText[] =
    "double tier_host_scale(double); extern double tier_cell;\n"
    "int zero_div(double x, double y, double *out) { QK_FP_OPEN(); *out = x / y; return QK_FP_PENDING(); }\n"
    "int opened(double x) { double t = x / 0.; QK_FP_OPEN(); return QK_FP_PENDING() + (t > 0.); }\n"
    "int raised87(void) { volatile long double z = 0; volatile long double r = 1 / z; return QK_FP_PENDING(); }\n"
    "int opened87(void) { volatile long double z = 0; volatile long double r = 1 / z; QK_FP_OPEN(); "
    "return QK_FP_PENDING(); }\n"
    "int block(double x, double *out) { QK_FP_OPEN(); double a = x * x; a = a * a; *out = a; return FP_RAISED(); }\n"
    "double bound(double x) { tier_cell = tier_host_scale(x) + 1.; return tier_cell; }\n"
    "double sum(const double *a, long n) { double s = 0; for (long i = 0; i < n; i++) s = s + a[i] * 0.1; return s; }\n";

double tier_cell = 0;

struct Results {
    int zero_div, opened, raised87, opened87, block_small, block_over;
    double div_out, block_out, bound, cell, sum;
};

Results run(QKCGInterface *f, QKCGImage *img) {
    Results r{};
    auto zero_div = reinterpret_cast<int (*)(double, double, double *)>(f->findSymbol(img, "zero_div"));
    auto opened = reinterpret_cast<int (*)(double)>(f->findSymbol(img, "opened"));
    auto raised87 = reinterpret_cast<int (*)()>(f->findSymbol(img, "raised87"));
    auto opened87 = reinterpret_cast<int (*)()>(f->findSymbol(img, "opened87"));
    auto block = reinterpret_cast<int (*)(double, double *)>(f->findSymbol(img, "block"));
    auto bound = reinterpret_cast<double (*)(double)>(f->findSymbol(img, "bound"));
    auto sum = reinterpret_cast<double (*)(const double *, long)>(f->findSymbol(img, "sum"));
    EXPECT_TRUE(zero_div && opened && raised87 && opened87 && block && bound && sum);
    if (!(zero_div && opened && raised87 && opened87 && block && bound && sum)) return r;
    r.zero_div = zero_div(1, 0, &r.div_out);
    r.opened = opened(1);
    r.raised87 = raised87();
    r.opened87 = opened87();
    double tmp = 0;
    r.block_small = block(3, &tmp);
    r.block_over = block(1e100, &r.block_out);
    r.bound = bound(2.5);
    r.cell = tier_cell;
    double a[1000];
    for (int i = 0; i < 1000; i++) a[i] = 1.0 / (i + 1);
    r.sum = sum(a, 1000);
    return r;
}

TEST(QkcgSecondTier, SameResultsAndStatusReadsAsLibtcc) {
    Tiered t;
    if (t.f->tierMode(t.u) == 0) GTEST_SKIP() << "no second tier in this build";
    ASSERT_EQ(t.f->bindSymbol(t.u, "tier_host_scale", reinterpret_cast<void *>(&tier_host_scale)), 0u);
    ASSERT_EQ(t.f->bindSymbol(t.u, "tier_cell", &tier_cell), 0u);
    t.f->addText(t.u, 1, kText, -1);
    QKCGImage *img = t.f->compile(t.u, -1, "CMPA");
    ASSERT_NE(img, nullptr) << t.f->errorText(t.u);
    const bool now = t.f->tierMode(t.u) == 2;
    if (!now) {
        ASSERT_EQ(t.f->tier(img), 1);
    }
    void *first = t.f->findSymbol(img, "sum");
    const Results one = run(t.f, img);
    ASSERT_EQ(t.f->tierUp(img), 0u);
    // The compile runs on a thread of its own.
    t.f->tierWait(img);
    ASSERT_EQ(t.f->tier(img), 2);
    if (!now) {
        EXPECT_NE(t.f->findSymbol(img, "sum"), first);
    }
    EXPECT_EQ(t.f->findSymbol(img, "absent"), nullptr);
    tier_cell = 0;
    const Results two = run(t.f, img);
    EXPECT_EQ(one.zero_div, 4);  // division by zero
    EXPECT_EQ(one.opened, 1);    // cleared by the opening; t is +inf
    EXPECT_EQ(one.raised87, 4);  // division by zero in the x87 unit
    EXPECT_EQ(one.opened87, 0);  // ... cleared by the opening
    EXPECT_EQ(two.raised87, one.raised87);
    EXPECT_EQ(two.opened87, one.opened87);
    EXPECT_EQ(one.block_small, 0);
    EXPECT_EQ(one.block_over, 8);  // overflow
    EXPECT_EQ(two.zero_div, one.zero_div);
    EXPECT_EQ(two.opened, one.opened);
    EXPECT_EQ(two.block_small, one.block_small);
    EXPECT_EQ(two.block_over, one.block_over);
    EXPECT_TRUE(std::isinf(two.div_out) && std::isinf(two.block_out));
    EXPECT_EQ(two.bound, one.bound);
    EXPECT_EQ(two.cell, 8.5);
    EXPECT_EQ(two.sum, one.sum);
    t.f->destroyImage(img);
}

// Storage the text defines is libtcc's alone: a global the second tier's
// code writes is the one libtcc's code wrote (the count goes on across the
// switch), and a unit with a static variable of its own, which libtcc
// names to nobody, stays on libtcc.
TEST(QkcgSecondTier, StorageSharedWithLibtcc) {
    for (const bool isstatic : {false, true}) {
        Tiered t;
        if (!asked(t.f, t.u)) GTEST_SKIP() << "the second tier is not asked for by clients here";
        t.f->addText(t.u, 1, isstatic ? "static int calls = 40;\nint tick(void) { return ++calls; }\n"
                                      : "int calls = 40;\nint tick(void) { return ++calls; }\n",
                     -1);
        QKCGImage *img = t.f->compile(t.u, -1, "CMPA");
        ASSERT_NE(img, nullptr) << t.f->errorText(t.u);
        auto tick = reinterpret_cast<int (*)()>(t.f->findSymbol(img, "tick"));
        ASSERT_NE(tick, nullptr);
        EXPECT_EQ(tick(), 41);
        EXPECT_EQ(tick(), 42);
        ASSERT_EQ(t.f->tierUp(img), 0u);
        // A refused unit never moves: its compile ends at the front end.
        t.f->tierWait(img);
        EXPECT_EQ(t.f->tier(img), isstatic ? 1 : 2);
        auto again = reinterpret_cast<int (*)()>(t.f->findSymbol(img, "tick"));
        ASSERT_NE(again, nullptr);
        if (!isstatic) EXPECT_NE(again, tick) << "the second tier's code answers";
        EXPECT_EQ(again(), 43) << (isstatic ? "static" : "global");
        EXPECT_EQ(tick(), 44) << (isstatic ? "static" : "global");
        t.f->destroyImage(img);
    }
}

// Threads that run a program look its names up and ask which tier answers
// while another asks for the second tier and it comes up: each finds the
// one code or the other, whole (under ThreadSanitizer, without a race).
// The readers stop once they have seen the second tier answer.
TEST(QkcgSecondTier, NamesLookedUpWhileTheTierComesUp) {
    Tiered t;
    if (!asked(t.f, t.u)) GTEST_SKIP() << "the second tier is not asked for by clients here";
    t.f->addText(t.u, 1, "int calls = 0;\nint tick(void) { return ++calls; }\n", -1);
    QKCGImage *img = t.f->compile(t.u, -1, "CMPA");
    ASSERT_NE(img, nullptr) << t.f->errorText(t.u);
    void *first = t.f->findSymbol(img, "tick");
    ASSERT_NE(first, nullptr);
    constexpr int kReaders = 4;
    std::atomic<int> sawSecond{0};
    std::atomic<bool> wrong{false}, ended{false};
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; r++)
        readers.emplace_back([&] {
            for (;;) {
                // Read before the tier: once the compile has ended, the
                // tier read after it is its last.
                const bool over = ended.load();
                const int tier = t.f->tier(img);
                void *p = t.f->findSymbol(img, "tick");
                if (!p || (tier == 2 && p == first)) wrong = true;
                if (tier == 2) {
                    sawSecond++;
                    return;
                }
                if (over) return;
                std::this_thread::yield();
            }
        });
    const QKStatus up = t.f->tierUp(img);
    t.f->tierWait(img);
    ended = true;
    for (std::thread &r : readers) r.join();
    ASSERT_EQ(up, 0u);
    EXPECT_EQ(sawSecond.load(), kReaders);
    EXPECT_FALSE(wrong.load());
    t.f->destroyImage(img);
}

// A unit that arms an exception region by label addresses stays on libtcc
// (its recovery depends on libtcc laying code out in the order of the
// text), and one the second tier cannot link leaves libtcc's code running.
TEST(QkcgSecondTier, RefusedTextStaysOnLibtcc) {
    Tiered t;
    if (!asked(t.f, t.u)) GTEST_SKIP() << "the second tier is not asked for by clients here";
    t.f->addText(t.u, 1,
                 "int divide(double x, double y, double *out) { QK_EXCEPTION_SCOPE; ON_EXCEPTION_GOTO(ERR1_1);\n"
                 "   *out = x / y; FP_SYNC(); goto PAST1_1; EXCEPTION_LABEL(ERR1_1) return 1; PAST1_1: return 0; }\n",
                 -1);
    QKCGImage *img = t.f->compile(t.u, -1, "CMPA");
    ASSERT_NE(img, nullptr) << t.f->errorText(t.u);
    EXPECT_EQ(t.f->tierUp(img), QK_E_NOTSUPPORTED);
    EXPECT_EQ(t.f->tier(img), 1);
    t.f->destroyImage(img);
}

}  // namespace
