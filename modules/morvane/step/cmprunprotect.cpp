// The module's own protection of the runs it drives: a condition handler
// installed through the kernel (0/202) for the events 4, 3 and 14 while a
// step's program can run, which turns a condition into the library status
// of its kind and resumes the run by what the thread was doing.
//
// The resumption points are those the library's run entry arms for every
// run (the thread's recovery point, and the context generated code saves
// before a host or bridged call): the module takes the decision and the
// status, the run entry then ends the run as it ends every run a condition
// stopped ("Run-time exception occurred", return code 1 or more), and the
// step takes that run code.  The module's handler is registered after the
// library's handler of the thread, so it sees the thread's conditions
// first; a condition it hands back goes on to the library's and then to the
// step.  Under `qk run` no module is involved: the library's handler alone
// protects the runs.
#include <cstring>

#include "codegen/cmpgen.h"
#include "front/cmprun.h"
#include "front/qkcmpobj.h"
#include "modules/common/mcn.h"
#include "modules/morvane/step/cmprunerr.h"
#include "modules/morvane/cmpstep.h"
#include "modules/morvane/mcnhost.h"
#include "qkproc.h"
#include "runtime/cmprt.h"

extern "C" {
int cmprun_onexcept(QKProcEvent *event);
void cmprun_unhandlers(void);
}

namespace {

constexpr int kEvents[] = {4, 3, 14};

// The context whose runs the handler protects on this thread (the kernel
// delivers a thread's conditions on that thread), or null.
thread_local GCMP *t_protected = nullptr;

// The program's base thread: the thread the module runs the program on.
CMPTHREAD *basethread(GCMP *ctx) {
    auto *pgm = ctx ? static_cast<CMPQKGPGM *>(ctx->program) : nullptr;
    return pgm && pgm->rtctx.threads && pgm->rtctx.nthreads > 0 ? &pgm->rtctx.threads[0] : nullptr;
}

// The context saved right before a host or bridged call, when one is.
bool exitsaved(const CMPTHREAD *t) {
    static const char zero[64] = {};
    return t->qktjumpbuf && std::memcmp(t->qktjumpbuf, zero, sizeof zero) != 0;
}

void install(GCMP *ctx) {
    if (!mcn_hostvec) return;  // no kernel step: nothing to register with
    for (int ev : kEvents) hostHandlerAdd(static_cast<intptr_t>(1), ev, reinterpret_cast<void *>(cmprun_onexcept));
    t_protected = ctx;
}

}  // namespace

extern "C" {

int cmprun_protect(GCMP *ctx, int installswitch) {
    // A program without a run entry has no thread to protect.
    auto *pgm = ctx ? static_cast<CMPQKGPGM *>(ctx->program) : nullptr;
    CMPTHREAD *t = basethread(ctx);
    if (!t || !pgm->entries) return 0;
    if (!t->mainjumpbuf || !t->qktjumpbuf) {
        mcn_log(MCN_ERROR, "Unable to allocate JMPBUF.");
        return 1;
    }
    if (!installswitch) return 0;
    // The library's handler of this thread first, so that the module's,
    // registered after it, is asked first.
    cmpqktExInstall(t);
    install(ctx);
    if (CMPSTEP *st = cmpstep_of(ctx)) st->protecton = 1;
    return 0;
}

void cmprun_handlers(GCMP *ctx) {
    if (!ctx) return;
    if (CMPTHREAD *t = basethread(ctx)) cmpqktExInstall(t);
    install(ctx);
}

void cmprun_unhandlers(void) {
    if (!mcn_hostvec) return;
    for (int ev : kEvents) hostHandlerRemove(static_cast<intptr_t>(1), ev);
    t_protected = nullptr;
}

int cmprun_onexcept(QKProcEvent *event) {
    GCMP *ctx = t_protected;
    CMPTHREAD *t = basethread(ctx);
    if (!event || !t) return CMPRUN_PASS;
    t->exceptionCode = cmprun_condstatus(event->code, event->subcode, 0);
    const int state = static_cast<unsigned char>(t->incodestream);
    switch (cmprun_condaction(state, exitsaved(t))) {
    case CMPRUN_RESUME_BASE:
        // A prepared call's point is the library's own: its handler resumes there.
        if (!t->mainarmed || t->mainarmed == CMP_ARMED_QUICK || !t->mainjumpbuf) return CMPRUN_PASS;
        if (t->mainarmed == CMP_ARMED_ENTRY) t->excreport = 1;
        t->mainarmed = 0;
        hostSvc0_407(t->mainjumpbuf, event);
        hostSvc0_187(t->mainjumpbuf, 1);
        return 0;
    case CMPRUN_RESUME_EXIT:
        // The call that raised it fails; generated code reports it where
        // the call stood and goes on from there.
        t->fbrg_rc = CMP_FBRG_EXCEPTION;
        t->incodestream = CMP_INCODE_GEN;
        hostSvc0_407(t->qktjumpbuf, event);
        hostSvc0_187(t->qktjumpbuf, 1);
        return 0;
    case CMPRUN_PASS_NOEXIT:
        if (state == CMP_INCODE_HOST)
            mcn_log(MCN_PLAIN, "ZUR exit handler called from qor function with no JumpBuffer set.");
        return CMPRUN_PASS;
    case CMPRUN_PASS_NOSIGNALS:
        mcn_log(MCN_ERROR, "Run-time exception occurred in package with NOSIGNALS specified. Program will "
                           "terminate since exception handling has been disabled as requested.");
        return CMPRUN_PASS;
    default:
        return CMPRUN_PASS;
    }
}

}  // extern "C"
