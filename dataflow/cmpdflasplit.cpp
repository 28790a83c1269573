// The self-reference split of dataflow analysis: an assignment that reads
// the variable it assigns, x = x + 1, becomes _OLD_x = x + 1 followed by an
// inserted x = _OLD_x, so that x's dependency on its own previous value is
// a pair the closure can see (x depends on _OLD_x, which depends on x).
// The split is permanent: a later analysis recognises it and does not
// split again.
#include <cstring>

#include "base/cmpcolumn.h"
#include "base/cmpgraph.h"
#include "base/cmpreport.h"
#include "base/cmpsym.h"
#include "dataflow/cmpdflawork.h"

namespace dfla {

namespace {

constexpr int16_t kAssignOp = 1, kDif = 15, kZdif = 16, kStore = 300;
constexpr const char kOld[] = "_OLD_";
constexpr int kOldLen = 5;
constexpr uint8_t kNoText = 0x01;  // statement flag: no stored source text

bool elementof(CMPSYM *s, CMPSYM *array) {
    if (!array || array->kind != 'a' || !array->value) return false;
    auto *d = static_cast<CMPARRAY *>(array->value);
    for (uint64_t i = 0; d->symlist && i < d->n; i++)
        if (d->symlist[i] == s) return true;
    return false;
}

// Whether the statement reads x before assigning it: lagged reads (an
// operation with a positive amount) do not count, and of DIF and ZDIF only
// the operands from the second on.
bool readsitself(CMPSTMT *st, CMPSYM *x) {
    // Only an array has elements to look for (asked once, not per operand).
    CMPSYM *array = x->kind == 'a' && x->value ? x : nullptr;
    for (CMPOP *op = st->firstop; op; op = op->next) {
        int from = 1;
        if (op->code == kDif || op->code == kZdif) from = 2;
        else if (op->shift > 0) from = op->nargs + 1;
        // The stored value and the index of an element store are reads; its
        // result slot is the array itself.
        for (int i = from; i <= op->nargs && i <= static_cast<int>(op->nslots); i++) {
            CMPSYM *s = op->slot[i];
            if (s && (s == x || (array && elementof(s, array)))) return true;
        }
        if (op == st->lastop) break;
    }
    return false;
}

void markold(CMPSYM *o) {
    o->flag1 |= SYM_F1_DEF | SYM_F1_REF | SYM_F1_DROP | SYM_F1_GENNED;
    o->flag2 |= SYM_F2_FIXED | SYM_F2_COMPLEX;
    o->flag3 |= SYM_F3_IGNORE;
    o->flag5 |= SYM_F5_ASSIGNED;
}

}  // namespace

CMPSTMT *result_rhs(CMPSTMT *st, Work &w) {
    CMPSYM *x = CMPSTMT_TARGET(st);
    if (st->kind != 1 || !x || x->type == 'c' || x->kind == 'l' || (CMPSTMT_DFMARKS(st) & CMPDF_ST_INSERT))
        return st;
    // An array target is assigned through an element store.
    if (st->lastop && st->lastop->code == kStore && st->lastop->slot[0]) x = st->lastop->slot[0];
    if (!isdfkind(x)) return st;
    if (CMPSTMT_DFMARKS(st) & CMPDF_ST_SPLIT) {
        // Already split: the _OLD_ variable lost its flags in the reset.
        CMPSYM *o = CMPSTMT_SAVETGT(st) ? CMPSTMT_TARGET(st) : nullptr;
        if (!o) {
            setstatus(w.cs, CMP_ST_SEMANTIC);
            return nullptr;
        }
        markold(o);
        return st->next ? st->next : st;
    }
    if (!readsitself(st, x)) return st;
    // A name longer than the symbol limit is never cut: the analysis fails
    // with a message.
    if (x->namelen + kOldLen > CMP_NAME_MAX) {
        cmpdfla_longname(w.ctx, kOld, x->name, x->namelen, "");
        return nullptr;
    }
    char name[CMP_NAME_MAX + 1];
    std::memcpy(name, kOld, kOldLen);
    std::memcpy(name + kOldLen, x->name, x->namelen);
    CMPSYM *o = cmpsymd(name, kOldLen + x->namelen, 'v', 'n', w.ctx);
    CMPSTMT *ins = o ? cmpst(w.cs) : nullptr;
    CMPOP *eq = ins ? cmpop(1, w.cs) : nullptr;
    if (!o || !ins || !eq) {
        name[kOldLen + x->namelen] = 0;
        if (!o) cmp_hostmsg(CMPHM_NOSYMBOL, name, nullptr, nullptr, nullptr);
        setstatus(w.cs, CMP_ST_NOMEM);
        return nullptr;
    }
    o->maxlag = x->maxlag;
    markold(o);
    ins->kind = 1;
    std::memcpy(ins->name, "Assign  ", 8);
    ins->srcpos = st->srcpos;
    cmpstmt_setwidecol(ins, cmpstmt_widecol(st));
    ins->number = st->number;
    ins->stflags |= kNoText;
    ins->structflags |= CMPST_SF_FOLLOWER;
    CMPSTMT_DFMARKS(ins) |= CMPDF_ST_INSERT;
    CMPSTMT_TARGET(ins) = CMPSTMT_TARGET(st);
    ins->target2 = st->target2;
    eq->code = kAssignOp;
    eq->nargs = 1;
    eq->srcpos = st->firstop ? st->firstop->srcpos : st->srcpos;
    eq->shift = st->firstop ? st->firstop->shift : 0;
    CMPOP *last = st->lastop;
    if (last && last->code == kStore) {
        // _OLD_a = v ends the statement; the store moves to the inserted
        // statement and stores _OLD_a.
        CMPSYM *value = last->slot[last->nargs];
        eq->slot[0] = o;
        eq->slot[1] = value;
        CMPOP *before = nullptr;
        for (CMPOP *op = st->firstop; op && op != last; op = op->next) before = op;
        if (before) before->next = eq;
        else st->firstop = eq;
        eq->next = nullptr;
        st->lastop = eq;
        last->slot[last->nargs] = o;
        last->next = nullptr;
        ins->firstop = ins->lastop = last;
    } else {
        // The last operation assigns _OLD_x; the inserted one x = _OLD_x.
        if (last) last->slot[0] = o;
        eq->slot[0] = x;
        eq->slot[1] = o;
        ins->firstop = ins->lastop = eq;
    }
    CMPSTMT_SAVETGT(st) = CMPSTMT_TARGET(st);
    CMPSTMT_TARGET(st) = o;
    CMPSTMT_DFMARKS(st) |= CMPDF_ST_SPLIT;
    // Link the inserted statement after st.
    ins->next = st->next;
    ins->prev = st;
    if (st->next) st->next->prev = ins;
    else w.cs->sttail[0] = ins;
    st->next = ins;
    return ins;
}

}  // namespace dfla
