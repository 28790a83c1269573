// funcmgr.cpp - the function-manager appendage "QORFM   " (id 0x30048,
// reached as sub-table 72 once bound): the kernel registers its vector with
// every procedure state, so that binding it (0/84) succeeds.  It serves the
// document context of the storage routines and nothing else:
//
//   72/16  (a, c, name record, b, count, 1, result)   opens the caller's member: 0
//   72/107 ()                                         a new document context (qkxmldoc.h), which is
//                                                     also the appendage record the callback
//                                                     registration writes into (word 101)
//   72/110 (f, e, status, -, e, f, g, h, i, j)        finishes a bind: the status it is given
//
// Every other slot answers 0x803FC004.  A context made during a step is
// destroyed when the step ends, any other when the kernel stops.
#include <algorithm>

#include "kernel/proc/proc.h"
#include "kernel/proc/xmldoc.h"

namespace qkk {

namespace {

constexpr uint32_t kFuncMgrId = 0x30048;

QKHostUnsupported unsupported;
QKStatus unsupported() { return QK_E_NOTSUPPORTED; }

intptr_t memberOpen(const char *, intptr_t, const void *, const char *, intptr_t, intptr_t, void *) { return 0; }

void dropContext(void *arg) {
    auto *ctx = static_cast<QKXmlContext *>(arg);
    if (ProcState *ps = procActive()) {
        std::lock_guard g(ps->mu);
        auto &v = ps->xmlContexts;
        v.erase(std::remove(v.begin(), v.end(), ctx), v.end());
    }
    docContextDestroy(ctx);
}

void *documentContext() {
    ProcState *ps = procActive();
    if (!ps) return nullptr;
    QKXmlContext *ctx = docContextCreate();
    if (!ctx) return nullptr;
    std::lock_guard g(ps->mu);
    try {
        if (ps->step)
            ps->step->cleanups.emplace_back(dropContext, ctx);
        else
            ps->xmlContexts.push_back(ctx);
    } catch (const std::bad_alloc &) {
        docContextDestroy(ctx);
        return nullptr;
    }
    return ctx;
}

intptr_t bindFinish(intptr_t, intptr_t, intptr_t status) { return status; }

// The registered vector: slot s is word s + 3.
void **vector() {
    static void *words[QKHV_SLOT_COUNT + 3] = {};
    static std::once_flag once;
    std::call_once(once, [] {
        for (auto &w : words) w = reinterpret_cast<void *>(unsupported);
        words[16 + 3] = reinterpret_cast<void *>(memberOpen);
        words[107 + 3] = reinterpret_cast<void *>(documentContext);
        words[110 + 3] = reinterpret_cast<void *>(bindFinish);
    });
    return words;
}

} // namespace

void procFuncMgrInit(ProcState *ps) { ps->appendages[kFuncMgrId] = {vector(), 0}; }

void procFuncMgrShutdown(ProcState *ps) {
    for (QKXmlContext *ctx : ps->xmlContexts) docContextDestroy(ctx);
    ps->xmlContexts.clear();
}

} // namespace qkk
