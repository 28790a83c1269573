// hostvec.cpp - the host vector the kernel hands every procedure module:
// its sub-table array (kernel services, bound appendages, and for every
// other index a table whose every entry answers 0x803FC004), the "used"
// bytes, the task record and pools, and the character tables the module
// glue reads.
#include <cctype>
#include <cstdlib>
#include <new>

#include "kernel/proc/proc.h"

namespace qkk {

namespace {

QKHostUnsupported unsupported;
QKStatus unsupported() { return QK_E_NOTSUPPORTED; }

// The table of a sub-table index the kernel does not supply.
void **unsupportedTable() {
    static void *table[QKHV_SLOT_COUNT] = {};
    static std::once_flag once;
    std::call_once(once, [] {
        for (auto &e : table) e = reinterpret_cast<void *>(unsupported);
    });
    return table;
}

// Kernel sub-tables, process-wide: services find their kernel through
// procActive(), so every kernel shares one set.
struct KernelTables {
    std::map<int, std::vector<void *>> tables;
    KernelTables() {
        for (auto *list : {&procAppendageEntries, &procConditionEntries, &procTextEntries, &procStepEntries,
                           &procOptionEntries, &procLogEntries, &procListEntries, &procUtilEntries,
                           &procScanEntries, &procOutputEntries, &procTaskEntries, &procDataSetEntries,
                           &procInterfaceEntries, &procInputEntries, &procDsOutputEntries, &procReadHandleEntries, &procCatalogEntries,
                           &procXmlDocEntries, &procLauncherEntries, &procCodecEntries,
                           &procFnModuleEntries, &procSubmitEntries}) {
            for (const SlotEntry &e : (*list)()) {
                auto &t = tables[e.subtable];
                if (t.empty()) t.assign(QKHV_SLOT_COUNT, reinterpret_cast<void *>(unsupported));
                t[e.slot] = e.fn;
            }
        }
    }
};

KernelTables &kernelTables() {
    static KernelTables t;
    return t;
}

void *poolAlloc(QKHostPool *, size_t size, uint32_t) { return std::calloc(1, size ? size : 1); }
void poolFree(QKHostPool *, void *block) { std::free(block); }

// The task pool keeps its blocks so that the end of a step frees what the
// step's modules left in it; a block it does not know is not freed.
void *taskAlloc(QKHostPool *pool, size_t size, uint32_t) {
    auto *ps = static_cast<ProcState *>(pool->kernel_private);
    void *b = std::calloc(1, size ? size : 1);
    if (b) {
        std::lock_guard g(ps->taskMu);
        ps->taskBlocks.insert(b);
    }
    return b;
}

void taskFree(QKHostPool *pool, void *block) {
    auto *ps = static_cast<ProcState *>(pool->kernel_private);
    std::lock_guard g(ps->taskMu);
    if (ps->taskBlocks.erase(block)) std::free(block);
}

std::mutex activeMu;
ProcState *active = nullptr;

} // namespace

void procSetSubtable(ProcState *ps, int k, void **entries) {
    if (k < 0 || k >= QKHV_SUBTABLE_COUNT) return;
    ps->subtables[k] = entries ? entries : unsupportedTable();
}

void procHostVectorInit(ProcState *ps) {
    for (int k = 0; k < QKHV_SUBTABLE_COUNT; ++k) ps->subtables[k] = unsupportedTable();
    for (auto &[k, t] : kernelTables().tables) ps->subtables[k] = t.data();
    for (int c = 0; c < 256; ++c) {
        ps->weights[c] = static_cast<uint8_t>(c);
        ps->classes[c] = static_cast<uint8_t>((std::isalpha(c) ? 2 : 0) | (std::isdigit(c) ? 4 : 0));
        ps->xlate[0][c] = static_cast<uint8_t>(c);
        ps->xlate[1][c] = static_cast<uint8_t>(c);
        ps->xlate[2][c] = static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 32 : c);
        ps->xlate[3][c] = static_cast<uint8_t>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        ps->xlate[4][c] = static_cast<uint8_t>(c);
    }
    for (int i = 0; i < 5; ++i) ps->xlateRec[2 + i] = ps->xlate[i];
    ps->pool.alloc = poolAlloc;
    ps->pool.free = poolFree;
    ps->pool.kernel_private = ps;
    ps->task.cell = reinterpret_cast<void *>(1); // the record is itself the current task
    ps->taskPool.alloc = taskAlloc;
    ps->taskPool.free = taskFree;
    ps->taskPool.kernel_private = ps;
    ps->task.pool = &ps->taskPool;
    procTaskInit(ps);
    procFuncMgrInit(ps);
    void **hv = ps->hv;
    hv[QKHV_SUBTABLES] = ps->subtables;
    hv[QKHV_USED] = ps->used;
    hv[QKHV_TASKCELL] = &ps->task;
    hv[QKHV_POOL] = &ps->pool;
    hv[QKHV_WEIGHTS] = ps->weights;
    hv[QKHV_CLASS] = ps->classes;
    hv[QKHV_TEXTMODE] = ps->textModeRec; // word 3 null: no kernel text mode
    hv[QKHV_MODPOOL] = &ps->pool;
    hv[QKHV_XLATE] = ps->xlateRec;
    hv[QKHV_KHANDLE] = &ps->k->h;
}

void procTaskPoolEmpty(ProcState *ps) {
    std::lock_guard g(ps->taskMu);
    for (void *b : ps->taskBlocks) std::free(b);
    ps->taskBlocks.clear();
}

ProcState *procState(Kernel *k) {
    std::lock_guard g(activeMu);
    if (!k->proc) {
        auto *ps = new (std::nothrow) ProcState;
        if (!ps) return nullptr;
        ps->k = k;
        procHostVectorInit(ps);
        k->proc = ps;
    }
    active = k->proc;
    return k->proc;
}

ProcState *procActive() {
    std::lock_guard g(activeMu);
    return active;
}

void procShutdown(Kernel *k) {
    ProcState *ps = k->proc;
    if (!ps) return;
    procUnloadModules(ps);
    procFuncMgrShutdown(ps);
    procTaskPoolEmpty(ps);
    {
        std::lock_guard g(activeMu);
        if (active == ps) active = nullptr;
        k->proc = nullptr;
    }
    delete ps;
}

} // namespace qkk
