// Lag rings: which lagged variables of a layout keep their earlier values
// as a ring (runtime/cmplagring.h), where the head words of the rings lie
// in block 2, and the flat plan with which a lag update walks the plain
// numeric variables of block 2 without visiting their symbol records.
//
// A ring is kept for a plain numeric variable of the main program's block
// 2 with a MaxLag of 2 or more.  All rings of one length share one head
// word, so that an update moves each head once, whatever the number of
// variables, and generated code reads a head once per call of the program
// (cmppdv_laglocals).  Array elements keep the plain order: their
// arrays reach them through element tables with a plain lag offset, in
// generated code and at run time.  So do character variables, structure
// members, derivatives and variables reached through pointers, which the
// lag update moves value by value as before.
#include <algorithm>
#include <map>
#include <unordered_set>

#include "codegen/cmpgen.h"
#include "codegen/cmppdv.h"
#include "runtime/cmplagring.h"

namespace {

bool plainnumeric(const CMPSYM *s) {
    return s && s->type == 'n' && s->kind == 'v' && s->pdv == PDV_L && s->sclass == 'l' && s->maxlag > 0 &&
           !(s->flag3 & SYM_F3_STRUCT) && !(s->flag5 & SYM_F5_INDIRECT) && !(s->flag6 & SYM_F6_ALIAS);
}

template <class F> void eachitem(CMPLIST *l, F f) {
    for (int64_t i = 0; l && i < l->count; i++)
        if (auto *s = static_cast<CMPSYM *>(l->items[i])) f(s);
}

// The element symbols of every array of the state.
std::unordered_set<const CMPSYM *> elements(CMPSTATE *cs) {
    std::unordered_set<const CMPSYM *> set;
    auto add = [&](CMPSYM *s) {
        auto *d = static_cast<CMPARRAY *>(s->value);
        if (s->kind != 'a' || !d || !d->symlist) return;
        for (uint64_t i = 0; i < d->n; i++)
            if (d->symlist[i]) set.insert(d->symlist[i]);
    };
    for (CMPSYM *s = cs->arr_head; s; s = s->chain) add(s);
    for (int n = 0; n < CMP_NSTLISTS; n++) eachitem(cmppdv_seglist(cs, n), add);
    return set;
}

}  // namespace

extern "C" {

// Called by the layout once every symbol of the state has its offset and
// before the blocks are allocated: the head words go after the variables
// of block 2 (so that a thread's copy of the block carries its heads).
void cmppdv_lagrings(CMPSTATE *cs, CMPPDVAREA *a) {
    if (!cs || !a) return;
    a->ringoff = a->nrings = 0;
    if (!a->lags) return;
    const auto elems = elements(cs);
    const int64_t off = a->size[PDV_L];
    std::map<int64_t, int64_t> headof;  // ring length -> offset of its head word
    for (CMPPDVLAG *l = a->lags; l; l = l->next) {
        CMPSYM *s = l->sym;
        l->word = 0;
        if (!plainnumeric(s) || elems.count(s)) continue;
        l->word = 1;  // on the fast plan
        if (s->maxlag < 2) continue;
        const int64_t n = static_cast<int64_t>(headof.size());
        s->pdvwords[1] = reinterpret_cast<void *>(headof.try_emplace(s->maxlag, off + 8 * n).first->second);
    }
    const auto n = static_cast<int64_t>(headof.size());
    if (n == 0) return;
    a->ringoff = off;
    a->nrings = n;
    a->size[PDV_L] += 8 * n;
}

// Called once the blocks are allocated: the flat plan of the variables the
// layout marked, the rings of each head together (so that an update moves
// the head once before it stores their values), otherwise in lag-list
// order.
int cmppdv_lagplan(CMPSTATE *cs, CMPPDVAREA *a) {
    a->fastlags = nullptr;
    a->nfastlags = 0;
    int64_t n = 0;
    for (CMPPDVLAG *l = a->lags; l; l = l->next) n += l->word == 1;
    if (n == 0) return 0;
    auto *plan = static_cast<CMPLAGFAST *>(a->pool ? a->pool->alloc(a->pool, static_cast<size_t>(n) * sizeof(CMPLAGFAST),
                                                                     QK_ZEROFILL)
                                                   : nullptr);
    if (!plan) {
        if (cs->status) *cs->status = CMP_ST_NOMEM;
        return 1;
    }
    int64_t i = 0;
    for (CMPPDVLAG *l = a->lags; l; l = l->next)
        if (l->word == 1) plan[i++] = {l->sym->offset, cmppdv_laghead(l->sym), l->sym->maxlag};
    std::stable_sort(plan, plan + n, [](const CMPLAGFAST &x, const CMPLAGFAST &y) { return x.head < y.head; });
    a->fastlags = plan;
    a->nfastlags = n;
    if (a->nrings <= 0) return 0;
    // The place table of each head's ring length.
    auto *tables = static_cast<int64_t **>(a->pool->alloc(a->pool, static_cast<size_t>(a->nrings) * sizeof(int64_t *),
                                                           QK_ZEROFILL));
    if (!tables) {
        if (cs->status) *cs->status = CMP_ST_NOMEM;
        return 1;
    }
    for (int64_t k = 0; k < n; k++) {
        const CMPLAGFAST &f = plan[k];
        int64_t *&t = tables[(f.head - a->ringoff) / 8];
        if (!f.head || t) continue;
        t = static_cast<int64_t *>(a->pool->alloc(a->pool, static_cast<size_t>(2 * f.maxlag) * sizeof(int64_t), 0));
        if (!t) {
            if (cs->status) *cs->status = CMP_ST_NOMEM;
            return 1;
        }
        cmp_lagplaces(t, f.maxlag);
    }
    a->ringplaces = tables;
    return 0;
}

int64_t cmppdv_laghead(const CMPSYM *sym) {
    return sym ? static_cast<int64_t>(reinterpret_cast<intptr_t>(sym->pdvwords[1])) : 0;
}

void cmppdv_ringunwind(CMPSTATE *cs, char *b2) {
    CMPPDVAREA *a = cmppdv_area_peek(cs);
    if (!a || !b2) return;
    for (int64_t i = 0; i < a->nfastlags; i++) {
        const CMPLAGFAST &f = a->fastlags[i];
        if (!f.head) continue;
        const int64_t h = *reinterpret_cast<const int64_t *>(b2 + f.head);
        auto *d = reinterpret_cast<double *>(b2 + f.offset);
        // Lag 1 lies at place 1 + h: rotating places 1 to L left by h
        // brings it to place 1 and every later lag after it.
        if (h > 0 && h < f.maxlag) std::rotate(d + 1, d + 1 + h, d + 1 + f.maxlag);
    }
    // The heads are shared: each goes back to 0 once all its rings turned.
    for (int64_t i = 0; i < a->nrings; i++) reinterpret_cast<int64_t *>(b2 + a->ringoff)[i] = 0;
}

void cmppdv_laglocals(GCMP *ctx) {
    CMPPDVAREA *a = ctx ? cmppdv_area_peek(ctx->cs) : nullptr;
    auto *pgm = ctx ? static_cast<CMPQKGPGM *>(ctx->program) : nullptr;
    if (!a || !pgm || a->nrings <= 0 || !a->ringplaces) return;
    for (int64_t i = 0; i < a->nrings; i++) {
        const int w = static_cast<int>(a->ringoff / 8 + i);
        cmpqkg_addfmt(pgm, 1, "   const long *qklp_%d = (const long *)0x%p + ((long *)thread->pdvs[2])[%d];", w,
                      static_cast<void *>(a->ringplaces[i]), w);
    }
}

}  // extern "C"
