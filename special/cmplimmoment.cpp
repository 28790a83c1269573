// LIMMOMENT(cdf-name, options, k, L, parameter-1, ..., parameter-j): the
// limited moment E[min(X, L)^k] of a non-negative X whose distribution
// function the user wrote, as k times the integral from 0 to L of
// x^(k-1) (1 - F(x)) dx.  That integrand is small where the moment is
// small, so no term of size L^k is taken away from another (the form
// L^k - k * integral of F(x) x^(k-1) lost every digit for a limit far
// beyond the distribution's mass).  The integrator (zgkquad) picks the
// abscissas; each is evaluated by calling the function
// (special/cmpfcore.h).
//
// [0, L] is cut at L/2, L/4, ... so that mass at any scale below L is
// seen: the halving stops where the rest, [0, x], cannot matter (its part
// is at most x^k) against a lower bound of the moment that the survival
// function at the cuts gives.  Adaptive halving then isolates the jumps
// of a step distribution function; a moment that does not reach the
// tolerance within the evaluations allowed is a failure, never a result.
//
// Options (a numeric array, the first four elements read): the relative
// tolerance (1e-8 unless at most 0.1); the second and third elements (a
// starting step and a number of levels, the settings of an earlier
// integrator) are read and have no effect; the status, written by every
// call: minus the evaluations on success, 1 when the integration failed,
// 2 for a missing k, L or parameter, 3 for k or L out of range.
#include <algorithm>
#include <cmath>

#include "matrix/zgkquad.h"
#include "special/cmpfcore.h"
#include "special/cmpspecial.h"

#define QKCMP_INST_BADRANGE    0x80FFC999u
#define QKCMP_INST_NONINT      0x80FFC99Au

namespace {

constexpr CMPFCORESPEC kSpec{"LIMMOMENT", "_x_var_", 5, false};
constexpr double kTiny = 1.1102230246251565e-16;  // 2^-53

// Halvings of [0, L] at most: L / 2^1100 is below the smallest double.
constexpr int kMaxCuts = 1100;
// Evaluations allowed to one call.
constexpr int64_t kMaxEvals = 200000;

// k x^(k-1) (1 - F(x)).
int integrand(void *user, double *out, double x) {
    auto *r = static_cast<CMPFCORE *>(user);
    const double f = cmpfcore_eval(r, x);
    if (std::isnan(f)) {
        *out = cmpfcore_missing();
        return 1;
    }
    // Where F is 1 the term is 0, also where x^(k-1) is beyond the double
    // range (a limit of 1e49 with k = 10).
    const double tail = 1 - f;
    *out = tail == 0 ? 0 : r->k * std::pow(x, r->k - 1) * tail;
    return 0;
}

// The cuts 0, x, ..., L/2, L into ends (room for kMaxCuts + 2); their count
// less one (the intervals), or -1 when F fails at a cut.  Between two cuts
// b/2 and b the integrand is at least k (b/2)^(k-1) (1 - F(b)) (1 - F
// falls, x^(k-1) does not), which bounds the moment from below.
int cuts(CMPFCORE *r, double L, double tol, double *ends) {
    int n = 0;
    ends[n++] = L;
    double below = 0;
    for (double b = L; n <= kMaxCuts; b /= 2) {
        double v;
        if (integrand(r, &v, b) != 0) return -1;
        const double a = b / 2;
        below += v * std::pow(0.5, r->k - 1) * (b - a);
        ends[n++] = a;
        if (a == 0 || std::pow(a, r->k) <= tol * below / 16) break;
    }
    ends[n] = 0;
    std::reverse(ends, ends + n + 1);
    return n;
}

}  // namespace

extern "C" {

int cmpqkg_cmplmomi(CMPFUNC *, CMPSTMT *st, CMPOP *op, GCMP *ctx) {
    return cmpfcore_init(st, op, ctx, kSpec);
}

int cmpqkg_cmplmom(CMPFUNC *, CMPOP *op, GCMP *ctx, CMPTHREAD *t, int voffset) {
    const CMPFCOREFPKEEP fpkeep;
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
    const double tol = o.n >= 1 && !std::isnan(o.v[0]) && o.v[0] <= 0.1 ? o.v[0] : 1e-8;
    r->evals = 0;
    double ends[kMaxCuts + 2];
    const int n = cuts(r, L, tol, ends);
    if (n < 0) return c.answer(cmpfcore_missing(), 1);
    double moment = 0, error = 0;
    if (zgkquad(integrand, r, ends, n, tol, kMaxEvals, &moment, &error, nullptr) != ZGKQUAD_OK)
        return c.answer(cmpfcore_missing(), 1);
    return c.answer(moment, -static_cast<double>(r->evals));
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
