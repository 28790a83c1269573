#include "host/qkheap.h"

#include <cstdint>
#include <cstdlib>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
// The heap's growth at a time: room for what a run allocates.  Under the
// trim threshold, so that the heap is not given back as soon as a block is
// freed (the same thresholds as the kernel sets when it starts).
constexpr int kReach = 6 << 20;
constexpr int kMmapAbove = 2 << 20;
constexpr int kTrimAbove = 8 << 20;
// A block larger than any the heap can have free this early: it comes from
// the top of the heap, and so tells where the top begins.
constexpr size_t kProbe = size_t{256} << 10;

}  // namespace

// A sanitizer's run time owns malloc: its heap is left as it is.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)  // gcc
#define QK_HEAP_SANITIZED 1
#elif defined(__has_feature)  // clang
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QK_HEAP_SANITIZED 1
#endif
#endif

void qk_heap_on_huge_pages() {
#if defined(MADV_HUGEPAGE) && !defined(QK_HEAP_SANITIZED)
    mallopt(M_MMAP_THRESHOLD, kMmapAbove);
    mallopt(M_TRIM_THRESHOLD, kTrimAbove);
    mallopt(M_TOP_PAD, kReach);
    void *probe = std::malloc(kProbe);
    if (!probe) return;
    const uintptr_t at = reinterpret_cast<uintptr_t>(probe);
    std::free(probe);  // back into the top of the heap, which it borders
    void *brk = sbrk(0);
    if (brk == reinterpret_cast<void *>(-1)) return;
    const uintptr_t end = reinterpret_cast<uintptr_t>(brk);
    // Not from the heap's top after all: leave the heap as it is.
    if (at + kProbe > end || end - at > kProbe + 2 * static_cast<uintptr_t>(kReach) || (at & 15) != 0) return;
    // The block's header lies 16 bytes before it, where the top begins; the
    // first boundary lies past every page the probe touched.
    const uintptr_t top = at - 16;
    const uintptr_t boundary = (at + kProbe + 4096 + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t last = end & ~(kHugePage - 1);
    if (last <= boundary) return;
    if (madvise(reinterpret_cast<void *>(boundary), last - boundary, MADV_HUGEPAGE) != 0) return;
    // One block from the top of the heap up to the boundary, never written
    // past its header and kept for the life of the process: the blocks
    // allocated after it start at the boundary, on huge pages.
    void *gap = std::malloc(boundary - top - 8);
    (void)gap;
#endif
}
