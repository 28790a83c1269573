// Where qk's heap lies in memory.
#ifndef HOST_QKHEAP_H
#define HOST_QKHEAP_H

#include <cstddef>

// Moves the top of the process's heap to a 2 MB boundary and asks the
// operating system to back the heap from there with huge pages, so that
// what a compile allocates (a statement of 100,000 terms holds some 45 MB of
// records, text and buffers) lands in a few dozen pages instead of faulting
// in thousands of fresh 4 kB pages one at a time (a fresh page costs far
// more than the work done in it on some virtual machines).  Without huge
// pages (switched off, or not this platform) the heap is as before.
// Called once, first thing in main.
void qk_heap_on_huge_pages();

// Under a limit of the address space (ulimit -v): bounds the allocator's
// arenas to those whose reservations fit well inside it.  A thread's arena
// reserves 64 MB of address space (128 MB while it is placed); one that the
// limit refuses leaves the thread to map every block on its own, a few
// failed reservations and a mapping per allocation (a PUT line).  With the
// bound, threads beyond it share the arenas there are.  Without a limit
// nothing changes.  Called once, in main, before any thread starts.
void qk_heap_fit_address_limit();

// Ahead of the compile of a program of source_bytes bytes: widens the
// heap's room on huge pages to what such a compile may hold, when that is
// more than the room made at start (a program of more than about half a
// megabyte).  Address space only, as at start.  Does nothing when the heap
// is not on huge pages.  Called from the compiling thread before the parse.
void qk_heap_expect_source(size_t source_bytes);

#endif
