#include "host/qkheap.h"
#include "qksanitized.h"

#include <cstdint>
#include <cstdlib>

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
// The room on huge pages made at start: what the compile of a statement of
// 100,000 terms holds (about 45 MB), so that its records, its generated
// text and the C compiler's buffers all land on huge pages.  Address space
// only: a huge page is made when its first byte is written, and the heap is
// filled from the bottom up, so the room past what a run writes stays
// unbacked.  It is also the heap's top pad: free trims the heap's top only
// down to the pad, so the room is not given back each time a large block is
// freed, and a compile reuses the pages of the one before.  (The pad also
// means that a large block comes from the heap, not from a mapping of its
// own: room such a block reserves and never writes is backed when its
// neighbours are.)
constexpr size_t kReach = size_t{64} << 20;
constexpr int kMmapAbove = 2 << 20;
constexpr int kTrimAbove = 8 << 20;
// A block larger than any the heap can have free this early: it comes from
// the top of the heap, and so tells where the top begins.
constexpr size_t kProbe = size_t{256} << 10;
// What a compile holds per byte of source at most: a statement of 100,000
// terms (400 kB of source) holds about 45 MB at its peak.
constexpr size_t kHeldPerSourceByte = 128;
// The most room made ahead of a compile, however long its source: the
// address space of a larger heap is taken as the heap grows.
constexpr size_t kMostRoom = size_t{1} << 30;
// glibc's default bound on blocks in mappings of their own.
constexpr int kDefaultMmapMax = 65536;

// The start of the heap's part on huge pages, and the heap's end when it
// was last advised (0: the heap is not on huge pages).
uintptr_t g_boundary;
uintptr_t g_advised;
size_t g_pad = kReach;

}  // namespace


void qk_heap_on_huge_pages() {
#if defined(MADV_HUGEPAGE) && !QK_SANITIZED
    mallopt(M_MMAP_THRESHOLD, kMmapAbove);
    mallopt(M_TRIM_THRESHOLD, kTrimAbove);
    mallopt(M_TOP_PAD, static_cast<int>(kReach));
    void *probe = std::malloc(kProbe);
    if (!probe) return;
    const uintptr_t at = reinterpret_cast<uintptr_t>(probe);
    std::free(probe);  // back into the top of the heap, which it borders
    void *brk = sbrk(0);
    if (brk == reinterpret_cast<void *>(-1)) return;
    const uintptr_t end = reinterpret_cast<uintptr_t>(brk);
    // Not from the heap's top after all: leave the heap as it is.
    if (at + kProbe > end || end - at > kProbe + 2 * kReach || (at & 15) != 0) return;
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
    g_boundary = boundary;
    g_advised = last;
#endif
}

void qk_heap_fit_address_limit() {
    struct rlimit lim {};
    if (getrlimit(RLIMIT_AS, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return;
    // A quarter of the limit for the arenas' reservations (each placed
    // with twice its size), the main heap's own growth beside them; the
    // main arena, which grows by brk, always.
    constexpr uint64_t kArenaReserve = uint64_t{128} << 20;
    const uint64_t fit = static_cast<uint64_t>(lim.rlim_cur) / 4 / kArenaReserve;
    mallopt(M_ARENA_MAX, static_cast<int>(fit < 1 ? 1 : fit > 64 ? 64 : fit));
}

void qk_heap_expect_source(size_t source_bytes) {
#if defined(MADV_HUGEPAGE) && !QK_SANITIZED
    if (!g_boundary) return;
    const size_t want = source_bytes < kMostRoom / kHeldPerSourceByte ? source_bytes * kHeldPerSourceByte : kMostRoom;
    if (want <= g_pad) return;
    // A request larger than the heap's free top makes the heap grow by
    // what is missing (with no pad, and with blocks in mappings of their
    // own ruled out for the moment); freed, it goes back to the top, where
    // the pad, now as large, keeps it from being trimmed away.
    mallopt(M_TOP_PAD, 0);
    mallopt(M_MMAP_MAX, 0);
    // (Through a volatile pointer: a block freed unused may be optimised away.)
    void *volatile room = std::malloc(want);
    mallopt(M_MMAP_MAX, kDefaultMmapMax);
    if (room) g_pad = want;
    mallopt(M_TOP_PAD, static_cast<int>(g_pad));
    std::free(room);
    if (!room) return;
    void *brk = sbrk(0);
    if (brk == reinterpret_cast<void *>(-1)) return;
    const uintptr_t last = reinterpret_cast<uintptr_t>(brk) & ~(kHugePage - 1);
    if (last <= g_advised) return;
    if (madvise(reinterpret_cast<void *>(g_advised), last - g_advised, MADV_HUGEPAGE) == 0) g_advised = last;
#else
    (void)source_bytes;
#endif
}
