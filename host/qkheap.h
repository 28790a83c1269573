// Where qk's heap lies in memory.
#ifndef HOST_QKHEAP_H
#define HOST_QKHEAP_H

// Moves the top of the process's heap to a 2 MB boundary and asks the
// operating system to back the heap from there with huge pages, so that
// the few hundred small blocks a run allocates land in one or two pages
// instead of faulting in a few hundred fresh 4 kB pages one at a time (a
// fresh page costs far more than the work done in it on some virtual
// machines).  Without huge pages (switched off, or not this platform) the
// heap is as before.  Called once, first thing in main.
void qk_heap_on_huge_pages();

#endif
