// dravocclass.h - the records of the component DRAVOC that the object
// model reads at fixed positions (class data, class object), the instance's
// own records, the call record of the timed dispatchers, and the entries of
// the work context (dravocwork.cpp).
#ifndef MODULES_DRAVOC_DRAVOCCLASS_H
#define MODULES_DRAVOC_DRAVOCCLASS_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "qkqiv.h"

namespace dravoc {

constexpr int kMethods = 8;  // SetParent, GetEntry, GetPackage, CheckEntry, SaveEntry, NewEntry, DeleteEntry, NewPackage
enum Method { kSetParent, kGetEntry, kGetPackage, kCheckEntry, kSaveEntry, kNewEntry, kDeleteEntry, kNewPackage };

using Entry = void *;

struct ClassData {
    Entry initClassObject;      // 0
    Entry termClassObject;      // 8
    Entry termClassData;        // 16
    char tag[4];                // 24 "CLAD"
    uint8_t clsid[16];          // 28
    uint8_t pad44[4];
    Entry freeAllocator;        // 48 (the object model's; not set here)
    QKQivMonitor *monitor;      // 56
    char name1[64];             // 64 "DRAVOC"
    int32_t methods1;           // 128: 7
    char name2[64];             // 132
    int32_t methods2;           // 196: 7
    QKQivLogger **methodLoggers;  // 200 -> 608
    QKQivLogger **metricLoggers;  // 208 -> 672
    QKQivLogger *logger;        // 216 "App.DRAVOC"
    QKQivLogger *metric;        // 224 "Perf.ARM.QIV.DRAVOC"
    uint8_t pad232[8];
    int32_t one;                // 240
    int32_t pad244;
    const uint8_t *iid;         // 248
    Entry *addRefAt;            // 256 -> 536
    Entry zero264;              // 264
    Entry impl[kMethods];       // 272: SetParent, then the seven methods
    Entry compDtor;             // 336
    Entry wrappers[kMethods];   // 344
    Entry refAdd;               // 408
    Entry refRelease;           // 416
    Entry unset424;             // 424
    Entry timed[kMethods - 1];  // 432: methods 1-7
    Entry classAddRef;          // 488
    Entry classRelease;         // 496
    Entry classNew;             // 504
    Entry destroy;              // 512
    Entry destroyBracketed;     // 520
    Entry returnsZero;          // 528
    Entry compAddRef;           // 536
    Entry compRelease;          // 544
    Entry direct[kMethods - 1]; // 552: methods 1-7
    QKQivLogger *methodLog[kMethods];  // 608
    QKQivLogger *metricLog[kMethods];  // 672
};
static_assert(sizeof(ClassData) == 736);
static_assert(offsetof(ClassData, tag) == 24 && offsetof(ClassData, clsid) == 28);
static_assert(offsetof(ClassData, freeAllocator) == 48 && offsetof(ClassData, monitor) == 56);
static_assert(offsetof(ClassData, name1) == 64 && offsetof(ClassData, methods1) == 128);
static_assert(offsetof(ClassData, name2) == 132 && offsetof(ClassData, methods2) == 196);
static_assert(offsetof(ClassData, methodLoggers) == 200 && offsetof(ClassData, metricLoggers) == 208);
static_assert(offsetof(ClassData, logger) == 216 && offsetof(ClassData, metric) == 224);
static_assert(offsetof(ClassData, one) == 240 && offsetof(ClassData, iid) == 248);
static_assert(offsetof(ClassData, addRefAt) == 256 && offsetof(ClassData, zero264) == 264);
static_assert(offsetof(ClassData, impl) == 272 && offsetof(ClassData, compDtor) == 336);
static_assert(offsetof(ClassData, wrappers) == 344 && offsetof(ClassData, refAdd) == 408);
static_assert(offsetof(ClassData, refRelease) == 416 && offsetof(ClassData, timed) == 432);
static_assert(offsetof(ClassData, classAddRef) == 488 && offsetof(ClassData, classRelease) == 496);
static_assert(offsetof(ClassData, classNew) == 504 && offsetof(ClassData, destroy) == 512);
static_assert(offsetof(ClassData, destroyBracketed) == 520 && offsetof(ClassData, returnsZero) == 528);
static_assert(offsetof(ClassData, compAddRef) == 536 && offsetof(ClassData, compRelease) == 544);
static_assert(offsetof(ClassData, direct) == 552 && offsetof(ClassData, methodLog) == 608);
static_assert(offsetof(ClassData, metricLog) == 672);

struct ClassObject {
    Entry *entries;             // 0 -> class data 488
    char tag[4];                // 8 "CLAS"
    uint8_t clsid[16];          // 12
    int32_t zero28;             // 28
    uint8_t pad32[8];
    const void *metadata;       // 40: the component's metadata entry
    Entry automation;           // 48: the client interface maker (no automation table here)
    uint8_t pad56[16];
    std::atomic<int32_t> refs;  // 72
    int32_t pad76;
    Entry *implTable;           // 80 -> class data 272
    Entry *wrappers;            // 88 -> 344
    Entry *refEntries;          // 96 -> 408
    int32_t one;                // 104
    int32_t pad108;
    const uint8_t *const *iidAt; // 112 -> 248
    void *monitorValue;         // 120
    QKQivMonitor *allocator;    // 128
    ClassData *classData;       // 136
    const void *metaHandle;     // 144
    uint8_t pad152[4];
    int32_t extraSize;          // 156
    void *extra;                // 160
    uint8_t pad168[16];
};
static_assert(sizeof(ClassObject) == 184);
static_assert(offsetof(ClassObject, tag) == 8 && offsetof(ClassObject, clsid) == 12);
static_assert(offsetof(ClassObject, metadata) == 40 && offsetof(ClassObject, automation) == 48);
static_assert(offsetof(ClassObject, refs) == 72 && offsetof(ClassObject, implTable) == 80);
static_assert(offsetof(ClassObject, wrappers) == 88 && offsetof(ClassObject, refEntries) == 96);
static_assert(offsetof(ClassObject, one) == 104 && offsetof(ClassObject, iidAt) == 112);
static_assert(offsetof(ClassObject, monitorValue) == 120 && offsetof(ClassObject, allocator) == 128);
static_assert(offsetof(ClassObject, classData) == 136 && offsetof(ClassObject, metaHandle) == 144);
static_assert(offsetof(ClassObject, extraSize) == 156 && offsetof(ClassObject, extra) == 160);

struct Work;  // the work context of an instance (dravocwork.cpp)

struct Private {                // 16 bytes
    void *parent;
    Work *work;
};
static_assert(sizeof(Private) == 16);

struct Impl {                   // 136 bytes
    Entry *table;               // -> class data 272
    char tag[4];                // "COMP"
    uint8_t clsid[16];
    uint8_t pad[4];
    ClassObject *classObject;
    QKQivMonitor *allocator;
    Entry allocEntry;
    uint32_t flags;
    uint32_t pad2;
    void *extra;
    int64_t extraSize;
    QKQivInstance *instance;
    Private *priv;
    std::atomic<int32_t> refs;  // references of the timed dispatchers
    uint8_t pad3[36];
};
static_assert(sizeof(Impl) == 136);

// The timing record of a timed dispatcher, shared by the threads that
// dispatch its method: the call counter changes atomically.
struct Timing {
    std::atomic<int64_t> calls{0};
    double totalSeconds = 0;
    double start = 0;
};

// A timed dispatcher's call record.
struct CallRecord {
    Impl *impl;
    const char *args[2];
    char **out;
    int32_t result;
    Timing *timing;
};

// The method descriptors: the one of method k lies 72 + 24 k bytes into the table.
struct MethodDescriptor {
    int32_t number;
    int32_t args;
    const char *name;
    const char *labels;
};

// The work context's operations (dravocwork.cpp): each answers the
// document (kept by the context until its next operation) or null.
Work *workNew(QKQivMonitor *m);
void workFree(Work *w);
const char *workGetEntry(Work *w, const char *entry, const char *package, int64_t *len);
const char *workGetPackage(Work *w, const char *package, int64_t *len);
const char *workCheckEntry(Work *w, const char *xml, int64_t *len);
const char *workSaveEntry(Work *w, const char *xml, int64_t *len);
const char *workNewEntry(Work *w, const char *package, int64_t *len);
const char *workDeleteEntry(Work *w, const char *entry, const char *package, int64_t *len);
const char *workNewPackage(Work *w, const char *package, int64_t *len);

}  // namespace dravoc

// The component's identifiers (the object model's registration data).
extern "C" const uint8_t kDravocClassId[16];

#endif
