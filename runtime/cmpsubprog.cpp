// The compile state of a FUNCTION or SUBROUTINE body (see cmpsubprog.h).
//
// A body state starts as a copy of the program's state: it shares the
// status words, pools, per-thread run-time records, options, text buffers
// and the parse record, and the literals (which live in the program's
// state, so the generated function reads them where the program does).
// It has its own symbol table, system symbols, statement lists, block
// structure, action state and free lists, so nothing the body defines is
// seen by the program and no node is handed out twice.
#include "runtime/cmpsubprog.h"

#include <cstring>

#include "base/cmpmem.h"
#include "base/cmppare.h"
#include "base/cmpsym.h"

namespace {

struct Sys {
    const char *name;
    char type;
    CMPSYM *CMPSTATE::*slot;
};
// The body's own system symbols: those a function reads per call.
constexpr Sys kSystem[] = {
    {"_DELTA_", 'n', &CMPSTATE::sym_delta},
    {"_HOSTNAME_", 'c', &CMPSTATE::sym_hostname},
    {"_NTHREADS_", 'n', &CMPSTATE::sym_nthreads},
    {"_THREADID_", 'n', &CMPSTATE::sym_threadid},
    {"_NRANKS_", 'n', &CMPSTATE::sym_nranks},
    {"_RANKID_", 'n', &CMPSTATE::sym_rankid},
    {"_NRANKTHREADS_", 'n', &CMPSTATE::sym_nrankthreads},
    {"_RANKTHREADID_", 'n', &CMPSTATE::sym_rankthreadid},
};

// Clears what a body must not share with the program it was copied from.
void freshen(CMPSTATE *s) {
    s->firstsym = nullptr;
    s->sym_n = s->sym_error = s->sym_list = s->sym_der = s->sym_i = nullptr;
    s->sym_epsilon = s->sym_epsilon_m1 = nullptr;
    for (const Sys &y : kSystem) s->*y.slot = nullptr;
    s->symhash = nullptr;
    s->nbuckets = 0;
    s->unhashed = nullptr;
    s->sthead = s->sttail = nullptr;
    s->stmarks = nullptr;
    s->stfurther = 0;
    s->namenext = nullptr;
    s->nameleft = 0;
    s->freest = nullptr;
    for (CMPOP *&f : s->freeop) f = nullptr;
    s->freeopbig = nullptr;
    s->freearg = nullptr;
    s->freesym = nullptr;
    s->freesymi = nullptr;
    s->freesyme = nullptr;
    s->derhash = nullptr;
    s->nderbuckets = 0;
    s->errflag = 0;
    s->var_head = s->var_tail = nullptr, s->var_count = 0;
    s->arr_head = s->arr_tail = nullptr, s->arr_count = 0;
    s->obj_head = s->obj_tail = nullptr, s->obj_count = 0;
    s->lit_head = s->lit_tail = nullptr, s->lit_count = 0;
    s->oth_head = s->oth_tail = nullptr, s->oth_count = 0;
    s->var2_head = s->var2_tail = nullptr, s->var2_count = 0;
    s->var2sorted = 0;
    s->reqtype = ' ';
    s->markdrop = 0;
    s->lagdepth = 0;
    s->nsyms = s->nnumlits = s->ncharlits = 0;
    s->derchains = nullptr;
    s->derlist = CMPLIST{};
    s->deroptreq = 0;
    s->curlist = 0;
    s->stcounter = s->stbase = 0;
    s->ntemps = s->ntemppos = nullptr;
    s->ntempcount = 0;
    s->ctempfree = s->ctempuse_head = s->ctempuse_tail = nullptr;
    s->ctempcount = 0;
    s->pending = nullptr;
    s->actext = s->blockext = s->structext = s->endparseext = nullptr;
    s->pdvext = s->genext = s->derext = nullptr;
    for (void *&w : s->further) w = nullptr;
    s->semstatus = 0;
    s->deftype = 'n';
    s->defpad = ' ';
    s->defthird = 1;
}

CMPFUNC *defining(GCMP *ctx) {
    auto *t = static_cast<CMPFUNCTAB *>(ctx->funcs);
    return t ? t->defining : nullptr;
}

}  // namespace

extern "C" {

int cmpsbp_open(GCMP *ctx) { return ctx && (ctx->subflag || (ctx->outer && ctx->outer != ctx->cs)) ? 1 : 0; }

int cmpsbps(GCMP *ctx) {
    if (!ctx || !ctx->cs || cmpsbp_open(ctx)) return 1;
    CMPSTATE *m = ctx->cs;
    ctx->subflag = 1;
    auto fail = [&]() {
        if (m->status) *m->status = CMP_ST_NOMEM;
        ctx->subflag = 0;
        ctx->cs = m;
        ctx->outer = nullptr;
        return 1;
    };
    auto *s = static_cast<CMPSTATE *>(cmpalloc(m, m->mainpool, sizeof(CMPSTATE), QK_ZEROFILL, CMPMU_OTHER));
    if (!s) return fail();
    *s = *m;
    freshen(s);
    s->symhash = static_cast<CMPSYM **>(
        cmpalloc(m, m->mainpool, sizeof(CMPSYM *) * CMP_SUBSYMHASH_BUCKETS, QK_ZEROFILL, CMPMU_SYM));
    s->nstlists = 1;
    s->sthead = static_cast<CMPSTMT **>(cmpalloc(m, m->pgmpool, sizeof(CMPSTMT *) * CMP_NSTLISTS, QK_ZEROFILL, CMPMU_STMT));
    s->sttail = static_cast<CMPSTMT **>(cmpalloc(m, m->pgmpool, sizeof(CMPSTMT *) * CMP_NSTLISTS, QK_ZEROFILL, CMPMU_STMT));
    s->stmarks = static_cast<int64_t *>(
        cmpalloc(m, m->pgmpool, 2 * sizeof(int64_t) * CMP_NSTLISTS, QK_ZEROFILL, CMPMU_STMT));
    if (!s->symhash || !s->sthead || !s->sttail || !s->stmarks) return fail();
    s->nbuckets = CMP_SUBSYMHASH_BUCKETS;
    ctx->outer = m;
    ctx->cs = s;
    for (const Sys &y : kSystem) {
        CMPSYM *sym = cmpsym_system(y.name, static_cast<int64_t>(std::strlen(y.name)), 'v', y.type, ctx);
        if (!sym) return fail();
        sym->flag3 |= SYM_F3_IGNORE;
        s->*y.slot = sym;
    }
    if (CMPSYM *h = s->sym_hostname) {
        h->size = ctx->hostname.text && ctx->hostname.length > 0 ? ctx->hostname.length : 32;
        h->maxchars = h->size;
    }
    return 0;
}

void cmpsbp_abandon(GCMP *ctx) {
    if (!cmpsbp_open(ctx)) return;
    CMPSTATE *s = ctx->cs, *m = ctx->outer ? ctx->outer : ctx->cs;
    CMPFUNC *f = defining(ctx);
    if (f) f->body = s;
    if (s != m && s->semstatus && !m->semstatus) m->semstatus = s->semstatus;
    m->errflag = 1;
    ctx->cs = m;
    ctx->outer = nullptr;
    ctx->subflag = 0;
    m->curstmt = nullptr;
    if (f) cmpfunr(f, ctx);
    if (auto *t = static_cast<CMPFUNCTAB *>(ctx->funcs)) t->defining = nullptr;
}

CMPFUNC *cmpsbpp(GCMP *ctx) {
    if (!cmpsbp_open(ctx)) return nullptr;
    CMPSTATE *s = ctx->cs, *m = ctx->outer ? ctx->outer : ctx->cs;
    CMPFUNC *f = defining(ctx);
    ctx->subflag = 0;
    if (s != m) {
        // The body's statements join its own lists (labels matched inside
        // the body); the functions it calls are resolved with the program's.
        ctx->outer = nullptr;
        cmppare(0, s, ctx);
        if (s->errflag || s->semstatus) m->errflag = 1;
        if (s->semstatus && !m->semstatus) m->semstatus = s->semstatus;
    }
    if (f) f->body = s;
    ctx->cs = m;
    ctx->outer = nullptr;
    m->curstmt = nullptr;
    if (auto *t = static_cast<CMPFUNCTAB *>(ctx->funcs)) t->defining = nullptr;
    return f;
}

}  // extern "C"
