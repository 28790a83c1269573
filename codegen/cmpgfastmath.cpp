// SQRT, EXP and the LOG functions inside fast blocks (cmpgblock.cpp).
//
// Checked code calls the run-time routines (CMPSQRT, CMPEXP, CMPLOG), which
// report an argument outside the domain through a return code.  Inside a
// fast block the same value comes from a C library function bound into the
// unit under a name of its own, which for an argument outside the domain
// (or missing) raises the invalid-operation condition instead: the block's
// end test sees it and replays the block through its checked code, where
// the routine reports as it always did.  On the domain the two give the
// same bits:
//  - SQRT: x >= 0 (-0 keeps its sign), the library's square root;
//  - EXP: x below the largest argument whose exponential is finite
//    (709.78...), the library's exponential; -infinity, whose exponential
//    is 0, counts as outside the domain too: the fast block's operations
//    then carry every value that is not finite on to a result that is not
//    finite (a block may test its values instead of the flags, cmpgblock.cpp),
//    where an exponential of 0 would hide the overflow that made the
//    -infinity.  The checked code it replays gives 0 as before;
//  - LOG, LOG2, LOG10: x > 0; LOG2 is the natural logarithm times
//    1.4426950408889634, as the routine computes it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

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
// that no decimal rounding can move it).
const double kExpMax = bitsof(0x40862E42FEFA39EFull);

constexpr double kDoubleMax = 0x1.fffffffffffffp+1023;

// A NaN made by an operation, so that the invalid-operation flag is raised.
double invalid() {
    volatile double z = 0.0;
    return z / z;
}

double fastsqrt(double x) { return x >= 0.0 ? std::sqrt(x) : invalid(); }
double fastexp(double x) { return x < kExpMax && x >= -kDoubleMax ? std::exp(x) : invalid(); }
double fastlog(double x) { return x > 0.0 ? std::log(x) : invalid(); }
double fastlog2(double x) { return x > 0.0 ? std::log(x) * 1.4426950408889634 : invalid(); }
double fastlog10(double x) { return x > 0.0 ? std::log10(x) : invalid(); }

struct Fn {
    int code;
    const char *name;
    double (*fn)(double);
};
constexpr Fn kFns[] = {
    {kSqrt, "qkm_sqrt", fastsqrt},  {kExp, "qkm_exp", fastexp},       {kLog, "qkm_log", fastlog},
    {kLog2, "qkm_log2", fastlog2},  {kLog10, "qkm_log10", fastlog10},
};

const Fn *fnof(int code) {
    for (const Fn &f : kFns)
        if (f.code == code) return &f;
    return nullptr;
}

}  // namespace

extern "C" int cmpqkg_gfastmathop(const CMPOP *op) { return op && op->nargs == 1 && fnof(op->code) ? 1 : 0; }

extern "C" int cmpqkg_gfastmathbind(GCMP *ctx) {
    CMPQKGPGM *p = pgm(ctx);
    if (!p->imc.cg || !p->imc.unit) return 0;
    // Asked at every statement that may open a block: bound once per unit.
    CMPGSTEXT *x = ext(p);
    const void *unit = p->imc.unit;
    if (std::find(x->mathunits.begin(), x->mathunits.end(), unit) != x->mathunits.end()) return 1;
    for (const Fn &f : kFns)
        if (p->imc.cg->bindSymbol(p->imc.unit, f.name, reinterpret_cast<void *>(f.fn)) != QK_OK) return 0;
    if (p->imc.cg->bindSymbol(p->imc.unit, "qkm_invalid", reinterpret_cast<void *>(&invalid)) != QK_OK) return 0;
    try {
        x->mathunits.push_back(unit);
    } catch (const std::bad_alloc &) {
        // Bound again next time.
    }
    return 1;
}

extern "C" void cmpqkg_gfastmathdecl(GCMP *ctx) {
    CMPQKGPGM *p = pgm(ctx);
    iput(p, "extern double qkm_invalid(void)");
    for (const Fn &f : kFns) put(p, ", %s(double)", f.name);
    puts(p, ";\n");
}

extern "C" int cmpqkg_gfastmath(GCMP *ctx, CMPOP *op, int target) {
    CMPQKGPGM *p = pgm(ctx);
    const Fn *f = fnof(op->code);
    if (!f || !ext(p)->infastblock) return 0;
    if (target) {
        cmpqkg_gindent(p);
        sym(ctx, op->slot[0], 0);
        puts(p, " = ");
    }
    put(p, "%s(", f->name);
    val(ctx, op->slot[1], op);
    puts(p, ")");
    return 1;
}
