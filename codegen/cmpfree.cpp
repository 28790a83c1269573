// Releasing the generated code of a program (cmpfree, called when a program
// is purged) and the statements of one list (cmpsgfr).
//
// After cmpfree nothing points into the freed compiled program: the
// derivative temporaries, the PDV definitions and the compile unit are
// gone, every user function forgets its compiled entry point and the thread
// records its call handle held, and the statements lose the marks the
// generator left on them, so that a later generation starts from the parse.
#include <initializer_list>

#include "codegen/cmpfree.h"

#include "base/cmpgraph.h"
#include "codegen/cmpgen.h"
#include "codegen/cmppdv.h"
#include "runtime/cmpzund.h"

extern "C" {
void cmpder_tfree(GCMP *ctx) __attribute__((weak));
}

namespace {

// Generator marks of a statement: guard statement, temporaries as locals.
constexpr uint8_t kGenMarks = 0x01 | 0x02;
// Of a symbol's fourth flag byte only these survive a clearing.
constexpr uint8_t kFlag4Kept = 0x10 | 0x01;

template <class F> void eachsym(CMPSTATE *cs, F f) {
    for (CMPSYM *head : {cs->var_head, cs->oth_head, cs->lit_head, cs->arr_head, cs->obj_head})
        for (CMPSYM *s = head; s; s = s->chain) f(s);
}

void clearstate(CMPSTATE *cs, int cleargen) {
    if (cleargen)
        eachsym(cs, [](CMPSYM *s) {
            if (s->kind != 'm' && s->kind != 'a') s->flag4 &= kFlag4Kept;
        });
    for (int l = 0; cs->sthead && l < cs->nstlists; l++)
        for (CMPSTMT *st = cs->sthead[l]; st; st = st->next) st->genflags &= static_cast<uint8_t>(~kGenMarks);
}

}  // namespace

extern "C" int cmpfree(int cleargen, int, GCMP *ctx) {
    if (!ctx || !ctx->cs) return 0;
    // 1.
    if (cmpder_tfree) cmpder_tfree(ctx);
    cmppdvf(ctx);
    cmpqkg_free(ctx);
    // 2-4. The marks of the program's statements and symbols, and of every
    // function body; no function keeps an entry point into the freed code.
    clearstate(ctx->cs, cleargen);
    CMPFUNCTAB *t = cmpfun_table(ctx);
    for (CMPFUNC *f = t ? t->head : nullptr; f; f = f->next) {
        f->entry = nullptr;
        if (auto *h = static_cast<CMPFNCH *>(f->callhandle)) {
            h->entry = nullptr;
            for (int b = 0; h->blocks && b < h->nblocks; b++) h->blocks[b]->par[h->nparams + 1].loc.uloc = nullptr;
        }
        if (f->body && f->body != ctx->cs) clearstate(f->body, cleargen);
    }
    return ctx->cs->nstlists;
}

extern "C" int cmpsgfr(int list, GCMP *ctx) {
    CMPSTATE *cs = ctx ? ctx->cs : nullptr;
    if (!cs || !cs->sthead || !cs->sttail || list < 0 || list >= cs->nstlists) return 0;
    for (CMPSTMT *st = cs->sthead[list]; st;) {
        CMPSTMT *next = st->next;
        cmpstf(st, cs);
        st = next;
    }
    cs->sthead[list] = cs->sttail[list] = nullptr;
    return 0;
}
