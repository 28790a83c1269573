// Trapezoidal integration in a transformed variable (zhrdys) and its first
// pass (shaccum).
#include "matrix/zhrdys.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Nodes, terms and sums beyond this bound fail the integration.
constexpr double kOver = 1.3407807929943e154;
constexpr double kDoubleMax = 1.7976931348623157e308;
// Relative distance from b within which shaccum ignores the given centre and starts from the
// middle of the interval.
constexpr double kNearEnd = 1.053671212772351e-08;
constexpr int32_t kStartNodes = 10000;
constexpr int32_t kMinNodeLimit = 32767;

// The term at t (transform 1) or u = c e^t (transforms 2 and 3); false
// fails the integration.
bool term(ZHRDYS *r, double t, double u, double &out) {
    double x, w;
    bool openEnd = false;
    switch (r->transform) {
    case ZHRDYS_LINE:
        x = r->c + t;
        w = 1;
        break;
    case ZHRDYS_HALFLINE:
        x = r->a + u;
        w = u;
        openEnd = x == r->a;
        break;
    default:
        x = (r->a + r->b * u) / (1 + u);
        // This is dx/dt without its constant factor b - a, which shaccum and zhrdys multiply in
        // afterwards as width.
        w = u / ((1 + u) * (1 + u));
        openEnd = x == r->a || x == r->b;
        break;
    }
    if (openEnd) {
        r->nodeFlag = 1;
        r->nodeX = x;
        r->nodeLast = r->last;
        // Rounding has put x on an open end, so f is not called there. The previous term tells
        // whether the tail still matters: if it does, strict fails the integration; without strict
        // the node counts as 0.
        if (std::fabs(r->last) > r->tol * std::fabs(r->ref)) {
            if (r->strict) return false;
        } else {
            if (u > kOver) return false;
            r->last = 0;
        }
        out = 0;
        return true;
    }
    double v;
    if (r->f(r->user, &v, x) != 0) return false;
    // A value the integrand could not give is no number to sum.
    if (std::isnan(v)) return false;
    out = v * w;
    r->last = out;
    return !r->abort;
}

// Cut-off walk of one side of the first pass: nodes at t = dir*j*h until
// the terms stop mattering; sets the side's node count.
bool walk(ZHRDYS *r, double dir, int32_t &count) {
    // These starting values hold the cut-off test back until three terms of this side are known.
    // Three zero terms at the start also pass it if sum is still 0.
    double p1 = kOver, p2 = kOver;
    // count comes in as the node allowance. If the terms never become negligible it stays
    // unchanged and the walk still succeeds.
    const int32_t limit = count + 1;
    const double grow = std::exp(dir * r->h);
    double u = r->c * grow;
    for (int32_t j = 1; j <= limit; ++j) {
        const double t = dir * j * r->h;
        double v;
        if (!term(r, t, u, v)) return false;
        r->sum += v;
        if (std::fabs(r->sum * r->tol3) >= p2 + p1 + std::fabs(v)) {
            count = j;
            return true;
        }
        if (std::fabs(r->sum) > kOver) {
            r->abort = 1;
            return false;
        }
        p2 = p1;
        p1 = std::fabs(v);
        u *= grow;
        const double next = r->transform == ZHRDYS_LINE ? r->c + dir * (j + 1) * r->h : u;
        if (next > kOver) return false;
    }
    return true;
}

// The new midpoints of one level on one side: t = dir*(offset + j*h).
bool level(ZHRDYS *r, double dir, int32_t n, double &s) {
    const double grow = std::exp(dir * r->h);
    // With h = 1 and offset = 0.5 the nodes fall at 0.5, 1.5, ..., halfway between those already
    // summed.
    double u = r->c * std::exp(dir * r->offset);
    for (int32_t j = 0; j <= n; ++j) {
        const double t = dir * (r->offset + j * r->h);
        double v;
        if (!term(r, t, u, v)) return false;
        s += v;
        if (std::fabs(s) > kOver) {
            r->abort = 1;
            return false;
        }
        u *= grow;
        const double next = r->transform == ZHRDYS_LINE ? r->c + dir * (r->offset + (j + 1) * r->h) : u;
        if (next > kOver) return false;
    }
    return true;
}

}  // namespace

extern "C" {

int shaccum(int first, ZHRDYS *r) {
    r->h = r->step;
    if (first) {
        switch (r->transform) {
        case ZHRDYS_LINE:
            r->c = r->centre;
            break;
        case ZHRDYS_HALFLINE:
            r->c = r->centre - r->a > 0 ? r->centre - r->a : r->step;
            break;
        case ZHRDYS_INTERVAL: {
            r->width = r->b - r->a;
            const double ratio = (r->centre - r->a) / (r->b - r->centre);
            // u = c must give x = centre: a = 0, b = 4, centre = 1 give c = 1/3 and x = (4/3) /
            // (4/3) = 1. A centre outside the interval or too near b falls back to c = 1, the
            // midpoint.
            r->c = std::fabs(r->b) * kNearEnd > std::fabs(r->centre - r->b) || ratio < 0 ? 1 : ratio;
            break;
        }
        default:
            return 1;
        }
    }
    r->sum = 0;
    // No sum exists yet to give a scale, so on the positive side the open-end test compares the
    // last term with tol itself.
    r->ref = 1;
    double centreTerm;
    if (!term(r, 0, r->c, centreTerm)) return 1;
    // A zero or tiny centre term fails; for tol = 1e-8 the limit is about 5.6e-301.
    if (!(std::fabs(centreTerm) >= 1 / r->tol / kDoubleMax)) return 1;
    if (r->abort) return 1;
    if (!walk(r, 1, r->npos)) return 1;
    r->ref = r->sum;
    if (!walk(r, -1, r->nneg)) return 1;
    // walk starts at j = 1 on both sides, so the term at t = 0 is added here, once.
    r->ref = r->sum + centreTerm;
    r->estimate = r->ref * r->h;
    if (r->transform == ZHRDYS_INTERVAL) r->estimate *= r->width;
    return 0;
}

int zhrdys(ZHRDYS *r, double *result) {
    r->estimate = 0;
    r->nneg = r->npos = kStartNodes;
    r->tol3 = r->tol * 0.33333333333333;
    // Limit for the relative change between two levels: tol = 1e-8 gives 1e-4, or 1e-6 with the
    // tighter precision.
    const double s = r->precision == 1234567 ? std::pow(r->tol, 0.75) : std::sqrt(r->tol);
    const int32_t limit = std::max(r->nodeLimit, kMinNodeLimit);
    if (r->transform < ZHRDYS_LINE || r->transform > ZHRDYS_INTERVAL || !r->f) return 1;
    r->h = r->step;
    if (shaccum(1, r) != 0) return 1;
    r->offset = r->h / 2;
    r->level = 0;
    int32_t nm = r->nneg, np = r->npos;
    double prev = r->estimate;
    for (;;) {
        if (++r->level > r->maxLevels || r->abort) return 1;
        double sum = 0;
        if (!level(r, 1, np, sum) || !level(r, -1, nm, sum)) return 1;
        double m = sum * r->h;
        if (r->transform == ZHRDYS_INTERVAL) m *= r->width;
        // Averaging the midpoint sum with the previous estimate gives the trapezoidal sum at half
        // the step, without evaluating old nodes again: prev = 1.0 and m = 1.2 give 1.1.
        const double now = (m + prev) / 2;
        r->estimate = now;
        r->h = r->offset;
        r->offset = r->h / 2;
        if (np > INT32_MAX / 4 || nm > INT32_MAX / 4) return 1;
        // Half the step needs twice the nodes to cover the same stretch of t.
        np *= 2;
        nm *= 2;
        // This comes before the convergence test, so a level over the limit fails even if its
        // estimate agrees with the last.
        if (r->nneg > limit || r->npos > limit) return 1;
        r->nneg += nm;
        r->npos += np;
        const double change = std::fabs(prev - now);
        r->relChange = now == 0 ? kOver : change / std::fabs(now);
        bool done = false;
        // Under rule 0 tol is also an absolute floor, which lets an integral near 0 converge.
        // Under rule 1 an estimate of exactly 0 never does, and any other rule runs until a limit
        // fails it.
        if (r->rule == 0) done = change < std::max(std::fabs(now * s), r->tol);
        else if (r->rule == 1) done = change < std::fabs(now * s);
        if (done) {
            *result = now;
            return 0;
        }
        prev = now;
    }
}

}  // extern "C"
