// Left-hand-side rewriting after dataflow analysis, for hosts that solve
// models: an inserted assignment x = e becomes the residual LHS.x = e - x
// (zero when the equation holds), and an assignment marked for it (by the
// model fix-up or cmpstmtmarklhs) assigns PRED.x (or LHS.x) in place of x,
// with the residual and error statements that follow it reading that
// variable.  Each rewrite adds its new dependencies to the closed matrices,
// so the dependency queries stay valid without a new analysis.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/cmpgraph.h"
#include "base/cmpmem.h"
#include "base/cmpops.h"
#include "base/cmpsym.h"
#include "dataflow/cmpdfla.h"
#include "front/qkcmpobj.h"

namespace {

constexpr int16_t kSub = 33;
constexpr uint8_t kProcInsert = 0x20;  // statement flag: inserted by a procedure

bool failed(CMPSTATE *cs) { return cs->status && *cs->status != 0; }

void setstatus(CMPSTATE *cs, int32_t st) {
    if (cs->status && *cs->status == 0) *cs->status = st;
}

bool inserted(const CMPSTMT *st) { return (CMPSTMT_DFMARKS(st) & CMPDF_ST_INSERT) || (st->stflags & kProcInsert); }

// prefix + x's name, found or (make) made as a generated variable; one that
// replaces a target the next analysis gives back (`freed`) is freed by it.
CMPSYM *named(GCMP *ctx, const char *prefix, const CMPSYM *x, bool make, bool freed = true) {
    const size_t pl = std::strlen(prefix);
    if (pl + x->namelen > CMP_NAME_MAX) {
        cmpdfla_longname(ctx, prefix, x->name, x->namelen, "");
        return nullptr;
    }
    std::string n(prefix);
    n.append(x->name, x->namelen);
    CMPSYM *s = cmpsyms(n.c_str(), static_cast<int64_t>(n.size()), ctx);
    if (s || !make) return s;
    s = cmpsymd(n.c_str(), static_cast<int64_t>(n.size()), 'v', 'n', ctx);
    if (!s) {
        setstatus(ctx->cs, CMP_ST_NOMEM);
        return nullptr;
    }
    s->flag1 |= SYM_F1_GENNED;
    if (freed) s->flag8 |= CMPDF_F8_MODEL;
    return s;
}

// A numeric temporary the statement does not compute: the one numbered
// after the highest the statement uses.
CMPSYM *freetemp(GCMP *ctx, CMPSTMT *st) {
    long high = 0;
    const size_t pl = std::strlen("##dbl");
    for (CMPOP *op = st->firstop; op; op = op->next) {
        CMPSYM *r = op->slot[0];
        if (r && r->kind == 't' && r->type == 'n' && r->namelen > pl && std::strncmp(r->name, "##dbl", pl) == 0)
            high = std::max(high, std::strtol(r->name + pl, nullptr, 10));
        if (op == st->lastop) break;
    }
    char name[32];
    const int n = std::snprintf(name, sizeof name, "##dbl%ld", high + 1);
    return cmpsymd(name, n, 't', 'n', ctx);
}

void pair(CMPLIST &pairs, CMPSYM *target, CMPSYM *source, GCMP *ctx) {
    cmplst(&pairs, target, ctx);
    cmplst(&pairs, source, ctx);
}

void closepairs(CMPLIST &pairs, QKPool *pool, GCMP *ctx) {
    if (pairs.count > 0) qkcmpclsr(&pairs, pool, ctx);
    cmplstf(&pairs);
}

QKPool *dflapool(QKCMP *obj) {
    GCMP *ctx = obj ? obj->gcmp : nullptr;
    auto *a = ctx && ctx->cs ? static_cast<CMPDERAREA *>(ctx->cs->derext) : nullptr;
    return a && a->df.index ? a->dflapool : nullptr;
}

}  // namespace

extern "C" {

// Residual form of every inserted assignment: x = e becomes LHS.x = e - x.
void cmpstsy(QKPool *pool, GCMP *ctx) {
    CMPSTATE *cs = ctx->cs;
    CMPLIST pairs{};
    for (CMPSTMT *st = cs->sthead[0]; st && !failed(cs); st = st->next) {
        CMPSYM *x = CMPSTMT_TARGET(st);
        if (st->kind != 1 || !inserted(st) || !x || !st->lastop || (CMPSTMT_DFMARKS(st) & CMPDF_ST_RESIDUAL))
            continue;
        if (x->kind != 'v' || x->type != 'n') continue;
        // The residual form stays through later analyses: its variable too.
        CMPSYM *lhs = named(ctx, "LHS.", x, true, false);
        CMPSYM *t = lhs ? freetemp(ctx, st) : nullptr;
        CMPOP *sub = t ? cmpop(cmpopn(kSub, 2), cs) : nullptr;
        if (!sub) {
            setstatus(cs, CMP_ST_NOMEM);
            break;
        }
        lhs->status = 0;
        lhs->flag1 |= SYM_F1_DEF;
        x->flag1 |= SYM_F1_PROC;
        CMPSTMT_SAVETGT(st) = x;
        CMPSTMT_TARGET(st) = lhs;
        st->lastop->slot[0] = t;
        sub->code = kSub;
        sub->nargs = 2;
        sub->srcpos = st->srcpos;
        sub->shift = st->lastop->shift;
        sub->slot[0] = lhs;
        sub->slot[1] = t;
        sub->slot[2] = x;
        sub->next = st->lastop->next;
        st->lastop->next = sub;
        st->lastop = sub;
        CMPSTMT_DFMARKS(st) |= CMPDF_ST_RESIDUAL;
        pair(pairs, lhs, x, ctx);
    }
    closepairs(pairs, pool, ctx);
}

// Predicted form of the marked assignments whose target has flag bit b.
void cmpstfx(int b, QKPool *pool, GCMP *ctx) {
    CMPSTATE *cs = ctx->cs;
    CMPLIST pairs{};
    if (b < 0 || b >= 64) return;
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (b % 8));
    auto skiptext = [](CMPSTMT *s) {
        while (s && s->kind == 101) s = s->next;
        return s;
    };
    for (CMPSTMT *st = cs->sthead[0]; st && !failed(cs); st = st->next) {
        CMPSYM *x = CMPSTMT_TARGET(st);
        if (st->kind != 1 || !x || !(CMPSTMT_DFMARKS(st) & CMPDF_ST_FIXLHS) || !(x->flag[b / 8] & mask)) continue;
        CMPSTMT_DFMARKS(st) &= ~static_cast<uint64_t>(CMPDF_ST_FIXLHS);
        CMPSYM *s = named(ctx, "PRED.", x, false);
        if (!s || !(s->flag1 & SYM_F1_DEF)) s = named(ctx, "LHS.", x, true);
        if (!s) break;
        x->flag1 |= SYM_F1_PROC;
        CMPSTMT_SAVETGT(st) = x;
        CMPSTMT_TARGET(st) = s;
        if (st->lastop) st->lastop->slot[0] = s;
        CMPSTMT_DFMARKS(st) |= CMPDF_ST_FIXED;
        s->flag2 |= SYM_F2_COMPLEX;
        pair(pairs, s, x, ctx);
        CMPSTMT *next = skiptext(st->next);
        if (!next || !inserted(next)) continue;
        CMPSYM *t = CMPSTMT_TARGET(next);
        if (t && t->namelen > 0 && (t->name[0] == 'R' || t->name[0] == 'r') && next->firstop &&
            next->firstop->nargs >= 1) {
            next->firstop->slot[1] = s;
            pair(pairs, t, s, ctx);
            st = next;
            next = skiptext(next->next);
            if (!next) break;
            t = CMPSTMT_TARGET(next);
        }
        if (next->firstop && next->firstop->nargs >= 2) {
            next->firstop->slot[1] = s;
            next->firstop->slot[2] = x;
            if (t) pair(pairs, t, s, ctx);
        }
        st = next;
    }
    closepairs(pairs, pool, ctx);
}

// Statement marks by number, numbered as symbol flag bits are (0 the first
// flag byte's 0x80, 8 the second byte's 0x80, ...): the marks that callers
// ask for by number and the bit of this build's dataflow marks that keeps
// each.  Mark 10 asks for the predicted form (cmpstfx), mark 0 records the
// residual form (cmpstsy).
static uint64_t markbit(int number) {
    switch (number) {
    case 0: return CMPDF_ST_RESIDUAL;
    case 10: return CMPDF_ST_FIXLHS;
    default: return 0;
    }
}

void cmpstmk(int number, CMPSYM *sym, GCMP *ctx) {
    const uint64_t bit = markbit(number);
    if (!bit || !ctx || !ctx->cs || !ctx->cs->sthead || !sym) return;
    for (CMPSTMT *st = ctx->cs->sthead[0]; st; st = st->next)
        if (st->kind == 1 && CMPSTMT_TARGET(st) == sym && st->lastop && st->lastop->slot[0] == sym)
            CMPSTMT_DFMARKS(st) |= bit;
}

// QKCMP words.
int cmpstmtmarklhs(QKCMP *obj, CMPSYM *sym) {
    cmpstmk(10, sym, obj ? obj->gcmp : nullptr);
    return 0;
}

int cmpstmtinsertlhs(QKCMP *obj) {
    QKPool *pool = dflapool(obj);
    if (!pool) return CMP_ST_NOMEM;
    GCMP *ctx = obj->gcmp;
    if (!failed(ctx->cs)) cmpstsy(pool, ctx);
    return failed(ctx->cs) ? 1 : 0;
}

int cmpstmtfixlhs(QKCMP *obj, int bit) {
    QKPool *pool = dflapool(obj);
    if (!pool) return CMP_ST_NOMEM;
    GCMP *ctx = obj->gcmp;
    if (!failed(ctx->cs)) cmpstfx(bit, pool, ctx);
    return failed(ctx->cs) ? 1 : 0;
}

}  // extern "C"
