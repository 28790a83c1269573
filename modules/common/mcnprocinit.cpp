// mcnprocinit.cpp - the procedure start-up routine that procedure handlers
// (ZUND, PROTO, ...) run first in every step: the step's work record, the
// listing state and output handles of the step, and the parser trace
// switches of the DEBUG option.
#include <cstring>

#include "modules/common/mcn.h"

namespace {

constexpr uint32_t kWorkFlags = 0x3006;
constexpr int64_t kLocalRoom = 200;

bool contains(const char *text, const char *word) { return std::strstr(text, word) != nullptr; }

// Reads DEBUG and sets the switches; the copy is upper-cased first.
void readDebug(McnProcWork *w) {
    char local[kLocalRoom];
    int64_t len = 0;
    QKStatus st = static_cast<QKStatus>(hostOptionGetText("DEBUG", local, kLocalRoom, &len));
    if (st != 0 && st != QK_E_ROOM) return; // absent
    if (len <= 0) return;
    char *text = local;
    QKHostPool *pool = nullptr;
    if (len >= kLocalRoom) {
        // Longer than the local buffer: a block from the host pool, given back after.
        pool = static_cast<QKHostPool *>(mcn_hostvec[QKHV_POOL]);
        text = pool ? static_cast<char *>(pool->alloc(pool, static_cast<size_t>(len) + 1, kWorkFlags)) : nullptr;
        if (!text) return; // both switches stay off
        if (hostOptionGetText("DEBUG", text, len + 1, &len) != 0) {
            pool->free(pool, text);
            return;
        }
    }
    hostTextUpcase(text, len);
    if (mcn_trimlen(text, len) > 0) {
        w->syntaxTrace = contains(text, "SYN") ? 1 : 0;
        w->semanticTrace = contains(text, "SEM") ? 1 : 0;
    }
    if (pool) pool->free(pool, text);
}

} // namespace

extern "C" McnProcWork *mcn_procinit(void *step, void *, void *, void *) {
    QKHostPool *pool = mcn_taskpool();
    auto *w = pool ? static_cast<McnProcWork *>(pool->alloc(pool, sizeof(McnProcWork), kWorkFlags)) : nullptr;
    if (!w) return nullptr;
    std::memset(w, 0, sizeof *w);
    std::memcpy(w->procName, mcn_module_table.name, sizeof w->procName);
    for (char &c : w->procName)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (auto *s = static_cast<const QKProcStepLike *>(step); s && s->procName) {
        std::memset(w->procName, ' ', sizeof w->procName);
        for (size_t i = 0; i < sizeof w->procName && s->procName[i]; ++i) {
            char c = s->procName[i];
            w->procName[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
        }
    }
    hostSvc39_132(step);
    w->list = reinterpret_cast<QKListState *>(hostListInfo(0, 0));
    w->handles[0] = reinterpret_cast<void *>(hostSvc39_119(0));
    w->handles[1] = reinterpret_cast<void *>(hostSvc39_116(0));
    w->handles[2] = reinterpret_cast<void *>(hostSvc39_117(0));
    hostListControl(w->handles[0], -2);
    readDebug(w);
    return w;
}
