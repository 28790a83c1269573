// `**` with a constant exponent of 2, 3 or 4, written as products of the base.
//
// The run-time power routine (CMPPOW, zpower) raises to an integer exponent
// by repeated squaring while |n log|x|| stays below about 72, and outside
// that by its own rules: a result below the smallest normal double is 0 (not
// a denormal), one beyond the largest is an error and missing, a zero base
// gives 0.  The products are that squaring, so they are written only where
// the routine would square, and the routine is called elsewhere:
//
//     if ( !ZMISS(x) && QK_IPOW_IN(x, lo, hi) ) r = x * x;
//     else { r = CMPPOW(thread, x, 2., ...); <its return-code test> }
//
// lo and hi are exp(-72 / n) and exp(72 / n): within them n log|x| lies
// inside (-72, 72) with room for rounding, so both paths give the same bits.
// The products keep the routine's order: x * x, x * x * x, (x * x) * (x * x).
// Zero goes to the products for even n (both give +0) and to the call for
// n = 3, where the product would give -0 for a base of -0.
//
// A constant base is tested here, not in the program.  In a fast block
// (cmpgblock.cpp), where the operands are known not to be missing, the test
// reads the square t = x * x instead, which the product needs anyway: t
// within exp(-144 / n) and exp(144 / n) is the same range (one unsigned
// comparison of its bits, t being positive); outside it the
// operation makes a value that raises invalid operation, so the block
// replays its checked code, which calls the routine (a square that
// overflows raises its own condition).  Traced and profiled programs, and
// bases that are not plain numeric values, call the routine.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "codegen/cmpgstmt.h"

using namespace cmpg;

namespace {

// Squaring limit of the power routine, rounded down.
constexpr double kSquaringLimit = 72.0;

uint64_t bits(double x) {
    uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

bool inrange(double x, int n) {
    const double a = std::fabs(x);
    if (a == 0) return n % 2 == 0;
    return a > std::exp(-kSquaringLimit / n) && a < std::exp(kSquaringLimit / n);
}

bool plainbase(const CMPSYM *s) {
    return s && s->type == 'n' && !ismember(s) && s->kind != 'a' && s->kind != 'm';
}

// The operand as the products read it: a constant base through its storage
// so that the C compiler does not fold the product.
void factor(GCMP *ctx, CMPQKGPGM *p, CMPSYM *l, CMPOP *op, bool first) {
    const bool paren = istemp(l);
    if (paren) puts(p, "(");
    if (first && islit(l)) {
        puts(p, "(*");
        sym(ctx, l, 2);
        puts(p, ")");
    } else {
        val(ctx, l, op);
    }
    if (paren) puts(p, ")");
}

void product(GCMP *ctx, CMPQKGPGM *p, CMPSYM *l, CMPOP *op, int n) {
    if (n == 4) puts(p, "(");
    factor(ctx, p, l, op, true);
    puts(p, " * ");
    factor(ctx, p, l, op, false);
    if (n == 3) {
        puts(p, " * ");
        factor(ctx, p, l, op, false);
    } else if (n == 4) {
        puts(p, ") * (");
        factor(ctx, p, l, op, false);
        puts(p, " * ");
        factor(ctx, p, l, op, false);
        puts(p, ")");
    }
}

void target(GCMP *ctx, CMPQKGPGM *p, CMPSYM *res) {
    cmpqkg_gindent(p);
    sym(ctx, res, 0);
    if (res && res->kind == 'm') puts(p, "->a");
    puts(p, " = ");
}

// The test of a variable base.
void test(GCMP *ctx, CMPQKGPGM *p, CMPSYM *l, int n, bool maymiss) {
    if (maymiss) {
        puts(p, "!ZMISS(");
        sym(ctx, l, 0);
        puts(p, ") && ");
    }
    if (n % 2 == 0) puts(p, "(");
    puts(p, "QK_IPOW_IN(");
    sym(ctx, l, 0);
    put(p, ", %.16e, %.16e)", std::exp(-kSquaringLimit / n), std::exp(kSquaringLimit / n));
    if (n % 2 == 0) {
        puts(p, " || ");
        sym(ctx, l, 0);
        puts(p, " == 0.)");
    }
}

}  // namespace

extern "C" int cmpqkg_gsmallpower(GCMP *ctx, CMPOP *op, int n, void (*powcall)(GCMP *, CMPOP *)) {
    CMPQKGPGM *p = pgm(ctx);
    CMPSYM *res = op->slot[0];
    CMPSYM *l = op->slot[1];
    double b = 0;
    // Inside a fast block a literal base outside the range goes the way of a
    // variable one: the power routine would report it there, and the
    // block's replay would report it once more.
    if (isnumlit(l, &b) && (inrange(b, n) || !ext(p)->infastblock)) {
        if (!inrange(b, n)) return 0;
        target(ctx, p, res);
        product(ctx, p, l, op, n);
        return 1;
    }
    if (ext(p)->infastblock) {
        target(ctx, p, res);
        // The squares strictly between exp(-144 / n) and exp(144 / n), as
        // the first bit pattern above the one and the count below the other.
        const uint64_t lo = bits(std::exp(-2 * kSquaringLimit / n)) + 1;
        const uint64_t hi = bits(std::exp(2 * kSquaringLimit / n));
        put(p, "QK_IPOW%dF(", n);
        sym(ctx, l, 0);
        put(p, ", %lluUL, %lluUL)", static_cast<unsigned long long>(lo),
            static_cast<unsigned long long>(hi - lo));
        return 1;
    }
    if (p->trace != 0 || p->profiling || !plainbase(l)) return 0;
    iput(p, "if ( ");
    test(ctx, p, l, n, cmpqkg_maymiss(l) != 0);
    puts(p, " )\n");
    p->line.indent += 3;
    target(ctx, p, res);
    product(ctx, p, l, op, n);
    puts(p, ";\n");
    p->line.indent -= 3;
    iput(p, "else {\n");
    p->line.indent += 3;
    p->gs.terminated = 0;
    powcall(ctx, op);
    if (!p->gs.terminated) puts(p, ";\n");
    p->line.indent -= 3;
    iput(p, "}\n");
    p->gs.terminated = 1;
    return 1;
}
