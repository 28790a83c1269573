// The kernel-service thunks: each sets its sub-table's "used" byte, reaches
// entry n of sub-table k and passes every argument and the result through.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fake_kernel.h"
#include "modules/common/mcn.h"

namespace {

struct Seen {
    long a, b, c, d, e, f, g, h;
    double x, y;
} seen;

extern "C" int eightInts(long a, long b, long c, long d, long e, long f, long g, long h) {
    seen = {a, b, c, d, e, f, g, h, 0, 0};
    return 0x803FC004u & 0x7FFFFFFF;
}
extern "C" void *pointerResult(int k) { return reinterpret_cast<void *>(0x7F0000001000ull + k); }
extern "C" int formatted(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    seen.a = va_arg(ap, int);
    seen.x = va_arg(ap, double);
    seen.y = va_arg(ap, double);
    va_end(ap);
    return static_cast<int>(std::strlen(fmt));
}
extern "C" double twoDoubles(double x, int n, double y) { return x * n + y; }

} // namespace

TEST(ModThunks, ArgumentsAndResultPassUntouched) {
    FakeKernel fk;
    fk.set(39, 70, reinterpret_cast<void *>(eightInts));
    EXPECT_EQ(hostMsgIssue(1L, 2L, -3L, 4L, 5L, 6L, 7L, 0x123456789ALL), 0x003FC004);
    EXPECT_EQ(seen.a, 1);
    EXPECT_EQ(seen.c, -3);
    EXPECT_EQ(seen.g, 7);                 // stack arguments
    EXPECT_EQ(seen.h, 0x123456789AL);
    fk.set(1, 6, reinterpret_cast<void *>(pointerResult));
    EXPECT_EQ(hostMemFree(5), static_cast<intptr_t>(0x7F0000001005ull)); // a 64-bit pointer result
    // A variadic service gets the vector-register count and the doubles.
    fk.set(39, 89, reinterpret_cast<void *>(formatted));
    EXPECT_EQ(hostLogMessage("%3z%d %f %f", 9, 1.5, -2.25), 11);
    EXPECT_EQ(seen.a, 9);
    EXPECT_EQ(seen.x, 1.5);
    EXPECT_EQ(seen.y, -2.25);
    // A double result, through the thunk cast to the service's type.
    fk.set(206, 22, reinterpret_cast<void *>(twoDoubles));
    EXPECT_EQ(mcn_typed<double(double, int, double)>(hostSvc206_22)(2.5, 4, 0.5), 10.5);
}

TEST(ModThunks, SetsOnlyItsUsedByte) {
    FakeKernel fk;
    fk.set(212, 60, reinterpret_cast<void *>(pointerResult));
    fk.set(148, 110, reinterpret_cast<void *>(pointerResult));
    hostDsVarFind(0);
    for (int k = 0; k < QKHV_SUBTABLE_COUNT; ++k) EXPECT_EQ(fk.used[k], k == 212 ? 1 : 0) << "sub-table " << k;
    EXPECT_EQ(hostCmpVec110(3), static_cast<intptr_t>(0x7F0000001003ull));
    EXPECT_EQ(fk.used[148], 1);
    EXPECT_EQ(fk.used[147] + fk.used[149], 0);
}
