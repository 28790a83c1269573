// CDFMATRIX('F', options, X, Y): Y[k] = F(X[k]) for every element, F a
// FUNCTION of the program taking one number and returning one.
// QUANTILEMATRIX('F', options, P, Y): Y[k] = the x with F(x) = P[k], by a
// secant search with step halving; options give the start value, the
// value and step tolerances and the iteration limit.
//
// The function is found when the call site is compiled; its call handle
// is kept in the operation's word after the last argument and called at
// run time through the compiler's function-call interface on the calling
// thread's own parameter block.  A call that fails, a missing value, or a
// search that does not converge gives a missing element, never a failed
// call.
#include <cmath>
#include <cstring>

#include "base/client/qkclient.h"
#include "base/cmppacked.h"
#include "matrix/zmatbuiltins.h"
#include "matrix/zmatfw.h"
#include "runtime/cmpzund.h"

namespace zmat {

namespace {

// The search's defaults and limits.
constexpr double kStart = 0.001, kValueTol = 1e-12, kStepTol = 1e-6;
constexpr double kIterations = 100;
constexpr double kTiny = 1.491668147e-154;  // below this a secant slope or spacing is no slope
constexpr int kHalvings = 30;

struct SearchOptions {
    double start = kStart, valueTol = kValueTol, stepTol = kStepTol;
    int32_t limit = static_cast<int32_t>(kIterations);
};

CMPFNCH **handleSlot(CMPOP *op) {
    if (!op || op->nslots < static_cast<uint32_t>(op->nargs) + 1) return nullptr;
    return reinterpret_cast<CMPFNCH **>(&op->slot[op->nargs + 1]);
}

QKZUND *interfaceOf(GCMP *ctx) { return ctx ? static_cast<QKZUND *>(ctx->qkzund) : nullptr; }

// The text of a character literal, trailing blanks dropped; false when the
// symbol is not one.
bool literalText(const CMPSYM *s, const char *&text, int &len) {
    if (!s || s->kind != 'l' || s->type != 'c' || !s->value) return false;
    const auto *v = static_cast<const X_STRING *>(s->value);
    if (!v->data || v->curlen <= 0) return false;
    int64_t n = v->curlen;
    while (n > 0 && v->data[n - 1] == ' ') --n;
    if (n <= 0 || n > CMP_NAME_MAX) return false;
    text = v->data;
    len = static_cast<int>(n);
    return true;
}

// Finds the function a call site names and checks that it can serve:
// defined in the program, not external, one numeric argument, a numeric
// result.  The handle, or null after the message.
CMPFNCH *findFunction(const Call &c) {
    const char *name;
    int len;
    if (!literalText(c.arg(1), name, len)) {
        message(c.ctx, c.t, M_CDFNAME, c.name, c.line());
        return nullptr;
    }
    QKJournal *jnl = journalOf(c.ctx, c.t);
    CMPFUNC *f = cmpfun_find(name, len, c.ctx);
    if (f && (f->flags2 & (CMPFN_F2_EXTERNC | CMPFN_F2_INSTALLED))) {
        if (jnl) qklStatusToJnl(jnl, QK_LVL_ERROR, QKCMP_INST_EXTERN, static_cast<int64_t>(f->namelen), f->name, "CDF");
        return nullptr;
    }
    QKZUND *z = interfaceOf(c.ctx);
    CMPFNCH *h = z && f ? z->qkzund_findfunc(z, name, len) : nullptr;
    if (!h || !h->func) {
        message(c.ctx, c.t, M_NOFUNCTION, c.arg(1), c.name, c.line());
        return nullptr;
    }
    const CMPSYM *arg = h->func->params.count == 1 ? static_cast<const CMPSYM *>(h->func->params.items[0]) : nullptr;
    const CMPSYM *res = (h->func->flags1 & CMPFN_F1_NORETURN) ? nullptr : h->func->result;
    if (!arg || arg->type != 'n' || arg->kind == 'a' || arg->kind == 'm' || !res || res->type != 'n') {
        if (jnl) qklStatusToJnl(jnl, QK_LVL_ERROR, QKCMP_CDF_1NUM, static_cast<int64_t>(h->func->namelen), h->func->name);
        return nullptr;
    }
    return h;
}

int checkShapes(const Call &c) {
    const bool compileTime = c.t == nullptr;
    if (c.nargs() != 4) return message(c.ctx, c.t, M_ARGCOUNT, c.name, c.line(), int64_t{4}), 1;
    const Operand x = describe(c, 3), y = describe(c, 4);
    if (!x.numeric) return message(c.ctx, c.t, M_NOTNUMERIC, 3, c.name, c.line()), 1;
    if (!y.numeric) return message(c.ctx, c.t, M_NOTNUMERIC, 4, c.name, c.line()), 1;
    if (hasLiteral(y)) return message(c.ctx, c.t, M_LITERAL, 4, c.name, c.line()), 1;
    if (!x.isArray()) return message(c.ctx, c.t, M_NOTARRAY, 3, c.name, c.line()), 1;
    if (!y.isArray()) return message(c.ctx, c.t, M_NOTARRAY, 4, c.name, c.line()), 1;
    if (x.unset2(compileTime) || y.unset2(compileTime)) return defer(c);
    if (y.packed) return message(c.ctx, c.t, M_PACKEDRESULT, c.name, 4, c.line()), 1;
    // Every extent must agree, else the loop over Y would read past X.
    const bool same = x.packed ? y.ndim == 2 && y.rows == x.rows && y.cols == x.rows : sameExtents(x, y);
    if (!same) return message(c.ctx, c.t, M_ORDER, c.name, c.line()), 1;
    if (x.count > INT64_MAX / 8) return message(c.ctx, c.t, M_NOMEM), 1;
    if ((x.packed || x.kind == 'a') && !request(c, 0, x.count)) return 1;
    if ((y.kind == 'a' || y.sym == x.sym) && !request(c, 3, y.count)) return 1;
    return request(c, 2, 0) ? 0 : 1;
}

int init(const Call &c, const QKCMP_INST *inst) {
    if (c.nargs() != 4) return message(c.ctx, c.t, M_ARGCOUNT, c.name, c.line(), int64_t{4}), 1;
    if (inst && inst->stmt) {
        CMPFNCH **slot = handleSlot(c.op);
        if (!slot) return message(c.ctx, c.t, M_NOMEM), 1;
        CMPFNCH *h = findFunction(c);
        if (!h) return 1;
        *slot = h;
    }
    return checkShapes(c);
}

// One call of F at x on the thread: its value, or missing.
double evaluate(QKZUND *z, CMPFNCH *h, int thread, double x) {
    double arg = x, y = missing();
    h->blocks[thread]->par[1].loc.floc = &arg;
    const int rc = z->qkzund_callfuncnum(z, h, thread, &y, nullptr);
    return rc != 0 || std::isnan(y) ? missing() : y;
}

// p - F(x), missing when either is.
double residual(QKZUND *z, CMPFNCH *h, int thread, double p, double x) {
    if (std::isnan(p)) return missing();
    const double f = evaluate(z, h, thread, x);
    return std::isnan(f) ? missing() : p - f;
}

// The x with F(x) = p, or missing when the search fails or does not
// converge within the limit.
double inverse(QKZUND *z, CMPFNCH *h, int thread, const SearchOptions &o, double p) {
    const double x0 = o.start;
    const double g0 = residual(z, h, thread, p, x0);
    if (std::isnan(g0)) return missing();
    const double x1 = x0 + (x0 == 0 ? 0.001 : 0.001 * x0);
    const double g1 = residual(z, h, thread, p, x1);
    if (std::isnan(g1)) return missing();
    // b is the point with the smaller residual.
    double xa = x0, ga = g0, xb = x1, gb = g1;
    if (std::fabs(g1) > std::fabs(g0)) {
        std::swap(xa, xb);
        std::swap(ga, gb);
    }
    if (o.limit < 1 || std::fabs(gb) <= o.valueTol) return xb;
    for (int32_t k = 0; k < o.limit;) {
        if (std::fabs(xa - xb) < kTiny) return missing();
        const double slope = (ga - gb) / (xa - xb);
        if (std::fabs(slope) < kTiny) return missing();
        const double step = gb / slope;
        // The secant step, halved until the residual does not grow; the
        // point kept is the one evaluated last.
        double h2 = 1, x, g;
        for (int evals = 1;; ++evals) {
            x = xb - h2 * step;
            g = residual(z, h, thread, p, x);
            if (!std::isnan(g) && std::fabs(g) <= std::fabs(gb)) break;
            if (evals == kHalvings) return missing();
            h2 *= 0.5;
        }
        ++k;
        xa = xb;
        ga = gb;
        xb = x;
        gb = g;
        if (std::fabs(gb) <= o.valueTol) return xb;
        if (std::fabs(xa - xb) / (std::fabs(xa) + 1e-6) / h2 <= o.stepTol) return xb;
    }
    return missing();
}

SearchOptions readOptions(const Call &c) {
    SearchOptions o;
    const Operand opt = describe(c, 2);
    if (!opt.isArray() || !opt.numeric) return o;
    const uint64_t n = opt.packed ? cmppacked_count(opt.rows) : opt.count;
    const uint64_t cols = opt.cols ? opt.cols : 1;
    double v[4];
    for (uint64_t i = 0; i < 4; ++i) {
        if (i >= n) {
            v[i] = missing();
        } else if (opt.kind == 'm' && opt.packed) {
            v[i] = opt.mat && opt.mat->a ? opt.mat->a[i] : missing();
        } else {
            v[i] = valueAt(c, opt, i / cols, i % cols);
        }
    }
    if (!std::isnan(v[0])) o.start = v[0];
    if (!std::isnan(v[1]) && v[1] > 0 && v[1] <= 1) o.valueTol = v[1];
    if (!std::isnan(v[2]) && v[2] > 0 && v[2] <= 1) o.stepTol = v[2];
    if (!std::isnan(v[3]) && v[3] > 0 && v[3] <= 2147483647.0) o.limit = static_cast<int32_t>(v[3]);
    return o;
}

int checkCDF(const Call &c) { return checkShapes(c); }

int run(const Call &c, bool quantile) {
    ZMATWORK *w = begin(c, checkCDF);
    if (!w) return 1;
    const Operand x = describe(c, 3), y = describe(c, 4);
    CMPFNCH **slot = handleSlot(c.op);
    CMPFNCH *h = slot ? *slot : nullptr;
    QKZUND *z = interfaceOf(c.ctx);
    const int thread = c.t->threadn;
    if (!h || !z || !h->blocks || thread < 0 || thread >= h->nblocks || x.count != y.count) return 1;
    const double *in = storage(x);
    if (!in) {
        if (w->area[0].allocated < x.count) return 1;
        gather(c, x, w->area[0].p);
        in = w->area[0].p;
    }
    double *out = storage(y);
    if (!out || y.sym == x.sym) {
        if (w->area[3].allocated < y.count) return 1;
        out = w->area[3].p;
    }
    const SearchOptions o = quantile ? readOptions(c) : SearchOptions{};
    for (uint64_t k = 0; k < y.count; ++k)
        out[k] = quantile ? inverse(z, h, thread, o, in[k]) : evaluate(z, h, thread, in[k]);
    store(c, y, out);
    return 0;
}

}  // namespace

}  // namespace zmat

extern "C" {

int qkcmp_init_CDF(QKCMP_INST *inst) { return zmat::init(zmat::callOf(inst, "CDFMATRIX", false), inst); }
int qkcmp_CDF(QKCMP_INST *inst) { return zmat::run(zmat::callOf(inst, "CDFMATRIX", true), false); }
int qkcmp_init_MSOLVE(QKCMP_INST *inst) { return zmat::init(zmat::callOf(inst, "QUANTILEMATRIX", false), inst); }
int qkcmp_MSOLVE(QKCMP_INST *inst) { return zmat::run(zmat::callOf(inst, "QUANTILEMATRIX", true), true); }

}  // extern "C"
