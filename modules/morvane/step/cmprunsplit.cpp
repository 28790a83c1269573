// One observation's run in the pieces a host procedure calls in turn:
// prepare (slot 94, or slot 200 for a run with derivatives), call (93),
// finish (162) and write the observation (161); the report of a run's code
// (64) and the retirement of the run-time error lists (163).  Between the
// prepare and the call the procedure may change the program's values (a
// parameter, say): the call runs the main program on thread 0 as it
// stands, without a second reset.  No deliverable calls the split entries;
// the ZUND step runs an observation in one call (slot 12).
//
// The slots keep the vector's names: cmplist_putvalues is the prepare,
// cmplist_putvalues2 the prepare with derivatives, cmprun_resetctx the
// call, cmplist_setpdvflags the finish, cmplist_values the write.
#include <cstring>

#include "codegen/cmpgen.h"
#include "front/cmprun.h"
#include "front/qkcmpaccess.h"
#include "front/qkcmpobj.h"
#include "modules/morvane/cmpstep.h"
#include "modules/morvane/step/cmpstepds.h"
#include "modules/morvane/step/cmpxvpstage.h"
#include "modules/morvane/mcnhost.h"
#include "modules/morvane/step/mcnstep.h"
#include "runtime/cmperr.h"

extern "C" void cmplist_pdv(int all, GCMP *ctx);

namespace {

// Every entry answers this when the compile status word is set.
constexpr int kRcCompileFailed = 5;
// A refused observation write ends the passes: never a success.
constexpr int kRcStop = 3;

// The main program's entry and thread 0, or null when the program has no
// main entry (nothing to run).  Read straight from the context: every
// observation of a long series passes here three times.
struct Target {
    QKCMP *obj = nullptr;
    CMPQKGPGM *pgm = nullptr;
    CMPTHREAD *t = nullptr;
    CMPENTRYFN fn = nullptr;
};

inline bool statusSet(const GCMP *ctx) { return !ctx || !ctx->cs || !ctx->cs->status || *ctx->cs->status != 0; }

inline Target target(GCMP *ctx) {
    Target g;
    const CMPSTEP *st = cmpstep_of(ctx);
    g.obj = st ? static_cast<QKCMP *>(st->qkcmp) : nullptr;
    g.pgm = static_cast<CMPQKGPGM *>(ctx->program);
    if (!g.obj || !g.pgm || !g.pgm->entries || g.pgm->nentries < 1 || !g.pgm->entries[0] || !g.pgm->rtctx.threads ||
        g.pgm->rtctx.nthreads < 1 || ctx->nthreads < 1)
        return Target{};
    g.t = &g.pgm->rtctx.threads[0];
    g.fn = reinterpret_cast<CMPENTRYFN>(g.pgm->entries[0]);
    return g;
}

// The errors of the last run join the earlier ones (the chain later runs
// take their records from); the current list starts empty, with room for
// a full list again.  The error count is kept.
inline void retireErrors(CMPTHREAD *t) {
    CMPEXECERR *e = t && t->m ? cmperr_exec(t) : nullptr;
    if (!e || (!e->errhead && e->held == 0)) return;
    if (e->errhead && e->errtail) {
        e->errtail->next = e->errfree;
        e->errfree = e->errhead;
    }
    e->errhead = e->errtail = nullptr;
    e->held = 0;
}

// Prepare: the run-happened word cleared; the thread's code and error
// count 0; the system variables, derivatives, host name and run option
// bytes as every run starts them (_N_ counts the run); the error lists of
// the last run retired.
int prepare(GCMP *ctx, int derlevel, int quiet) {
    CMPSTEP *st = cmpstep_of(ctx);
    if (st) st->runflag = 0;
    if (statusSet(ctx)) return kRcCompileFailed;
    Target g = target(ctx);
    if (!g.fn) return 0;
    if (CMPEXECRT *e = cmprt_exec(g.t)) {
        e->rc = 0;
        e->nerrors = 0;
    }
    CMPRUNREQ req{};
    req.derlevel = derlevel;
    req.quiet = quiet;
    req.quietexc = st && st->capture ? 1 : 0;
    cmprun_reset(g.obj, ctx, g.t, &req);
    const int n = g.pgm->rtctx.nthreads < ctx->nthreads ? g.pgm->rtctx.nthreads : ctx->nthreads;
    for (int k = 0; k < n; k++) retireErrors(&g.pgm->rtctx.threads[k]);
    return 0;
}

QKStatus callEntry(CMPTHREAD *t, void *arg) {
    auto fn = reinterpret_cast<CMPENTRYFN>(arg);
    return fn(t->ctx, 0, t);
}

}  // namespace

extern "C" {

// Slot 94: prepare an observation's run (the observation reference is not
// read by this build's programs: the DATA= reader has already moved the
// observation into the variables).  5 when the compile failed, else 0.
int cmplist_putvalues(void *obsref, GCMP *ctx) {
    (void)obsref;
    return prepare(ctx, 0, 0);
}

// Slot 200: the same for a run that computes first derivatives; flag6
// keeps the run quiet (option byte 6).
int cmplist_putvalues2(void *obsref, GCMP *ctx, int flag6) {
    (void)obsref;
    return prepare(ctx, 1, flag6);
}

// Slot 93: the call of the prepared run, on thread 0 with its recovery
// point armed; a held PUT line is written when the run ends.  5 when the
// compile failed, 0 without a main program, else the run's code.
int cmprun_resetctx(GCMP *ctx) {
    if (statusSet(ctx)) return kRcCompileFailed;
    Target g = target(ctx);
    if (!g.fn || !g.t->mainjumpbuf) return 0;
    CMPTHREAD *t = g.t;
    const bool outermost = t->incodestream == CMP_INCODE_NONE;
    const int32_t linkdepth = outermost || t->linkdepth < 0 || t->linkdepth > CMP_MAXLINKDEPTH ? 0 : t->linkdepth;
    t->linkdepth = linkdepth;
    const QKStatus rc = cmprun_armed(t, callEntry, reinterpret_cast<void *>(g.fn), 1);
    t->linkdepth = linkdepth;
    if (outermost) cmprun_endrun(t);
    if (CMPSTEP *st = cmpstep_of(ctx)) st->runflag = 1;
    CMPEXECRT *e = cmprt_exec(t);
    if (!e) return static_cast<int32_t>(rc);
    if (rc != 0 && static_cast<int32_t>(rc) > e->rc) e->rc = static_cast<int32_t>(rc);
    return e->rc;
}

// Slot 162: the finish of a run.  With flag 1 the PDV is printed when the
// run set _LIST_ to a value other than missing and 0 (the held PUT line
// was written when the call ended); with flag 0 nothing is left to do.
void cmplist_setpdvflags(GCMP *ctx, int flag) {
    if (flag != 1 || statusSet(ctx)) return;
    const Target g = target(ctx);
    const CMPEXECS *s = g.t ? g.t->s : nullptr;
    if (!s || !s->_list_) return;
    const double list = *s->_list_;
    if (list == list && list != 0) cmplist_pdv(0, ctx);
}

// Slot 161: the observation written to the OUT= data set (writer: the
// record of slot 76), when the run ended with code 0 and the program
// writes a row per run (it has no OUTPUT statement).  The row is built
// from the variables by the writer itself, so the record builder is not
// read.  A refused row is reported and raises the thread's code to 3.
void cmplist_values(GCMP *ctx, void *writer, void *builder) {
    (void)builder;
    CMPSTEP *st = cmpstep_of(ctx);
    QKCMP *obj = mcn_qkcmp(ctx);
    CMPTHREAD *t = cmprun_thread(ctx, 0);
    CMPEXECRT *e = t ? cmprt_exec(t) : nullptr;
    if (!st || !obj || !writer || !e || e->rc != 0 || cmprun_statusset(ctx)) return;
    const auto *out = static_cast<const CMPSTEPOUT *>(st->outrec);
    if (!out || writer != out->list) {
        mcn_log(MCN_ERROR, "The observation writer is not the step's OUT= data set: nothing is written.");
        return;
    }
    if (qkcmp_checkimpout(obj) != 1) return;
    if (const int w = cmpstep_writeoutput(ctx); w != 0) {
        if (w == 1) mcn_log(MCN_ERROR, "The observation could not be written to the OUT= data set.");
        if (e->rc < kRcStop) e->rc = kRcStop;
    }
}

// Slot 163: the error lists of every thread retired (retireErrors).
void cmplst_errslots(GCMP *ctx) {
    QKCMP *obj = mcn_qkcmp(ctx);
    if (!obj || !ctx) return;
    const int nthreads = ctx->nthreads > 0 ? ctx->nthreads : 1;
    for (int k = 0; k < nthreads; k++) retireErrors(qkcmp_getthread(obj, k));
}

}  // extern "C"
