// Run-time callbacks through which other modules reach a compiled program:
// system values per worker thread (slots 61, 62), numeric arrays moved out of and back into a thread's storage
// (206, 207), and whether an argument of a function call is an output argument (210).
#include <cstring>

#include "base/cmpmem.h"
#include "codegen/cmppdv.h"
#include "front/cmpfnc.h"
#include "front/cmprun.h"
#include "modules/morvane/step/cmprunval.h"

extern "C" char *cmp_pdvaddr(CMPSYM *sym, CMPTHREAD *t, int voffset);

namespace {

// The system value record of a thread: its first eight words point to
// _ERROR_, _LIST_, _N_, _DELTA_, _DER_, _I_, _EPSILON_ and _EPSILON_M1_.
double **systemValues(GCMP *ctx, int thread) {
    if (!ctx || !ctx->cs) return nullptr;
    if (thread <= 0) return ctx->cs->execs ? reinterpret_cast<double **>(ctx->cs->execs) : nullptr;
    CMPTHREAD *t = cmprun_thread(ctx, thread);
    return t && t->s ? reinterpret_cast<double **>(t->s) : nullptr;
}

double missingValue() {
    double d;
    const uint64_t bits = CMP_MISSING_BITS;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

}  // namespace

extern "C" {

double cmprun_getptr(GCMP *ctx, int thread, int number) {
    if (number < 1 || number > 8) return missingValue();
    double **rec = systemValues(ctx, thread);
    double *cell = rec ? rec[number - 1] : nullptr;
    if (!cell) return number == 2 || number == 3 ? 0.0 : missingValue();
    return *cell;
}

void cmprun_setptr(GCMP *ctx, int thread, int number, double value) {
    if (number < 1 || number > 8) return;
    double **rec = systemValues(ctx, thread);
    double *cell = rec ? rec[number - 1] : nullptr;
    if (cell) *cell = value;
}

CMPARRDESC *cmprun_getarray(GCMP *ctx, CMPTHREAD *t, CMPARRDESC *desc, CMPSYM *sym) {
    if (!ctx || !ctx->cs || !sym || sym->kind != 'a' || !sym->value || sym->type == 'c') return nullptr;
    auto *a = static_cast<CMPARRAY *>(sym->value);
    if (!t) t = cmprun_thread(ctx, 0);
    if (!t) return nullptr;
    CMPSTATE *cs = ctx->cs;
    if (!desc) {
        desc = static_cast<CMPARRDESC *>(cmpalloc(cs, cs->mainpool, sizeof(CMPARRDESC), QK_ZEROFILL, CMPMU_ARRAY));
        if (!desc) return nullptr;
    }
    desc->kind = 'a';
    desc->count = static_cast<int64_t>(a->n);
    desc->ndim = a->ndim;
    for (int i = 0; i < 6; i++) desc->dim[i] = static_cast<int64_t>(a->dim[i]);
    for (int i = 0; i < 5; i++) desc->mult[i] = static_cast<int64_t>(a->mult[i]);
    desc->elems = static_cast<double **>(
        cmpalloc(cs, cs->mainpool, sizeof(double *) * (a->n ? a->n : 1), QK_ZEROFILL, CMPMU_ARRAY));
    if (!desc->elems) return nullptr;
    desc->room = desc->count;
    for (uint64_t i = 0; i < a->n; i++) {
        CMPSYM *e = a->symlist ? a->symlist[i] : nullptr;
        desc->elems[i] = e ? reinterpret_cast<double *>(cmp_pdvaddr(e, t, 0)) : nullptr;
    }
    return desc;
}

// The values the descriptor's element locations hold go back into the
// thread's elements: never more than the array has, nor more than the
// descriptor holds locations for.
void cmprun_putarray(void *, CMPTHREAD *t, const CMPARRDESC *desc, CMPSYM *sym) {
    if (!t || !desc || !desc->elems || !sym || sym->kind != 'a' || !sym->value || sym->type == 'c') return;
    auto *a = static_cast<CMPARRAY *>(sym->value);
    int64_t n = desc->count;
    if (n > static_cast<int64_t>(a->n)) n = static_cast<int64_t>(a->n);
    if (n > desc->room) n = desc->room;
    for (int64_t i = 0; i < n; i++) {
        CMPSYM *e = a->symlist ? a->symlist[i] : nullptr;
        auto *cell = e ? reinterpret_cast<double *>(cmp_pdvaddr(e, t, 0)) : nullptr;
        if (cell && desc->elems[i] && desc->elems[i] != cell) *cell = *desc->elems[i];
    }
}

// A function's call handle is this build's call record: its argument n is
// an output argument when the function's parameter n carries the OUTARGS
// mark, which cmpfnco reads (0 outside 1..count).
int cmprun_isoutarg(CMPFNCH *call, int n) { return cmpfnco(call, n); }

}  // extern "C"
