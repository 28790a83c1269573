// The quantile search (zquant): geometric bracketing from a start value,
// then interpolation between the two latest points on the logit scale of
// the probability, where a distribution function is close to linear.
#include "matrix/zquant.h"

#include <algorithm>
#include <cmath>

#include "base/zscalar.h"

namespace {

constexpr double kMinTol = 1.053671212772351e-08;
// Probabilities are clamped into [2^-53, 1 - 2^-53] before their logit is
// taken, so that a target anywhere below 1 - 2^-53 can be crossed.
constexpr double kProbLow = 1.110223024625157e-16;
constexpr double kProbHigh = 1 - 1.110223024625157e-16;
constexpr double kLogHigh = -2.220446049250314e-16;
// Evaluations allowed to the expansion, passes to the refinement.
constexpr int kLimit = 70;

// Logit of the lower-tail probability, from each scale.
double transform(int scale, double v) {
    if (scale == ZQUANT_PROB) return std::log(v / (1 - v));
    if (scale == ZQUANT_LOGPROB) return v - std::log(-zexpm1(v));
    return std::log(-zexpm1(v)) - v;
}

double clamp(int scale, double v) {
    if (scale == ZQUANT_PROB) {
        if (v < kProbLow) return kProbLow;
        if (v > kProbHigh) return kProbHigh;
        return v;
    }
    return v > kLogHigh ? kLogHigh : v;
}

// What the tolerance on a probability is relative to: the smaller tail, so
// that a target near 1 is met as closely as one near 0 (relative to the
// target itself, 0.999999 would be met by any x whose upper tail is within
// 1e-8 absolute, a thousandth of the tail at the normal's 4.75).  The
// targets 0 and 1 keep their own magnitude: 0 is never met, 1 by the first
// value within the tolerance of it.
double probscale(double target) {
    const double tail = std::min(target, 1 - target);
    return tail > 0 ? tail : std::fabs(target);
}

enum class Step { Abort, Converged, Go };

// Evaluates at x and tests convergence on the value the callback left.
Step evaluate(ZQUANT *q, double x) {
    q->x = x;
    if (q->evalCallback(q) != 0) return Step::Abort;
    const double v = *q->cell;
    const double c = clamp(q->scale, v);
    q->clamped = c;
    q->transformed = transform(q->scale, c);
    bool met;
    if (q->scale == ZQUANT_PROB) met = probscale(q->target) * q->tol > std::fabs(c - q->target);
    else met = std::max(1.0, std::fabs(q->ttarget)) * q->tol > std::fabs(q->transformed - q->ttarget);
    if (met) {
        q->converged = 1;
        return Step::Converged;
    }
    return Step::Go;
}

void takeLow(ZQUANT *q) {
    q->loX = q->x;
    q->loValue = q->clamped;
    q->loTransformed = q->transformed;
}

void takeHigh(ZQUANT *q) {
    q->hiX = q->x;
    q->hiValue = q->clamped;
    q->hiTransformed = q->transformed;
}

int result(Step s) { return s == Step::Converged ? 0 : 1; }

// An accepted point: success within the pass limit.
int accept(ZQUANT *q, double x, int pass) {
    q->x = x;
    q->diagnostic = pass < kLimit ? 0 : 1;
    return pass < kLimit ? 0 : 1;
}

int bracket(ZQUANT *q) {
    if (std::isnan(*q->cell) || q->start < q->lowerLimit) {
        q->diagnostic = ZQUANT_NOSTART;
        return 1;
    }
    Step s = evaluate(q, q->start);
    if (s != Step::Go) return result(s);
    takeHigh(q);
    const bool upper = q->scale == ZQUANT_LOGUPPER;
    int count = 0;
    if (q->target > q->clamped) {
        const double f = upper ? q->down : q->up;
        while (q->target > q->clamped && count < kLimit) {
            takeLow(q);
            ++count;
            if ((s = evaluate(q, q->x * f)) != Step::Go) return result(s);
            takeHigh(q);
        }
    } else if (q->target < q->clamped) {
        const double f = upper ? q->up : q->down;
        while (q->target < q->clamped && count < kLimit) {
            takeHigh(q);
            ++count;
            if ((s = evaluate(q, q->x * f)) != Step::Go) return result(s);
            takeLow(q);
        }
    } else {
        takeLow(q);
    }
    if (count >= kLimit) {
        q->diagnostic = 1;
        return 1;
    }
    return -1;  // bracketed: refine
}

int refine(ZQUANT *q) {
    const double tt = q->ttarget;
    const double near = std::fabs(tt) * q->tol;
    if (near > std::fabs(q->loTransformed - tt)) return q->x = q->loX, 0;
    if (near > std::fabs(q->hiTransformed - tt)) return q->x = q->hiX, 0;
    double xa = q->loX, ta = q->loTransformed, xb = q->hiX, tb = q->hiTransformed;
    for (int pass = 0;; ++pass) {
        if (tb == ta) {
            if (near > std::fabs(tb - tt)) return accept(q, xb, 0);
            q->diagnostic = 1;
            return 1;
        }
        double h, xn;
        if (q->method == ZQUANT_LINEAR) {
            h = (xb - xa) * (tt - ta) / (tb - ta);
            xn = xa + h;
        } else {
            if (xb <= 0) {
                q->diagnostic = 1;
                return 1;
            }
            h = std::min(5.0, (tt - ta) / (tb - ta) * std::log(xb / xa));
            xn = std::exp(h) * xa;
        }
        const double mid = (q->loX + q->hiX) / 2;
        if (std::fabs(xn) * q->tol > std::fabs(h)) return accept(q, xn, pass);
        if (std::max(std::fabs(tt), std::fabs(tb)) * q->tol2 > std::fabs(tt - tb)) return accept(q, xn, pass);
        const double tbPrev = tb;
        xa = xb;
        ta = tb;
        Step s = evaluate(q, xn);
        if (s != Step::Go) return result(s);
        if (q->safeguard) {
            const double xnValue = q->clamped, xnT = q->transformed;
            double m = mid;
            if ((s = evaluate(q, m)) != Step::Go) return result(s);
            for (int k = 0; k < 10 && q->transformed == xnT; ++k) {
                m = xnT == q->hiTransformed ? (m + q->loX) / 2 : (m + q->hiX) / 2;
                if ((s = evaluate(q, m)) != Step::Go) return result(s);
            }
            const bool midCloser = std::fabs(q->transformed - tt) < std::fabs(xnT - tt);
            const bool stalled = xnT == tbPrev && !(near > std::fabs(xnT - tt));
            if (!(midCloser || stalled)) {
                q->x = xn;
                q->clamped = xnValue;
                q->transformed = xnT;
            }
        }
        xb = q->x;
        tb = q->transformed;
        if (q->target > q->clamped) {
            takeLow(q);
        } else if (q->target < q->clamped) {
            takeHigh(q);
        } else {
            takeLow(q);
            takeHigh(q);
            return accept(q, xb, pass);
        }
        if (pass >= kLimit) {
            q->diagnostic = 1;
            return 1;
        }
    }
}

}  // namespace

extern "C" int zquant(ZQUANT *q) {
    if (!q || !q->cell || !q->evalCallback) return 1;
    q->converged = 0;
    if (q->scale != ZQUANT_PROB && q->scale != ZQUANT_LOGPROB && q->scale != ZQUANT_LOGUPPER) return 1;
    q->target = *q->cell;
    q->ttarget = transform(q->scale, q->target);
    q->tol = std::max(kMinTol, q->tol);
    if (q->startCallback && q->startCallback(q) != 0) return 1;

    if (q->given) {
        q->target = q->clamped;
        q->ttarget = transform(q->scale, q->target);
        const double hiX = q->hiX;
        Step s = evaluate(q, q->loX);
        if (s != Step::Go) return result(s);
        takeLow(q);
        if ((s = evaluate(q, hiX)) != Step::Go) return result(s);
        takeHigh(q);
        return refine(q);
    }

    if (q->method == ZQUANT_LINEAR) {
        Step s = evaluate(q, 0);
        if (s != Step::Go) return result(s);
        const double f0 = *q->cell;
        const bool above = q->scale == ZQUANT_LOGUPPER ? f0 < q->target : f0 > q->target;
        const bool below = q->scale == ZQUANT_LOGUPPER ? f0 > q->target : f0 < q->target;
        if (above) {
            q->start = -std::fabs(q->start);
            std::swap(q->up, q->down);
        } else if (below) {
            q->start = std::fabs(q->start);
        }
    }
    const int b = bracket(q);
    if (b >= 0) return b;
    return refine(q);
}
