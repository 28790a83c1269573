// The extended derivative request (cmpderx2, word qkcmp_derx): the
// assignments of one program segment - results computed from the
// program's variables - differentiated with respect to a list of
// variables.  Every variable those assignments read (an intermediate
// variable) is first differentiated over the main program, so that the
// chain rule reaches from the segment's expressions back through the
// program; then each selected assignment of the segment is differentiated
// with respect to the variables it reaches, directly or through an
// intermediate variable.  The request takes sequence number segment + 2 and
// leaves the sets' request counters alone; its derivative symbols join the
// segment's chain.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/cmpmem.h"
#include "deriv/cmpderwork.h"
#include "front/qkcmpobj.h"

namespace der {

namespace {

bool within(const CMPLIST *l, const CMPSYM *s) {
    for (int64_t i = 0; l && i < l->count; i++)
        if (l->items[i] == s) return true;
    return false;
}

CMPSYM *target(CMPSTMT *s) {
    CMPSYM *lhs = CMPSTMT_TARGET(s);
    if (s->lastop && s->lastop->code == 300 && s->lastop->slot[0]) lhs = s->lastop->slot[0];
    return lhs;
}

template <class F> void eachelem(CMPSYM *a, F f) {
    auto *d = static_cast<CMPARRAY *>(a->value);
    if (!d || !d->symlist) return;
    for (uint64_t i = 0; i < d->n; i++)
        if (d->symlist[i]) f(d->symlist[i]);
}

// Every operand slot, the result's included, of the operations first..last.
template <class F> void eachslot(CMPOP *first, CMPOP *last, F f) {
    for (CMPOP *op = first; op; op = op->next) {
        const int n = op->nargs == static_cast<uint16_t>(-1) ? 0 : op->nargs;
        for (int i = 0; i <= n; i++)
            if (op->slot[i]) f(op->slot[i]);
        if (op == last) break;
    }
}

CMPOP *ownlast(CMPSTMT *s) {
    CMPOP *own = *reinterpret_cast<CMPOP **>(&s->further[13]);
    return own ? own : s->lastop;
}

// Symbols marked with the visiting mark, so that every one is cleared
// again: the mark is the list mark the symbol-list routines skip on.
struct Marks {
    std::vector<CMPSYM *> set;
    void mark(CMPSYM *s) {
        if (s->flag3 & CMPDF_F3_VISIT) return;
        s->flag3 |= CMPDF_F3_VISIT;
        set.push_back(s);
    }
    void markall(CMPSYM *s) {
        if (s->kind == 'a') eachelem(s, [&](CMPSYM *e) { mark(e); });
        mark(s);
    }
    ~Marks() {
        for (CMPSYM *s : set) s->flag3 &= static_cast<uint8_t>(~CMPDF_F3_VISIT);
    }
};

void markblocks(Marks &m, Block *b) {
    for (; b; b = b->next) {
        eachslot(b->first, b->last, [&](CMPSYM *s) { m.markall(s); });
        markblocks(m, b->derived);
    }
}

void fail(GCMP *ctx, const char *text) {
    cmpdfla_error(ctx, text);
    setstatus(ctx->cs, CMP_ST_FAIL);
}

}  // namespace

}  // namespace der

using namespace der;

extern "C" {

void cmpderx2(CMPDERRES *res, CMPLIST *ofvars, CMPLIST *wrtvars, int exclstatus, CMPLIST *inter, CMPLIST *select,
              int segment, int set, int guard, GCMP *ctx) {
    if (!ctx || !ctx->cs || !ctx->cs->status || *ctx->cs->status != 0) return;
    CMPSTATE *cs = ctx->cs;
    char text[200];
    if (!inter) {
        fail(ctx, "The extended derivative request has no intermediate-variable list.");
        return;
    }
    if (segment < 0 || segment >= cs->nstlists || segment >= CMP_NSTLISTS || !cs->sthead) {
        std::snprintf(text, sizeof text,
                      "The extended derivative request names program segment %d; the program has segments 0 to %d.",
                      segment, std::min<int>(cs->nstlists, CMP_NSTLISTS) - 1);
        fail(ctx, text);
        return;
    }
    const int wset = set < 1 ? 1 : set;
    if (wset > kMaxSet) {
        std::snprintf(text, sizeof text, "The extended derivative request names derivative set %d; sets are 1 to %d.",
                      set, kMaxSet);
        fail(ctx, text);
        return;
    }
    CMPDERRES out{};
    if (ofvars) cmplstc(ofvars, &out.ofvars, ctx);
    if (wrtvars) cmplstc(wrtvars, &out.wrtvars, ctx);
    auto deliver = [&] {
        if (!res) return;
        cmpderf(res);
        *res = out;
    };
    Work w;
    if (!prepare(w, ofvars, wrtvars, wset, segment + 2, 0, guard, false, false, ctx)) {
        deliver();
        return;
    }
    w.segment = segment;
    symbol_setup(w, nullptr);
    if (failed(w)) {
        deliver();
        return;
    }

    // The intermediate variables: what the segment's assignments read.
    std::vector<CMPSYM *> found;
    auto take = [&](CMPSYM *s) {
        if (s->kind == 'l' || s->kind == 't' || s->kind == 'd' || s->status == static_cast<uint8_t>(exclstatus) ||
            (s->flag2 & SYM_F2_SPECIAL))
            return;
        if (std::find(found.begin(), found.end(), s) == found.end()) found.push_back(s);
    };
    for (CMPSTMT *s = cs->sthead[segment]; s; s = s->next) {
        if (s->kind != 1) continue;
        CMPSYM *lhs = target(s);
        eachslot(s->firstop, ownlast(s), [&](CMPSYM *x) {
            if (x->kind == 'a') eachelem(x, take);
            else if (x != lhs) take(x);
        });
    }
    const CMPLIST *left = set == 1 ? ofvars : select;
    found.erase(std::remove_if(found.begin(), found.end(), [&](CMPSYM *s) { return within(left, s); }), found.end());
    inter->count = 0;
    for (CMPSYM *s : found) cmplst(inter, s, ctx);

    if (!found.empty() && !failed(w)) {
        const std::vector<CMPSYM *> of = w.of;
        w.of = found;
        w.segment = 0;
        derprog(w);
        w.of = of;
        w.segment = segment;
    }

    const CMPLIST *chosen = wset == 2 ? select : ofvars;
    for (CMPSTMT *s = cs->sthead[segment]; s && !failed(w); s = s->next) {
        if (s->kind != 1 || !within(chosen, target(s))) continue;
        {
            Marks m;
            eachslot(s->firstop, ownlast(s), [&](CMPSYM *x) { m.markall(x); });
            markblocks(m, static_cast<Block *>(CMPSTMT_DERBLKS(s)));
            bool viainter = false;
            for (CMPSYM *x : found) viainter = viainter || (x->flag3 & CMPDF_F3_VISIT);
            for (Wrt &r : w.wrt) r.dep = r.sym && (viainter || (r.sym->flag3 & CMPDF_F3_VISIT));
        }
        derstmt(w, s);
    }
    if (!failed(w)) setup_return(w, &out);
    deliver();
}

int qkcmp_derx(QKCMP *obj, CMPDERXREQ *req) {
    GCMP *ctx = obj ? obj->gcmp : nullptr;
    if (!ctx || !ctx->cs || !req) return 1;
    cmpderx2(&req->result, req->ofvars, req->wrtvars, req->exclstatus, &req->inter, req->select, req->segment,
             req->set, req->guard, ctx);
    return *ctx->cs->status;
}

}  // extern "C"
