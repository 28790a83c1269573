// Lag and difference generation: cmpqkg_glag writes LAG, ZLAG, XLAG, DIF,
// ZDIF and their derivative forms (@ZDIF, @ZLAG, @XLAG), and the BSHIFT and
// FSHIFT operations that the statement writer hands over: a pair linked to
// a variable lag or a moving average, and any pair inside a run-time shift
// (outside one, the statement writer applies a plain pair statically).
// Variable offsets go to cmpgvlag.cpp, moving averages to cmpgmavg.cpp.
#include "codegen/cmpglag.h"

#include <cmath>

#include "codegen/cmpcstr.h"

using namespace cmpg;

namespace cmplag {

bool needtest(const CMPSYM *s) {
    double v = 0;
    return !(isnumlit(s, &v) && !std::isnan(v));
}

void ref(GCMP *ctx, CMPSYM *s, bool cur) { cmpqkg_gsym(s, cur ? 1 : 0, ctx, 0); }

void zmisszero(GCMP *ctx, CMPSYM *a, CMPSYM *b, CMPSYM *w, bool cur) {
    CMPQKGPGM *p = pgm(ctx);
    const int k = (needtest(a) ? 1 : 0) + (b && needtest(b) ? 2 : 0);
    if (k == 0) return ref(ctx, w, cur);
    puts(p, k == 3 ? "((ZMISS(" : "(ZMISS(");
    ref(ctx, k == 2 ? b : a, cur);
    if (k == 3) {
        puts(p, ") || ZMISS(");
        ref(ctx, b, cur);
        puts(p, ")");
    }
    puts(p, ") ? 0. : ");
    ref(ctx, w, cur);
    puts(p, ")");
}

CMPLOCALSTATE &counters(CMPQKGPGM *p) {
    // The declarations' state exists once the symbols were set up; a
    // generator that lost it to a failed allocation has already failed.
    static CMPLOCALSTATE spare;
    CMPLOCALSTATE *ls = cmpqkg_localstate(p);
    return ls ? *ls : spare;
}

}  // namespace cmplag

using namespace cmplag;

namespace {

// A static lag of n around one statement: outside a run-time shift the
// lagged references take n more places; inside one voffset moves.
void openlag(CMPQKGPGM *p, int n) {
    if (p->gs.voffset == 0) p->gs.shift += n;
    else iput(p, "voffset += %d;\n", n);
}

void closelag(CMPQKGPGM *p, int n) {
    if (p->gs.voffset == 0) p->gs.shift -= n;
    else iput(p, "voffset -= %d;\n", n);
}

// One operand of a difference: the symbol and whether it is read n places
// back.
struct Operand {
    CMPSYM *sym;
    bool lagged;
};

// T = tests ? missing : cur - lag, for DIF, ZDIF and @ZDIF.  Lagged
// operands are read n places further back: statically by raising the
// static offset while they are written, or, inside a run-time shift
// (where references follow voffset, not the static offset), through the
// local structtemp read with voffset raised by n.
void difference(GCMP *ctx, CMPOP *op, const Operand *tests, int ntests, CMPSYM *cur, CMPSYM *lag, const char *miss,
                const char *eq) {
    CMPQKGPGM *p = pgm(ctx);
    const int n = op->shift;
    const bool viatemp = p->gs.voffset != 0 && lag->sclass == 'l';
    if (viatemp) {
        iput(p, "voffset += %d; structtemp = ", n);
        ref(ctx, lag, false);
        put(p, "; voffset -= %d;\n", n);
    }
    auto operand = [&](CMPSYM *s, bool lagged) {
        if (lagged && viatemp && s == lag) return puts(p, "structtemp");
        if (lagged) p->gs.shift += n;
        ref(ctx, s, false);
        if (lagged) p->gs.shift -= n;
    };
    cmpqkg_gindent(p);
    ref(ctx, op->slot[0], true);
    puts(p, eq);
    int written = 0;
    for (int i = 0; i < ntests; i++) {
        if (!tests[i].sym || !needtest(tests[i].sym)) continue;
        puts(p, written++ ? ")||ZMISS(" : "(ZMISS(");
        operand(tests[i].sym, tests[i].lagged);
    }
    if (written) {
        puts(p, ")) ? ");
        puts(p, miss);
        puts(p, " : ");
    }
    operand(cur, false);
    puts(p, " - ");
    operand(lag, true);
    puts(p, ";\n");
}

// XLAG and @XLAG: the lagged value, or the fall-back value when the tested
// one is missing.
void xlag(GCMP *ctx, CMPOP *op, CMPSYM *value, CMPSYM *fallback, CMPSYM *tested) {
    CMPQKGPGM *p = pgm(ctx);
    openlag(p, op->shift);
    cmpqkg_gindent(p);
    ref(ctx, op->slot[0], true);
    puts(p, " = ");
    double v = 0;
    if (isnumlit(tested, &v)) {
        if (!std::isnan(v)) ref(ctx, value, false);
        else ref(ctx, fallback, true);
    } else {
        puts(p, "ZMISS(");
        ref(ctx, tested, false);
        puts(p, ") ? ");
        ref(ctx, fallback, true);
        puts(p, " : ");
        ref(ctx, value, false);
    }
    puts(p, ";\n");
    closelag(p, op->shift);
}

CMPSHIFTREC *linkof(CMPOP *op) { return (op->flags & 0x10) ? static_cast<CMPSHIFTREC *>(op->work) : nullptr; }

// BSHIFT.  The statement writer has already added n to the static offset.
// A negative n suspends the shift for the subscripts of an element: with
// nothing left to suspend it writes nothing.
void bshift(CMPOP *op, GCMP *ctx) {
    CMPQKGPGM *p = pgm(ctx);
    const int n = op->shift;
    if (n < 0 && p->gs.shift == 0) return;
    p->gs.voffset++;
    CMPSHIFTREC *r = linkof(op);
    if (!r || !r->after) {
        iput(p, "voffset += %d;\n", n);
        return;
    }
    switch (r->after->code) {
    case 20:
    case 21:
    case 383: vlag_bshift(r, ctx); break;
    case 22:
    case 384: movavg_bshift(r, ctx); break;
    default: break;
    }
}

// FSHIFT, the mirror of its BSHIFT (the static offset is already back).
void fshift(CMPOP *op, GCMP *ctx) {
    CMPQKGPGM *p = pgm(ctx);
    const int n = op->shift;
    if (n < 0 && p->gs.shift + n == 0) return;
    if (p->gs.voffset > 0) p->gs.voffset--;
    CMPSHIFTREC *r = linkof(op);
    if (!r || !r->after) {
        iput(p, "voffset -= %d;\n", n);
        return;
    }
    switch (r->after->code) {
    case 20:
    case 21:
    case 383: vlag_fshift(r, ctx); break;
    case 22:
    case 384: movavg_fshift(r, ctx); break;
    default: break;
    }
}

}  // namespace

extern "C" void cmpqkg_glag(CMPOP *op, int, CMPQKGPGM *p, GCMP *ctx) {
    if (!op || !p || !ctx) return;
    CMPSYM *t = op->slot[0];
    CMPSYM *x = op->nslots >= 1 ? op->slot[1] : nullptr;
    CMPSYM *last = op->nslots >= 1 ? op->slot[op->nslots] : nullptr;
    const int n = op->shift;
    switch (op->code) {
    case 10: bshift(op, ctx); break;
    case 11: fshift(op, ctx); break;
    case 12:
        openlag(p, n);
        cmpqkg_gindent(p);
        ref(ctx, t, true);
        puts(p, " = ");
        ref(ctx, x, false);
        puts(p, ";\n");
        closelag(p, n);
        break;
    case 13:
        openlag(p, n);
        cmpqkg_gindent(p);
        puts(p, "MOVECC(ctx->gcmp,thread,");
        cmpqkg_gsymchar(x, 0, ctx, 0);
        puts(p, ", ");
        cmpqkg_gsymchar(t, 1, ctx, 0);
        put(p, ",(opptr)0x%p);\n", static_cast<void *>(op));
        closelag(p, n);
        break;
    case 14:
        openlag(p, n);
        cmpqkg_gindent(p);
        ref(ctx, t, true);
        puts(p, " = ");
        zmisszero(ctx, x, nullptr, x, false);
        puts(p, ";\n");
        closelag(p, n);
        break;
    case 15:
    case 16: {
        // The front end computes an expression argument twice: shifted into
        // slot 1 (the lagged value) and unshifted into the last slot (the
        // current value); for a plain variable both slots hold it.
        const Operand tests[] = {{last, false}, {x, true}};
        difference(ctx, op, tests, 2, last, x, op->code == 15 ? "QKMACMISSING" : "0.", " = ");
        break;
    }
    case 20:
    case 21: print_vlag(op, ctx); break;
    case 22:
    case 384:
    case 385: movavg_here(op, ctx); break;
    case 68: xlag(ctx, op, x, op->slot[2], x); break;
    case 378: {
        if (op->nslots < 4) break;
        const Operand tests[] = {{op->slot[3], false}, {op->slot[4], true}, {op->slot[1], false}, {op->slot[2], true}};
        difference(ctx, op, tests, 4, op->slot[1], op->slot[2], "0.", " =  ");
        break;
    }
    case 379:
        openlag(p, n);
        cmpqkg_gindent(p);
        ref(ctx, t, true);
        puts(p, " = ");
        zmisszero(ctx, x, op->nslots >= 2 ? op->slot[2] : nullptr, x, false);
        puts(p, ";\n");
        closelag(p, n);
        break;
    case 383: print_dvzlag(op, ctx); break;
    case 386:
        if (op->nslots >= 3) xlag(ctx, op, x, op->slot[2], op->slot[3]);
        break;
    default: break;
    }
    p->gs.terminated = 1;
}
