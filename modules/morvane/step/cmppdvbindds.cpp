// Slot 51: binds the program's data-set variables to an open data set of
// the kernel.  Each symbol marked as coming from the data set (SYM_F1_DATA;
// on the variable list, then the lists of arrays, objects, literals and
// other symbols) is found in the data set by name; the read handle held in
// the caller's cell is replaced by a new one that moves each observation
// straight into the symbols' storage of thread 0: a number's value cell, a
// character variable's text buffer.  The mark of this build is a flag bit,
// so the variable numbers live in the handle, not in the symbols.
#include <vector>

#include "codegen/cmppdv.h"
#include "front/cmprun.h"
#include "modules/common/mcn.h"
#include "modules/morvane/cmpstep.h"
#include "qkproc.h"

namespace {

struct Found {
    CMPSYM *sym;
    QKProcDsVar var;
};

// The compile status word becomes 1; the answer the routine gives.
int failed(GCMP *ctx) {
    if (ctx && ctx->cs && ctx->cs->status) *ctx->cs->status = 1;
    return 1;
}

// Where thread 0 keeps the symbol's value and how long it is; false when
// the symbol has no storage there.
bool valuePlace(CMPSYM *s, CMPTHREAD *t, void **place, int64_t *length) {
    char *cell = t ? cmp_pdvaddr(s, t, 0) : nullptr;
    if (!cell) return false;
    if (s->type == 'n') {
        *place = cell;
        *length = 8;
        return true;
    }
    auto *x = reinterpret_cast<X_STRING *>(cell);
    *place = x->data;
    *length = s->size;
    return x->data && s->size > 0;
}

}  // namespace

extern "C" int cmppdv_bindds(void *ds, void **cell, GCMP *ctx) {
    if (!ds || !cell || !ctx || !ctx->cs) return failed(ctx);
    CMPSTATE *cs = ctx->cs;
    // The variable list and the further lists; the second variable chain
    // of this build holds the variables of the first again, so it is not
    // walked a second time.
    CMPSYM *const heads[] = {cs->var_head, cs->arr_head, cs->obj_head, cs->lit_head, cs->oth_head};
    std::vector<Found> found;
    for (CMPSYM *head : heads)
        for (CMPSYM *s = head; s; s = s->chain) {
            if (!(s->flag1 & SYM_F1_DATA)) continue;
            QKProcDsVar var{};
            if (hostDsVarFind(ds, s->name, static_cast<int64_t>(s->namelen), &var, 0) != 0) return failed(ctx);
            found.push_back({s, var});
        }
    if (*cell) hostSvc212_23(*cell);
    *cell = nullptr;
    if (hostSvc212_63(ds, static_cast<int32_t>(found.size()), cell) != 0 || !*cell) {
        *cell = nullptr;
        return failed(ctx);
    }
    CMPTHREAD *t = cmprun_thread(ctx, 0);
    for (const Found &f : found) {
        void *place = nullptr;
        int64_t length = 0;
        const int kind = f.sym->type == 'n' ? 'f' : 'c';
        if (!valuePlace(f.sym, t, &place, &length) || hostSvc212_61(*cell, f.var.number, 0, place, length, kind, 0, 0) != 0)
            return failed(ctx);
    }
    hostSvc212_62(*cell);
    return 0;
}
