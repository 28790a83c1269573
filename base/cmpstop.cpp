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

}  // namespace

extern "C" {

int cmpstop_requested(void) {
    const volatile int32_t *w = stopword();
    return w && *w != 0;
}

int cmpmem_fits(uint64_t bytes) {
    const long pages = sysconf(_SC_PHYS_PAGES), pagesize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pagesize > 0 && bytes / static_cast<uint64_t>(pagesize) > static_cast<uint64_t>(pages)) return 0;
    struct rlimit rl {};
    if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && bytes > rl.rlim_cur) return 0;
    return 1;
}

}  // extern "C"
