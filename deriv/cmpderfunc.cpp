// Derivatives of user FUNCTIONs.  Differentiating a call of a FUNCTION
// records in the function's derivative cache which derivatives of its
// result the caller needs (one entry per parameter and set) and marks the
// function requested for the set; the call's derivative becomes the sum of
// du * FNCDER over the varying arguments, FNCDER reading the value the
// function left in the caller's derivative block.  At the end of the
// request the marked functions are differentiated in their own compile
// states (cmpder_function): their derivative code then fills the block
// when the function returns.  Derivative code of a function may call
// other functions: their entries come in during a pass and a later pass
// differentiates them.
#include <string>
#include <vector>

#include "base/client/qkclient.h"
#include "base/cmpgraph.h"
#include "base/cmpmem.h"
#include "deriv/cmpderwork.h"
#include "runtime/cmpfunc.h"

namespace der {

namespace {

constexpr QKStatus kFuncArray = 0x80FFC94Bu;  // Derivatives involving array arguments to FUNCTIONS ...

uint8_t setbit(int set) { return static_cast<uint8_t>(0x80u >> ((set - 1) % 8)); }
int setbyte(int set) { return (set - 1) / 8; }

bool isarray(const CMPSYM *s) { return s && (s->kind == 'a' || s->kind == 'm'); }

// An element of an array argument that is, or depends on, a with-respect-to
// variable of the request.
bool arrayvaries(Work &w, CMPSYM *a) {
    auto *d = a && a->kind == 'a' ? static_cast<CMPARRAY *>(a->value) : nullptr;
    for (uint64_t k = 0; d && d->symlist && k < d->n; k++) {
        CMPSYM *e = d->symlist[k];
        if (!e) continue;
        for (Wrt &r : w.wrt)
            if (e == r.sym || dependson(w, e, r.sym)) return true;
    }
    return false;
}

}  // namespace

bool analyticfunction(const CMPSTATE *cs, const CMPFUNC *f) {
    if (!f || cs->funcdiff || !f->body || !(f->flags1 & CMPFN_F1_DEFINED)) return false;
    if (f->flags2 & (CMPFN_F2_INSTALLED | CMPFN_F2_EXTERNC | CMPFN_F2_VARARGS)) return false;
    if (!f->result || (f->flags1 & CMPFN_F1_NORETURN) || f->result->type != 'n') return false;
    return f->params.count > 0;
}

// The derivative of a call of f (call the call operation, args its
// arguments) whose value is the derivative of `of` inside f: one FNCDER
// per varying argument, each reading the cache entry of (of, parameter).
void fncder(Work &w, CMPFUNC *f, CMPSYM *of, CMPOP *call, const std::vector<CMPSYM *> &args) {
    CMPSYM *zero = w.cs->lit_0;
    if (!of || of == zero) return dermake(w, zero);
    f->derwanted[setbyte(w.set)] |= setbit(w.set);
    const int np = static_cast<int>(f->params.count);
    std::vector<CMPFNDER *> entry(args.size(), nullptr);
    for (size_t i = 0; i < args.size() && static_cast<int>(i) < np; i++) {
        auto *p = static_cast<CMPSYM *>(f->params.items[i]);
        if (!p || p->type != 'n') continue;
        if (isarray(p) || isarray(args[i])) {
            if (args[i] && args[i]->kind == 'a' && arrayvaries(w, args[i]) && w.ctx->errjnl)
                qklStatusToJnl(w.ctx->errjnl, QK_LVL_ERROR, kFuncArray, static_cast<int>(p->namelen), p->name,
                               static_cast<int>(f->namelen), f->name, static_cast<int>(w.y->namelen), w.y->name,
                               static_cast<int>(args[i]->namelen), args[i]->name);
            continue;
        }
        entry[i] = cmpder_findFDer(f, of, p);
        if (!entry[i]) {
            f->derdone[setbyte(w.set)] &= static_cast<uint8_t>(~setbit(w.set));
            entry[i] = cmpder_insertFDer(w.ctx, f, of, p, w.set);
            if (!entry[i]) {
                setstatus(w.cs, CMP_ST_NOMEM);
                return;
            }
        }
    }
    CMPSYM *sum = zero, *last = nullptr;
    const int k = static_cast<int>(args.size());
    for (int i = 0; i < k && !failed(w); i++) {
        CMPSYM *a = args[i];
        if (!entry[i] || !a || a->type != 'n') continue;
        CMPSYM *du = derfind(w, a);
        if (du == zero) continue;
        if (entry[i]->der == zero) continue;  // known to be zero from an earlier set
        CMPOP *p = cmpop(k + 3, w.cs);
        CMPSYM *t = p ? dertemp(w) : nullptr;
        if (!p || !t) {
            setstatus(w.cs, CMP_ST_NOMEM);
            return;
        }
        p->code = 69;
        p->nargs = static_cast<uint16_t>(k);
        p->srcpos = w.op->srcpos;
        p->slot[0] = t;
        for (int j = 0; j < k; j++) p->slot[j + 1] = args[j];
        p->slot[k + 1] = reinterpret_cast<CMPSYM *>(entry[i]);
        p->slot[k + 2] = reinterpret_cast<CMPSYM *>(f);
        p->slot[k + 3] = reinterpret_cast<CMPSYM *>(call);
        w.spliced = false;
        chain(w, p);
        last = t;
        sum = insert2(w, 32, sum, insert2(w, 30, du, t));
    }
    if (failed(w)) return;
    if (sum == last && last) sum = insertop(w, 1, {last});
    dermake(w, sum);
}

// The derivative of an FNCDER operation of a lower set: the function's
// derivative of the value it reads, through the same call.
void fncderop(Work &w) {
    CMPOP *op = w.op;
    const int k = op->nargs;
    if (op->nslots < static_cast<uint32_t>(k + 3)) return dermake(w, w.cs->lit_0);
    auto *e = reinterpret_cast<CMPFNDER *>(op->slot[k + 1]);
    auto *f = reinterpret_cast<CMPFUNC *>(op->slot[k + 2]);
    auto *call = reinterpret_cast<CMPOP *>(op->slot[k + 3]);
    if (!e || !f || !call) return dermake(w, w.cs->lit_0);
    std::vector<CMPSYM *> args(op->slot + 1, op->slot + 1 + k);
    fncder(w, f, e->der, call, args);
}

}  // namespace der

using namespace der;

extern "C" {

CMPFNDER *cmpder_insertFDer(GCMP *ctx, CMPFUNC *f, CMPSYM *of, CMPSYM *arg, int set) {
    if (!ctx || !f) return nullptr;
    // Entries live as long as the program: its main compile state's pool.
    CMPSTATE *cs = ctx->outer ? ctx->outer : ctx->cs;
    auto *e = static_cast<CMPFNDER *>(cmpalloc(cs, cs->mainpool, sizeof(CMPFNDER), QK_ZEROFILL, CMPMU_OTHER));
    if (!e) return nullptr;
    e->of = of;
    e->arg = arg;
    e->set = set;
    e->id = f->nders;
    auto **tail = reinterpret_cast<CMPFNDER **>(&f->derreqs);
    while (*tail) tail = &(*tail)->next;
    *tail = e;
    f->nders++;
    return e;
}

CMPFNDER *cmpder_findFDer(CMPFUNC *f, CMPSYM *of, CMPSYM *arg) {
    for (auto *e = f ? static_cast<CMPFNDER *>(f->derreqs) : nullptr; e; e = e->next)
        if (e->of == of && e->arg == arg) return e;
    return nullptr;
}

void cmpder_function(int code, int guard, GCMP *ctx) {
    if (!ctx || !ctx->cs || !ctx->cs->status || *ctx->cs->status != 0) return;
    der::derfunctions(code, guard, ctx);
    if (*ctx->cs->status == 0) der::memtrace(ctx, "MEMTRACE: Differentiation of Functions");
}

}  // extern "C"

namespace der {

// The passes of cmpder_function, without its trace point: the program's
// own request runs them as its last step and traces after them itself.
void derfunctions(int code, int guard, GCMP *ctx) {
    if (!ctx || !ctx->cs || !ctx->cs->status || *ctx->cs->status != 0) return;
    int set = 0, seq = 0;
    if (code >= 100) {
        set = code / 100;
        seq = code % 100;
    } else if (code >= 1 && code <= kMaxSet) {
        set = code;
    }
    if (set < 1 || set > kMaxSet) return;
    CMPFUNCTAB *t = cmpfun_table(ctx);
    if (!t) return;
    CMPSTATE *main = ctx->cs;
    for (bool again = true; again && *main->status == 0;) {
        again = false;
        for (int id = 1; id <= t->count && id < t->idcap && *main->status == 0; id++) {
            CMPFUNC *f = t->ids[id];
            if (!f || !f->body || f->body == main || !analyticfunction(main, f)) continue;
            const int b = setbyte(set);
            if (!(f->derwanted[b] & setbit(set)) || (f->derdone[b] & setbit(set))) continue;
            again = true;
            CMPLIST of{}, wrt{};
            for (auto *e = static_cast<CMPFNDER *>(f->derreqs); e; e = e->next) {
                if (e->set != set || e->der) continue;
                bool seenof = false, seenarg = false;
                for (int64_t i = 0; i < of.count; i++) seenof = seenof || of.items[i] == e->of;
                for (int64_t i = 0; i < wrt.count; i++) seenarg = seenarg || wrt.items[i] == e->arg;
                if (!seenof) cmplst(&of, e->of, ctx);
                if (!seenarg) cmplst(&wrt, e->arg, ctx);
            }
            CMPDERRES res{};
            if (!f->body->status) f->body->status = main->status;
            ctx->outer = main;
            ctx->cs = f->body;
            const int bodyseq = seq > 0 ? seq : 0;
            if (bodyseq > 0) cmpdernc(&res, &of, &wrt, set, bodyseq, 'e', guard, nullptr, ctx);
            else cmpder(&res, &of, &wrt, set, 'e', guard, nullptr, ctx);
            ctx->cs = main;
            ctx->outer = nullptr;
            if (*main->status == 0) {
                f->derdone[b] |= setbit(set);
                for (auto *e = static_cast<CMPFNDER *>(f->derreqs); e; e = e->next) {
                    if (e->set != set || e->der) continue;
                    e->der = main->lit_0;
                    for (int64_t k = 0; k < res.dersyms.count; k++) {
                        if (res.ofvars.items[res.ofindex[k]] == e->of && res.wrtvars.items[res.wrtindex[k]] == e->arg)
                            e->der = static_cast<CMPSYM *>(res.dersyms.items[k]);
                    }
                }
            }
            cmpderf(&res);
            cmplstf(&of);
            cmplstf(&wrt);
        }
    }
}

}  // namespace der
