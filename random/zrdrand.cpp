// The processor's hardware random-number instruction: whether it is there
// (from the kernel's system information, not from the processor directly,
// so that a kernel can withhold it) and its 32-bit words.  A word is retried
// a bounded number of times; when the instruction keeps failing the caller
// gets 0 and the seed sources fall back to the clock.
#include <cstring>

#include "base/client/qkclient.h"
#include "qkservices.h"
#include "qksvc.h"
#include "random/zrng.h"

namespace {

// Retries of one RDRAND word: the instruction may fail transiently under
// heavy use; ten tries is the vendor's advice for a healthy unit.
constexpr int kRdRandTries = 10;

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("rdrnd"))) bool rdrand32(uint32_t *out) {
    unsigned int v = 0;
    unsigned char ok;
    __asm__ volatile("rdrand %0; setc %1" : "=r"(v), "=qm"(ok));
    *out = v;
    return ok != 0;
}
#else
bool rdrand32(uint32_t *out) {
    *out = 0;
    return false;
}
#endif

}  // namespace

extern "C" int IsRdRandAvailable(void) {
    QKHandle *h = Exported_QKHandle;
    if (!h || !h->service) return 0;
    alignas(8) unsigned char info[QK_SYSINFO_CPU_OFFSET + 64] = {};
    if (h->service(h, 16, info, QK_SVC_FLAGS | QK_SVC16_INFO) != QK_OK) return 0;
    const QKCpuInfo *cpu = nullptr;
    std::memcpy(&cpu, info + QK_SYSINFO_CPU_OFFSET, sizeof cpu);
    if (!cpu || cpu->invalid != 0) return 0;
    return (cpu->cpuid1Ecx >> 30) & 1u;
}

extern "C" uint32_t RdRand32(void) {
    uint32_t v = 0;
    for (int i = 0; i < kRdRandTries; i++)
        if (rdrand32(&v)) return v;
    return 0;
}

extern "C" uint32_t RdRand16(void) { return RdRand32(); }

extern "C" double RdRandDb(void) {
    // 0x3DF0000000100000: the double nearest to 1 / (2^32 - 1).
    return static_cast<double>(RdRand32()) * 2.3283064370807974e-10;
}
