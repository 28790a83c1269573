// The QKZUND function-call interface: its set-up and end (qkzundInit,
// qkzundTerm) and its 35 words.  The words are thin: they find the
// compiler context behind the object and hand the work to the call units
// (front/cmpfnc.h) or to the QKCMP words.  Every word tolerates a missing
// private record, compiler or handle and answers as its header says.
#include <cstring>

#include "base/client/qkclient.h"
#include "base/cmpstr.h"
#include "base/cmpsym.h"
#include "front/cmpfnc.h"
#include "front/cmprun.h"
#include "front/qkcmpobj.h"
#include "front/quelix.h"

extern "C" {
// Weak symbols: in a build that links neither function their addresses are null, so w_loadfuncs
// and w_compfuncs test the name before they call it.
void *rsxlib(CMPLIBDESC **descs, int64_t count, GCMP *ctx) __attribute__((weak));
void qkcmp_freeTokenizer(CMPPARSESTATE *ps) __attribute__((weak));
}

namespace {

constexpr QKChar kPoolName[] = U"QKZUND Pool";
// Products of dimensions stay exact doubles: 2^53.
constexpr uint64_t kMaxElements = uint64_t{1} << 53;

QKCMP *qkcmpof(QKZUND *z) { return z && z->priv ? z->priv->qkcmp : nullptr; }
// Null when the object, its private record, its compiler or the compiler's context is missing, so
// one test of the result covers all four.
GCMP *ctxof(QKZUND *z) {
    QKCMP *c = qkcmpof(z);
    return c ? c->gcmp : nullptr;
}

// A missing context or a count below 1 reads as one thread, so the range check in threadof and the
// loop in w_runquietall always have thread 0.
int nthreadsof(GCMP *ctx) { return ctx && ctx->nthreads > 0 ? ctx->nthreads : 1; }

// The thread record of a worker thread number within the compiler, or null.
CMPTHREAD *threadof(QKZUND *z, int thread) {
    // The range is checked before qkcmp_getthread sees the number: with 4 threads, 0 to 3 go
    // through, while -1 and 4 answer null.
    GCMP *ctx = ctxof(z);
    return ctx && thread >= 0 && thread < nthreadsof(ctx) ? qkcmp_getthread(qkcmpof(z), thread) : nullptr;
}

// Arguments count from 0: a function with 2 parameters answers for 0 and 1 and gives null for any
// other index. The argument words below turn that null into their own "none" answer.
CMPSYM *argof(CMPFNCH *h, int index) {
    if (!h || !h->func || index < 0 || index >= h->func->params.count) return nullptr;
    return static_cast<CMPSYM *>(h->func->params.items[index]);
}

// The no-return flag is tested before the result symbol, so a flagged function has no result here
// even if its result field is filled.
CMPSYM *resultof(CMPFNCH *h) {
    if (!h || !h->func || (h->func->flags1 & CMPFN_F1_NORETURN)) return nullptr;
    return h->func->result;
}

// --- the words ---

QKJournal *w_getjnl(QKZUND *z) {
    GCMP *ctx = ctxof(z);
    return ctx ? ctx->errjnl : nullptr;
}

QKJournal *w_getrtjnllog(QKZUND *z, int thread) {
    QKCMP *c = qkcmpof(z);
    return c ? qkcmp_getrtjnllog(c, thread) : nullptr;
}

QKJournal *w_getrtjnllst(QKZUND *z, int thread) {
    QKCMP *c = qkcmpof(z);
    return c ? qkcmp_getrtjnllst(c, thread) : nullptr;
}

QKCMP *w_getqkcmph(QKZUND *z) { return qkcmpof(z); }

// A library name "ref.member" (WORK when there is no period): 0 when the
// reader's libraries hold that member under that reference.
bool haslibrary(const CMPGLIBSET *set, const char *name, int len) {
    // The search is bounded by len, so the name need not be terminated. The first period splits
    // it: "MYLIB.FUNCS" (11 bytes) gives a reference of 5 bytes and a member of 11 - 5 - 1 = 5.
    const char *dot = static_cast<const char *>(std::memchr(name, '.', static_cast<size_t>(len)));
    char ref[8];
    // The list keeps references blank-padded to 8 bytes and the comparison below covers all 8, so
    // a shorter reference must be padded the same way.
    std::memset(ref, ' ', sizeof ref);
    const char *member = name;
    int mlen = len;
    if (dot) {
        const int rlen = static_cast<int>(dot - name);
        // A reference longer than its 8-byte field names no library.
        if (rlen > static_cast<int>(sizeof ref)) return false;
        std::memcpy(ref, name, static_cast<size_t>(rlen));
        member = dot + 1;
        mlen = len - rlen - 1;
    } else {
        std::memcpy(ref, "WORK", 4);
    }
    // Member lengths are compared before the texts, so a name that is only the beginning of a
    // longer one does not match.
    for (const CMPGLIBLIB *l = set ? set->first : nullptr; l; l = l->next)
        if (l->libref && qkcmp_zcompup(l->libref, ref, 8) == 0 && l->memberlen == mlen && l->member &&
            qkcmp_zcompup(l->member, member, mlen) == 0)
            return true;
    return false;
}

int w_loadfuncs(QKZUND *z, const char *name, int len, const QKChar *location, int loclen) {
    GCMP *ctx = ctxof(z);
    if (!ctx || !ctx->cs || !name || len <= 0) return 1;
    // The function-library reader is not part of every build.
    if (!rsxlib) return 1;
    if (location && loclen > 0) {
        // The location is lent to the private record only for the length of the rsxlib call. It is
        // cleared right after, whatever the outcome, so no pointer to the caller's text stays
        // behind.
        z->priv->location = location;
        z->priv->locationlen = loclen;
    }
    CMPLIBDESC desc{len, len, name};
    CMPLIBDESC *descs[1] = {&desc};
    auto *set = static_cast<CMPGLIBSET *>(rsxlib(descs, 1, ctx));
    z->priv->location = nullptr;
    z->priv->locationlen = 0;
    // A returned set is not yet success: the compiler's status must be clear too, and the
    // requested name must then be found in the set.
    if (!set || (ctx->cs->status && *ctx->cs->status)) return 1;
    return haslibrary(set, name, len) ? 0 : 1;
}

CMPFNCH *w_findfunc(QKZUND *z, const char *name, int len) {
    GCMP *ctx = ctxof(z);
    return ctx ? cmpfnc(ctx, name, len) : nullptr;
}

int w_compfuncs(QKZUND *z, CMPGENOPTS *) {
    QKCMP *c = qkcmpof(z);
    GCMP *ctx = c ? c->gcmp : nullptr;
    if (!ctx || !ctx->cs) return 1;
    if (c->pstate && qkcmp_freeTokenizer) qkcmp_freeTokenizer(c->pstate);
    // An error left by earlier work stops the step before any code is generated. The test after
    // qkcmpfncg looks at the state it returns, and there a null state also counts as failure.
    if (ctx->cs->semstatus || ctx->cs->errflag) return 1;
    CMPSTATE *cs = qkcmpfncg(ctx, nullptr, 0);
    return !cs || cs->semstatus || cs->errflag || (cs->status && *cs->status) ? 1 : 0;
}

int w_requestders(QKZUND *z, CMPFNCH *h, int order) {
    GCMP *ctx = ctxof(z);
    return ctx ? cmpfncd(ctx, h, order) : -1;
}

// -1 means there is no function behind the handle; 0 is a real answer, a function without
// derivatives.
int w_getnumders(QKZUND *, CMPFNCH *h) { return h && h->func ? h->func->nders : -1; }

void *w_getlistders(QKZUND *, CMPFNCH *h) { return h && h->func ? h->func->derreqs : nullptr; }

// Steps 1 and 4 of both calls: the thread, and the error count after it.
int w_callfuncnum(QKZUND *z, CMPFNCH *h, int thread, double *result, double *ders) {
    // Answers -1 for a bad thread or handle, the nonzero code of cmpfncn as it stands, 1 when the
    // run counted errors on a thread that is not quiet, and otherwise 0.
    CMPTHREAD *t = threadof(z, thread);
    // The handle has its own number of blocks, so a thread that is valid for the compiler can
    // still be out of range here.
    if (!t || !h || !h->func || !h->blocks || thread >= h->nblocks) return -1;
    // The derivative array goes into the block slot at nparams + 2, slot 5 for 3 parameters, and
    // must be there before cmpfncn runs. Without derivatives the caller's ders is ignored.
    if (h->func->nders > 0) h->blocks[thread]->par[h->nparams + 2].loc.floc = ders;
    const int rc = cmpfncn(ctxof(z), t, h, result);
    if (rc != 0) return rc;
    const CMPEXECRT *e = cmprt_exec(t);
    return e && e->nerrors != 0 && !(t->op && t->op[CMP_OPT_QUIET]) ? 1 : 0;
}

// Same answers as w_callfuncnum, but no derivative slot is filled, and cmpfncc is also given the
// QKCMP object.
int w_callfuncchar(QKZUND *z, CMPFNCH *h, int thread, X_STRING *result) {
    CMPTHREAD *t = threadof(z, thread);
    if (!t || !h || !h->func || !h->blocks || thread >= h->nblocks) return -1;
    const int rc = cmpfncc(ctxof(z), t, h, result, qkcmpof(z));
    if (rc != 0) return rc;
    const CMPEXECRT *e = cmprt_exec(t);
    return e && e->nerrors != 0 && !(t->op && t->op[CMP_OPT_QUIET]) ? 1 : 0;
}

const char *w_getfuncname(QKZUND *, CMPFNCH *h) { return h && h->func ? h->func->name : nullptr; }

int w_getfuncnamelen(QKZUND *, CMPFNCH *h) { return h && h->func ? static_cast<int>(h->func->namelen) : -1; }

int64_t w_getnumargs(QKZUND *, CMPFNCH *h) { return h && h->func ? h->func->params.count : -1; }

CMPSYM *w_getarg(QKZUND *, CMPFNCH *h, int index) { return argof(h, index); }

const char *w_getargname(QKZUND *, CMPFNCH *h, int index) {
    CMPSYM *s = argof(h, index);
    return s ? s->name : nullptr;
}

int w_getargnamelen(QKZUND *, CMPFNCH *h, int index) {
    CMPSYM *s = argof(h, index);
    return s ? s->namelen : -1;
}

int w_hasretvar(QKZUND *, CMPFNCH *h) { return resultof(h) ? 1 : 0; }

const char *w_getretvarname(QKZUND *, CMPFNCH *h) {
    CMPSYM *r = resultof(h);
    return r ? r->name : nullptr;
}

void w_runquiet(QKZUND *z, int thread) {
    if (QKCMP *c = qkcmpof(z)) qkcmp_setquiet(c, thread);
}

void w_runquietall(QKZUND *z) {
    QKCMP *c = qkcmpof(z);
    if (!c) return;
    for (int t = 0; t < nthreadsof(c->gcmp); t++) qkcmp_setquiet(c, t);
}

CMPMAT *w_allocmatrix(QKZUND *, QKPool *pool) {
    // The matrix comes zero-filled from the caller's pool, not the object's, so its lifetime is
    // that of the caller's pool.
    auto *m = pool ? static_cast<CMPMAT *>(pool->alloc(pool, sizeof(CMPMAT), QK_ZEROFILL)) : nullptr;
    if (!m) return nullptr;
    m->type = 'n';
    m->eltype = 'n';
    m->dimprod = 1;
    return m;
}

// Multipliers from the last dimension backwards, in 64 bits; a product of
// dimensions above 2^53 is refused before anything changes.
int w_setupmatrix(QKZUND *, CMPMAT *m, char eltype, int64_t n, int ndim, const uint64_t *dims, void *data) {
    if (!m || (eltype != 'n' && eltype != 'c') || ndim < 1 || ndim > 6 || n < 0) return 1;
    // With n of 0 both pointers may be null, since neither the dimensions nor the data are then
    // read.
    if (n > 0 && (!dims || !data)) return 1;
    // Five multipliers serve up to six dimensions because the last dimension's multiplier is
    // always 1 and is not stored.
    uint64_t mult[5] = {};
    uint64_t p = 1;
    if (n > 0) {
        p = dims[ndim - 1];
        if (p > kMaxElements) return 1;
        // For dimensions 2, 3, 4: p starts at 4, mult[1] becomes 4, p 12, mult[0] 12, and p ends
        // at 24, the element count.
        for (int k = ndim - 2; k >= 0; k--) {
            mult[k] = p;
            // Dividing the limit, rather than multiplying first, keeps the test itself from
            // overflowing 64 bits. A zero dimension skips the division and makes the product 0.
            if (dims[k] != 0 && p > kMaxElements / dims[k]) return 1;
            p *= dims[k];
        }
    }
    m->eltype = eltype;
    m->n = static_cast<uint64_t>(n);
    m->ndim = static_cast<int16_t>(ndim);
    if (eltype == 'c') m->cptrs = static_cast<char **>(data);
    // The data is not copied: the matrix points at the caller's array, which must live as long as
    // the matrix is used.
    m->a = static_cast<double *>(data);
    // With n of 0 the dimensions, multipliers and product keep the values they had before.
    if (n > 0) {
        std::memcpy(m->dim, dims, sizeof(uint64_t) * static_cast<size_t>(ndim));
        std::memcpy(m->mult, mult, sizeof mult);
        m->dimprod = p;
    }
    // This refusal, unlike those above, comes after the matrix was filled. Dimensions 2 and 3 hold
    // 6 elements: n of 7 answers 1, while n of 5 is accepted.
    return static_cast<uint64_t>(n) > m->dimprod ? 1 : 0;
}

char w_getmatdtype(QKZUND *, const CMPMAT *m) { return m ? m->eltype : ' '; }

// Answers the address of a slot inside the matrix, not its content, so a caller can write through
// it; it is valid only as long as the matrix.
void **w_getmatddim(QKZUND *, CMPMAT *m) { return m ? &m->further2[1] : nullptr; }

CMPMAT *w_getargm(QKZUND *, CMPFNCH *h, int index) {
    CMPSYM *s = argof(h, index);
    // The symbol's value is taken as a matrix only when its kind is 'm'; for another kind the cast
    // would be wrong, so the answer is null.
    return s && s->kind == 'm' ? static_cast<CMPMAT *>(s->value) : nullptr;
}

// 0 covers a missing result, one that is not character, and a character result with no positive
// size.
int w_getretvarlength(QKZUND *, CMPFNCH *h) {
    CMPSYM *r = resultof(h);
    return r && r->type == 'c' && r->size > 0 ? static_cast<int>(r->size) : 0;
}

int w_haserrors(QKZUND *z) {
    // Three answers: -1 for an object without its private record, 0 for one without a compiler or
    // with no error noted, 1 for an error.
    if (!z || !z->priv) return -1;
    GCMP *ctx = ctxof(z);
    if (!ctx || !ctx->cs) return 0;
    // A parse that failed leaves its error flag; the status words stay 0.
    return (ctx->cs->status && *ctx->cs->status) || ctx->cs->semstatus || ctx->cs->errflag ? 1 : 0;
}

CMPMAT *w_arrvals2mat(QKZUND *z, int thread, CMPSYM *array, CMPMAT *m) {
    CMPTHREAD *t = threadof(z, thread);
    return t ? cmpfncm(ctxof(z), t, m, array) : nullptr;
}

CMPMAT *w_matvals2arr(QKZUND *z, int thread, CMPMAT *m, CMPSYM *array) {
    CMPTHREAD *t = threadof(z, thread);
    if (!t || !m) return nullptr;
    cmpfncm2(ctxof(z), t, m, array);
    return m;
}

int w_getnumerr(QKZUND *z, int thread) {
    CMPTHREAD *t = threadof(z, thread);
    const CMPEXECRT *e = t ? cmprt_exec(t) : nullptr;
    // 0 also stands for a thread out of range or one without an execution record, not only for a
    // run without errors.
    return e ? e->nerrors : 0;
}

CMPSYM *w_getretvar(QKZUND *, CMPFNCH *h) { return resultof(h); }

CMPSTRDESC *w_subnms(QKZUND *z, const char *ending, CMPFNCH *, int64_t *count) {
    GCMP *ctx = ctxof(z);
    // The object's own pool is handed over, so whatever is allocated from it ends with qkzundTerm.
    return ctx ? cmpsubnms(ctx, ending, count, z->pool) : nullptr;
}

CMPSYM *w_symfindfunc(QKZUND *z, CMPFNCH *h, const char *name, int len, int thread) {
    GCMP *ctx = ctxof(z);
    // The thread range is checked here rather than through threadof because cmpsymfindfunc takes
    // the number, not the thread record.
    if (!ctx || !h || !h->func || !name || thread < 0 || thread >= nthreadsof(ctx)) return nullptr;
    return cmpsymfindfunc(ctx, h->func, name, len, thread);
}

void fillwords(QKZUND *z) {
    z->qkzund_getjnl = w_getjnl;
    z->qkzund_getrtjnllog = w_getrtjnllog;
    z->qkzund_getrtjnllst = w_getrtjnllst;
    z->qkzund_getqkcmph = w_getqkcmph;
    z->qkzund_loadfuncs = w_loadfuncs;
    z->qkzund_findfunc = w_findfunc;
    z->qkzund_compfuncs = w_compfuncs;
    z->qkzund_requestders = w_requestders;
    z->qkzund_getnumders = w_getnumders;
    z->qkzund_getlistders = w_getlistders;
    z->qkzund_callfuncnum = w_callfuncnum;
    z->qkzund_callfuncchar = w_callfuncchar;
    z->qkzund_getfuncname = w_getfuncname;
    z->qkzund_getfuncnamelen = w_getfuncnamelen;
    z->qkzund_getnumargs = w_getnumargs;
    z->qkzund_getarg = w_getarg;
    z->qkzund_getargname = w_getargname;
    z->qkzund_getargnamelen = w_getargnamelen;
    z->qkzund_hasretvar = w_hasretvar;
    z->qkzund_getretvarname = w_getretvarname;
    z->qkzund_runquiet = w_runquiet;
    z->qkzund_runquietall = w_runquietall;
    z->qkzund_allocmatrix = w_allocmatrix;
    z->qkzund_setupmatrix = w_setupmatrix;
    z->qkzund_getmatdtype = w_getmatdtype;
    z->qkzund_getmatddim = w_getmatddim;
    z->qkzund_getargm = w_getargm;
    z->qkzund_getretvarlength = w_getretvarlength;
    z->qkzund_haserrors = w_haserrors;
    z->qkzund_arrvals2mat = w_arrvals2mat;
    z->qkzund_matvals2arr = w_matvals2arr;
    z->qkzund_getnumerr = w_getnumerr;
    z->qkzund_getretvar = w_getretvar;
    z->qkzund_subnms = w_subnms;
    z->qkzund_symfindfunc = w_symfindfunc;
}

}  // namespace

extern "C" {

// Answers 0 on success and 1 on failure. A failure after the pool was made leaves it in the
// object, and qkzundTerm releases it.
int qkzundInit(QUELIXIFACE *iface, QKZUND *z, QKCMPINIT *init, QKCMP *qkcmp) {
    QKHandle *h = Exported_QKHandle;
    if (!z || !h) return 1;
    // 1. Pool and private record.
    QKPoolParams params{};
    z->pool = h->createPool(h, &params, nullptr, kPoolName);
    if (!z->pool) return 1;
    z->priv = static_cast<QKZUNDPRIV *>(z->pool->alloc(z->pool, sizeof(QKZUNDPRIV), QK_ZEROFILL));
    if (!z->priv) return 1;
    z->priv->iface = iface;
    // 2.
    fillwords(z);
    // 3. A compiler given.
    if (qkcmp) {
        // A given compiler is only recorded: iface may then be null, and the compiler's context is
        // not pointed back at this object as it is for its own compiler below.
        z->priv->qkcmp = qkcmp;
        return 0;
    }
    // 4. Its own compiler, made on this object's behalf.
    if (!iface || !iface->initializeQKCmp) return 1;
    QKCMPINIT zero{};
    QKCMPINIT *rec = init ? init : &zero;
    QKZUND *const saved = rec->qkzund;
    // The caller's record is borrowed: its qkzund names this object during the call and is put
    // back before the result is tested, so the record is unchanged on failure too. The words are
    // already filled when the new compiler receives z.
    rec->qkzund = z;
    QKCMP *c = iface->initializeQKCmp(iface, rec);
    rec->qkzund = saved;
    if (!c) return 1;
    z->priv->qkcmp = c;
    if (c->gcmp) c->gcmp->qkzund = z;
    return 0;
}

void qkzundTerm(QUELIXIFACE *iface, QKZUND *z, int endcmp) {
    if (!z) return;
    if (z->priv && z->priv->qkcmp) {
        QKCMP *c = z->priv->qkcmp;
        // The back pointer is cleared only if it still names this object, since the compiler may
        // serve another one. This comes before terminateQKCmp, after which c must not be touched.
        if (c->gcmp && c->gcmp->qkzund == z) c->gcmp->qkzund = nullptr;
        if (endcmp && iface && iface->terminateQKCmp) iface->terminateQKCmp(iface, c);
        z->priv->qkcmp = nullptr;
    }
    // The private record lives in this pool, so it goes last. Nulling both fields afterwards makes
    // a second call do nothing.
    if (z->pool) z->pool->destroy(z->pool);
    z->pool = nullptr;
    z->priv = nullptr;
}

}  // extern "C"
