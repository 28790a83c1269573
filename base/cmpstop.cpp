// The host's stop request and the memory a request can have (contract in
// cmpstop.h).
#include "base/cmpstop.h"

#include <atomic>

#include <sys/resource.h>
#include <unistd.h>

#include "base/client/qkclient.h"
#include "qkservices.h"

namespace {

// The stop word of the kernel that loaded the library, kept once found
// (the word lives as long as the process); null before the kernel is known
// and under a kernel without the service.
const volatile int32_t *stopword() {
    static std::atomic<const volatile int32_t *> found{nullptr};
    const volatile int32_t *w = found.load(std::memory_order_acquire);
    if (w) return w;
    QKHandle *h = Exported_QKHandle;
    if (!h || !h->service || h->service(h, QK_SVC_STOPWORD, &w, 0) != QK_OK || !w) return nullptr;
    found.store(w, std::memory_order_release);
    return w;
}

// The kernel's count of calls that cannot read the stop word; null as
// stopword() is.
volatile int32_t *callword() {
    static std::atomic<volatile int32_t *> found{nullptr};
    volatile int32_t *w = found.load(std::memory_order_acquire);
    if (w) return w;
    QKHandle *h = Exported_QKHandle;
    if (!h || !h->service || h->service(h, QK_SVC_CALLWORD, &w, 0) != QK_OK || !w) return nullptr;
    found.store(w, std::memory_order_release);
    return w;
}

}  // namespace

extern "C" {

void cmpstop_call_begin(void) {
    if (volatile int32_t *w = callword()) __atomic_fetch_add(w, 1, __ATOMIC_RELEASE);
}

void cmpstop_call_end(void) {
    if (volatile int32_t *w = callword()) __atomic_fetch_sub(w, 1, __ATOMIC_RELEASE);
}

int cmpstop_requested(void) {
    // The kernel stores the word atomically, from the thread that took the
    // signal; an atomic read of it (acquire, paired with the kernel's
    // release) is what makes that store visible here, not the volatile.
    const volatile int32_t *w = stopword();
    return w && __atomic_load_n(w, __ATOMIC_ACQUIRE) != 0;
}

int cmpmem_fits(uint64_t bytes) {
    const long pages = sysconf(_SC_PHYS_PAGES), pagesize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pagesize > 0 && bytes / static_cast<uint64_t>(pagesize) > static_cast<uint64_t>(pages)) return 0;
    struct rlimit rl {};
    if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && bytes > rl.rlim_cur) return 0;
    return 1;
}

}  // extern "C"
