// Derivative rules by operation.  check_op sorts an operation into: no
// derivative at all, derivative zero, a symbolic rule (derop), a numeric
// derivative (cmpdernum.cpp), or GETDER; derop builds the derivative of the
// operation's result out of new operations and files it with dermake.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/cmpgraph.h"
#include "base/cmpmem.h"
#include "base/cmpops.h"
#include "base/cmpsym.h"
#include "deriv/cmpderwork.h"

namespace der {

namespace {

// The class of every operation code below 1000: no derivative at all
// (character work, PUT, ...), derivative zero (comparisons, rounding, random
// numbers, ...), or a numeric derivative (or the named rules there); codes
// of 1000 and above and user functions (negative) are numeric too.  One
// table, built once, so that sorting an operation costs one look-up.
enum : uint8_t { kRule = 0, kNone = 1, kZero = 2, kNumeric = 3 };

struct CodeClasses {
    uint8_t of[1000] = {};
    constexpr CodeClasses() {
        const int16_t none[] = {2,   3,   8,   9,   13,  17,  18,  28,  29,  35,  63,  232, 233, 234, 237,
                                240, 241, 242, 243, 244, 245, 246, 247, 249, 284, 285, 286, 288, 289, 291,
                                292, 293, 299, 301, 339, 340, 341, 344};
        const int16_t zero[] = {4,   25,  56,  57,  60,  61,  64,  65,  81,  82,  162, 163, 235,
                                236, 238, 239, 248, 287, 290, 338, 342, 343, 382};
        const int16_t numeric[] = {100, 139, 149, 157, 158, 165, 365, 372, 373, 375, 376};
        const int16_t zeroranges[][2] = {{36, 53}, {91, 96}, {200, 221}, {256, 277}, {303, 323}};
        const int16_t numranges[][2] = {{130, 137}, {144, 147}, {175, 191}};
        // Later marks win where lists overlap, in the order the checks run:
        // numeric, then zero, then none.
        for (const auto &r : numranges)
            for (int c = r[0]; c <= r[1]; c++) of[c] = kNumeric;
        for (int16_t c : numeric) of[c] = kNumeric;
        for (const auto &r : zeroranges)
            for (int c = r[0]; c <= r[1]; c++) of[c] = kZero;
        for (int16_t c : zero) of[c] = kZero;
        for (int16_t c : none) of[c] = kNone;
    }
};
constexpr CodeClasses kClasses;

int codeclass(int c) { return c >= 1000 || c < 0 ? static_cast<int>(kNumeric) : kClasses.of[c]; }

CMPSYM *arg(Work &w, int i) { return i <= w.op->nargs && i <= static_cast<int>(w.op->nslots) ? w.op->slot[i] : nullptr; }

// A factor that does not depend on V, built once per operation.
template <class F> CMPSYM *sharedf(Work &w, int slot, F build) {
    if (!w.shared[slot]) w.shared[slot] = build();
    return w.shared[slot];
}

CMPSYM *mul(Work &w, CMPSYM *a, CMPSYM *b) { return insert2(w, 30, a, b); }
CMPSYM *dvd(Work &w, CMPSYM *a, CMPSYM *b) { return insert2(w, 31, a, b); }
CMPSYM *add(Work &w, CMPSYM *a, CMPSYM *b) { return insert2(w, 32, a, b); }
CMPSYM *sub(Work &w, CMPSYM *a, CMPSYM *b) { return insert2(w, 33, a, b); }
CMPSYM *neg(Work &w, CMPSYM *a) { return insert1(w, 24, a); }
CMPSYM *call1(Work &w, int code, CMPSYM *a) { return insert1(w, code, a); }

// Pair operations (@MAX, @SUM, ...): 2k operands du1, u1, du2, u2, ...
void pairs(Work &w, int code, bool dropzero) {
    std::vector<CMPSYM *> ops;
    bool any = false;
    for (int i = 1; i <= w.op->nargs; i++) {
        CMPSYM *u = arg(w, i);
        CMPSYM *du = derfind(w, u);
        if (du != w.cs->lit_0) any = true;
        else if (dropzero) continue;
        ops.push_back(du);
        ops.push_back(u);
    }
    if (!any) {
        dermake(w, w.cs->lit_0);
        return;
    }
    dermake(w, insertop(w, code, ops));
}

// Element reference and assignment of arrays: the derivative array @A/@V.
CMPSYM *derarray(Work &w, CMPSYM *a) {
    char name[2 * CMP_NAME_MAX + 8];
    std::snprintf(name, sizeof name, "@%.*s/@%.*s", static_cast<int>(a->namelen), a->name,
                  static_cast<int>(w.V->namelen), w.V->name);
    if (CMPSYM *d = cmpders(name, w.ctx); d && d->kind == 'a') return d;
    CMPSYM *d = symd(w, name, 'a', a->dep);
    auto *src = static_cast<CMPARRAY *>(a->value);
    if (!d || !src) return nullptr;
    d->flag2 |= SYM_F2_COMPLEX;
    CMPARRAY *desc = arraycopy(w, src);
    if (!desc) return nullptr;
    d->value = desc;
    // Element i of the derivative array holds the derivative of element i.
    w.arraymode = true;
    for (uint64_t i = 0; i < src->n; i++) {
        CMPSYM *e = src->symlist ? src->symlist[i] : nullptr;
        CMPSYM *de = w.cs->lit_0;
        if (e && e == w.V) {
            de = w.cs->lit_1;
        } else if (e && e->kind != 'l' && e->kind != 's' && e->type == 'n') {
            Entry *en = findentry(w, e);
            if (en) de = en->der;
            else if (e->kind == 'd' || dependson(w, e, w.V) || (e->flag2 & SYM_F2_COMPLEX)) {
                de = dersym(w, e, w.V);
                if (!de) de = w.cs->lit_0;
                else {
                    de->flag2 |= SYM_F2_COMPLEX;
                    puttable(w, de, e);
                }
            }
        }
        desc->symlist[i] = de;
    }
    w.arraymode = false;
    return d;
}

// The derivative of u n observations back (the lag opened while it is
// looked up).
CMPSYM *lagged(Work &w, CMPSYM *u, int n) {
    w.lagdepth += n;
    CMPSYM *d = derfind(w, u);
    w.lagdepth -= n;
    return d;
}

// Lagged stores of the derivative code reach n observations further back.
void raise(Work &w, CMPSYM *s, int n) {
    if (s && s->sclass == 'l' && w.lagdepth + n > s->maxlag) s->maxlag = static_cast<int16_t>(w.lagdepth + n);
}

// The derivative d of a lagged value y, missing where y is missing (before
// the history reaches back far enough): IF(@ZEROMISS(1, y), d, y).
CMPSYM *wherepresent(Work &w, CMPSYM *d) {
    if (d == w.cs->lit_0 || !d || failed(w)) return d;
    CMPSYM *y = w.y;
    return insertcond(w, insert2(w, 377, w.cs->lit_1, y), d, y);
}

// A derivative form of a lag function: the operation with lag count n.
CMPSYM *lagop(Work &w, int code, const std::vector<CMPSYM *> &args, int n) {
    for (CMPSYM *a : args) raise(w, a, n);
    CMPSYM *d = insertop(w, code, args);
    if (w.lastspliced && w.lastspliced->slot[0] == d) w.lastspliced->shift = static_cast<int16_t>(n);
    return d;
}

// The marks of a lag operation the generator reads on its derivative form:
// written where it stands (not by a shift pair), and any offset but 0 gives
// 0.
constexpr uint8_t kLagMarks = 0x10 | 0x08;

// The derivative form of a variable-offset lag or a moving average: like
// lagop, with the generator's marks of the operation differentiated.
CMPSYM *lagform(Work &w, int code, const std::vector<CMPSYM *> &args, int n) {
    CMPSYM *d = lagop(w, code, args, n);
    if (w.lastspliced && w.lastspliced->slot[0] == d)
        w.lastspliced->flags = static_cast<uint8_t>(w.lastspliced->flags | (w.op->flags & kLagMarks));
    return d;
}

// @MOVAVG: the mean of du over the places of the window where the moving
// average found its value; slot 2 names the MOVAVG operation whose marks it
// reads (the operation itself, or the @MOVAVG differentiated).
CMPSYM *movavgform(Work &w, int code, CMPSYM *du, int n) {
    CMPSYM *d = lagform(w, code, {du, nullptr}, n);
    CMPOP *p = w.lastspliced;
    if (p && p->slot[0] == d) {
        p->nargs = 1;
        p->slot[2] = reinterpret_cast<CMPSYM *>(w.op);
    }
    return d;
}

// u ** (v - 1), the power in the derivative of u ** v.  With an exponent
// that is not a literal it may come to 0 at run time, where 0 ** 0 is an
// error while the derivative of u ** 1 is 1 at u = 0 too: the base is then
// replaced by 1, so the power reads IF(v - 1 = 0, 1, u) ** (v - 1).  Higher
// derivatives differentiate that form again and meet the same guard one
// exponent lower (x ** k at 0 has k! as its k-th derivative).
CMPSYM *lowerpower(Work &w, CMPSYM *u, CMPSYM *v) {
    CMPSYM *e = sub(w, v, w.cs->lit_1);
    if (isnumlit(e, nullptr)) return insert2(w, 23, u, e);
    CMPSYM *base = insertcond(w, insert2(w, 38, e, w.cs->lit_0), w.cs->lit_1, u);
    return insert2(w, 23, base, e);
}

// The insertion point is a shift that closes a lagged expression: the
// derivative form must follow it so that the generator pairs them.
bool afterfshift(const Work &w) { return w.insert && w.insert->code == 11 && (w.insert->flags & kDerCodeMark); }

}  // namespace

int check_op(Work &w, int code) {
    if (code == 10 || code == 11) {
        // The derivative code of a lagged expression runs inside the same
        // shift as the expression, so it reads the same earlier values.
        w.lagdepth += code == 10 ? w.op->shift : -w.op->shift;
        insertshift(w);
        return 1;
    }
    if (code == 381) {
        // GETDER reads the derivative hash table when the program is generated.
        return 1;
    }
    const int cls = codeclass(code);
    if (cls == kNone) return 0;
    if (w.lagdepth != 0 && (w.kind == 'd' || w.kind == 'e')) return 0;
    if (!w.y || w.y->type == 'c') return 0;
    if (setObjectKind(w)) return 0;
    std::fill(std::begin(w.shared), std::end(w.shared), nullptr);
    if (cls == kZero) {
        dermake(w, w.cs->lit_0);
        return 1;
    }
    if (cls == kNumeric) {
        numeric_deriv(w, code);
        return 1;
    }
    return 2;
}

void derop(Work &w) {
    const int code = w.op->code;
    CMPSYM *u = arg(w, 1), *v = arg(w, 2);
    CMPSYM *zero = w.cs->lit_0;
    CMPSYM *du = u ? derfind(w, u) : zero;
    CMPSYM *dv = v ? derfind(w, v) : zero;
    CMPSYM *y = w.y;
    const bool duz = du == zero, dvz = dv == zero;
    auto done = [&](CMPSYM *d) { dermake(w, d); };
    switch (code) {
    case 1:
        return done(du);
    case 5:
    case 377:
        return done(duz ? zero : insert2(w, 377, du, code == 5 ? u : v));
    case 12: {
        // LAGn(u): the derivative n observations back, LAGn(du); with kinds
        // 'd' and 'e' lagged values are constants.
        const int n = w.op->shift;
        if ((w.kind == 'd' || w.kind == 'e') && n != 0) return done(zero);
        w.lagdepth += n;
        CMPSYM *dl = derfind(w, u);
        w.lagdepth -= n;
        if (n == 0) return done(dl);
        if (dl->kind == 'l') return done(wherepresent(w, dl));
        if (dl->sclass == 'l' && w.lagdepth + n > dl->maxlag) dl->maxlag = static_cast<int16_t>(w.lagdepth + n);
        CMPSYM *d = insertop(w, 12, {dl});
        if (w.lastspliced && w.lastspliced->slot[0] == d) w.lastspliced->shift = static_cast<int16_t>(n);
        return done(wherepresent(w, d));
    }
    case 14: {
        // ZLAGn(u): the derivative n observations back, zero where u's
        // lagged value is missing: @ZLAG(du, u).
        const int n = w.op->shift;
        if ((w.kind == 'd' || w.kind == 'e') && n != 0) return done(zero);
        CMPSYM *dl = lagged(w, u, n);
        if (n == 0) return done(dl);
        if (dl == zero) return done(zero);
        raise(w, u, n);
        return done(lagop(w, 379, {dl, u}, n));
    }
    case 379: {
        // @ZLAG(du, u) of a lower set: the same form on the derivative of
        // du, read n observations back where u was there.
        const int n = w.op->shift;
        if ((w.kind == 'd' || w.kind == 'e') && n != 0) return done(zero);
        CMPSYM *dl = lagged(w, u, n);
        if (n == 0 || dl == zero) return done(dl);
        raise(w, v, n);
        return done(lagop(w, 379, {dl, v}, n));
    }
    case 386: {
        // @XLAG(du, dv, u) of a lower set: du's derivative n observations
        // back, dv's (current) where u was missing there.
        const int n = w.op->shift;
        if ((w.kind == 'd' || w.kind == 'e') && n != 0) return done(zero);
        CMPSYM *dl = lagged(w, u, n);
        if (n == 0) return done(dl);
        if (dl == zero && dvz) return done(zero);
        CMPSYM *x = arg(w, 3);
        raise(w, x, n);
        return done(lagop(w, 386, {dl, dv, x}, n));
    }
    case 378: {
        // @ZDIF(dcur, dlag, cur, lagged) of a lower set: the current
        // derivative's derivative less that of the lagged one, n back.
        const int n = w.op->shift;
        CMPSYM *cur = arg(w, 3), *old = arg(w, 4);
        CMPSYM *dl = (w.kind == 'd' || w.kind == 'e') ? zero : lagged(w, v, n);
        if (du == dl && du->sclass != 'l') return done(zero);
        raise(w, old, n);
        return done(lagop(w, 378, {du, dl, cur, old}, n));
    }
    case 68: {
        // XLAGn(u, v): u n observations back, v (current) where that is
        // missing: @XLAG(du, dv, u).
        const int n = w.op->shift;
        if ((w.kind == 'd' || w.kind == 'e') && n != 0) return done(zero);
        CMPSYM *dl = lagged(w, u, n);
        if (n == 0) return done(dl);
        if (dl == zero && dvz) return done(zero);
        raise(w, u, n);
        return done(lagop(w, 386, {dl, dv, u}, n));
    }
    case 20: {
        // LAGn(k, v): the derivative of v k observations back.
        const int n = w.op->shift;
        CMPSYM *dl = lagged(w, v, n);
        if (dl->kind == 'l' && w.kind == 'p' && !afterfshift(w)) return done(wherepresent(w, dl));
        return done(wherepresent(w, lagform(w, 20, {u, dl}, n)));
    }
    case 21:
        // ZLAGn(k, v): the derivative of v k observations back, 0 where v's
        // value there is missing: @VZLAG(dv, v, k).
        return done(lagform(w, 383, {lagged(w, v, w.op->shift), v, u}, w.op->shift));
    case 383:
        return done(lagform(w, 383, {lagged(w, u, w.op->shift), v, arg(w, 3)}, w.op->shift));
    case 22:
    case 384:
    case 385: {
        // MOVAVGn(u): the mean of du over the places where u was there.
        const int n = w.op->shift;
        CMPSYM *dl = lagged(w, u, n);
        const bool d_e = w.kind == 'd' || w.kind == 'e';
        if (code == 385 || (code == 22 && d_e)) return done(movavgform(w, 385, dl, n));
        if (dl->kind == 'l' && !afterfshift(w)) return done(dl);
        return done(movavgform(w, 384, dl, n));
    }
    case 15:
    case 16: {
        // DIFn and ZDIFn: slot 1 is read n observations back, the last slot
        // holds the current value; the result is current - lagged.  With
        // kinds 'd' and 'e' the lagged value is a constant.
        const int n = w.op->shift;
        CMPSYM *cur = arg(w, w.op->nargs);
        CMPSYM *dcur = derfind(w, cur);
        CMPSYM *dl = (w.kind == 'd' || w.kind == 'e') || n == 0 ? (n == 0 ? dcur : zero) : lagged(w, u, n);
        if (n == 0) return done(zero);
        if (code == 15) {
            if (w.kind == 'd' || w.kind == 'e') return done(wherepresent(w, dcur));
            if (dl == zero || dl->kind == 'l') return done(wherepresent(w, dl == zero ? dcur : sub(w, dcur, dl)));
            raise(w, u, n);
            return done(wherepresent(w, lagop(w, 15, {dl, dcur}, n)));
        }
        if (dcur == dl && dcur->sclass != 'l') return done(zero);
        raise(w, u, n);
        return done(lagop(w, 378, {dcur, dl, cur, u}, n));
    }
    case 23: {
        if (duz && dvz) return done(zero);
        if (duz) {
            CMPSYM *f = sharedf(w, 0, [&] { return mul(w, call1(w, 106, u), y); });
            return done(mul(w, dv, f));
        }
        if (dvz) {
            CMPSYM *f = sharedf(w, 0, [&] { return mul(w, v, lowerpower(w, u, v)); });
            return done(mul(w, du, f));
        }
        CMPSYM *vu = sharedf(w, 0, [&] { return dvd(w, v, u); });
        CMPSYM *lu = sharedf(w, 1, [&] { return call1(w, 106, u); });
        return done(mul(w, add(w, mul(w, du, vu), mul(w, dv, lu)), y));
    }
    case 24:
        return done(duz ? zero : neg(w, du));
    case 26:
    case 159:
    case 27:
    case 161:
        return pairs(w, code == 26 || code == 159 ? 366 : 369, false);
    case 156: return pairs(w, 365, false);
    case 160: return pairs(w, 368, false);
    case 164: return pairs(w, 371, false);
    case 166: return pairs(w, 372, false);
    case 167: return pairs(w, 373, false);
    case 168: return pairs(w, 374, true);
    case 169: return pairs(w, 375, false);
    case 170: return pairs(w, 376, false);
    case 30:
        if (duz && dvz) return done(zero);
        return done(add(w, mul(w, du, v), mul(w, u, dv)));
    case 31:
        if (duz && dvz) return done(zero);
        return done(dvd(w, sub(w, du, mul(w, dv, y)), v));
    case 32:
    case 34:
        if (duz && dvz) return done(zero);
        return done(add(w, du, dv));
    case 33:
        if (duz && dvz) return done(zero);
        return done(sub(w, du, dv));
    case 62: {
        CMPSYM *a = arg(w, 2), *b = arg(w, 3);
        CMPSYM *da = derfind(w, a), *db = derfind(w, b);
        if (da == zero && db == zero) return done(zero);
        return done(insertcond(w, u, da, db));
    }
    case 80:
        // d|u| = du * sign(u): zero at u = 0 (the run-time SIGN is -1, 0 or 1).
        if (duz) return done(zero);
        return done(mul(w, du, sharedf(w, 0, [&] { return call1(w, 82, u); })));
    case 83:
        // SIGNUM(a, b) = |a| sign(b): da * sign(a) * sign(b).
        if (duz) return done(zero);
        return done(mul(w, du, sharedf(w, 0, [&] { return mul(w, call1(w, 82, u), call1(w, 82, v)); })));
    case 84:
        if (duz) return done(zero);
        return done(mul(w, du, sharedf(w, 0, [&] { return dvd(w, literal(w, kLitHalf), y); })));
    case 101:
    case 102:
        if (duz) return done(zero);
        return done(mul(w, du, sharedf(w, 0, [&] {
                            return mul(w, literal(w, code == 101 ? kLitErf : kLitErfc),
                                       call1(w, 103, neg(w, mul(w, u, u))));
                        })));
    case 103:
        return done(duz ? zero : mul(w, du, y));
    case 109:
    case 110: {
        // b = INTEGRAL(DERT.b): the host integrates the derivative of DERT.b
        // into b's derivative, so @b/@V is paired with @DERT.b/@V and the
        // derivative code only reads the value the host put there.
        if (duz) return done(zero);
        if (w.kind == 'd') return done(du);
        if (w.V == y) return done(w.cs->lit_1);
        // Only a derivative variable can hold what the host integrates.
        if (du->kind == 'l' || du->kind == 't') return done(zero);
        CMPSYM *integrated = y;
        if (y->kind == 't') {
            integrated = w.op->next ? w.op->next->slot[0] : nullptr;
            if (!integrated || integrated == w.V) return done(zero);
        }
        CMPSYM *D = dersym(w, integrated, w.V);
        if (!D || !cmpdert(D, du, w.ctx)) {
            setstatus(w.cs, CMP_ST_NOMEM);
            return;
        }
        D->info->integfact = reinterpret_cast<int64_t>(w.V);
        if (du->info && reinterpret_cast<CMPSYM *>(du->info->integral) == D)
            du->info->integfact = reinterpret_cast<int64_t>(integrated);
        du->status = static_cast<uint8_t>(w.set);
        du->status2 = static_cast<uint16_t>(w.seq);
        return done(insert1(w, 110, du));
    }
    case 104:
        if (duz) return done(zero);
        return done(mul(w, du, sharedf(w, 0, [&] { return mul(w, y, call1(w, 100, u)); })));
    case 105:
        return done(duz ? zero : mul(w, du, sharedf(w, 0, [&] { return call1(w, 100, u); })));
    case 106:
        return done(duz ? zero : dvd(w, du, u));
    case 107:
    case 108:
        if (duz) return done(zero);
        return done(dvd(w, du, sharedf(w, 0, [&] { return mul(w, literal(w, code == 107 ? kLitLn2 : kLitLn10), u); })));
    case 115:
    case 116: {
        if (duz) return done(zero);
        CMPSYM *r = sharedf(w, 0, [&] {
            CMPSYM *s = call1(w, 84, sub(w, w.cs->lit_1, mul(w, u, u)));
            return code == 115 ? neg(w, s) : s;
        });
        return done(dvd(w, du, r));
    }
    case 117:
        if (duz) return done(zero);
        return done(dvd(w, du, sharedf(w, 0, [&] { return add(w, w.cs->lit_1, mul(w, u, u)); })));
    case 118:
        return done(duz ? zero : mul(w, du, sharedf(w, 0, [&] { return neg(w, call1(w, 120, u)); })));
    case 119:
        return done(duz ? zero : mul(w, du, sharedf(w, 0, [&] { return call1(w, 121, u); })));
    case 120:
        return done(duz ? zero : mul(w, du, sharedf(w, 0, [&] { return call1(w, 118, u); })));
    case 121:
        return done(duz ? zero : mul(w, du, sharedf(w, 0, [&] { return call1(w, 119, u); })));
    case 122:
        if (duz) return done(zero);
        return done(dvd(w, du, sharedf(w, 0, [&] {
                            CMPSYM *c = call1(w, 118, u);
                            return mul(w, c, c);
                        })));
    case 123: {
        if (duz) return done(zero);
        CMPSYM *t = sharedf(w, 0, [&] {
            CMPSYM *big = literal(w, kLitLogBig);
            CMPSYM *s = dvd(w, w.cs->lit_1, call1(w, 119, big));
            CMPSYM *c = dvd(w, w.cs->lit_1, call1(w, 119, u));
            CMPSYM *cond = insert2(w, 40, call1(w, 80, u), big);
            return insertcond(w, cond, mul(w, s, s), mul(w, c, c));
        });
        return done(mul(w, du, t));
    }
    case 138:
        if (duz) return done(zero);
        return done(mul(w, du, sharedf(w, 0, [&] {
                            return mul(w, literal(w, kLitPhi),
                                       call1(w, 103, mul(w, mul(w, u, u), literal(w, kLitMinusHalf))));
                        })));
    case 148:
        if (duz) return done(zero);
        return done(dvd(w, du, sharedf(w, 0, [&] {
                            return mul(w, literal(w, kLitPhi),
                                       call1(w, 103, mul(w, mul(w, y, y), literal(w, kLitMinusHalf))));
                        })));
    case 366:
    case 368:
    case 369:
    case 371:
    case 374: {
        // Pairs (derivative, value): differentiate the derivative operands.
        std::vector<CMPSYM *> ops;
        bool any = false;
        for (int i = 1; i + 1 <= w.op->nargs; i += 2) {
            CMPSYM *d2 = derfind(w, arg(w, i));
            if (d2 != zero) any = true;
            ops.push_back(d2);
            ops.push_back(arg(w, i + 1));
        }
        return done(any ? insertop(w, code, ops) : zero);
    }
    case 69:
        return fncderop(w);
    case 380: {
        // SETDER(x, p1, g1, p2, g2, ...): sum of gk * dpk.
        CMPSYM *sum = zero;
        for (int i = 2; i + 1 <= w.op->nargs; i += 2) {
            CMPSYM *dp = derfind(w, arg(w, i));
            if (dp == zero) continue;
            sum = add(w, sum, mul(w, arg(w, i + 1), dp));
        }
        return done(sum);
    }
    case 298: {
        // Element reference A[i...]: the same reference on @A/@V.
        if (!u || u->kind != 'a') return done(zero);
        CMPSYM *d = derarray(w, u);
        if (!d) return done(zero);
        auto *dd = static_cast<CMPARRAY *>(d->value);
        bool all0 = true;
        for (uint64_t i = 0; dd && dd->symlist && i < dd->n; i++)
            if (dd->symlist[i] != zero) all0 = false;
        if (all0) return done(zero);
        // Read inside a lag, the element derivatives keep as much history
        // as the elements do.
        for (uint64_t i = 0; w.lagdepth > 0 && dd && dd->symlist && i < dd->n; i++) raise(w, dd->symlist[i], 0);
        std::vector<CMPSYM *> ops{d};
        for (int i = 2; i <= w.op->nargs; i++) ops.push_back(arg(w, i));
        return done(insertop(w, 298, ops));
    }
    case 300:
    case 302: {
        // A[i...] = v: @A/@V[i...] = dv.
        CMPSYM *a = y;
        if (!a || a->kind != 'a') return;
        CMPSYM *val = arg(w, w.op->nargs);
        CMPSYM *dval = derfind(w, val);
        CMPSYM *d = derarray(w, a);
        if (!d) return;
        CMPOP *p = cmpop(w.op->nargs, w.cs);
        if (!p) {
            setstatus(w.cs, CMP_ST_NOMEM);
            return;
        }
        p->code = static_cast<int16_t>(code);
        p->nargs = w.op->nargs;
        p->slot[0] = d;
        for (int i = 1; i < w.op->nargs; i++) p->slot[i] = arg(w, i);
        p->slot[w.op->nargs] = dval;
        w.spliced = false;
        chain(w, p);
        w.spliced = false;
        puttable(w, d, a);
        return;
    }
    default:
        // Codes without a rule get derivative zero.
        return done(zero);
    }
}

}  // namespace der
