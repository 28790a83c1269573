// appendage.cpp - vectors that modules register with the kernel and bind
// as appendages (sub-table 0: 71 register, 79 withdraw, 84 bind), and the
// callback registrations (76, 77).
//
// A module registers a vector under an id (0/71); another module binds it
// by id and eight-character name (0/84), and from then on sub-table
// (id & 0xFFFF) of the host vector reaches word s + 3 of the vector as slot
// s.  Binding an id nobody registered loads the module the name names (the
// name in lower case, trailing blanks dropped): a service module registers
// its vector from its handler at load.  Withdrawal (0/79) removes the
// registration and the sub-table.
#include <cstring>

#include "kernel/proc/proc.h"

namespace qkk {

namespace {

QKStatus vectorRegister(uint32_t id, void **vector, uint64_t moddata, intptr_t) {
    ProcState *ps = procActive();
    if (!ps || !vector) return QK_E_INVALIDARG;
    std::lock_guard g(ps->mu);
    ps->appendages[id] = {vector, moddata};
    return 0;
}

QKStatus vectorWithdraw(uint32_t id, intptr_t, intptr_t, intptr_t) {
    ProcState *ps = procActive();
    if (!ps) return QK_E_INVALIDARG;
    std::lock_guard g(ps->mu);
    auto it = ps->appendages.find(id);
    if (it == ps->appendages.end()) return QKPROC_E_NOAPPEND;
    ps->appendages.erase(it);
    procSetSubtable(ps, static_cast<int>(id & 0xFFFF), nullptr);
    return 0;
}

QKStatus appendageLoad(uint32_t id, const char *name8, intptr_t mode, intptr_t) {
    ProcState *ps = procActive();
    if (!ps) return QK_E_INVALIDARG;
    std::lock_guard g(ps->mu);
    const int sub = static_cast<int>(id & 0xFFFF);
    if (sub >= QKHV_SUBTABLE_COUNT) return QKPROC_E_NOAPPEND;
    if (!ps->appendages.count(id) && name8) {
        std::string module;
        for (int i = 0; i < 8 && name8[i] && name8[i] != ' '; ++i)
            module += static_cast<char>(name8[i] >= 'A' && name8[i] <= 'Z' ? name8[i] + 32 : name8[i]);
        bool absent = false;
        ProcModule *m = procLoadModule(ps, module, &absent);
        if (m && m->table->kind != QK_MODULE_KIND_SERVICE) return QKPROC_E_NOAPPEND;
    }
    auto it = ps->appendages.find(id);
    if (it == ps->appendages.end()) return QKPROC_E_NOAPPEND;
    procSetSubtable(ps, sub, it->second.vector + 3);
    return 0;
}

// Callback registrations: the kernel keeps no callbacks of its own to call
// back; it hands out a handle and answers success.
QKStatus callbackRegister(void *fn, uint64_t *handle, void *, uint64_t) {
    static std::atomic<uint64_t> next{1};
    if (!fn) return QK_E_INVALIDARG;
    if (handle) *handle = next++;
    return 0;
}

QKStatus callbacksRegister(void **table, void *, int64_t count, void *, uint64_t) {
    return table && count >= 0 ? 0 : QK_E_INVALIDARG;
}

} // namespace

const std::vector<SlotEntry> &procAppendageEntries() {
    static const std::vector<SlotEntry> e = {
        slot(0, 71, vectorRegister),   slot(0, 79, vectorWithdraw),     slot(0, 84, appendageLoad),
        slot(0, 76, callbackRegister), slot(0, 77, callbacksRegister),
    };
    return e;
}

} // namespace qkk
