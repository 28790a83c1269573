// Model fix-up of dataflow analysis: when the request carries a model code,
// the assignments of a model program are rewritten by naming conventions
// before the passes:
//   DERT.b = e;  (a time derivative)  gets  b = INTEGRAL(DERT.b);  after it,
//     DERT.b naming b as its partner: the host integrates the derivative and
//     puts b's value (and b's derivatives) in place;
//   H.m = e;  (a moment condition)  gets  NRESID.m = r / SQRT(H.m);  and
//     GMM_H.m = r * r - H.m;  after it, r the residual RESID.m (or EQ.m);
//   x = e;  for an x whose Status is in 1..limit: the LHS form assigns
//     LHS.x instead; the predicted form assigns PRED.x (mode 0) or is
//     marked for cmpstmtfixlhs (mode 2), followed by the residual and error
//     statements of x.
// Every analysis undoes the rewrites of the one before (the statements it
// inserted are freed, replaced targets come back) and makes them again.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "base/cmpcolumn.h"
#include "base/cmpgraph.h"
#include "base/cmpname.h"
#include "base/cmpops.h"
#include "base/cmpreport.h"
#include "base/cmpsym.h"
#include "dataflow/cmpdflawork.h"

namespace dfla {

namespace {

constexpr int16_t kAssign = 1, kMul = 30, kDiv = 31, kSub = 33, kSqrt = 84, kIntegral = 109, kStore = 300;
constexpr uint8_t kNoText = 0x01;       // statement flag: no stored source text
constexpr uint8_t kSeidelInsert = 0x08; // statement flag: inserted by the host's Gauss-Seidel fix-up
constexpr uint8_t kSeidel = 0x04;       // statement flag: the last statement of a predicted form

bool prefixed(const CMPSYM *s, const char *prefix) {
    const size_t n = std::strlen(prefix);
    return s->namelen > n && strncasecmp(s->name, prefix, n) == 0;
}

// The variable prefix + name, found or made; made ones carry the model mark
// (the next analysis frees them).  A name past the symbol limit fails with a
// message; a symbol that cannot be made sets 1016.
CMPSYM *variable(Work &w, const char *prefix, const char *name, size_t len, bool make) {
    const size_t pl = std::strlen(prefix);
    if (pl + len > CMP_NAME_MAX) {
        cmpdfla_longname(w.ctx, prefix, name, static_cast<int>(len), "");
        return nullptr;
    }
    char buf[CMP_NAME_MAX + 1];
    std::memcpy(buf, prefix, pl);
    std::memcpy(buf + pl, name, len);
    CMPSYM *s = cmpsyms(buf, static_cast<int64_t>(pl + len), w.ctx);
    if (s && s->kind != 'v') s = nullptr;
    if (s || !make) return s;
    s = cmpsymd(buf, static_cast<int64_t>(pl + len), 'v', 'n', w.ctx);
    if (!s) {
        buf[pl + len] = 0;
        cmp_hostmsg(CMPHM_NOSYMBOL, buf, nullptr, nullptr, nullptr);
        setstatus(w.cs, CMP_ST_NOMEM);
        return nullptr;
    }
    s->flag1 |= SYM_F1_GENNED;
    s->flag8 |= CMPDF_F8_MODEL;
    return s;
}

// An assignment statement inserted after `after` (and before what followed
// it), numbered and placed as st; its operations come from op().
CMPSTMT *insertafter(Work &w, CMPSTMT *after, CMPSTMT *st, const char *keyword, CMPSYM *target, uint64_t marks) {
    CMPSTMT *ins = cmpst(w.cs);
    if (!ins) {
        setstatus(w.cs, CMP_ST_NOMEM);
        return nullptr;
    }
    ins->kind = 1;
    std::memcpy(ins->name, keyword, 8);
    ins->srcpos = st->srcpos;
    cmpstmt_setwidecol(ins, cmpstmt_widecol(st));
    ins->number = st->number;
    ins->stflags |= kNoText;
    ins->structflags |= CMPST_SF_FOLLOWER;
    CMPSTMT_DFMARKS(ins) = CMPDF_ST_INSERT | CMPDF_ST_MODELINS | marks;
    CMPSTMT_TARGET(ins) = target;
    CMPSTMT_SAVETGT(ins) = CMPSTMT_SAVETGT(st) ? CMPSTMT_SAVETGT(st) : CMPSTMT_TARGET(st);
    ins->target2 = target;
    ins->next = after->next;
    ins->prev = after;
    if (after->next) after->next->prev = ins;
    else w.cs->sttail[0] = ins;
    after->next = ins;
    return ins;
}

bool op(Work &w, CMPSTMT *ins, int code, CMPSYM *result, std::initializer_list<CMPSYM *> args) {
    if (failed(w) || !ins) return false;
    const int n = static_cast<int>(args.size());
    CMPOP *p = cmpop(cmpopn(code, n), w.cs);
    if (!p) {
        setstatus(w.cs, CMP_ST_NOMEM);
        return false;
    }
    p->code = static_cast<int16_t>(code);
    p->nargs = static_cast<uint16_t>(n);
    p->srcpos = ins->srcpos;
    p->slot[0] = result;
    int i = 1;
    for (CMPSYM *a : args) p->slot[i++] = a;
    if (ins->lastop) ins->lastop->next = p;
    else ins->firstop = p;
    ins->lastop = p;
    return true;
}

void unlink(Work &w, CMPSTMT *s) {
    if (w.cs->sttail[0] == s) w.cs->sttail[0] = s->prev;
    if (w.cs->sthead[0] == s) w.cs->sthead[0] = s->next;
    cmpstf(s, w.cs);
}

// Gives a split statement its form before the split; the statement that
// the split inserted (the next inserted one that reads the _OLD_ variable)
// joins the statements to free.
void unsplit(Work &w, CMPSTMT *st, std::vector<CMPSTMT *> &gone) {
    CMPSYM *x = CMPSTMT_SAVETGT(st), *old = CMPSTMT_TARGET(st);
    CMPSTMT *ins = st->next;
    while (ins && !((CMPSTMT_DFMARKS(ins) & CMPDF_ST_INSERT) && !(CMPSTMT_DFMARKS(ins) & CMPDF_ST_MODELINS) &&
                    ins->firstop && ins->firstop == ins->lastop && ins->firstop->slot[ins->firstop->nargs] == old))
        ins = ins->next;
    if (ins && ins->firstop->code == kStore && st->lastop && st->lastop->code == kAssign) {
        // _OLD_a = v; a[i] = _OLD_a;  back to  a[i] = v;
        CMPOP *eq = st->lastop, *store = ins->firstop;
        store->slot[store->nargs] = eq->slot[1];
        CMPOP *before = nullptr;
        for (CMPOP *o = st->firstop; o && o != eq; o = o->next) before = o;
        if (before) before->next = store;
        else st->firstop = store;
        st->lastop = store;
        store->next = nullptr;
        ins->firstop = ins->lastop = nullptr;
        eq->next = nullptr;
        cmpopf(eq, w.cs);
    } else if (st->lastop) {
        st->lastop->slot[0] = x;
    }
    if (ins) gone.push_back(ins);
    CMPSTMT_TARGET(st) = x;
    CMPSTMT_SAVETGT(st) = nullptr;
    CMPSTMT_DFMARKS(st) &= ~static_cast<uint64_t>(CMPDF_ST_SPLIT);
}

}  // namespace

// What the previous analysis rewrote goes back: statements it inserted are
// freed wherever statements parsed since have put them, replaced targets
// come back, and a rewritten or (with a model code) split statement loses
// its split too (the walk splits it again).  Without a model code only the
// rewrites of an earlier model analysis go back (the variables they made
// are freed before); a plain split stays, and so do the host's
// Gauss-Seidel statements.
void model_undo(Work &w) {
    std::vector<CMPSTMT *> gone;
    for (CMPSTMT *st = w.cs->sthead[0]; st; st = st->next) {
        uint64_t &marks = CMPSTMT_DFMARKS(st);
        if ((marks & CMPDF_ST_MODELINS) || (w.modelfix && (st->stflags & kSeidelInsert))) {
            if (std::find(gone.begin(), gone.end(), st) == gone.end()) gone.push_back(st);
            continue;
        }
        if (!(marks & CMPDF_ST_FIXED) && !(w.modelfix && (marks & CMPDF_ST_SPLIT))) continue;
        if (marks & CMPDF_ST_SPLIT) unsplit(w, st, gone);
        if (CMPSYM *x = CMPSTMT_SAVETGT(st)) {
            CMPSTMT_TARGET(st) = x;
            if (st->lastop && st->lastop->code != kStore) st->lastop->slot[0] = x;
        }
        CMPSTMT_SAVETGT(st) = nullptr;
        marks &= ~static_cast<uint64_t>(CMPDF_ST_FIXED | CMPDF_ST_FIXLHS);
        st->stflags &= static_cast<uint8_t>(~kSeidel);
    }
    for (CMPSTMT *st : gone) unlink(w, st);
}

namespace {

void fixed(CMPSTMT *st, CMPSYM *saved) {
    CMPSTMT_SAVETGT(st) = saved;
    CMPSTMT_DFMARKS(st) |= CMPDF_ST_FIXED;
}

// The statement now assigns s in place of x.
void retarget(CMPSTMT *st, CMPSYM *x, CMPSYM *s) {
    fixed(st, x);
    CMPSTMT_TARGET(st) = s;
    if (st->lastop) st->lastop->slot[0] = s;
}

void timederivative(Work &w, CMPSTMT *st, CMPSYM *x) {
    CMPSYM *b = variable(w, "", x->name + 5, x->namelen - 5u, true);
    if (!b) return;
    CMPSYMI *info = x->info;
    if (!info) info = x->info = cmpsymi(w.ctx);
    if (!info) {
        setstatus(w.cs, CMP_ST_NOMEM);
        return;
    }
    fixed(st, x);
    x->flag3 |= CMPDF_F3_PARTNER;
    b->flag2 |= SYM_F2_COMPLEX;
    x->flag2 |= SYM_F2_COMPLEX;
    info->integral = reinterpret_cast<int64_t>(b);
    CMPSTMT *ins = insertafter(w, st, st, "ASSIGN  ", b, CMPDF_ST_FIXLHS);
    if (ins) CMPSTMT_SAVETGT(ins) = x;
    op(w, ins, kIntegral, b, {x});
    w.extrarows += 2;
}

void moment(Work &w, CMPSTMT *st, CMPSYM *x) {
    const char *m = x->name + 2;
    const size_t ml = x->namelen - 2u;
    if (x->namelen >= 250) {
        cmpdfla_longname(w.ctx, "GMM_", x->name, x->namelen, "");
        return;
    }
    CMPSYM *gmm = variable(w, "GMM_H.", m, ml, false);
    CMPSYM *r = nullptr;
    if (!gmm) {
        if (w.negcode) {
            r = variable(w, "NRESID.", m, ml, false);
        } else {
            gmm = variable(w, "GMM_H.", m, ml, true);
            if (!gmm) return;
        }
    }
    if (gmm) gmm->flag1 |= SYM_F1_DEF;
    if (!w.negcode) {
        r = variable(w, "RESID.", m, ml, false);
        if (!r) r = variable(w, "EQ.", m, ml, false);
        if (!r || failed(w)) return;
        r->flag1 |= SYM_F1_REF;
        fixed(st, x);
        CMPSYM *t = cmpsymd("##dbl1", 6, 't', 'n', w.ctx);
        if (!t) {
            setstatus(w.cs, CMP_ST_NOMEM);
            return;
        }
        CMPSTMT *ins = insertafter(w, st, st, "Assign  ", gmm, CMPDF_ST_HRULE);
        op(w, ins, kMul, t, {r, r}) && op(w, ins, kSub, gmm, {t, x});
    }
    if (r && x->namelen < 249 && !failed(w)) {
        CMPSYM *nr = variable(w, "NRESID.", m, ml, true);
        if (!nr) return;
        nr->flag1 |= SYM_F1_DEF;
        if (!(CMPSTMT_DFMARKS(st) & CMPDF_ST_FIXED)) fixed(st, x);
        CMPSYM *t = cmpsymd("##dbl1", 6, 't', 'n', w.ctx);
        if (!t) {
            setstatus(w.cs, CMP_ST_NOMEM);
            return;
        }
        CMPSTMT *ins = insertafter(w, st, st, "Assign  ", nr, CMPDF_ST_HRULE);
        op(w, ins, kSqrt, t, {x}) && op(w, ins, kDiv, nr, {r, t});
    }
}

void equation(Work &w, CMPSTMT *st, CMPSYM *x) {
    const char *n = x->name;
    const size_t nl = x->namelen;
    if (w.mode != 0 && w.mode != 2) {
        // LHS form: the statement assigns LHS.x.
        if (nl >= 252) return cmpdfla_longname(w.ctx, "LHS.", n, static_cast<int>(nl), "");
        CMPSYM *lhs = variable(w, "LHS.", n, nl, true);
        if (!lhs) return;
        lhs->status = static_cast<uint8_t>(w.newstatus);
        x->flag1 |= SYM_F1_PROC;
        retarget(st, x, lhs);
        return;
    }
    if (nl >= 249) return cmpdfla_longname(w.ctx, "ACTUAL.", n, static_cast<int>(nl), "");
    CMPSYM *pred = nullptr;
    if (w.mode == 0) {
        pred = variable(w, "PRED.", n, nl, true);
        if (!pred) return;
        pred->status = static_cast<uint8_t>(w.newstatus);
    } else {
        CMPSTMT_DFMARKS(st) |= CMPDF_ST_FIXLHS;
        w.extrarows += 1;
    }
    CMPSYM *resid = variable(w, "RESID.", n, nl, !w.negcode);
    if (failed(w)) return;
    if (resid) resid->flag2 |= SYM_F2_FIXED;
    CMPSYM *error = variable(w, "ERROR.", n, nl, true);
    CMPSYM *actual = error ? variable(w, "ACTUAL.", n, nl, true) : nullptr;
    if (!actual) return;
    error->flag2 |= SYM_F2_FIXED;
    actual->flag1 |= SYM_F1_DATA;
    actual->flag5 |= CMPDF_F5_ACTUAL;
    w.nactual++;
    fixed(st, x);
    // Each statement goes right after the one before it.
    CMPSTMT *at = st;
    auto stmt = [&](CMPSYM *target, int code, std::initializer_list<CMPSYM *> args) {
        CMPSTMT *ins = insertafter(w, at, st, "Assign  ", target, 0);
        if (op(w, ins, code, target, args)) at = ins;
    };
    if (w.mode == 0) {
        x->flag1 |= SYM_F1_PROC;
        retarget(st, x, pred);
        if (resid) stmt(resid, kSub, {pred, actual});
        stmt(error, kSub, {pred, x});
    } else if (w.negcode) {
        stmt(error, kSub, {x, actual});
        if (resid) stmt(resid, kAssign, {error});
    } else {
        if (resid) stmt(resid, kSub, {x, actual});
        stmt(error, kSub, {x, actual});
    }
    if (at != st) at->stflags |= kSeidel;
}

}  // namespace

void modelcode(Work &w, int32_t code) {
    const int64_t m = code < 0 ? -static_cast<int64_t>(code) : code;
    w.modelfix = code != 0;
    w.negcode = code < 0;
    w.mode = static_cast<int>(m / 10000);
    w.newstatus = static_cast<int>((m % 1000) / 100);
    w.statuslimit = static_cast<int>(m % 100);
}

void model_fix(CMPSTMT *st, Work &w) {
    if (st->kind != 1 || !w.modelfix) return;
    if (CMPSTMT_DFMARKS(st) & CMPDF_ST_INSERT) return;
    CMPSYM *x = CMPSTMT_TARGET(st);
    if (!x || x->kind != 'v' || x->type != 'n') return;
    w.target = x;
    if (prefixed(x, "DERT.")) timederivative(w, st, x);
    else if (prefixed(x, "H.")) moment(w, st, x);
    else if (x->status >= 1 && x->status <= w.statuslimit) equation(w, st, x);
}

}  // namespace dfla
