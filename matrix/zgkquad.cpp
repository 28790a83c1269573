// Globally adaptive Gauss-Kronrod integration (zgkquad).
//
// Every interval carries its 15-point Kronrod estimate and, as its error,
// the distance to the 7-point Gauss estimate on the same nodes.  While the
// errors add up to more than the tolerance times the whole estimate, the
// interval with the largest error (the top of a heap) is halved.  An
// interval too narrow to halve keeps its error; the budget of evaluations
// bounds the work, and running out of it with the tolerance unmet fails.
#include "matrix/zgkquad.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace {

// Nodes on [-1, 1] (the positive half; the last is 0) and weights of the
// 15-point Kronrod rule, and the weights of the 7-point Gauss rule, whose
// nodes are the Kronrod nodes 1, 3, 5 and 7.
constexpr double kNodes[8] = {0.991455371120812639206854697526329, 0.949107912342758524526189684047851,
                              0.864864423359769072789712788640926, 0.741531185599394439863864773280788,
                              0.586087235467691130294144845693013, 0.405845151377397166906606412076961,
                              0.207784955007898467600689403773245, 0.0};
constexpr double kKronrod[8] = {0.022935322010529224963732008058970, 0.063092092629978553290700663189204,
                                0.104790010322250183839876322541518, 0.140653259715525918745189590510238,
                                0.169004726639267902826583426598550, 0.190350578064785409913256402421014,
                                0.204432940075298892414161999234649, 0.209482141084727828012999174891714};
constexpr double kGauss[4] = {0.129484966168869693270611432679082, 0.279705391489276667901467771423780,
                              0.381830050505118944950369775488975, 0.417959183673469387755102040816327};

struct Piece {
    double a, b, value, error;
    bool operator<(const Piece &o) const { return error < o.error; }
};

struct Rule {
    ZGKQUAD_FUNC f;
    void *user;
    int64_t evals = 0;

    // The pair on [a, b]; false when the integrand fails.
    bool apply(Piece &p) {
        const double c = (p.a + p.b) / 2, h = (p.b - p.a) / 2;
        double k = 0, g = 0;
        for (int i = 0; i < 8; ++i) {
            double sum;
            if (i == 7) {
                if (!at(c, sum)) return false;
            } else {
                double lo, hi;
                if (!at(c - h * kNodes[i], lo) || !at(c + h * kNodes[i], hi)) return false;
                sum = lo + hi;
            }
            k += kKronrod[i] * sum;
            if (i % 2 == 1) g += kGauss[i / 2] * sum;
        }
        p.value = k * h;
        p.error = std::fabs((k - g) * h);
        return std::isfinite(p.value);
    }

    bool at(double x, double &v) {
        ++evals;
        return f(user, &v, x) == 0 && !std::isnan(v);
    }
};

}  // namespace

extern "C" int zgkquad(ZGKQUAD_FUNC f, void *user, const double *ends, int n, double tol, int64_t maxevals,
                       double *result, double *error, int64_t *evals) {
    Rule rule{f, user};
    *result = 0;
    *error = 0;
    int code = ZGKQUAD_OK;
    try {
        std::vector<Piece> heap;
        heap.reserve(static_cast<size_t>(n) + 64);
        double value = 0, err = 0;
        Piece settled{0, 0, 0, 0};  // the pieces too narrow to halve, summed
        for (int i = 0; i < n && code == ZGKQUAD_OK; ++i) {
            Piece p{ends[i], ends[i + 1], 0, 0};
            if (!rule.apply(p)) code = ZGKQUAD_CALLBACK;
            value += p.value;
            err += p.error;
            heap.push_back(p);
        }
        std::make_heap(heap.begin(), heap.end());
        // The sums are taken afresh now and then: adding and taking away
        // errors of very different sizes would leave rounding behind.
        for (int round = 0; code == ZGKQUAD_OK && !(err <= tol * std::fabs(value)); ++round) {
            if (heap.empty() || heap.front().error == 0) break;
            if (rule.evals + 30 > maxevals) {
                code = ZGKQUAD_BUDGET;
                break;
            }
            std::pop_heap(heap.begin(), heap.end());
            Piece worst = heap.back();
            heap.pop_back();
            const double mid = (worst.a + worst.b) / 2;
            if (mid == worst.a || mid == worst.b) {
                // Too narrow to halve: it stays as it is, outside the heap.
                settled.value += worst.value;
                settled.error += worst.error;
                continue;
            }
            Piece left{worst.a, mid, 0, 0}, right{mid, worst.b, 0, 0};
            if (!rule.apply(left) || !rule.apply(right)) {
                code = ZGKQUAD_CALLBACK;
                break;
            }
            value += left.value + right.value - worst.value;
            err += left.error + right.error - worst.error;
            heap.push_back(left);
            std::push_heap(heap.begin(), heap.end());
            heap.push_back(right);
            std::push_heap(heap.begin(), heap.end());
            if (round % 64 == 63) {
                value = settled.value, err = settled.error;
                for (const Piece &p : heap) value += p.value, err += p.error;
            }
        }
        if (code == ZGKQUAD_OK) {
            value = settled.value, err = settled.error;
            for (const Piece &p : heap) value += p.value, err += p.error;
            if (!(err <= tol * std::fabs(value))) code = ZGKQUAD_BUDGET;
        }
        *result = value;
        *error = err;
    } catch (const std::bad_alloc &) {
        code = ZGKQUAD_NOMEM;
    }
    if (evals) *evals = rule.evals;
    return code;
}
