// LIMMOMENT(cdf-name, options, k, L, parameter-1, ..., parameter-j): the
// limited moment E[min(X, L)^k] of a non-negative X whose distribution
// function the user wrote, as L^k - k * integral from 0 to L of
// F(x) x^(k-1) dx.  The integrator (zhrdys) picks the abscissas; each is
// evaluated by calling the function (special/cmpfcore.h).
//
// Options (a numeric array, the first four elements read): the tolerance
// (1e-8 unless at most 0.1), the starting step (1 unless at least 2^-53),
// the refinement levels (8 unless 1 to 25), and the status, written by
// every call: minus the evaluations on success, 1 when the integration
// failed, 2 for a missing k, L or parameter, 3 for k or L out of range.
#include <algorithm>
#include <cmath>

#include "matrix/zhrdys.h"
#include "special/cmpfcore.h"
#include "special/cmpspecial.h"

#define QKCMP_INST_BADRANGE    0x80FFC999u
#define QKCMP_INST_NONINT      0x80FFC99Au

namespace {

constexpr CMPFCORESPEC kSpec{"LIMMOMENT", "_x_var_", 5, false};
constexpr double kTiny = 1.1102230246251565e-16;  // 2^-53

// -F(x) x^(k-1).
int integrand(void *user, double *out, double x) {
    auto *r = static_cast<CMPFCORE *>(user);
    if (std::isnan(x)) {
        r->evals++;
        *out = cmpfcore_missing();
        return 1;
    }
    const double f = cmpfcore_eval(r, x);
    if (std::isnan(f)) {
        *out = cmpfcore_missing();
        return 1;
    }
    *out = -f * std::pow(x, r->k - 1);
    return 0;
}

}  // namespace

extern "C" {

int cmpqkg_cmplmomi(CMPFUNC *, CMPSTMT *st, CMPOP *op, GCMP *ctx) {
    return cmpfcore_init(st, op, ctx, kSpec);
}

int cmpqkg_cmplmom(CMPFUNC *, CMPOP *op, GCMP *ctx, CMPTHREAD *t, int voffset) {
    CMPFCORECALL c;
    if (!cmpfcore_begin(op, ctx, t, voffset, kSpec, 5, c)) return 0;
    CMPFCORE *r = c.r;
    const CMPFCOREOPTS &o = c.o;
    const CMPFCORESINK sink{ctx, t};
    double k = cmpfcore_value(op->slot[3], t, voffset);
    if (std::isnan(k)) return c.answer(cmpfcore_missing(), 2);
    if (k < 0.9999999999999999 || k > 10) {
        cmpfcore_report(sink, QK_LVL_ERROR, QKCMP_INST_BADRANGE, 3, "LIMMOMENT", "[", 1.0, 10.0, "]");
        return c.answer(cmpfcore_missing(), 3);
    }
    const double L = cmpfcore_value(op->slot[4], t, voffset);
    if (std::isnan(L)) return c.answer(cmpfcore_missing(), 2);
    if (!(L > kTiny) || !(L < 1e50)) {
        cmpfcore_report(sink, QK_LVL_ERROR, QKCMP_INST_BADRANGE, 4, "LIMMOMENT", "(", 0.0, 1e50, ")");
        return c.answer(cmpfcore_missing(), 3);
    }
    if (std::fabs(k - std::floor(k)) > kTiny) {
        k = std::floor(k);
        cmpfcore_report(sink, QK_LVL_WARNING, QKCMP_INST_NONINT, 3, "LIMMOMENT", static_cast<int>(k));
    }
    r->k = k;
    ZHRDYS z{};
    z.tol = o.n >= 1 && !std::isnan(o.v[0]) && o.v[0] <= 0.1 ? o.v[0] : 1e-8;
    z.step = o.n >= 2 && !std::isnan(o.v[1]) && o.v[1] >= kTiny ? o.v[1] : 1.0;
    z.maxLevels = o.n >= 3 && o.v[2] >= 1 && o.v[2] <= 25 ? static_cast<int32_t>(o.v[2]) : 8;
    z.a = 0;
    z.b = L;
    z.centre = L - std::max(L / 100, 1.0536712127723509e-08);
    z.transform = ZHRDYS_INTERVAL;
    z.rule = 1;
    z.user = r;
    z.f = integrand;
    r->evals = 0;
    double integral = 0;
    if (zhrdys(&z, &integral) != 0) return c.answer(cmpfcore_missing(), 1);
    return c.answer(k * integral + std::pow(L, k), -static_cast<double>(r->evals));
}

int qkcmp_lmominit(QKCMP_INST *inst) {
    return inst ? cmpqkg_cmplmomi(static_cast<CMPFUNC *>(inst->function), inst->stmt, inst->op, cmpinst_context(inst))
                : 1;
}

int qkcmp_lmom(QKCMP_INST *inst) {
    return inst ? cmpqkg_cmplmom(static_cast<CMPFUNC *>(inst->function), inst->op, cmpinst_context(inst), inst->thread,
                                 inst->nlag)
                : 0;
}

int cmpinstall_limmoment(GCMP *ctx) {
    return cmpfcore_install(ctx, "LIMMOMENT", qkcmp_lmominit, qkcmp_lmom, 2);
}

}  // extern "C"
