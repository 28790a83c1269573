// condition.cpp - condition handlers of modules over the kernel's exception
// service (sub-table 0):
//
//   0/202 hostHandlerAdd(task, event, QKProcEventHandler fn)  fn receives the
//         event code's conditions raised on the calling thread from now on
//   0/201 hostHandlerRemove(task, event)                       withdraws it
//   0/407 (jump buffer, QKProcEvent *event)                    prepares a jump
//         buffer for a resumption from the event (0)
//   0/187 (jump buffer, value)                                 resumes at a
//         buffer the caller filled with sigsetjmp: from inside a condition
//         through the exception service, else by siglongjmp; no return
//
// Hardware faults map to events: invalid memory access, bus error and
// illegal instruction are event 14; integer division is event 3 with
// sub-code 13.  Floating-point conditions are not trapped (generated code
// reads them with FP_SYNC), so events 3 and 4 of the floating-point unit
// never come from here.  A handler that answers QKPROC_EVENT_PASS hands the
// fault on: to the step, which then ends abnormally.
#include <csetjmp>

#include "kernel/proc/proc.h"
#include "qkexc.h"

namespace qkk {

namespace {

// The handlers of one thread, by event, and its exception registration.
struct ThreadHandlers {
    QKProcEventHandler byEvent[16] = {};
    void *registration = nullptr;
    QKExcService *svc = nullptr;
    bool inCondition = false;
};
thread_local ThreadHandlers tls;

int onFault(QKExcService *svc, void *, QKStatus code, void *) {
    QKProcEvent ev{};
    ev.task = reinterpret_cast<void *>(1);
    if (code == QKEXC_INTDIV) {
        ev.code = 3;
        ev.subcode = 13;
    } else if (code == QKEXC_FLOAT) {
        ev.code = 3;
        ev.subcode = 0;
    } else {
        ev.code = 14;
    }
    if (QKProcEventHandler fn = tls.byEvent[ev.code]) {
        tls.inCondition = true;
        int r = fn(&ev);
        tls.inCondition = false;
        if (r == 0) return QKEXC_RESUMED2;
    }
    procStepFault(svc); // the step ends abnormally, when one runs on this thread
    return QKEXC_PASS;
}

QKStatus handlerAdd(intptr_t, int32_t event, QKProcEventHandler fn) {
    ProcState *ps = procActive();
    if (!ps || !fn || event < 0 || event >= 16) return QK_E_INVALIDARG;
    QKExcService *svc = ps->k->h.exceptions;
    if (!svc) return QK_E_NOTSUPPORTED;
    if (!tls.registration || !svc->ownedByCaller(svc, tls.registration)) {
        tls.registration = svc->registerHandler(svc, onFault, nullptr);
        tls.svc = svc;
        if (!tls.registration) return QK_E_NOMEM;
    }
    tls.byEvent[event] = fn;
    return 0;
}

QKStatus handlerRemove(intptr_t, int32_t event) {
    if (event < 0 || event >= 16) return QK_E_INVALIDARG;
    tls.byEvent[event] = nullptr;
    bool any = false;
    for (auto *f : tls.byEvent) any = any || f;
    if (!any && tls.registration) {
        tls.svc->unregisterHandler(tls.svc, tls.registration);
        tls.registration = nullptr;
    }
    return 0;
}

QKStatus prepareJump(void *jmpbuf, QKProcEvent *) { return jmpbuf ? 0 : QK_E_INVALIDARG; }

QKStatus resumeAt(void *jmpbuf, int32_t value) {
    if (!jmpbuf) return QK_E_INVALIDARG;
    if (tls.inCondition && tls.svc) {
        tls.inCondition = false;
        tls.svc->resume(tls.svc, jmpbuf, value);
    }
    siglongjmp(*static_cast<sigjmp_buf *>(jmpbuf), value ? value : 1);
}

} // namespace

const std::vector<SlotEntry> &procConditionEntries() {
    static const std::vector<SlotEntry> e = {
        slot(0, 202, handlerAdd), slot(0, 201, handlerRemove), slot(0, 407, prepareJump), slot(0, 187, resumeAt),
    };
    return e;
}

} // namespace qkk
