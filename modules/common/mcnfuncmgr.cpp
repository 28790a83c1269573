// The function-manager appendage "QORFM   ": its binding and the table of
// kernel services it calls back through (mcnfuncmgr.h).
//
// The module keeps nothing between calls: each bind builds and registers
// the table again, and the table lives only during the registration (the
// kernel copies what it keeps of it).
#include "modules/common/mcnfuncmgr.h"

#include <cstring>

namespace {

constexpr uint32_t kFuncMgrId = 196680;   // 0x30048: sub-table 72
constexpr const char *kFuncMgrName = "QORFM   ";
constexpr int kTargetWord = 101;          // word of the appendage record that holds the target record
constexpr int kHandleWord = 47;           // word of the target record that receives the callback handle

void *fn(intptr_t (*thunk)(...)) { return reinterpret_cast<void *>(thunk); }

}  // namespace

extern "C" {

void mcn_funcmgr_table(void *t[MCN_FUNCMGR_CALLBACKS]) {
    // Each word is the thunk of a kernel service, so that the appendage
    // reaches those services exactly as the module does; the words left
    // null have no service.
    void *const table[MCN_FUNCMGR_CALLBACKS] = {
        fn(hostSvc76_9),   fn(hostSvc76_3),   fn(hostSvc76_4),   fn(hostSvc76_5),   fn(hostSvc76_6),
        fn(hostSvc75_3),   fn(hostSvc75_4),   fn(hostSvc72_36),  fn(hostSvc70_90),  nullptr,
        fn(hostSvc72_31),  fn(hostSvc95_48),  fn(hostSvc95_47),  fn(hostSvc95_45),  fn(hostSvc95_44),
        fn(hostSvc95_42),  fn(hostSvc95_41),  fn(hostSvc95_39),  fn(hostSvc95_38),  fn(hostSvc95_36),
        fn(hostSvc95_35),  fn(hostSvc133_5),  fn(hostSvc133_6),  fn(hostSvc133_7),  fn(hostSvc133_8),
        fn(hostSvc133_4),  fn(hostSvc72_44),  fn(hostSvc133_3),  fn(hostSvc72_43),  fn(hostSvc133_13),
        fn(hostSvc133_12), fn(hostSvc133_14), fn(hostSvc133_18), nullptr,           fn(hostSvc112_38),
        fn(hostSvc110_6),  fn(hostSvc110_5),  fn(hostSvc136_3),  fn(hostSvc116_32), fn(hostSvc116_33),
        fn(hostSvc116_30), fn(hostSvc116_31), fn(hostSvc116_34), nullptr,           fn(hostSvc112_34),
        fn(hostSvc116_27), fn(hostSvc116_28), nullptr,           fn(hostSvc240_9),  nullptr,
        nullptr,           fn(hostSvc86_7),   fn(hostSvc86_8),   fn(hostSvc86_9),   fn(hostSvc86_10),
        fn(hostSvc80_3),   nullptr,           fn(hostSvc116_7),  fn(hostSvc116_25), fn(hostSvc116_26),
        fn(hostSvc95_24),  fn(hostSvc95_26),  fn(hostSvc95_25),  fn(hostSvc95_51),  fn(hostSvc95_50),
        fn(hostSvc95_55),  fn(hostSvc95_54),  fn(hostSvc95_66),  nullptr,
    };
    std::memcpy(t, table, sizeof table);
}

intptr_t mcn_regcallbacks(void) {
    auto *rec = reinterpret_cast<void **>(hostSvc72_107());
    void **target = rec ? static_cast<void **>(rec[kTargetWord]) : nullptr;
    void *table[MCN_FUNCMGR_CALLBACKS];
    mcn_funcmgr_table(table);
    QKHostTask *task = mcn_task();
    QKHostPool *pool = task ? task->pool : nullptr;
    auto status = hostCallbacksRegister(table, target, static_cast<int64_t>(MCN_FUNCMGR_CALLBACKS), pool, mcn_moddata);
    if (status == 0) {
        uint64_t handle = 0;
        task = mcn_task();
        pool = task ? task->pool : nullptr;
        status = hostCallbackRegister(fn(hostSvc72_60), &handle, pool, mcn_moddata);
        if (status == 0) {
            if (target) target[kHandleWord] = reinterpret_cast<void *>(handle);
            return 0;
        }
    }
    hostStatusReport(nullptr, status);
    return status;
}

intptr_t mcn_bindfuncmgr(const char *a, const char *b, intptr_t c, intptr_t d, intptr_t e, intptr_t f, intptr_t g,
                         const McnShortName *h, intptr_t i, void *j) {
    intptr_t status = hostAppendageLoad(kFuncMgrId, kFuncMgrName, 1, d);
    // Nothing was bound: sub-table 72 may answer nothing sound, so the
    // bind's status goes back as it stands.
    if (status != 0) return status;
    if (intptr_t opened = hostSvc72_16(a, c, h, b, i, 1, j); opened != 0) return opened;
    status = mcn_regcallbacks();
    return hostSvc72_110(f, e, status, 0, e, f, g, h, i, j);
}

}  // extern "C"
