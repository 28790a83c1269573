// INVCDF(cdf-name, options, p, parameter-1, ..., parameter-k): the x at
// which the user's distribution function, F(x, parameter-1, ...), reaches
// the probability p.  The quantile search (zquant) picks the points; each
// is evaluated by calling the function (special/cmpfcore.h).
//
// Options (a numeric array, the first four elements read): the start value
// (0.1), the relative tolerance (1e-8 unless strictly between 0 and 0.1),
// a non-zero third element for interpolation in x instead of log x (the
// quantile may then be negative; in log x it stays positive), and
// the status, written by every call: minus the evaluations on success, 1
// when the search failed, 2 for a missing p or parameter, 3 for p outside
// [0, 1].
#include <cmath>

#include "matrix/zquant.h"
#include "special/cmpfcore.h"
#include "special/cmpspecial.h"

#define QKCMP_INST_BADRANGE    0x80FFC999u

namespace {

constexpr CMPFCORESPEC kSpec{"INVCDF", "_quant_var_", 4, false};
constexpr double kTiny = 1.1102230246251565e-16;  // 2^-53

int startvalue(ZQUANT *q) {
    auto *r = static_cast<CMPFCORE *>(q->user);
    q->up = 1.5;
    q->down = 0.7;
    q->start = std::isnan(r->guess) ? 0.1 : r->guess;
    return 0;
}

int distribution(ZQUANT *q) {
    auto *r = static_cast<CMPFCORE *>(q->user);
    if (std::isnan(q->x)) {
        r->evals++;
        r->value = cmpfcore_missing();
    } else {
        r->value = cmpfcore_eval(r, q->x);
    }
    return std::isnan(r->value) ? 1 : 0;
}

}  // namespace

extern "C" {

int cmpqkg_cmpicdfi(CMPFUNC *, CMPSTMT *st, CMPOP *op, GCMP *ctx) {
    return cmpfcore_init(st, op, ctx, kSpec);
}

int cmpqkg_cmpicdf(CMPFUNC *, CMPOP *op, GCMP *ctx, CMPTHREAD *t, int voffset) {
    const CMPFCOREFPKEEP fpkeep;
    CMPFCORECALL c;
    if (!cmpfcore_begin(op, ctx, t, voffset, kSpec, 4, c)) return 0;
    CMPFCORE *r = c.r;
    const CMPFCOREOPTS &o = c.o;
    const double p = cmpfcore_value(op->slot[3], t, voffset);
    if (std::isnan(p)) return c.answer(cmpfcore_missing(), 2);
    if (p < 0 || p > 1) {
        cmpfcore_report(CMPFCORESINK{ctx, t}, QK_LVL_ERROR, QKCMP_INST_BADRANGE, 3, "INVCDF", "[", 0.0, 1.0, "]");
        return c.answer(cmpfcore_missing(), 3);
    }
    ZQUANT q{};
    q.scale = ZQUANT_PROB;
    q.method = o.n >= 3 && !std::isnan(o.v[2]) && std::fabs(o.v[2]) > kTiny ? ZQUANT_LINEAR : ZQUANT_LOGX;
    q.tol = o.n >= 2 && o.v[1] > 0 && o.v[1] < 0.1 ? o.v[1] : 1e-8;
    q.tol2 = 1e-10;
    // Interpolation in log x keeps x positive; in x the quantile may have
    // either sign (a start value turned negative by F(0) above p is a start).
    q.lowerLimit = q.method == ZQUANT_LINEAR ? -HUGE_VAL : 0;
    r->value = p;
    q.cell = &r->value;
    r->guess = o.n >= 1 ? o.v[0] : cmpfcore_missing();
    q.user = r;
    q.startCallback = startvalue;
    q.evalCallback = distribution;
    r->evals = 0;
    if (zquant(&q) != 0) return c.answer(cmpfcore_missing(), 1);
    return c.answer(q.x, -static_cast<double>(r->evals));
}

int qkcmp_icdfinit(QKCMP_INST *inst) {
    return inst ? cmpqkg_cmpicdfi(static_cast<CMPFUNC *>(inst->function), inst->stmt, inst->op, cmpinst_context(inst))
                : 1;
}

int qkcmp_icdf(QKCMP_INST *inst) {
    return inst ? cmpqkg_cmpicdf(static_cast<CMPFUNC *>(inst->function), inst->op, cmpinst_context(inst), inst->thread,
                                 inst->nlag)
                : 0;
}

int cmpinstall_invcdf(GCMP *ctx) {
    return cmpfcore_install(ctx, "INVCDF", qkcmp_icdfinit, qkcmp_icdf, 1);
}

}  // extern "C"
