// Moving-average generation: MOVAVGn(x) is the mean of the values of x that
// are not missing among its current value and the n - 1 before it; 0.0
// when all n are missing.  The generated loop runs voffset over the window,
// adds up the values that are there and marks per thread which window
// places were missing, so that the derivative forms (@MOVAVG, codes 384
// and 385) average the derivatives over the same places.  MOVAVG of a
// variable is written where it stands; MOVAVG of an expression is written
// by the BSHIFT/FSHIFT pair around the expression, whose operations then
// run inside the loop.
#include "codegen/cmpcstr.h"
#include "codegen/cmpglag.h"
#include "codegen/cmppdv.h"
#include "runtime/cmpmavg.h"

using namespace cmpg;
using namespace cmplag;

namespace {

// The MOVAVG record an @MOVAVG refers to through its slot 2: a MOVAVG
// operation, or another @MOVAVG that refers to one.
CMPSHIFTREC *movavgrecord(CMPOP *op) {
    for (int depth = 0; op && depth < 8; depth++) {
        if (op->code == 22) return static_cast<CMPSHIFTREC *>(op->work);
        if ((op->code != 384 && op->code != 385) || op->nslots < 2) return nullptr;
        op = reinterpret_cast<CMPOP *>(op->slot[2]);
    }
    return nullptr;
}

// Opens the loop of the MOVAVG or @MOVAVG 384 `op` with record r (for
// @MOVAVG the record of its MOVAVG, whose missing marks it reads).  The
// shift depth has already risen and the static offset holds n.
bool openloop(GCMP *ctx, CMPOP *op, CMPSHIFTREC *r, CMPSHIFTREC *own, bool loop = true) {
    CMPQKGPGM *p = pgm(ctx);
    const int n = op->shift;
    const int m = counters(p).mavgnext++;
    own->number = m;
    own->raised = 0;
    if (p->gs.voffset == 1 && n < p->gs.shift) {
        iput(p, "voffset += %d;\n", p->gs.shift - n);
        own->raised = 1;
    }
    if (op->code == 22) {
        const int nthreads = ctx->nthreads > 0 ? ctx->nthreads : 1;
        const size_t bytes = static_cast<size_t>(n + 1) * static_cast<size_t>(nthreads);
        r->missing = static_cast<char *>(p->pool->alloc(p->pool, bytes, QK_ZEROFILL));
        if (!r->missing) {
            setstatus(ctx, CMP_ST_FAIL);
            counters(p).mavgnext--;
            return false;
        }
    }
    iput(p, "mavgmissing_%d = (char*)0x%p + ((%d+1l) * thread->threadn);\n", m, static_cast<void *>(r->missing), n);
    // A run-time routine sets the sum and the count itself and leaves
    // voffset as it was.
    if (!loop) return true;
    iput(p, "sum_%d = 0; sumcount_%d = 0;\n", m, m);
    iput(p, "saveoffset_%d = voffset;\n", m);
    iput(p, "for ( voffset=%d+saveoffset_%d; voffset>=saveoffset_%d; voffset-- ) {\n", n - 1, m, m);
    p->line.indent += 3;
    return true;
}

// The end of the loop (when there is one) and the mean.
void mean(GCMP *ctx, CMPOP *op, CMPSHIFTREC *own, bool loop = true) {
    CMPQKGPGM *p = pgm(ctx);
    const int m = own->number;
    if (loop) {
        p->line.indent -= 3;
        iput(p, "}\n");
    }
    if (own->raised) iput(p, "voffset = 0;\n");
    else if (loop) iput(p, "voffset = saveoffset_%d;\n", m);
    iput(p, "if (sumcount_%d == 0) ", m);
    ref(ctx, op->slot[0], true);
    puts(p, " = 0.0;\n");
    iput(p, "else ");
    ref(ctx, op->slot[0], true);
    put(p, " = (double)sum_%d / (double)sumcount_%d;\n", m, m);
    counters(p).mavgnext--;
}

// The loop body of MOVAVG: add x where it is not missing, mark the place.
void closemovavg(GCMP *ctx, CMPOP *op, CMPSHIFTREC *own) {
    CMPQKGPGM *p = pgm(ctx);
    const int m = own->number;
    CMPSYM *x = op->slot[1];
    const bool test = needtest(x);
    if (test) {
        iput(p, "if (!ZMISS(");
        ref(ctx, x, false);
        puts(p, ")) {\n");
        p->line.indent += 3;
    }
    iput(p, "mavgmissing_%d[voffset-saveoffset_%d] = 0;\n", m, m);
    iput(p, "sum_%d += ", m);
    ref(ctx, x, false);
    puts(p, ";\n");
    iput(p, "sumcount_%d ++;\n", m);
    if (test) {
        p->line.indent -= 3;
        iput(p, "}\n");
        iput(p, "else mavgmissing_%d[voffset-saveoffset_%d] = 1;\n", m, m);
    }
    mean(ctx, op, own);
}

// A variable whose entries lie one after another in the lag block, so that
// its window is an array of doubles from the entry voffset addresses.
bool contiguous(const CMPSYM *x) {
    return x && x->kind == 'v' && x->type == 'n' && x->sclass == 'l' && x->pdv == PDV_L &&
           !(x->flag3 & SYM_F3_STRUCT) && !(x->flag5 & SYM_F5_INDIRECT);
}

// MOVAVG of such a variable: the run-time routine sums the window and sets
// the same marks and count the loop would (the in-memory compiler keeps
// every loop variable in memory, which made the loop the larger part of a
// moving average's cost).  voffset stands at the window's newest place.
void callmovavg(GCMP *ctx, CMPOP *op, CMPSHIFTREC *own) {
    CMPQKGPGM *p = pgm(ctx);
    const int m = own->number;
    CMPSYM *x = op->slot[1];
    if (const int64_t head = cmppdv_laghead(x)) {
        // A history ring (runtime/cmplagring.h): the routine finds lags
        // voffset on through the place table at the ring's head, and gives
        // the mean.
        iput(p, "%s", "");
        ref(ctx, op->slot[0], true);
        put(p, " = ((double (*)(const double *, const long *, long, int, int, char *, int *))0x%p)(",
            reinterpret_cast<void *>(&cmpqkg_mavgringmean));
        cmpqkg_gsym(x, 1, ctx, 2);
        put(p, ", qklp_%d, %d, voffset, %d, mavgmissing_%d, &sumcount_%d);\n", static_cast<int>(head / 8), x->maxlag,
            op->shift, m, m);
        if (own->raised) iput(p, "voffset = 0;\n");
        counters(p).mavgnext--;
        return;
    }
    iput(p, "sum_%d = ((double (*)(const double *, int, char *, int *))0x%p)(&", m,
         reinterpret_cast<void *>(&cmpqkg_mavgsum));
    ref(ctx, op->slot[1], false);
    put(p, ", %d, mavgmissing_%d, &sumcount_%d);\n", op->shift, m, m);
    mean(ctx, op, own, false);
}

// The loop body of @MOVAVG 384: add the derivative where the value was
// there.
void closemovavgp(GCMP *ctx, CMPOP *op, CMPSHIFTREC *own) {
    CMPQKGPGM *p = pgm(ctx);
    const int m = own->number;
    CMPSYM *d = op->slot[1];
    iput(p, "if (");
    if (needtest(d)) {
        puts(p, "!ZMISS(");
        ref(ctx, d, false);
        puts(p, ") && ");
    }
    put(p, "!mavgmissing_%d[voffset-saveoffset_%d] ) {\n", m, m);
    p->line.indent += 3;
    iput(p, "sum_%d += ", m);
    ref(ctx, d, false);
    puts(p, ";\n");
    iput(p, "sumcount_%d ++;\n", m);
    p->line.indent -= 3;
    iput(p, "}\n");
    mean(ctx, op, own);
}

CMPSHIFTREC *newrecord(GCMP *ctx) {
    CMPQKGPGM *p = pgm(ctx);
    auto *r = static_cast<CMPSHIFTREC *>(p->pool->alloc(p->pool, sizeof(CMPSHIFTREC), QK_ZEROFILL));
    if (!r) setstatus(ctx, CMP_ST_FAIL);
    return r;
}

}  // namespace

namespace cmplag {

void movavg_here(CMPOP *op, GCMP *ctx) {
    CMPQKGPGM *p = pgm(ctx);
    if (!(op->flags & 0x10)) return;
    if (op->code == 385) {
        CMPSHIFTREC *r = movavgrecord(op->nslots >= 2 ? reinterpret_cast<CMPOP *>(op->slot[2]) : nullptr);
        if (!r) return;
        const int m = r->number;
        iput(p, "if (mavgmissing_%d[0] || sumcount_%d == 0) ", m, m);
        ref(ctx, op->slot[0], true);
        puts(p, "= 0.0;\n");
        iput(p, "else ");
        ref(ctx, op->slot[0], true);
        puts(p, " = ");
        ref(ctx, op->slot[1], false);
        put(p, " / (double) sumcount_%d;\n", m);
        return;
    }
    CMPSHIFTREC *r = nullptr;
    CMPSHIFTREC *own = nullptr;
    if (op->code == 22) {
        if (!op->work) op->work = newrecord(ctx);
        r = own = static_cast<CMPSHIFTREC *>(op->work);
    } else {
        r = movavgrecord(op->nslots >= 2 ? reinterpret_cast<CMPOP *>(op->slot[2]) : nullptr);
        own = newrecord(ctx);
    }
    if (!r || !own) return;
    p->gs.shift += op->shift;
    p->gs.voffset++;
    const bool call = op->code == 22 && contiguous(op->slot[1]);
    if (openloop(ctx, op, r, own, !call)) {
        if (call) callmovavg(ctx, op, own);
        else if (op->code == 22) closemovavg(ctx, op, own);
        else closemovavgp(ctx, op, own);
    }
    p->gs.voffset--;
    p->gs.shift -= op->shift;
}

void movavg_bshift(CMPSHIFTREC *r, GCMP *ctx) {
    CMPOP *op = r->after;
    if (op->code == 22) {
        op->work = r;
        openloop(ctx, op, r, r);
    } else {
        r->first = movavgrecord(op->nslots >= 2 ? reinterpret_cast<CMPOP *>(op->slot[2]) : nullptr);
        if (r->first) openloop(ctx, op, r->first, r);
    }
}

void movavg_fshift(CMPSHIFTREC *r, GCMP *ctx) {
    CMPOP *op = r->after;
    if (op->code == 22) closemovavg(ctx, op, r);
    else if (r->first) closemovavgp(ctx, op, r);
}

}  // namespace cmplag
