// Running compiled METHODs, and the QKCMP words that find and iterate them.
//
// A method runs like an entry (qkcmp_run, cmprun.cpp) on one worker thread:
// the outermost call resets the thread's run flags and system variables,
// chooses its journals and registers its exception handler; the call itself
// runs with the thread's recovery point armed, so that a fault inside the
// method ends the call with "Run-time exception occurred" in the thread's
// log.  A call made while the thread already runs generated code (a host
// function calling back) keeps the outer run's state and skips the reset.
//
// The fast trio serves a series of calls: qkcmp_runmethinit does the reset
// once, qkcmp_runmethfast calls (each call still armed, with the state byte
// and the current method saved and restored), qkcmp_runmethterm hands the
// counts back and drops the handler.
//
// The reset below is the one of qkcmp_run; it is repeated here because
// cmprun.cpp keeps its own private.  A change to one belongs in both.
#include <csetjmp>
#include <cstring>

#include "base/client/qkclient.h"
#include "codegen/cmpgen.h"
#include "front/cmpmeth.h"
#include "front/cmprun.h"

extern "C" {
void cmp_updvaddrs(GCMP *ctx, CMPTHREAD *t, void *addrs, int rebind, int initflag) __attribute__((weak));
void cmpupdxd(GCMP *ctx, int thread) __attribute__((weak));
void cmpqkg_debug_stackpushf(CMPTHREAD *t, int kind) __attribute__((weak));
void cmpqkg_debug_stackpopf(CMPTHREAD *t) __attribute__((weak));
}

namespace {

typedef void (*CMPMETHFN)(CMPQKGCONTEXT *ctx, int nthread, int block);

GCMP *gcmp(QKCMP *obj) { return obj ? obj->gcmp : nullptr; }

bool statusset(GCMP *ctx) { return !ctx || !ctx->cs || !ctx->cs->status || *ctx->cs->status != 0; }

bool inrange(GCMP *ctx, int thread) { return ctx && thread >= 0 && thread < ctx->nthreads; }

CMPTHREAD *threadrec(GCMP *ctx, int thread) {
    CMPQKGPGM *pgm = cmpqkg_pgm(ctx);
    if (!pgm || !pgm->rtctx.threads || !inrange(ctx, thread) || thread >= pgm->rtctx.nthreads) return nullptr;
    return &pgm->rtctx.threads[thread];
}

// True when m is one of the compiler's methods: a client's pointer is
// never followed before it is found in the list.
bool ownmethod(GCMP *ctx, const CMPMETHOD *m) {
    CMPMLIST *l = cmpmeth_list(ctx);
    for (CMPMETHOD *o = l ? l->head : nullptr; o && m; o = o->next)
        if (o == m) return true;
    return false;
}

// The compiled function of a method, looked up in the program's image on
// first use.  Several worker threads may look it up at once: they find the
// same address, and the two words are written and read atomically, the
// image last, so a reader that sees the image sees its address.
CMPMETHFN entryof(GCMP *ctx, CMPMETHOD *m) {
    CMPQKGPGM *pgm = cmpqkg_pgm(ctx);
    if (!pgm || !pgm->imc.cg || !pgm->imc.image) return nullptr;
    void *image = pgm->imc.image;
    if (__atomic_load_n(&m->entryimage, __ATOMIC_ACQUIRE) == image)
        return reinterpret_cast<CMPMETHFN>(__atomic_load_n(&m->entry, __ATOMIC_RELAXED));
    char name[CMPMETH_NAME_MAX * 2 + 32];
    const size_t n = cmpqkg_methcname(ctx, m, name, sizeof name);
    if (n == 0 || n >= sizeof name) return nullptr;
    void *fn = pgm->imc.cg->findSymbol(pgm->imc.image, name);
    if (!fn) return nullptr;
    __atomic_store_n(&m->entry, fn, __ATOMIC_RELAXED);
    __atomic_store_n(&m->entryimage, image, __ATOMIC_RELEASE);
    return reinterpret_cast<CMPMETHFN>(fn);
}

// Run flags and system variables (steps 2-5 of the reset).
void resetvars(GCMP *ctx, CMPTHREAD *t, const CMPRUNREQ *req) {
    CMPEXECS *s = t->s;
    if (!s) return;
    CMPSTATE *cs = ctx->cs;
    s->selectpend = 0;
    s->skipflag = 2;
    if (s->_error_) *s->_error_ = 0;
    if (s->_list_) *s->_list_ = 0;
    if (s->_delta_) *s->_delta_ = cs->delta;
    if (s->_der_) *s->_der_ = req->derlevel;
    if (s->_epsilon_) *s->_epsilon_ = cs->epsilon;
    if (s->_epsilon_m1_) *s->_epsilon_m1_ = 1.0 - cs->epsilon;
    const double nthreads = ctx->threadsval > 0 ? ctx->threadsval : ctx->nthreads;
    if (s->_nthreads_) *s->_nthreads_ = nthreads;
    if (s->_threadid_) *s->_threadid_ = static_cast<double>(ctx->basethreadid + t->threadn + 1);
    if (s->_nranks_) *s->_nranks_ = ctx->ranksval > 0 ? ctx->ranksval : 1;
    if (s->_rankid_) *s->_rankid_ = ctx->rankid;
    if (s->_nrankthreads_) *s->_nrankthreads_ = ctx->nthreads;
    if (s->_rankthreadid_) *s->_rankthreadid_ = static_cast<double>(t->threadn + 1);
    if (req->entry == 0 && s->_n_) *s->_n_ += 1;
}

// The whole reset: variables, host name, option bytes, journals, handler.
void resetrun(QKCMP *obj, GCMP *ctx, CMPTHREAD *t, CMPRUNREQ *req) {
    resetvars(ctx, t, req);
    CMPEXECS *s = t->s;
    if (s && s->_hostname_ && s->_hostname_->data && ctx->hostname.length > 0 && ctx->hostname.text) {
        int64_t n = ctx->hostname.length;
        if (s->_hostname_->maxlen > 0 && n > s->_hostname_->maxlen) n = s->_hostname_->maxlen;
        std::memcpy(s->_hostname_->data, ctx->hostname.text, static_cast<size_t>(n));
        s->_hostname_->curlen = n;
    }
    if (t->op) {
        t->op[CMP_OPT_DERLEVEL] = static_cast<uint8_t>(req->derlevel);
        t->op[CMP_OPT_QUIET] = static_cast<uint8_t>(req->quiet);
        t->op[CMP_OPT_QUIETEXC] = static_cast<uint8_t>(req->quietexc);
    }
    if (req->logjnl) {
        if (req->logjnl != reinterpret_cast<QKJournal *>(t->jrnlog)) t->jrnlog = reinterpret_cast<char *>(req->logjnl);
    } else {
        req->logjnl = t->ownlog;
    }
    if (req->lstjnl) {
        if (req->lstjnl != t->jrnlst) t->jrnlst = req->lstjnl;
    } else {
        req->lstjnl = t->ownlst;
    }
    cmpqktExInstall(t);
    if (t->afd) static_cast<CMPAFD *>(t->afd)->jnl = t->jrnlog;
    const bool same = obj->pstate && obj->pstate->samethread;
    t->globalidx = same ? 0 : static_cast<int64_t>(ctx->basethreadid + t->threadn);
}

void clearsaved(CMPTHREAD *t) {
    if (t->qktjumpbuf) std::memset(t->qktjumpbuf, 0, CMP_QKTJUMPBUF_SIZE);
}

void reportexception(CMPTHREAD *t) {
    auto *jnl = reinterpret_cast<QKJournal *>(t->jrnlog);
    if (jnl) qklStatusToJnl(jnl, QK_LVL_ERROR, QKCMP_RTERR_EXCEPTION);
    CMPEXECRT *e = cmprt_exec(t);
    if (e) {
        e->nerrors++;
        if (e->rc < 1) e->rc = 1;
    }
}

// Calls a method with the thread's recovery point armed; an outer run's
// recovery point, state byte and stack-trace frame are given back after.
void callarmed(CMPTHREAD *t, CMPMETHFN fn, int thread, int block) {
    auto *jb = reinterpret_cast<__jmp_buf_tag *>(t->mainjumpbuf);
    char outer[CMP_MAINJUMPBUF_SIZE];
    std::memcpy(outer, t->mainjumpbuf, sizeof outer);
    const int32_t outerarmed = t->mainarmed;
    const char outerstate = t->incodestream;
    STACK_TRACE *const outerframe = t->stack_trace;
    if (sigsetjmp(jb, 1) == 0) {
        t->mainarmed = 1;
        t->incodestream = CMP_INCODE_GEN;
        fn(t->ctx, thread, block);
    } else {
        reportexception(t);
    }
    std::memcpy(t->mainjumpbuf, outer, sizeof outer);
    t->mainarmed = outerarmed;
    t->incodestream = outerstate;
    t->stack_trace = outerframe;
}

// What every run entry checks first: a compiled program, the thread, the
// method.  Null when the call must answer 1.
struct Target {
    GCMP *ctx = nullptr;
    CMPTHREAD *t = nullptr;
    CMPMETHFN fn = nullptr;
};
bool target(QKCMP *obj, const CMPRUNREQ *req, CMPMETHOD *m, Target &out) {
    out.ctx = gcmp(obj);
    if (!req || statusset(out.ctx) || !inrange(out.ctx, req->thread)) return false;
    out.t = threadrec(out.ctx, req->thread);
    if (!out.t || !out.t->mainjumpbuf) return false;
    if (m) {
        if (!ownmethod(out.ctx, m)) return false;
        out.fn = entryof(out.ctx, m);
        if (!out.fn) return false;
    }
    return true;
}

void copycounts(CMPTHREAD *t, CMPRUNREQ *req) {
    if (CMPEXECRT *e = cmprt_exec(t)) {
        req->errors = e->nerrors;
        req->count2 = e->count2;
    }
}

}  // namespace

extern "C" {

CMPMETHOD *qkcmp_findmethod(QKCMP *obj, const char *name) {
    GCMP *ctx = gcmp(obj);
    if (!name) return nullptr;
    return find_method(ctx, name, static_cast<int64_t>(std::strlen(name)));
}

CMPMETHOD *qkcmp_nextmethod(QKCMP *obj, CMPMETHOD *m) {
    GCMP *ctx = gcmp(obj);
    CMPMLIST *l = cmpmeth_list(ctx);
    if (!l || statusset(ctx)) return nullptr;
    if (!m) return l->head;
    return ownmethod(ctx, m) ? m->next : nullptr;
}

CMPMETHOD *qkcmp_getmthdname(QKCMP *, CMPMETHOD *m) { return m; }

const char *qkcmp_getpmthdname(QKCMP *obj) {
    CMPMLIST *l = cmpmeth_list(gcmp(obj));
    return l ? l->pkgname : nullptr;
}

int qkcmp_runmethod(QKCMP *obj, CMPRUNREQ *req, CMPMETHOD *m, int block) {
    if (req) req->errors = req->count2 = 0;
    Target x;
    if (!m || !target(obj, req, m, x)) return 1;
    CMPTHREAD *t = x.t;
    CMPEXECRT *e = cmprt_exec(t);
    const char saved = t->incodestream;
    const bool outermost = saved == CMP_INCODE_NONE;
    if (outermost) {
        if (e) {
            e->rc = 0;
            e->nerrors = 0;
        }
        resetrun(obj, x.ctx, t, req);
    }
    if (req->uaddrs && cmp_updvaddrs) cmp_updvaddrs(x.ctx, t, req->uaddrs, req->addrflags & 1, (req->addrflags >> 1) & 1);
    if (outermost && cmpupdxd) cmpupdxd(x.ctx, req->thread);
    void *const outermethod = t->curmethod;
    t->curmethod = m;
    if (outermost) clearsaved(t);
    const bool dbg = x.ctx->cs->dbgon && cmpqkg_debug_stackpushf && cmpqkg_debug_stackpopf;
    if (dbg) cmpqkg_debug_stackpushf(t, 0);
    callarmed(t, x.fn, req->thread, block);
    if (dbg) cmpqkg_debug_stackpopf(t);
    if (outermost) {
        clearsaved(t);
        t->incodestream = CMP_INCODE_NONE;
        copycounts(t, req);
        if (x.ctx->drophandler) cmpqktExRemove(t);
    } else {
        t->incodestream = saved;
    }
    t->curmethod = outermethod;
    return e && e->rc != 0 ? 1 : 0;
}

int qkcmp_runmethnm(QKCMP *obj, CMPRUNREQ *req, const char *name, int block) {
    if (req) req->errors = req->count2 = 0;
    CMPMETHOD *m = qkcmp_findmethod(obj, name);
    if (!m) return 1;
    return qkcmp_runmethod(obj, req, m, block);
}

int qkcmp_runmethinit(QKCMP *obj, CMPRUNREQ *req) {
    Target x;
    if (!target(obj, req, nullptr, x)) return 1;
    // A series starts with a clean return code and error count.
    if (CMPEXECRT *e = cmprt_exec(x.t)) {
        e->rc = 0;
        e->nerrors = 0;
    }
    resetrun(obj, x.ctx, x.t, req);
    if (req->uaddrs && cmp_updvaddrs) cmp_updvaddrs(x.ctx, x.t, req->uaddrs, req->addrflags & 1, (req->addrflags >> 1) & 1);
    if (cmpupdxd) cmpupdxd(x.ctx, req->thread);
    clearsaved(x.t);
    return 0;
}

int qkcmp_runmethfast(QKCMP *obj, CMPRUNREQ *req, CMPMETHOD *m, int block) {
    Target x;
    if (!m || !target(obj, req, m, x)) return 1;
    CMPTHREAD *t = x.t;
    CMPEXECRT *e = cmprt_exec(t);
    // The result is this call's: the return code starts at 0 for it (the
    // error count goes on adding up for qkcmp_runmethterm).
    if (e) e->rc = 0;
    // The handler registered by qkcmp_runmethinit serves the caller thread
    // that made it: a series continued on another caller thread gets its own.
    cmpqktExInstall(t);
    const char saved = t->incodestream;
    void *const outermethod = t->curmethod;
    t->curmethod = m;
    callarmed(t, x.fn, req->thread, block);
    t->incodestream = saved;
    t->curmethod = outermethod;
    return e && e->rc != 0 ? 1 : 0;
}

void qkcmp_runmethterm(QKCMP *obj, CMPRUNREQ *req) {
    GCMP *ctx = gcmp(obj);
    if (!req || !inrange(ctx, req->thread)) return;
    CMPTHREAD *t = threadrec(ctx, req->thread);
    if (!t) return;
    copycounts(t, req);
    clearsaved(t);
    if (ctx->drophandler) cmpqktExRemove(t);
}

}  // extern "C"
