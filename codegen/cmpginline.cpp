// Inline forms of small host functions (MIN, MAX, ABS, SIGN, MOD, ROUND):
// when every argument is a number the host would take without a remark, the
// result is computed in place; otherwise the call goes to the host function
// as before, which reports and sets missing values by its own rules:
//
//     if ( <every argument plain> ) { double qkir = ...; <result> = qkir; }
//     else { <the host call, its return-code test> }
//
// "Plain" keeps the two paths equal bit for bit:
//  - MIN and MAX: no argument missing and each finite (the host reports an
//    infinite one as an overflow); the maximum is taken in argument order
//    with the host's comparison, so -0 and 0 come out as it gives them;
//  - ABS and SIGN: the argument not missing and finite (the host reports an
//    infinite result as an overflow); ABS adds 0 so that -0 becomes 0;
//  - MOD: both arguments finite and the divisor not 0; the remainder is the
//    C library's, set to 0 when it lies within two units in the last place
//    of the dividend of 0 or of the divisor and the two are not both whole
//    numbers, as the host sets it;
//  - ROUND: the value within 1e150 and the unit between 1e-150 and 1e150, so
//    that no quotient overflows; the host's steps in the same order (halves
//    away from zero; a rounded quotient within 2^-51 of itself, at most an
//    eighth of a unit, short of a half counts as one, the fused multiply-add
//    telling a rounded quotient from an exact one only in that band; the
//    reciprocal-of-an-integer unit divided).
// Missing values are tested first: an ordered comparison of a NaN would
// raise the invalid-operation condition.  MOD and ROUND call the C library's
// fmod, trunc, nearbyint and fma, bound into the unit under names of their
// own.
#include "base/cmpops.h"
#include "codegen/cmpcstr.h"
#include "codegen/cmpgstmt.h"

#include <cmath>
#include <cstdlib>

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

using namespace cmpg;

namespace {

enum Kind { kNone, kMin, kMax, kAbs, kSign, kMod, kRound };

Kind kindof(std::string_view name, int nargs) {
    if ((name == "MIN" || name == "MAX") && nargs >= 2) return name == "MIN" ? kMin : kMax;
    if (name == "ABS" && nargs == 1) return kAbs;
    if (name == "SIGN" && nargs == 1) return kSign;
    if (name == "MOD" && nargs == 2) return kMod;
    if (name == "ROUND" && (nargs == 1 || nargs == 2)) return kRound;
    return kNone;
}

bool numeric(const CMPSYM *s) { return s && s->type == 'n' && s->kind != 'a' && s->kind != 'm'; }

double libfmod(double x, double y) { return std::fmod(x, y); }
double libtrunc(double x) { return std::trunc(x); }
double libnearbyint(double x) { return std::nearbyint(x); }
double libfma(double x, double y, double z) { return std::fma(x, y, z); }

// Binds the C library functions a kind calls; false when the unit refused.
bool bindlib(CMPQKGPGM *p, Kind k) {
    auto bind = [p](const char *name, void *fn) {
        return p->imc.cg && p->imc.unit && p->imc.cg->bindSymbol(p->imc.unit, name, fn) == QK_OK;
    };
    if (k == kMod)
        return bind("qkm_fmod", reinterpret_cast<void *>(&libfmod)) &&
               bind("qkm_trunc", reinterpret_cast<void *>(&libtrunc));
    if (k == kRound)
        return bind("qkm_trunc", reinterpret_cast<void *>(&libtrunc)) &&
               bind("qkm_nearbyint", reinterpret_cast<void *>(&libnearbyint)) &&
               bind("qkm_fma", reinterpret_cast<void *>(&libfma));
    return true;
}

// "a >= -lo && a <= hi" with the missing test first when a may be missing;
// "1" for a constant well inside the bounds (a test decided here costs the
// run nothing).
void within(GCMP *ctx, CMPQKGPGM *p, CMPSYM *a, const char *lo, const char *hi) {
    double v = 0;
    const double l = std::strtod(lo, nullptr), h = std::strtod(hi, nullptr);
    if (isnumlit(a, &v) && v >= l + std::fabs(l) * 1e-6 && v <= h - std::fabs(h) * 1e-6) {
        puts(p, "1");
        return;
    }
    if (cmpqkg_maymiss(a)) {
        puts(p, "!ZMISS(");
        sym(ctx, a, 0);
        puts(p, ") && ");
    }
    sym(ctx, a, 0);
    put(p, " >= %s && ", lo);
    sym(ctx, a, 0);
    put(p, " <= %s", hi);
}

// |a| as an expression: a < 0. ? -(a) : a.
void absof(GCMP *ctx, CMPQKGPGM *p, CMPSYM *a) {
    sym(ctx, a, 0);
    puts(p, " < 0. ? -(");
    sym(ctx, a, 0);
    puts(p, ") : ");
    sym(ctx, a, 0);
}

// The body of MOD: qkir = x mod y with the host's tolerance.
void modbody(GCMP *ctx, CMPQKGPGM *p, CMPOP *op) {
    iput(p, "extern double qkm_fmod(double, double), qkm_trunc(double);\n");
    iput(p, "double qkir = qkm_fmod(");
    sym(ctx, op->slot[1], 0);
    puts(p, ", ");
    sym(ctx, op->slot[2], 0);
    puts(p, ");\n");
    iput(p, "double qkiy = ");
    absof(ctx, p, op->slot[2]);
    puts(p, ";\n");
    iput(p, "double qkix = 4.440892098500626e-16 * (");
    absof(ctx, p, op->slot[1]);
    puts(p, ");\n");
    iput(p, "double qkim = qkir < 0. ? -qkir : qkir;\n");
    iput(p, "double qkid = qkim - qkiy < 0. ? qkiy - qkim : qkim - qkiy;\n");
    iput(p, "if ( (qkim < qkix || qkid < qkix) && !(qkm_trunc(");
    sym(ctx, op->slot[1], 0);
    puts(p, ") == ");
    sym(ctx, op->slot[1], 0);
    puts(p, " && qkm_trunc(");
    sym(ctx, op->slot[2], 0);
    puts(p, ") == ");
    sym(ctx, op->slot[2], 0);
    puts(p, ") ) qkir = 0.;\n");
}

// The body of ROUND: qkir = x rounded to the unit (1 when not given).
void roundbody(GCMP *ctx, CMPQKGPGM *p, CMPOP *op) {
    iput(p, "extern double qkm_trunc(double), qkm_nearbyint(double), qkm_fma(double, double, double);\n");
    iput(p, "double qkiu = ");
    if (op->nargs == 2) sym(ctx, op->slot[2], 0);
    else puts(p, "1.");
    puts(p, ";\n");
    iput(p, "double qkiq = ");
    sym(ctx, op->slot[1], 0);
    puts(p, " / qkiu;\n");
    iput(p, "double qkin = qkm_trunc(qkiq);\n");
    iput(p, "double qkif = qkiq - qkin < 0. ? qkin - qkiq : qkiq - qkin;\n");
    iput(p, "double qkia = qkiq < 0. ? -qkiq : qkiq;\n");
    iput(p, "double qkis = 0x1p-51 * qkia;\n");
    // The band first: most quotients lie below it, and take one comparison.
    iput(p, "if ( qkif >= 0.5 - (qkis < 0.125 ? qkis : 0.125) && ( qkif >= 0.5 || qkm_fma(-qkiq, qkiu, ");
    sym(ctx, op->slot[1], 0);
    puts(p, ") != 0. ) ) qkin += qkiq < 0. ? -1. : 1.;\n");
    iput(p, "double qkiv = 1. / qkiu;\n");
    iput(p, "double qkik = qkm_nearbyint(qkiv);\n");
    iput(p, "double qkid = qkiv - qkik < 0. ? qkik - qkiv : qkiv - qkik;\n");
    iput(p, "double qkir = qkik >= 1. && qkid < 1e-12 * qkik ? qkin / qkik : qkin * qkiu;\n");
}

}  // namespace

extern "C" int cmpqkg_ginlinebegin(GCMP *ctx, CMPOP *op, const char *name) {
    CMPQKGPGM *p = pgm(ctx);
    const Kind k = kindof(name ? name : "", op->nargs);
    CMPSYM *res = op->slot[0];
    if (k == kNone || p->trace != 0 || p->profiling || !numeric(res) || ismember(res)) return 0;
    for (int i = 1; i <= op->nargs; i++)
        if (!numeric(op->slot[i]) || ismember(op->slot[i])) return 0;
    if (!bindlib(p, k)) return 0;
    iput(p, "if ( ");
    for (int i = 1; i <= op->nargs; i++) {
        if (i > 1) puts(p, "\n     && ");
        if (k == kRound && i == 2) within(ctx, p, op->slot[i], "1e-150", "1e150");
        else if (k == kRound) within(ctx, p, op->slot[i], "-1e150", "1e150");
        else within(ctx, p, op->slot[i], "-1e308", "1e308");
    }
    double y = 0;
    if (k == kMod && !(isnumlit(op->slot[2], &y) && y != 0)) {
        puts(p, " && ");
        sym(ctx, op->slot[2], 0);
        puts(p, " != 0.");
    }
    puts(p, " ) {\n");
    p->line.indent += 3;
    if (k == kMod || k == kRound) {
        if (k == kMod) modbody(ctx, p, op);
        else roundbody(ctx, p, op);
        cmpqkg_gindent(p);
        sym(ctx, res, 0);
        puts(p, " = qkir;\n");
        p->line.indent -= 3;
        iput(p, "}\n");
        iput(p, "else {\n");
        p->line.indent += 3;
        return 1;
    }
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

extern "C" int cmpqkg_ginlinable(GCMP *ctx, const CMPOP *op) {
    // The conditions of cmpqkg_ginlinebegin, so that a block that holds the
    // call always gets its inline form (never the host call, which would
    // report in the fast copy and again in the replay).
    CMPQKGPGM *p = pgm(ctx);
    const int f = form(op->code);
    if ((f != 10 && f != 14) || p->trace != 0 || p->profiling) return 0;
    CMPSYM *res = op->slot[0];
    if (!numeric(res) || ismember(res)) return 0;
    for (int i = 1; i <= op->nargs; i++)
        if (!numeric(op->slot[i]) || ismember(op->slot[i])) return 0;
    // The name and routine gen_qorfunction takes: an inline form stands
    // only for the host's own function of that name.
    char namebuf[64];
    const char *name = cmponam(op->code, namebuf, ctx);
    if (!name || kindof(name, op->nargs) == kNone) return 0;
    const CMPHOSTFN *e = cmpqkg_findqorfunc(name, op->code >= 2000 ? 1 : 0, ctx);
    if (!e || (e->flags & CMPHF_GENERIC)) return 0;
    std::string cname = e->name;
    if (!cname.empty() && cname[0] == '@') cname[0] = 'D';
    return cmpqkg_cident_s(cname) == name && bindlib(p, kindof(name, op->nargs)) ? 1 : 0;
}

// Whether the host function behind an inline form raises none of the
// conditions checked code reports (invalid operation, division by zero,
// overflow) unless it also fails with a return code, whose report clears
// them: MIN and MAX pass over missing arguments and compare the others;
// ABS and SIGN take the absolute value and compare; MOD's remainder is
// exact, and only an infinite dividend makes it invalid, which the host
// reports as an overflow.  So the statement around either path tests the
// result like any value.  Not ROUND: with a unit below the normal range
// its reciprocal overflows and the steps after it are invalid operations,
// yet the rounded value comes back finite with no return code, and only
// the status flags tell the statement that it failed.
extern "C" int cmpqkg_ginlinequiet(GCMP *ctx, const CMPOP *op) {
    if (!cmpqkg_ginlinable(ctx, op)) return 0;
    char namebuf[64];
    const char *name = cmponam(op->code, namebuf, ctx);
    const Kind k = kindof(name ? name : "", op->nargs);
    return k != kNone && k != kRound ? 1 : 0;
}

extern "C" int cmpqkg_ginlinefast(GCMP *ctx, CMPOP *op, const char *name) {
    CMPQKGPGM *p = pgm(ctx);
    if (!ext(p)->infastblock || !cmpqkg_ginlinebegin(ctx, op, name)) return 0;
    // Arguments the inline form does not take: the block replays, and its
    // checked copy calls the host function.
    cmpqkg_gindent(p);
    sym(ctx, op->slot[0], 0);
    puts(p, " = qkm_invalid()");
    p->gs.terminated = 0;
    cmpqkg_ginlineend(ctx);
    return 1;
}

extern "C" void cmpqkg_ginlineend(GCMP *ctx) {
    CMPQKGPGM *p = pgm(ctx);
    if (!p->gs.terminated) puts(p, ";\n");
    p->line.indent -= 3;
    iput(p, "}\n");
    p->gs.terminated = 1;
}
