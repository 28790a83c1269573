// A host vector of empty service sub-tables handed to the module's common
// layer for the life of the object: a test puts its own services into the
// slots it needs.
#ifndef TESTS_UNIT_MODCOMMON_FAKE_KERNEL_H
#define TESTS_UNIT_MODCOMMON_FAKE_KERNEL_H

#include <vector>

#include "modules/common/mcn.h"

struct FakeKernel {
    std::vector<void **> tables;
    std::vector<std::vector<void *>> storage;
    unsigned char used[QKHV_SUBTABLE_COUNT] = {};
    void *hv[QKHV_WORDS] = {};
    FakeKernel() : tables(QKHV_SUBTABLE_COUNT, nullptr), storage(QKHV_SUBTABLE_COUNT) {
        for (int k = 0; k < QKHV_SUBTABLE_COUNT; ++k) {
            storage[k].assign(QKHV_SLOT_COUNT, nullptr);
            tables[k] = storage[k].data();
        }
        hv[QKHV_SUBTABLES] = tables.data();
        hv[QKHV_USED] = used;
        mcn_main(hv, 1);
    }
    ~FakeKernel() { mcn_main(nullptr, 0); }
    FakeKernel(const FakeKernel &) = delete;
    FakeKernel &operator=(const FakeKernel &) = delete;
    void set(int k, int n, void *fn) { storage[k][n] = fn; }
};

#endif  // TESTS_UNIT_MODCOMMON_FAKE_KERNEL_H
