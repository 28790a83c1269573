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
// The reset and the armed call are qkcmp_run's own (cmprun.h).
#include <cstring>

#include "base/client/qkclient.h"
#include "front/cmpcompiled.h"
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
    void *image = cmpqkg_image(ctx);
    if (!image) return nullptr;
    if (__atomic_load_n(&m->entryimage, __ATOMIC_ACQUIRE) == image)
        return reinterpret_cast<CMPMETHFN>(__atomic_load_n(&m->entry, __ATOMIC_RELAXED));
    char name[CMPMETH_NAME_MAX * 2 + 32];
    const size_t n = cmpqkg_methcname(ctx, m, name, sizeof name);
    if (n == 0 || n >= sizeof name) return nullptr;
    void *fn = cmpqkg_imagesym(ctx, name);
    if (!fn) return nullptr;
    __atomic_store_n(&m->entry, fn, __ATOMIC_RELAXED);
    __atomic_store_n(&m->entryimage, image, __ATOMIC_RELEASE);
    return reinterpret_cast<CMPMETHFN>(fn);
}

// One method call, for cmprun_armed.
struct MethodCall {
    CMPMETHFN fn;
    int thread;
    int block;
};

QKStatus callmethod(CMPTHREAD *t, void *arg) {
    auto *c = static_cast<MethodCall *>(arg);
    c->fn(t->ctx, c->thread, c->block);
    return 0;
}

void callarmed(CMPTHREAD *t, CMPMETHFN fn, int thread, int block) {
    MethodCall call{fn, thread, block};
    cmprun_armed(t, callmethod, &call, 0);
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
    if (!req || cmprun_statusset(out.ctx) || !cmprun_inrange(out.ctx, req->thread)) return false;
    out.t = cmprun_thread(out.ctx, req->thread);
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
    if (!l || cmprun_statusset(ctx)) return nullptr;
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
        cmprun_reset(obj, x.ctx, t, req);
    }
    if (req->uaddrs && cmp_updvaddrs) cmp_updvaddrs(x.ctx, t, req->uaddrs, req->addrflags & 1, (req->addrflags >> 1) & 1);
    if (outermost && cmpupdxd) cmpupdxd(x.ctx, req->thread);
    void *const outermethod = t->curmethod;
    t->curmethod = m;
    if (outermost) cmprun_clearsaved(t);
    const bool dbg = x.ctx->cs->dbgon && cmpqkg_debug_stackpushf && cmpqkg_debug_stackpopf;
    if (dbg) cmpqkg_debug_stackpushf(t, 0);
    callarmed(t, x.fn, req->thread, block);
    if (dbg) cmpqkg_debug_stackpopf(t);
    if (outermost) {
        cmprun_endrun(t);
        t->incodestream = CMP_INCODE_NONE;
        copycounts(t, req);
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
    cmprun_reset(obj, x.ctx, x.t, req);
    if (req->uaddrs && cmp_updvaddrs) cmp_updvaddrs(x.ctx, x.t, req->uaddrs, req->addrflags & 1, (req->addrflags >> 1) & 1);
    if (cmpupdxd) cmpupdxd(x.ctx, req->thread);
    cmprun_clearsaved(x.t);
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
    if (!req || !cmprun_inrange(ctx, req->thread)) return;
    CMPTHREAD *t = cmprun_thread(ctx, req->thread);
    if (!t) return;
    copycounts(t, req);
    cmprun_endrun(t);
}

}  // extern "C"
