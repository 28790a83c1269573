/* Growing a large text (a compile unit's C, an entry function held back
 * until it is whole) in huge pages.
 *
 * One statement of 100,000 terms is 7.5 MB of C, and its checked copies
 * another 10 MB.  A string that grows by doubling writes its bytes into a
 * fresh block each time, and in pages of 4 KiB each block costs thousands
 * of page faults, each dear on a virtual machine.  qkGrowText moves a text
 * that needs a block of kQkHugeTextFrom bytes or more into a fresh block
 * whose whole 2 MiB pages are advised huge before anything is written into
 * them (advice only: the kernel may still give small pages).  Smaller texts
 * grow as the string grows them.  The text's bytes are unchanged. */
#ifndef QKHUGETEXT_H
#define QKHUGETEXT_H

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/mman.h>

inline constexpr size_t kQkHugePage = size_t(2) << 20;
inline constexpr size_t kQkHugeTextFrom = size_t(4) << 20;

/* Room in text for `want` bytes; a block of at least `room` bytes when it
 * has to move.  May throw std::bad_alloc, as reserve does. */
inline void qkGrowText(std::string &text, size_t want, size_t room) {
    if (want <= text.capacity()) return;
    if (room < want) room = want;
    if (room < kQkHugeTextFrom) {
        text.reserve(room);
        return;
    }
    std::string fresh;
    fresh.reserve(room);
    const auto start = reinterpret_cast<uintptr_t>(fresh.data());
    const uintptr_t from = (start + kQkHugePage - 1) & ~(uintptr_t{kQkHugePage} - 1);
    const uintptr_t to = (start + fresh.capacity()) & ~(uintptr_t{kQkHugePage} - 1);
    if (to > from) madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
    fresh.append(text);
    text.swap(fresh);
}
#endif

#endif
