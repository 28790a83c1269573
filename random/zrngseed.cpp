// Seed sources of the random streams: fresh 64-bit and 31-bit seeds (the
// seed option qkbug.RNGSEED, else the hardware generator, else the clock),
// the clock seeds, and the conversion of a seed given as a double.
//
// The clock seeds read the kernel's monotonic clock and date once each and
// mix them with the calling thread and a process-wide counter through the
// 64-bit finaliser: two calls never wait for the clock to tick and still
// differ.
#include <atomic>
#include <cmath>

#include "base/client/qkclient.h"
#include "base/qkzclient.h"
#include "qkservices.h"
#include "random/zrng.h"

namespace {

constexpr QKChar kSeedOption[] = U"qkbug.RNGSEED";

std::atomic<uint64_t> g_clockcalls{0};

uint64_t monotonic_ns() {
    QKHandle *h = Exported_QKHandle;
    QKStatsRecord r{};
    if (h && h->service && h->service(h, 8, &r, QK_SVC_FLAGS) == QK_OK) return r.clockNsec;
    return 0;
}

// A different value for every thread: the address of a thread-local word.
uint64_t threadword() {
    static thread_local char here;
    return reinterpret_cast<uintptr_t>(&here);
}

uint64_t clockmix() {
    const double t = qkzdttme();
    uint64_t x = static_cast<uint64_t>(std::fabs(t) * 1e9);
    x += monotonic_ns();
    x += 2 * threadword() + 1;
    x += g_clockcalls.fetch_add(0x9E3779B97F4A7C15ull, std::memory_order_relaxed);
    return zfmix64(x);
}

}  // namespace

extern "C" uint64_t zrngt64(void) { return clockmix(); }

extern "C" uint32_t zrngt32(void) {
    const uint64_t x = clockmix();
    const uint32_t r = static_cast<uint32_t>(x ^ (x >> 32));
    return r ? r : 1;
}

extern "C" uint64_t zrngi64(void) {
    const double opt = qknrdget(kSeedOption, 0, 0.0);
    if (opt > 0 && opt < 18446744073709551616.0) {
        const uint64_t v = static_cast<uint64_t>(opt);
        if (v != 0) return v;
    }
    uint64_t s = 0;
    if (IsRdRandAvailable()) s = (static_cast<uint64_t>(RdRand32()) << 32) | RdRand32();
    if (s == 0) s = zrngt64();
    // Above 2048 the seed keeps its top 53 bits so that it is exact as a double.
    return s > 2048 ? s >> 11 : s;
}

extern "C" uint32_t zrngi31(void) {
    const double opt = qknrdget(kSeedOption, 0, 0.0);
    if (std::isfinite(opt) && std::fabs(opt) < 9.2e18) {
        const uint32_t v = static_cast<uint32_t>(static_cast<int64_t>(opt));
        if (v != 0) return v;
    }
    uint32_t r = IsRdRandAvailable() ? RdRand32() : 0;
    if (r == 0) r = zrngt32();
    r &= 0x7FFFFFFFu;
    // Neither 0 (an all-zero 1998 Mersenne state) nor 2^31 - 1 (a fixed
    // point of RANUNI) makes a usable seed.
    if (r == 0x7FFFFFFFu || r == 0) r = 1;
    return r;
}

extern "C" double zrngd2i(uint64_t limit, double x) {
    if (std::isnan(x) || x <= 0) return 0;
    const double dlimit = static_cast<double>(limit);
    if (x < 18446744073709551616.0 && x == std::floor(x) && x <= dlimit) return x;
    const double L = limit > (1ull << 53) ? 9007199254740992.0 : dlimit;
    double y;
    if (std::isinf(x)) {
        y = L - 1;
    } else {
        int e = 0;
        const double f = std::frexp(x, &e);
        y = std::floor((f - 0.5) * 2 * (L - 2) + 1);
    }
    if (y < 1 || y > L) zrngmsg(4, ZRNG_MSG_D2IRANGE, L, x, y);
    return y;
}
