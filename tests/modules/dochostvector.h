// dochostvector.h - a host vector for module code run in-process by tests,
// fuzz targets and benchmarks: it serves the kernel's tagged-document
// service and text codec (nothing else) and hands itself to the module
// glue for its lifetime.
#ifndef TESTS_MODULES_DOCHOSTVECTOR_H
#define TESTS_MODULES_DOCHOSTVECTOR_H

#include <vector>

#include "kernel/proc/proc.h"
#include "modules/common/mcn.h"

struct DocHostVector {
    std::vector<std::vector<void *>> storage;
    std::vector<void **> tables;
    unsigned char used[QKHV_SUBTABLE_COUNT] = {};
    void *hv[QKHV_WORDS] = {};
    DocHostVector() : storage(QKHV_SUBTABLE_COUNT, std::vector<void *>(QKHV_SLOT_COUNT)), tables(QKHV_SUBTABLE_COUNT) {
        for (int k = 0; k < QKHV_SUBTABLE_COUNT; ++k) tables[k] = storage[k].data();
        for (const auto *list : {&qkk::procXmlDocEntries(), &qkk::procCodecEntries()})
            for (const qkk::SlotEntry &e : *list) storage[e.subtable][e.slot] = e.fn;
        hv[QKHV_SUBTABLES] = tables.data();
        hv[QKHV_USED] = used;
        mcn_main(hv, 1);
    }
    ~DocHostVector() { mcn_main(nullptr, 0); }
    DocHostVector(const DocHostVector &) = delete;
    DocHostVector &operator=(const DocHostVector &) = delete;
};

#endif
