// Inline forms of small host functions (MIN, MAX, ABS, SIGN): when every
// argument is a number the host would take without a remark, the result is
// computed in place; otherwise the call goes to the host function as before,
// which reports and sets missing values by its own rules:
//
//     if ( <every argument plain> ) { double qkir = ...; <result> = qkir; }
//     else { <the host call, its return-code test> }
//
// "Plain" keeps the two paths equal bit for bit:
//  - MIN and MAX: no argument missing and each within 1e75 in size (the host
//    function also sums the values and their powers, which would raise an
//    overflow condition for larger ones); the maximum is taken in argument
//    order with the host's comparison, so -0 and 0 come out as it gives them;
//  - ABS and SIGN: the argument not missing and finite (the host reports an
//    infinite result as an overflow); ABS adds 0 so that -0 becomes 0.
// Missing values are tested first: an ordered comparison of a NaN would
// raise the invalid-operation condition.
#include "codegen/cmpgstmt.h"

#include <cstring>
#include <string_view>

using namespace cmpg;

namespace {

enum Kind { kNone, kMin, kMax, kAbs, kSign };

Kind kindof(std::string_view name, int nargs) {
    if ((name == "MIN" || name == "MAX") && nargs >= 2) return name == "MIN" ? kMin : kMax;
    if (name == "ABS" && nargs == 1) return kAbs;
    if (name == "SIGN" && nargs == 1) return kSign;
    return kNone;
}

bool numeric(const CMPSYM *s) { return s && s->type == 'n' && s->kind != 'a' && s->kind != 'm'; }

}  // namespace

extern "C" int cmpqkg_ginlinebegin(GCMP *ctx, CMPOP *op, const char *name) {
    CMPQKGPGM *p = pgm(ctx);
    const Kind k = kindof(name ? name : "", op->nargs);
    CMPSYM *res = op->slot[0];
    if (k == kNone || p->trace != 0 || p->profiling || !numeric(res) || ismember(res)) return 0;
    for (int i = 1; i <= op->nargs; i++)
        if (!numeric(op->slot[i]) || ismember(op->slot[i])) return 0;
    const char *bound = (k == kMin || k == kMax) ? "1e75" : "1e308";
    iput(p, "if ( ");
    for (int i = 1; i <= op->nargs; i++) {
        CMPSYM *a = op->slot[i];
        if (i > 1) puts(p, "\n     && ");
        if (cmpqkg_maymiss(a)) {
            puts(p, "!ZMISS(");
            sym(ctx, a, 0);
            puts(p, ") && ");
        }
        sym(ctx, a, 0);
        put(p, " >= -%s && ", bound);
        sym(ctx, a, 0);
        put(p, " <= %s", bound);
    }
    puts(p, " ) {\n");
    p->line.indent += 3;
    iput(p, "double qkir = ");
    sym(ctx, op->slot[1], 0);
    puts(p, k == kAbs ? " < 0. ? -(" : k == kSign ? " > 0. ? 1. : " : ";\n");
    if (k == kAbs) {
        sym(ctx, op->slot[1], 0);
        puts(p, ") : ");
        sym(ctx, op->slot[1], 0);
        puts(p, " + 0.;\n");
    } else if (k == kSign) {
        sym(ctx, op->slot[1], 0);
        puts(p, " < 0. ? -1. : 0.;\n");
    }
    for (int i = 2; (k == kMin || k == kMax) && i <= op->nargs; i++) {
        iput(p, "if ( ");
        sym(ctx, op->slot[i], 0);
        puts(p, k == kMax ? " > qkir ) qkir = " : " < qkir ) qkir = ");
        sym(ctx, op->slot[i], 0);
        puts(p, ";\n");
    }
    cmpqkg_gindent(p);
    sym(ctx, res, 0);
    puts(p, " = qkir;\n");
    p->line.indent -= 3;
    iput(p, "}\n");
    iput(p, "else {\n");
    p->line.indent += 3;
    return 1;
}

extern "C" void cmpqkg_ginlineend(GCMP *ctx) {
    CMPQKGPGM *p = pgm(ctx);
    if (!p->gs.terminated) puts(p, ";\n");
    p->line.indent -= 3;
    iput(p, "}\n");
    p->gs.terminated = 1;
}
