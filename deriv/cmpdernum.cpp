// Numeric and function-call derivatives: calls that have no symbolic rule
// by operation code.  Library functions with a known derivative get it by
// their whole name (ARCOSH, ARSINH, ARTANH, LOG1PX, LOGISTIC, DIGAMMA); the
// program's own FUNCTIONs are differentiated through their bodies
// (cmpderfunc.cpp) unless FUNCDIFFERENCING is set; every other function
// call gets a central difference: the call again with one argument moved
// by +-h and +-2h (+-h only where a higher set differences the calls a
// lower one made), h = _DELTA_ ** (1/3); a SUBROUTINE's outputs get the
// same.
#include <cstring>
#include <string>
#include <strings.h>

#include "base/client/qkclient.h"
#include "base/cmpgraph.h"
#include "base/cmpmem.h"
#include "base/cmpops.h"
#include "base/cmpsym.h"
#include "dataflow/cmpdfla.h"
#include "deriv/cmpderwork.h"
#include "runtime/cmpfunc.h"

namespace der {

namespace {

constexpr QKStatus kFdiffNote = 0x80FFC94Cu;     // A finite difference approximation is used for ...
constexpr QKStatus kArrayArgNote = 0x80FFC9C8u;  // Array argument %.*hS is ignored for the derivative of ...
constexpr QKStatus kSubrArray = 0x80FFC94Au;     // Derivatives involving array arguments to SUBROUTINES ...
constexpr QKStatus kMaxOutArray = 0x80FFC953u;   // Numeric differencing of SUBROUTINES support a max of 1 OUTARGS ...
constexpr QKStatus kMaxInArray = 0x80FFC954u;    // ... a max of 1 INARGS array argument.

CMPSYM *arg(Work &w, int i) { return i <= w.op->nargs && i <= static_cast<int>(w.op->nslots) ? w.op->slot[i] : nullptr; }

bool isarray(const CMPSYM *s) { return s && (s->kind == 'a' || s->kind == 'm'); }

std::string routinename(Work &w, int code) {
    if (code < 0) {
        CMPFUNC *f = cmpfun_byid(w.ctx, -code);
        return f && f->name ? std::string(f->name, static_cast<size_t>(f->namelen)) : std::string();
    }
    char buf[CMP_NAME_MAX + 1] = {};
    const char *n = cmponam(code, buf, w.ctx);
    return n ? std::string(n) : std::string();
}

// The note of a finite difference: once per statement, in the first
// request of a set.
void notefdiff(Work &w, const std::string &name) {
    if (w.fdiffnoted || w.seq != 1) return;
    w.fdiffnoted = true;
    if (w.ctx->errjnl) qklStatusToJnl(w.ctx->errjnl, QK_LVL_NOTE, kFdiffNote, name.c_str());
}

// A copy of the call operation writing into a new temporary (or the given
// result), its operands as given.
CMPSYM *copycall(Work &w, const std::vector<CMPSYM *> &args, CMPSYM *result = nullptr) {
    CMPOP *src = w.op;
    CMPOP *p = cmpop(static_cast<int>(src->nslots), w.cs);
    CMPSYM *t = result ? result : (p ? dertemp(w) : nullptr);
    if (!p || !t) {
        setstatus(w.cs, CMP_ST_NOMEM);
        return w.cs->lit_0;
    }
    std::memcpy(p, src, CMPOP_SIZE(src->nslots));
    p->next = nullptr;
    p->flags = 0;
    p->flags2 |= kDiffCallMark;
    p->slot[0] = t;
    for (size_t i = 0; i < args.size() && i < src->nslots; i++) p->slot[i + 1] = args[i];
    w.spliced = false;
    chain(w, p);
    return failed(w) ? w.cs->lit_0 : t;
}

// Named rules of library functions; true when the derivative was made.
bool namedrule(Work &w, int code, const std::string &name) {
    if (code < 0 || name.empty()) return false;
    CMPSYM *u = arg(w, 1);
    CMPSYM *du = derfind(w, u);
    CMPSYM *zero = w.cs->lit_0, *one = w.cs->lit_1, *y = w.y;
    auto is = [&](const char *n) { return strcasecmp(name.c_str(), n) == 0; };
    auto with = [&](auto factor) {
        if (du == zero) return false;
        if (!w.shared[0]) w.shared[0] = factor();
        dermake(w, insert2(w, 30, du, w.shared[0]));
        return true;
    };
    if (is("ARCOSH"))
        return with([&] { return insert2(w, 31, one, insert1(w, 84, insert2(w, 33, insert2(w, 30, u, u), one))); });
    if (is("ARSINH"))
        return with([&] { return insert2(w, 31, one, insert1(w, 84, insert2(w, 32, insert2(w, 30, u, u), one))); });
    if (is("ARTANH")) return with([&] { return insert2(w, 31, one, insert2(w, 33, one, insert2(w, 30, u, u))); });
    if (is("LOG1PX")) return with([&] { return insert2(w, 31, one, insert2(w, 32, one, u)); });
    // DIGAMMA's derivative is TRIGAMMA, when the library has it; a
    // difference otherwise.
    if (is("DIGAMMA") && du != zero) {
        CMPSYM *t = libcall(w, "TRIGAMMA", {u}, 1);
        if (!t) return false;
        dermake(w, insert2(w, 30, du, t));
        return true;
    }
    if (is("LOGISTIC")) {
        if (du == zero) return false;
        dermake(w, insert2(w, 30, insert2(w, 30, du, y), insert2(w, 33, one, y)));
        return true;
    }
    return false;
}

// The step of the differences, h = _DELTA_ ** (1/3) (0.00215 for the
// default _DELTA_ of 1e-8), and its multiples -h, 2h and -2h in the order
// kStepMultiple lists them.
constexpr double kStepMultiple[4] = {1, -1, 2, -2};

// The calls a difference makes per varying argument: four for a call of
// the program or of a rule (the central difference of the fourth order,
// error near h ** 4 / 30), two for a call that a lower set's difference
// made (the central difference of the second order).  Their composition is
// a central difference of the second or third order whose rounding error
// (about 1e-16 / h ** k of the value) stays near 1e-10 and 1e-7, with
// truncation errors near h ** 2 / 6 (a forward difference with _DELTA_
// differenced again would be noise); the calls of the higher sets stay
// few, so that a statement's derivative code keeps within the generator's
// room for temporaries.
int stepcount(const Work &w) { return w.op && (w.op->flags2 & kDiffCallMark) ? 2 : 4; }

// The step of the shorter formula, a fraction of h: its truncation error
// (h ** 2 / 6 times the third derivative of what it differences) is the
// larger part of a second derivative's error, its rounding error (divided
// by the steps of every level) that of a third derivative's.
constexpr double kShortStep = 0.125;

void steps(Work &w, CMPSYM *out[4]) {
    CMPSYM *h = insert2(w, 23, w.cs->sym_delta, numlit(w, 1.0 / 3.0));
    if (stepcount(w) < 4) h = insert2(w, 30, numlit(w, kShortStep), h);
    out[0] = h;
    out[1] = insert1(w, 24, h);
    out[2] = out[3] = nullptr;
    if (stepcount(w) < 4) return;
    out[2] = insert2(w, 30, numlit(w, kStepMultiple[2]), h);
    out[3] = insert1(w, 24, out[2]);
}

// The central difference of the values f(x + h), f(x - h) and, with four
// steps, f(x + 2h), f(x - 2h): (f1 - f-1) / (2h), or
// (8 (f1 - f-1) - (f2 - f-2)) / (12 h).
CMPSYM *centralquotient(Work &w, CMPSYM *const f[4], CMPSYM *h) {
    CMPSYM *near = insert2(w, 33, f[0], f[1]);
    if (!f[2]) return insert2(w, 31, near, insert2(w, 30, numlit(w, 2), h));
    CMPSYM *far = insert2(w, 33, f[2], f[3]);
    near = insert2(w, 30, numlit(w, 8), near);
    return insert2(w, 31, insert2(w, 33, near, far), insert2(w, 30, numlit(w, 12), h));
}

// Differences of a function's value, one term per varying operand: the
// central differences above, the calls made with each step in turn.
// The proportions of a normal mixture must keep summing to 1, so a varying
// proportion is moved along the constraint: by s (n-1)/n for a step s, the
// other n-1 by -s/n.  The quotient is then the derivative along the
// proportions' plane, and proportions that keep their sum (p and 1-p) add
// up to the derivative of the expression itself.
void valuedifferences(Work &w, int code, const std::string &name) {
    CMPSYM *zero = w.cs->lit_0;
    std::vector<CMPSYM *> args;
    for (int i = 1; i <= w.op->nargs; i++) args.push_back(arg(w, i));
    int first = 0, final = -1;
    const bool mixture = code >= 0 && distribution_mixed(w, name, first, final);
    CMPSYM *step[4] = {};
    CMPSYM *sum = zero, *last = nullptr;
    bool arraynoted = false;
    for (size_t i = 0; i < args.size() && !failed(w); i++) {
        CMPSYM *x = args[i];
        if (!x || x->type != 'n') continue;
        if (isarray(x)) {
            bool varies = false;
            if (x->kind == 'a' && x->value) {
                auto *d = static_cast<CMPARRAY *>(x->value);
                for (uint64_t k = 0; d->symlist && k < d->n && !varies; k++)
                    varies = d->symlist[k] && derfind(w, d->symlist[k]) != zero;
            }
            if (varies && !arraynoted && w.set == 1 && w.seq == 1 && w.ctx->errjnl) {
                arraynoted = true;
                qklStatusToJnl(w.ctx->errjnl, QK_LVL_NOTE, kArrayArgNote, static_cast<int>(x->namelen), x->name,
                               name.c_str());
            }
            continue;
        }
        CMPSYM *dx = derfind(w, x);
        if (dx == zero) continue;
        notefdiff(w, name);
        if (!step[0]) steps(w, step);
        const int at = static_cast<int>(i);
        // The first set's steps are h times the argument's own value (h
        // where it is 0), so that they keep to its scale: a small positive
        // parameter (a shape of 0.003, a rate of 0.001) never steps past 0,
        // and a large one moves by more than its rounding.  Higher sets keep
        // h: they difference calls the first set made, and a scale there
        // would be differentiated again (more temporaries than the
        // generator has room for in long statements at the third order).
        CMPSYM *scale = nullptr;
        CMPSYM *xstep[4] = {};
        if (w.set == 1 && !(mixture && at >= first && at <= final)) {
            double v = 0;
            if (isnumlit(x, &v)) scale = numlit(w, v == 0 ? 1 : v);
            else scale = insertcond(w, insert2(w, 38, x, zero), w.cs->lit_1, x);
            for (int m = 0; m < stepcount(w); m++) xstep[m] = insert2(w, 30, step[m], scale);
        }
        CMPSYM *f[4] = {};
        for (int m = 0; m < stepcount(w); m++) {
            std::vector<CMPSYM *> moved = args;
            if (mixture && at >= first && at <= final) {
                const double n = final - first + 1;
                CMPSYM *up = insert2(w, 30, step[m], numlit(w, (n - 1) / n));
                CMPSYM *down = insert2(w, 31, step[m], numlit(w, n));
                for (int j = first; j <= final; j++) {
                    CMPSYM *p = args[static_cast<size_t>(j)];
                    moved[static_cast<size_t>(j)] = j == at ? insert2(w, 32, x, up) : insert2(w, 33, p, down);
                }
            } else {
                moved[i] = insert2(w, 32, x, scale ? xstep[m] : step[m]);
            }
            f[m] = copycall(w, moved);
        }
        CMPSYM *q = centralquotient(w, f, scale ? xstep[0] : step[0]);
        last = q;
        sum = insert2(w, 32, sum, insert2(w, 30, dx, q));
    }
    if (sum == last && last) sum = insertop(w, 1, {last});
    dermake(w, sum);
}

// An array symbol of the differencing (made once, found by name after):
// a copy of array a's descriptor whose elements are a's own except those
// the caller fills in.
CMPSYM *workarray(Work &w, CMPSYM *a, const std::string &name) {
    if (name.size() > CMP_NAME_MAX) {
        cmpdfla_longname(w.ctx, "", name.c_str(), static_cast<int>(name.size()), "");
        return nullptr;
    }
    if (CMPSYM *d = cmpders(name.c_str(), w.ctx); d && d->kind == 'a') return d;
    auto *src = static_cast<CMPARRAY *>(a->value);
    CMPSYM *d = src ? symd(w, name.c_str(), 'a', CMP_NODEP) : nullptr;
    if (!d) return nullptr;
    CMPARRAY *desc = arraycopy(w, src);
    if (!desc) return nullptr;
    for (uint64_t k = 0; k < src->n; k++) desc->symlist[k] = src->symlist ? src->symlist[k] : nullptr;
    d->value = desc;
    d->flag2 |= SYM_F2_COMPLEX;
    return d;
}

// Element k of a work array: a symbol of its own ("name.k", k from 1), so
// that every call that passes the array reads what the code just before it
// wrote there.
CMPSYM *workelement(Work &w, CMPSYM *arr, const std::string &name, uint64_t k) {
    auto *d = static_cast<CMPARRAY *>(arr->value);
    const std::string en = name + "." + std::to_string(k + 1);
    if (d->symlist[k] && d->symlist[k]->namelen == en.size() && en == d->symlist[k]->name) return d->symlist[k];
    if (en.size() > CMP_NAME_MAX) {
        cmpdfla_longname(w.ctx, "", en.c_str(), static_cast<int>(en.size()), "");
        return nullptr;
    }
    CMPSYM *e = symd(w, en.c_str(), 'd', CMP_NODEP);
    if (e) d->symlist[k] = e;
    return e;
}

// result = a + b into a given symbol.
bool assignsum(Work &w, CMPSYM *result, CMPSYM *a, CMPSYM *b) {
    CMPOP *p = cmpop(2, w.cs);
    if (!p) {
        setstatus(w.cs, CMP_ST_NOMEM);
        return false;
    }
    p->code = 32;
    p->nargs = 2;
    p->slot[0] = result;
    p->slot[1] = a;
    p->slot[2] = b;
    w.spliced = false;
    chain(w, p);
    return !failed(w);
}

std::string symname(const CMPSYM *s) { return std::string(s->name, s->namelen); }

// Differences of a subroutine's outputs, the central differences of the
// values: four (or two) extra calls per varying input, outputs into fresh
// symbols.  Scalar arguments and one array each
// way take part: an input array's varying elements are moved one at a time
// through the array "@A_k/@A" (A's elements, element k moved), which stays
// out of the derivative table, so that later look-ups of A's derivatives
// see A's own; an output array's elements come back through an array of
// each extra call's own ("@B_outn/@B").  A matrix argument is not
// differenced.
void subroutinedifferences(Work &w, int code, const std::string &name) {
    CMPFUNC *f = cmpfun_byid(w.ctx, -code);
    if (!f) return;
    CMPSYM *zero = w.cs->lit_0;
    const int np = static_cast<int>(f->params.count);
    std::vector<CMPSYM *> args;
    std::vector<bool> out;
    for (int i = 1; i <= w.op->nargs; i++) {
        args.push_back(arg(w, i));
        CMPSYM *p = np > 0 ? static_cast<CMPSYM *>(f->params.items[std::min(i, np) - 1]) : nullptr;
        out.push_back(p && (p->flag3 & SYM_F3_OUTARGS));
    }
    struct Varying {
        size_t arg;
        uint64_t elem;  // the element of the input array, or kScalar
        CMPSYM *x;
    };
    constexpr uint64_t kScalar = ~uint64_t{0};
    std::vector<size_t> outs;           // scalar outputs
    std::vector<Varying> ins;
    int inarray = -1, outarray = -1;
    auto elements = [](CMPSYM *a) {
        auto *d = static_cast<CMPARRAY *>(a->value);
        return d && d->symlist ? d->n : 0;
    };
    for (size_t i = 0; i < args.size(); i++) {
        CMPSYM *a = args[i];
        if (!a || a->type != 'n') continue;
        if (a->kind == 'm') {
            if (w.ctx->errjnl)
                qklStatusToJnl(w.ctx->errjnl, QK_LVL_ERROR, kSubrArray, static_cast<int>(a->namelen), a->name,
                               static_cast<int>(name.size()), name.c_str());
            continue;
        }
        if (a->kind == 'a') {
            int &slot = out[i] ? outarray : inarray;
            if (slot >= 0) {
                if (w.ctx->errjnl) qklStatusToJnl(w.ctx->errjnl, QK_LVL_ERROR, out[i] ? kMaxOutArray : kMaxInArray);
                continue;
            }
            slot = static_cast<int>(i);
            if (!out[i]) {
                auto *d = static_cast<CMPARRAY *>(a->value);
                for (uint64_t k = 0; k < elements(a); k++) {
                    CMPSYM *e = d->symlist[k];
                    if (e && e->type == 'n' && derfind(w, e) != zero) ins.push_back({i, k, e});
                }
            }
            continue;
        }
        if (out[i]) outs.push_back(i);
        else if (derfind(w, a) != zero) ins.push_back({i, kScalar, a});
    }
    // The output values: the scalars, then the output array's elements.
    std::vector<CMPSYM *> values;
    for (size_t o : outs) values.push_back(args[o]);
    CMPSYM *outarr = outarray >= 0 ? args[static_cast<size_t>(outarray)] : nullptr;
    std::vector<uint64_t> outelems;
    if (outarr) {
        auto *d = static_cast<CMPARRAY *>(outarr->value);
        for (uint64_t k = 0; k < elements(outarr); k++)
            if (d->symlist[k] && d->symlist[k]->kind != 'l') {
                values.push_back(d->symlist[k]);
                outelems.push_back(k);
            }
    }
    if (values.empty() || ins.empty()) return;
    std::vector<CMPSYM *> acc(values.size(), zero);
    CMPSYM *step[4] = {};
    steps(w, step);
    for (size_t n = 0; n < ins.size() && !failed(w); n++) {
        const Varying &v = ins[n];
        CMPSYM *dx = derfind(w, v.x);
        notefdiff(w, name);
        // fresh[m][k]: output value k of the call at step m.
        std::vector<CMPSYM *> fresh[4];
        const int nsteps = stepcount(w);
        for (int m = 0; m < nsteps; m++) {
            std::vector<CMPSYM *> moved = args;
            if (v.elem == kScalar) {
                moved[v.arg] = insert2(w, 32, v.x, step[m]);
            } else {
                CMPSYM *a = args[v.arg];
                const std::string pn = "@" + symname(a) + "_" + std::to_string(v.elem + 1) + "/@" + symname(a);
                CMPSYM *pert = workarray(w, a, pn);
                CMPSYM *e = pert ? workelement(w, pert, pn, v.elem) : nullptr;
                if (!e || !assignsum(w, e, v.x, step[m])) return;
                moved[v.arg] = pert;
            }
            for (size_t o : outs) {
                CMPSYM *t = dertemp(w);
                if (!t) return;
                moved[o] = t;
                fresh[m].push_back(t);
            }
            // The output array's elements come back through an array of
            // this call's own: the call writes them through the array, which
            // the statement optimiser does not see, so a later call must not
            // write the same symbols.
            if (outarr) {
                const std::string backname = "@" + symname(outarr) + "_out" + std::to_string(4 * n + m + 1) + "/@" +
                                             symname(outarr);
                CMPSYM *back = workarray(w, outarr, backname);
                if (!back) return;
                for (uint64_t k : outelems) {
                    CMPSYM *t = workelement(w, back, backname, k);
                    if (!t) return;
                    fresh[m].push_back(t);
                }
                moved[static_cast<size_t>(outarray)] = back;
            }
            copycall(w, moved, w.cs->lit_blank);
        }
        for (size_t k = 0; k < values.size(); k++) {
            CMPSYM *f[4] = {};
            for (int m = 0; m < nsteps; m++) f[m] = fresh[m][k];
            acc[k] = insert2(w, 32, acc[k], insert2(w, 30, dx, centralquotient(w, f, step[0])));
        }
    }
    for (size_t k = 0; k < values.size() && !failed(w); k++) {
        w.y = values[k];
        if (setObjectKind(w)) continue;
        w.spliced = false;
        dermake(w, acc[k]);
    }
}

}  // namespace

void numeric_deriv(Work &w, int code) {
    if (failed(w)) return;
    const std::string name = routinename(w, code);
    if (distribution_deriv(w, name) == 2) return;
    if (namedrule(w, code, name)) return;
    if (code >= 0) return valuedifferences(w, code, name);
    CMPFUNC *f = cmpfun_byid(w.ctx, -code);
    if (!f) return;
    if (!f->result || (f->rtype != 'n' && f->rtype != ' ')) return subroutinedifferences(w, code, name);
    if (analyticfunction(w.cs, f)) {
        std::vector<CMPSYM *> args;
        for (int i = 1; i <= w.op->nargs; i++) args.push_back(arg(w, i));
        return fncder(w, f, f->result, w.op, args);
    }
    valuedifferences(w, code, name);
}

}  // namespace der
