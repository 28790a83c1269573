// Call handles of user functions and their direct calls: the work behind
// the QKZUND words that find, compile and call a compiled function without
// a program around it (cmpfnc, qkcmpfncg, cmpfncn, cmpfncc).
//
// A direct call runs the function's compiled entry with the calling
// thread's parameter block, armed like a run (cmprun_armed): a fault inside
// the function, runaway recursion included, ends the call with "Run-time
// exception occurred" in the thread's log instead of ending the process.
// A call made while the thread already runs generated code (a built-in that
// applies a user function) keeps the outer run's state.
#include "front/cmpfnc.h"

#include <cmath>
#include <cstring>

#include "base/client/qkclient.h"
#include "base/cmpgenopts.h"
#include "base/cmppare.h"
#include "front/cmpcompiled.h"
#include "front/cmprun.h"
#include "runtime/cmpexi.h"
#include "runtime/cmphostcall.h"
#include "runtime/cmppdvlayout.h"
#include "runtime/cmpput.h"

extern "C" {
void cmppdv(int extra, void *data, int64_t *nlag, GCMP *ctx) __attribute__((weak));
// The generator, reached like the layout: a build without it compiles no
// function for direct calls.
void cmpgen2(GCMP *ctx, CMPGENOPTS *opts) __attribute__((weak));
}

namespace {

bool statusset(GCMP *ctx) { return !ctx || !ctx->cs || (ctx->cs->status && *ctx->cs->status != 0); }

int nthreadsof(GCMP *ctx) { return ctx && ctx->nthreads > 0 ? ctx->nthreads : 1; }

// The run-time context of the context's compiled program, when it has an
// image.
CMPQKGCONTEXT *compiled(GCMP *ctx) { return cmpqkg_compiled(ctx) ? cmpqkg_rtcontext(ctx) : nullptr; }

char resultkind(const CMPFUNC *f) {
    if ((f->flags1 & CMPFN_F1_NORETURN) || !f->result) return CMPFNC_NORESULT;
    if (f->result->type == 'c') return f->result->subtype == 128 ? CMPFNC_VARYING : CMPFNC_CHAR;
    return CMPFNC_NUMERIC;
}

void fillslots(CMPFNCH *h) {
    const CMPFUNC *f = h->func;
    const int n = h->nparams;
    for (int b = 0; b < h->nblocks; b++) {
        FNCPAR *blk = h->blocks[b];
        blk->access = h->rkind == CMPFNC_NORESULT ? 2 : 1;
        blk->par[0].type = static_cast<char>(CMPFNC_ARG_MARK);
        blk->par[0].loc.argc = n + 1;
        for (int i = 1; i <= n; i++) {
            const auto *s = static_cast<const CMPSYM *>(f->params.items[i - 1]);
            FNCARG &a = blk->par[i];
            if (!s) a.type = CMPFNC_ARG_NOSYM;
            else if (s->type == 'o' && s->size == 256) a.type = CMPFNC_ARG_DICT;
            else if (s->type == 'c') a.type = s->subtype == 128 ? CMPFNC_ARG_VARYING : CMPFNC_ARG_CHAR;
            else a.type = CMPFNC_ARG_NUM;
            a.flags = s && (s->kind == 'a' || s->kind == 'm') ? CMPFNC_ARG_ARRAY : 0;
        }
    }
}

// One parameter block per worker thread, in one allocation of the
// function's lifetime (the function table's pool).  Each block starts on a
// line of its own: threads that call at once never write the same line.
constexpr size_t kLine = 128;

bool makeblocks(GCMP *ctx, CMPFNCH *h) {
    QKPool *pool = ctx->cs->mainpool;
    const int nb = nthreadsof(ctx);
    // FNCPAR holds slot 0; slots 1 .. n + 3 follow, with room for one more.
    size_t blocksize = sizeof(FNCPAR) + sizeof(FNCARG) * (static_cast<size_t>(h->nparams) + 4);
    blocksize = (blocksize + kLine - 1) / kLine * kLine;
    const size_t head = sizeof(FNCPAR *) * static_cast<size_t>(nb);
    const size_t bytes = head + kLine + blocksize * static_cast<size_t>(nb);
    auto *mem = pool ? static_cast<char *>(pool->alloc(pool, bytes, QK_ZEROFILL)) : nullptr;
    if (!mem) return false;
    h->blocks = reinterpret_cast<FNCPAR **>(mem);
    const uintptr_t after = reinterpret_cast<uintptr_t>(mem + head);
    char *first = mem + head + ((kLine - after % kLine) % kLine);
    for (int b = 0; b < nb; b++) h->blocks[b] = reinterpret_cast<FNCPAR *>(first + blocksize * static_cast<size_t>(b));
    h->nblocks = nb;
    return true;
}

void copylibref(CMPFNCH *h, const CMPFUNC *f, QKPool *pool) {
    const char *text = nullptr;
    int64_t len = 0;
    if (f->librec && f->librec->pkgname) {
        text = f->librec->pkgname;
        len = f->librec->pkgnamelen;
        h->pkgtext = f->librec->pkgname;
        h->pkgname = f->librec;
    }
    if (!text || len <= 0) return;
    if (len < static_cast<int64_t>(sizeof h->libref)) {
        std::memcpy(h->libref, text, static_cast<size_t>(len));
        h->libref[len] = 0;
    } else if (auto *copy = static_cast<char *>(pool->alloc(pool, static_cast<size_t>(len) + 1, 0))) {
        std::memcpy(copy, text, static_cast<size_t>(len));
        copy[len] = 0;
        h->liblong = copy;
    }
    h->libreflen = static_cast<int32_t>(len);
}

double missing() {
    const uint64_t bits = CMP_MISSING_BITS;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// The system values a direct call starts with (the thread is not inside a
// run of its own).
void setthreadvalues(GCMP *ctx, CMPTHREAD *t) {
    CMPEXECS *s = t->s;
    if (!s) return;
    const CMPSTATE *cs = ctx->outer ? ctx->outer : ctx->cs;
    auto set = [](double *p, double v) {
        if (p) *p = v;
    };
    set(s->_error_, 0);
    set(s->_delta_, cs->delta);
    set(s->_epsilon_, cs->epsilon);
    set(s->_epsilon_m1_, 1.0 - cs->epsilon);
    set(s->_nthreads_, ctx->threadsval > 0 ? ctx->threadsval : ctx->nthreads);
    set(s->_nranks_, ctx->ranksval > 0 ? ctx->ranksval : 1);
    set(s->_rankid_, ctx->rankid);
    set(s->_threadid_, static_cast<double>(ctx->basethreadid + t->threadn + 1));
    set(s->_nrankthreads_, ctx->nthreads);
    set(s->_rankthreadid_, static_cast<double>(t->threadn + 1));
    if (s->_hostname_ && s->_hostname_->data && ctx->hostname.text && ctx->hostname.length > 0) {
        int64_t n = ctx->hostname.length;
        if (s->_hostname_->maxlen > 0 && n > s->_hostname_->maxlen) n = s->_hostname_->maxlen;
        std::memcpy(s->_hostname_->data, ctx->hostname.text, static_cast<size_t>(n));
        s->_hostname_->curlen = n;
    }
}

struct DirectCall {
    CMPFUNCENTRY fn;
    FNCPAR *block;
    void *result;
};

QKStatus calldirect(CMPTHREAD *t, void *arg) {
    auto *c = static_cast<DirectCall *>(arg);
    t->incodestream = CMP_INCODE_USERFN;
    return static_cast<QKStatus>(c->fn(c->block, c->result));
}

// The shared body of cmpfncn and cmpfncc.
int call(GCMP *ctx, CMPTHREAD *t, CMPFNCH *h, void *result, X_STRING *cres) {
    if (!ctx || !h || !h->func) return -1;
    CMPFUNC *f = h->func;
    if (!f->entry || !h->blocks) {
        if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_FUNC_NOCODEGEN, f->name);
        return -1;
    }
    const int n = h->nparams;
    if (!t) t = reinterpret_cast<CMPTHREAD *>(h->blocks[0]->par[n + 1].loc.uloc);
    if (!t || t->threadn < 0 || t->threadn >= h->nblocks || !t->mainjumpbuf) return -1;
    FNCPAR *block = h->blocks[t->threadn];
    block->par[n + 1].loc.uloc = reinterpret_cast<unsigned char *>(t);
    // The handler stays registered for the caller thread, as a run leaves it.
    cmpqktExInstall(t);
    if (t->afd) static_cast<CMPAFD *>(t->afd)->jnl = t->jrnlog;
    const bool outermost = t->incodestream == CMP_INCODE_NONE;
    if (outermost) setthreadvalues(ctx, t);
    STACK_TRACE base{};
    base.prev = t->stack_trace;
    STACK_TRACE *const outerframe = t->stack_trace;
    t->stack_trace = &base;
    DirectCall c{reinterpret_cast<CMPFUNCENTRY>(f->entry), block, result};
    const QKStatus rc = cmprun_armed(t, calldirect, &c, 0);
    t->stack_trace = outerframe;
    t->fbrg_rc = static_cast<int32_t>(rc);
    if (outermost) {
        if (cres && cres->curlen == 0 && f->result) {
            const int64_t size = f->result->size > 0 ? f->result->size : 0;
            cres->curlen = cres->maxlen < size ? cres->maxlen : size;
        }
        if (cres) cmprun_endrun(t);
        else cmprun_clearsaved(t);
    }
    return t->fbrg_rc;
}

}  // namespace

extern "C" {

CMPFNCH *cmpfnc(GCMP *ctx, const char *name, int64_t len) {
    if (statusset(ctx) || !name || len <= 0) return nullptr;
    CMPFUNC *f = cmpfun_find(name, len, ctx);
    if (!f || (f->flags2 & (CMPFN_F2_INSTALLED | CMPFN_F2_EXTERNC)) || !(f->flags1 & CMPFN_F1_DEFINED) ||
        (f->flags1 & CMPFN_F1_DELETE))
        return nullptr;
    f->flags1 |= CMPFN_F1_REFERENCED;
    auto *h = static_cast<CMPFNCH *>(f->callhandle);
    QKPool *pool = ctx->cs->mainpool;
    if (!h) {
        h = pool ? static_cast<CMPFNCH *>(pool->alloc(pool, sizeof(CMPFNCH), QK_ZEROFILL)) : nullptr;
        if (!h) return nullptr;
        h->func = f;
        h->nparams = static_cast<int32_t>(f->params.count);
        copylibref(h, f, pool);
        if (!makeblocks(ctx, h)) {
            pool->free(pool, h);
            return nullptr;
        }
        f->callhandle = h;
    }
    h->rkind = static_cast<uint8_t>(resultkind(f));
    fillslots(h);
    if (CMPQKGCONTEXT *rt = compiled(ctx)) {
        if (!f->entry) return nullptr;
        const int n = h->nparams;
        for (int b = 0; b < h->nblocks && b < rt->nthreads; b++)
            h->blocks[b]->par[n + 1].loc.uloc = reinterpret_cast<unsigned char *>(&rt->threads[b]);
    }
    h->entry = f->entry;
    return h;
}

CMPSTATE *qkcmpfncg(GCMP *ctx, void *, int64_t) {
    if (!ctx || !ctx->cs) return nullptr;
    CMPSTATE *cs = ctx->cs;
    auto failed = [&] { return cs->status && *cs->status != 0; };
    if (failed()) return cs;
    if (!cmppdv || !cmpgen2) {
        if (cs->status) *cs->status = CMP_ST_FAIL;
        return cs;
    }
    cmppdv(0, nullptr, nullptr, ctx);
    if (failed()) return cs;
    cmpgen2(ctx, nullptr);
    if (failed()) return cs;
    const CMPEXIARGS start{1, 0, 0, -1, 0, 0};
    for (int t = 0; t < nthreadsof(ctx); t++) qkcmpexi(ctx, t, &start);
    if (failed()) return cs;
    if (CMPQKGCONTEXT *rt = compiled(ctx); rt && rt->threads[0].op) {
        uint8_t *op = rt->threads[0].op;
        op[0] = op[3] = op[4] = 1;
    }
    return cs;
}

int cmpfncn(GCMP *ctx, CMPTHREAD *t, CMPFNCH *h, double *result) {
    double scratch = missing();
    return call(ctx, t, h, result ? result : &scratch, nullptr);
}

int cmpfncc(GCMP *ctx, CMPTHREAD *t, CMPFNCH *h, X_STRING *result, QKCMP *) {
    if (!result || !result->data) return -1;
    return call(ctx, t, h, result, result);
}

int cmpfnco(CMPFNCH *h, int n) {
    if (!h || !h->func || n < 1 || n > h->func->params.count) return 0;
    const auto *s = static_cast<const CMPSYM *>(h->func->params.items[n - 1]);
    return s && (s->flag3 & SYM_F3_OUTARGS) ? 1 : 0;
}

void cmpfncx(void) {}

int cmpfncw(void) { return 0; }

}  // extern "C"
