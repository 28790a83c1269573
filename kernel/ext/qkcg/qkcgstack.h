// A call run on a stack of its own size, on the calling thread.
#ifndef KERNEL_EXT_QKCG_QKCGSTACK_H
#define KERNEL_EXT_QKCG_QKCGSTACK_H

#include <cstddef>

namespace qkcgstack {

// Calls fn(arg) on a fresh stack of at least `size` bytes and returns true
// once fn has returned; returns false, without calling fn, when no such
// stack could be made.  The call stays on the calling thread, so what fn
// allocates comes from that thread's malloc arena, where the caller's freed
// blocks are (a thread of its own would grow an arena of its own beside
// them).  Only the stack pages fn touches are ever backed; a page below
// the stack is left inaccessible, so an overrun faults.  fn must return
// normally: no C++ exception and no long jump may leave it.  (A sanitizer
// build, whose run time does not expect a thread's stack to be switched
// under it, runs fn on a thread of its own instead.)
bool run(size_t size, void (*fn)(void *), void *arg);

}  // namespace qkcgstack

#endif
