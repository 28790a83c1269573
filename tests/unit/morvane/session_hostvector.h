// session_hostvector.h - a host vector for the tests of the session
// services of the compiler module run in-process: the kernel's submission,
// macro-variable and file-reference services, every other entry answering
// "not supported" unless a test puts its own there.  Installed once the
// test's step is set up (the set-up reads kernel options it does not serve).
#ifndef TESTS_UNIT_MORVANE_SESSION_HOSTVECTOR_H
#define TESTS_UNIT_MORVANE_SESSION_HOSTVECTOR_H

#include <vector>

#include "kernel/proc/proc.h"
#include "modules/common/mcn.h"

namespace {

intptr_t notServed() { return static_cast<intptr_t>(QK_E_NOTSUPPORTED); }

struct SessionHostVector {
    std::vector<std::vector<void *>> storage;
    std::vector<void **> tables;
    unsigned char used[QKHV_SUBTABLE_COUNT] = {};
    void *hv[QKHV_WORDS] = {};
    SessionHostVector()
        : storage(QKHV_SUBTABLE_COUNT, std::vector<void *>(QKHV_SLOT_COUNT, reinterpret_cast<void *>(notServed))),
          tables(QKHV_SUBTABLE_COUNT) {
        for (int k = 0; k < QKHV_SUBTABLE_COUNT; ++k) tables[k] = storage[k].data();
        for (const qkk::SlotEntry &e : qkk::procSubmitEntries()) storage[e.subtable][e.slot] = e.fn;
        hv[QKHV_SUBTABLES] = tables.data();
        hv[QKHV_USED] = used;
        mcn_main(hv, 1);
    }
    ~SessionHostVector() { mcn_main(nullptr, 0); }
    template <class F> void put(int k, int n, F *fn) { storage[k][n] = reinterpret_cast<void *>(fn); }
};

}  // namespace

#endif
