// task.cpp - task identity.  The kernel's task record carries a 16-byte
// identifier made by libuuid when the kernel's procedure services start
// (words 1 and 2 of the task record); service 206/22 renders an identifier
// as 32 hexadecimal digits:
//
//   206/22 (identifier block, char out[32], int64 room)  0; QK_E_ROOM when
//          room is below 32; QK_E_INVALIDARG for a null block
// A module that wants the current task's identity passes the task record's
// words 1 and 2 (mcn_task()->words).
//
// Words 35 to 63 of the task record are slots a module may register a
// record of its own in (the kernel reads none of them); 0/192 sets one:
//
//   0/192 (task record, int32 slot, value)  0; QK_E_INVALIDARG for a null
//          record or a slot outside 35-63
//
// 39/194 (char out[8]) gives the task's eight-character name: the running
// step's procedure name, blank-padded (eight blanks outside a step).
#include <uuid/uuid.h>

#include <algorithm>
#include <cstring>

#include "kernel/proc/proc.h"

namespace qkk {

namespace {

QKStatus renderIdentity(const unsigned char *id, char *out, int64_t room) {
    if (!id || !out) return QK_E_INVALIDARG;
    if (room < 32) return QK_E_ROOM;
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        out[2 * i] = kHex[id[i] >> 4];
        out[2 * i + 1] = kHex[id[i] & 15];
    }
    return 0;
}

constexpr int32_t kFirstModuleSlot = 35, kLastModuleSlot = 63;

QKStatus taskSlotSet(QKHostTask *task, int32_t slot, void *value) {
    if (!task || slot < kFirstModuleSlot || slot > kLastModuleSlot) return QK_E_INVALIDARG;
    task->more[slot - kFirstModuleSlot] = value;
    return 0;
}

QKStatus taskName(char *out) {
    if (!out) return QK_E_INVALIDARG;
    std::memset(out, ' ', 8);
    ProcState *ps = procActive();
    if (ps && ps->step) std::memcpy(out, ps->step->procName.data(), std::min<size_t>(8, ps->step->procName.size()));
    return 0;
}

} // namespace

void procTaskInit(ProcState *ps) {
    uuid_t id;
    uuid_generate(id);
    static_assert(sizeof(uuid_t) == 16);
    std::memcpy(&ps->task.words[0], id, 16);
}

const std::vector<SlotEntry> &procTaskEntries() {
    static const std::vector<SlotEntry> e = {slot(206, 22, renderIdentity), slot(0, 192, taskSlotSet),
                                             slot(39, 194, taskName)};
    return e;
}

} // namespace qkk
