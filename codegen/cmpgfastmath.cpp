// SQRT, EXP and the LOG functions inside fast blocks (cmpgblock.cpp).
//
// Checked code calls the run-time routines (CMPSQRT, CMPEXP, CMPLOG), which
// report an argument outside the domain through a return code.  Inside a
// fast block the argument's domain is tested in the text and the C
// library's function is called directly (bound into the unit under a name
// of its own); an argument outside the domain (or missing) calls
// qkm_invalid instead, which raises the invalid-operation condition: the
// block's end test sees it and replays the block through its checked code,
// where the routine reports as it always did.  On the domain the two give
// the same bits, from the same C library function:
//  - SQRT: x >= 0 (-0 keeps its sign), the library's square root;
//  - EXP: x below the largest argument whose exponential is finite
//    (709.78...), the library's exponential;
//  - LOG, LOG2, LOG10: x > 0; LOG2 is the natural logarithm times
//    1.4426950408889634, as the routine computes it.
// The tests are comparisons that raise invalid operation for a NaN
// themselves (comisd), as the routine's missing-value test reports it.
//
// Each call takes its argument through a local of the block of its own:
//
//     ((qkmt_3 = <argument>) < qkm_expmax ? qkm_exp(qkmt_3) : qkm_invalid())
//
// The argument is computed once, always, before the test, so the block's
// fold (cmpgfold.cpp) may still move an expression into it; libtcc passes
// the local to the call as it would have passed a wrapper's argument.  A
// wrapper in between (a call, the test, a jump through the library's entry
// table) cost a few ns a call on the block's critical path.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "codegen/cmpgstmt.h"

using namespace cmpg;

namespace {

constexpr int kSqrt = 84, kExp = 103, kLog = 106, kLog2 = 107, kLog10 = 108;

double bitsof(uint64_t b) {
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

// The largest argument of EXP that the run-time routine takes (as bits, so
// that no decimal rounding can move it), read by the unit from here rather
// than parsed from its text.
const double kExpMax = bitsof(0x40862E42FEFA39EFull);

// A NaN made by an operation, so that the invalid-operation flag is raised.
double invalid() {
    volatile double z = 0.0;
    return z / z;
}

// LOG2 as the routine computes it, on the domain (the test is the unit's).
// A product with the call's result in the unit's own text came out wrong
// from libtcc (the factor read through a register the call had changed).
double log2ofpositive(double x) { return std::log(x) * 1.4426950408889634; }

// The C library's functions themselves, the ones the run-time routines
// call (runtime/cmpnum.cpp).
using Fn1 = double (*)(double);
const Fn1 kSqrtFn = static_cast<Fn1>(&::sqrt);
const Fn1 kExpFn = static_cast<Fn1>(&::exp);
const Fn1 kLogFn = static_cast<Fn1>(&::log);
const Fn1 kLog10Fn = static_cast<Fn1>(&::log10);

struct Fn {
    int code;
    const char *test;  // the domain test of the argument's local
    const char *call;  // the function's name in the unit
};
constexpr Fn kFns[] = {
    {kSqrt, " >= 0.", "qkm_sqrt"},   {kExp, " < qkm_expmax", "qkm_exp"}, {kLog, " > 0.", "qkm_log"},
    {kLog2, " > 0.", "qkm_log2"},    {kLog10, " > 0.", "qkm_log10"},
};

const Fn *fnof(int code) {
    for (const Fn &f : kFns)
        if (f.code == code) return &f;
    return nullptr;
}

bool mathop(const CMPOP *op) { return op && op->nargs == 1 && fnof(op->code); }

}  // namespace

extern "C" int cmpqkg_gfastmathop(const CMPOP *op) { return mathop(op) ? 1 : 0; }

extern "C" int cmpqkg_gfastmathbind(GCMP *ctx) {
    CMPQKGPGM *p = pgm(ctx);
    if (!p->imc.cg || !p->imc.unit) return 0;
    // Asked at every statement that may open a block: bound once per unit.
    CMPGSTEXT *x = ext(p);
    if (x->mathunit == p->imc.unit) return 1;
    const struct {
        const char *name;
        const void *addr;
    } binds[] = {
        {"qkm_sqrt", reinterpret_cast<const void *>(kSqrtFn)},
        {"qkm_exp", reinterpret_cast<const void *>(kExpFn)},
        {"qkm_log", reinterpret_cast<const void *>(kLogFn)},
        {"qkm_log10", reinterpret_cast<const void *>(kLog10Fn)},
        {"qkm_invalid", reinterpret_cast<const void *>(&invalid)},
        {"qkm_expmax", &kExpMax},
        {"qkm_log2", reinterpret_cast<const void *>(&log2ofpositive)},
    };
    for (const auto &b : binds)
        if (p->imc.cg->bindSymbol(p->imc.unit, b.name, const_cast<void *>(b.addr)) != QK_OK) return 0;
    x->mathunit = p->imc.unit;
    return 1;
}

extern "C" void cmpqkg_gfastmathdecl(GCMP *ctx, CMPSTMT *first, CMPSTMT *last) {
    CMPQKGPGM *p = pgm(ctx);
    CMPGSTEXT *x = ext(p);
    iput(p, "extern double qkm_invalid(void), qkm_sqrt(double), qkm_exp(double), qkm_log(double), "
            "qkm_log2(double), qkm_log10(double);\n");
    iput(p, "extern const double qkm_expmax;\n");
    // One local per call in the block, for its argument.
    int n = 0;
    for (CMPSTMT *st = first; st; st = st->next) {
        for (CMPOP *op = st->firstop; op; op = op->next)
            if (mathop(op)) n++;
        if (st == last) break;
    }
    x->mathtemps = n;
    x->mathnext = 0;
    std::string decl;
    for (int i = 0; i < n; i++) decl += (i == 0 ? "double qkmt_" : ", qkmt_") + std::to_string(i);
    if (n > 0) iput(p, "%s;\n", decl.c_str());
}

extern "C" int cmpqkg_gfastmath(GCMP *ctx, CMPOP *op, int target) {
    CMPQKGPGM *p = pgm(ctx);
    CMPGSTEXT *x = ext(p);
    const Fn *f = fnof(op->code);
    if (!f || !x->infastblock) return 0;
    if (target) {
        cmpqkg_gindent(p);
        sym(ctx, op->slot[0], 0);
        puts(p, " = ");
    }
    if (x->mathnext < x->mathtemps) {
        const int t = x->mathnext++;
        put(p, "((qkmt_%d = ", t);
        val(ctx, op->slot[1], op);
        put(p, ")%s ? %s(qkmt_%d) : qkm_invalid())", f->test, f->call, t);
    } else {
        // No local left (not expected: one is declared per call): a local
        // of its own in a statement expression, which the fold leaves alone.
        puts(p, "({ double qkmt_ = ");
        val(ctx, op->slot[1], op);
        put(p, "; qkmt_%s ? %s(qkmt_) : qkm_invalid(); })", f->test, f->call);
    }
    return 1;
}
