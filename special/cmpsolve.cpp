// SOLVE(function-name, options, expected, argument-1, ..., argument-m):
// the value of the one omitted argument (written as an empty argument,
// `f(a, , b)`) for which the user function returns the expected value, by
// a damped secant iteration that calls the function at each trial point
// (special/cmpfcore.h).
//
// Options (a numeric array, the first five elements read): the initial
// value (else the last solution of this call site on this thread, 0.001
// at first), the absolute criterion (1e-12) and the relative criterion
// (1e-6), each used when in (0, 1], the iteration limit (100; from 1 to
// 2^31 - 1) and the status: 0 solved, 1 no acceptable damped step in 30
// evaluations, 2 a missing residual at the second point or a degenerate
// secant, 3 the iteration limit reached, 4 a missing residual at the
// initial value.  Failures leave the result missing and write nothing.
//
// Every trial point is evaluated and its residual tested before it is
// accepted, the thirtieth of an iteration included.
#include <cmath>

#include "special/cmpfcore.h"
#include "special/cmpspecial.h"

extern "C" {
char *cmp_pdvaddr(CMPSYM *sym, CMPTHREAD *t, int voffset) __attribute__((weak));
}

#define QKCMP_INST_LITCHAR     0x80FFC964u
#define QKCMP_INST_NUMVAR      0x80FFC965u
#define QKCMP_INST_NOMEM       0x80FFC968u
#define QKCMP_INST_NOMISSARG   0x80FFC969u
#define QKCMP_INST_TOOMANYARGS 0x80FFC974u

namespace {

constexpr CMPFCORESPEC kSpec{"SOLVE", "_solve_var_", 4, true};
constexpr double kDegenerate = 1.491668147e-154;
constexpr int kTrials = 30;

// expected - f(x), missing when either is.
double residual(CMPFCORE *r, CMPSYM *expected, double x) {
    const double v = cmpfcore_eval(r, x);
    const double e = cmpfcore_value(expected, r->t, 0);
    return std::isnan(v) || std::isnan(e) ? cmpfcore_missing() : e - v;
}

// The iteration: the root in *x, or a failure status.
int iterate(CMPFCORE *r, CMPSYM *expected, double x0, double abscrit, double relcrit, int limit, double *x) {
    const double r0 = residual(r, expected, x0);
    if (std::isnan(r0)) return 4;
    const double x1 = x0 + (x0 != 0 ? 0.001 * x0 : 0.001);
    const double r1 = residual(r, expected, x1);
    if (std::isnan(r1)) return 2;
    double xa = x0, ra = r0, xb = x1, rb = r1;
    if (std::fabs(r1) > std::fabs(r0)) xa = x1, ra = r1, xb = x0, rb = r0;
    int j = 0;
    double d = 100;
    while (j < limit && std::fabs(rb) > abscrit && d > relcrit) {
        if (std::fabs(xa - xb) < kDegenerate) return 2;
        const double s = (ra - rb) / (xa - xb);
        if (std::fabs(s) < kDegenerate) return 2;
        const double step = rb / s;
        double lambda = 1;
        bool accepted = false;
        for (int k = 0; k < kTrials && !accepted; k++, lambda /= 2) {
            const double xt = xb - lambda * step;
            const double rt = residual(r, expected, xt);
            if (std::isnan(rt) || std::fabs(rt) > std::fabs(rb)) continue;
            xa = xb, ra = rb;
            xb = xt, rb = rt;
            j++;
            d = std::fabs(xa - xb) / (std::fabs(xa) + 1e-6) / lambda;
            accepted = true;
        }
        if (!accepted) return 1;
    }
    if (j >= limit) return 3;
    *x = xb;
    return 0;
}

}  // namespace

extern "C" {

int cmpqkg_cmpmini(CMPFUNC *, CMPSTMT *st, CMPOP *op, GCMP *ctx) {
    if (!op || !ctx || !ctx->cs) return 1;
    const CMPFCORESINK sink{ctx, nullptr};
    if (op->nargs < 1 || !op->slot[1] || op->slot[1]->kind != 'l') {
        cmpfcore_report(sink, QK_LVL_ERROR, QKCMP_INST_LITCHAR, 1, "SOLVE");
        return 1;
    }
    if (op->nargs >= 3 && (!op->slot[3] || op->slot[3]->type != 'n')) {
        cmpfcore_report(sink, QK_LVL_ERROR, QKCMP_INST_NUMVAR, 3, "SOLVE");
        return 1;
    }
    if (op->nargs >= 2 && op->slot[2]) op->slot[2]->flag1 |= SYM_F1_REF;
    CMPSYM *omitted = cmpfcore_omitted(ctx);
    int pos = 0;
    for (int i = 4; i <= op->nargs; i++) {
        if (!op->slot[i] || op->slot[i] != omitted) continue;
        if (pos) {
            cmpfcore_report(sink, QK_LVL_ERROR, QKCMP_INST_TOOMANYARGS, "SOLVE");
            return 1;
        }
        pos = i - 3;
    }
    if (!pos) {
        cmpfcore_report(sink, QK_LVL_ERROR, QKCMP_INST_NOMISSARG, "SOLVE");
        return 1;
    }
    return cmpfcore_setup(st, op, ctx, kSpec, pos);
}

int cmpqkg_cmpmin(CMPOP *op, GCMP *ctx, CMPTHREAD *t, int voffset) {
    const CMPFCOREFPKEEP fpkeep;
    CMPFCORE *r = cmpfcore_record(op, ctx, t);
    if (!r) return 0;
    auto *res = op->slot[0] ? reinterpret_cast<double *>(cmp_pdvaddr(op->slot[0], t, voffset)) : nullptr;
    if (res) *res = cmpfcore_missing();
    if (r->check == -1) return 0;
    cmpfcore_start(r, t, voffset);
    if (!cmpfcore_firstrun(r, op, ctx, t, kSpec)) return 0;
    if (r->f->nders > 0 && !r->ders) {
        QKPool *pool = t->m ? t->m->pool : nullptr;
        r->ders = pool ? static_cast<double *>(
                             pool->alloc(pool, sizeof(double) * static_cast<size_t>(r->f->nders), QK_ZEROFILL))
                       : nullptr;
        if (!r->ders) {
            cmpfcore_report(CMPFCORESINK{ctx, t}, QK_LVL_ERROR, QKCMP_INST_NOMEM, "SOLVE");
            r->check = -1;
            return 0;
        }
    }
    double abscrit = 1e-12, relcrit = 1e-6;
    int limit = 100;
    CMPFCOREOPTS o;
    cmpfcore_options(op, t, voffset, 5, o);
    const double x0 = o.n >= 1 && !std::isnan(o.v[0]) ? o.v[0] : r->last;
    if (o.n >= 2 && o.v[1] > 0 && o.v[1] <= 1) abscrit = o.v[1];
    if (o.n >= 3 && o.v[2] > 0 && o.v[2] <= 1) relcrit = o.v[2];
    if (o.n >= 4 && o.v[3] > 0 && o.v[3] <= 2147483647) limit = static_cast<int>(o.v[3]);
    if (o.status) *o.status = 0;
    // Notes about missing values stay quiet while the iteration probes;
    // the byte is the calling thread's and is put back on every exit.
    uint8_t *quiet = t->op ? &t->op[CMP_OPT_QUIET] : nullptr;
    const uint8_t before = quiet ? *quiet : 0;
    if (quiet) *quiet = 2;
    double x = 0;
    const int status = iterate(r, op->slot[3], x0, abscrit, relcrit, limit < 1 ? 1 : limit, &x);
    if (quiet) *quiet = before;
    if (o.status) *o.status = status;
    if (status == 0) {
        r->last = x;
        if (res) *res = x;
    }
    return 0;
}

int qkcmp_mininit(QKCMP_INST *inst) {
    return inst ? cmpqkg_cmpmini(static_cast<CMPFUNC *>(inst->function), inst->stmt, inst->op, cmpinst_context(inst))
                : 1;
}

int qkcmp_min(QKCMP_INST *inst) {
    return inst ? cmpqkg_cmpmin(inst->op, cmpinst_context(inst), inst->thread, inst->nlag) : 0;
}

int cmpinstall_solve(GCMP *ctx) {
    return cmpfcore_install(ctx, "SOLVE", qkcmp_mininit, qkcmp_min, 1);
}

}  // extern "C"
