// DICTIONARY, HASH and HITER parameters of user functions (cmpobjparm.h).
#include "objects/cmpobjparm.h"

#include "base/cmpstate.h"
#include "base/cmpsym.h"
#include "objects/cmpdnary.h"
#include "objects/cmphash.h"

namespace {

// Swaps object instances between the per-thread slots of two symbols and keeps their reference
// counts in balance through a hold and drop pair picked by subtype. Each successful
// cmpobjparm_enter is paired with a cmpobjparm_leave that receives the pointer the enter saved,
// nested calls unwinding in reverse order. Only the given thread's slot is touched, and no lock is
// taken.
constexpr uint16_t kSubDict = 256, kSubHash = 512, kSubIter = 1024;

struct Sharing {
    void (*hold)(void *);
    void (*drop)(void *);
};

bool sharingOf(uint16_t subtype, Sharing &s) {
    switch (subtype) {
    case kSubDict: s = {cmpdnary_hold, cmpdnary_drop}; return true;
    case kSubHash: s = {hashobj_hold, hashobj_drop}; return true;
    case kSubIter: s = {hashiter_hold, hashiter_drop}; return true;
    default: return false;
    }
}

CMPOBJINST *nodeOf(const CMPSYM *s) {
    return s && s->kind == 'o' && s->type == 'o' ? static_cast<CMPOBJINST *>(s->value) : nullptr;
}

}  // namespace

extern "C" {

int cmpobjparm_declare(GCMP *ctx, CMPSYM *sym, int kind) {
    if (!ctx || !sym) return 3000;
    switch (kind) {
    case 15: return hashobj_param(ctx, sym);
    case 16: return hashiter_param(ctx, sym);
    case 19: {
        CMPSYM *d = cmpdnary(ctx, sym->name, static_cast<int64_t>(sym->namelen), 1);
        CMPOBJINST *node = nodeOf(d);
        if (!node) return 1016;
        cmpobjparm_mark(node);
        return 0;
    }
    default: return 3000;
    }
}

int cmpobjparm_enter(CMPSYM *actual, CMPSYM *formal, CMPTHREAD *t, void **saved) {
    if (saved) *saved = nullptr;
    CMPOBJINST *an = nodeOf(actual), *fn = nodeOf(formal);
    Sharing how;
    if (!an || !fn || !t || !saved || actual->subtype != formal->subtype || !sharingOf(formal->subtype, how))
        return 1;
    const long th = t->threadn;
    if (th < 0 || th >= an->nslots || th >= fn->nslots) return 1;
    void *inst = an->slot[th].inst;
    *saved = fn->slot[th].inst;
    // The placeholder is not dropped: its reference moves into *saved and back in
    // cmpobjparm_leave, so only the caller's instance gains one.
    how.hold(inst);
    fn->slot[th].inst = inst;
    return 0;
}

void cmpobjparm_leave(CMPSYM *formal, CMPTHREAD *t, void *saved) {
    CMPOBJINST *fn = nodeOf(formal);
    Sharing how;
    if (!fn || !t || !sharingOf(formal->subtype, how)) return;
    const long th = t->threadn;
    if (th < 0 || th >= fn->nslots) return;
    void *held = fn->slot[th].inst;
    // The slot is restored before the drop, so it does not point at an instance whose last
    // reference has just gone.
    fn->slot[th].inst = saved;
    how.drop(held);
}

int cmpobjparm_share(CMPSYM *src, CMPSYM *dst, CMPTHREAD *t) {
    CMPOBJINST *sn = nodeOf(src), *dn = nodeOf(dst);
    Sharing how;
    if (!sn || !dn || !t || src->subtype != dst->subtype || !sharingOf(dst->subtype, how)) return 1;
    const long th = t->threadn;
    if (th < 0 || th >= sn->nslots || th >= dn->nslots) return 1;
    void *inst = sn->slot[th].inst;
    void *old = dn->slot[th].inst;
    // Both variables share the instance already; a hold and a drop would only cancel out.
    if (inst == old) return 0;
    how.hold(inst);
    dn->slot[th].inst = inst;
    how.drop(old);
    return 0;
}

}  // extern "C"
