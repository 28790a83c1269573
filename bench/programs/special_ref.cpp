// The work of INVCDF, LIMMOMENT and SOLVE with the user's function in C:
// the same quantile search (zquant), integration (zgkquad over the halvings
// of [0, L]) and damped secant,
// called N times per run, for bench/special.sh.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "matrix/zgkquad.h"
#include "matrix/zquant.h"

namespace {

// Repeats one of three numerical jobs 1000 times per run and prints the sum of the results; the
// first letter of argument 1 picks quantile (q), moment (m) or, for other letters, solve. The
// first two hand callbacks to library routines and return NaN on failure, which makes the whole
// sum NaN.
double expcdf(double x, double lambda) { return 1 - std::exp(-lambda * x); }
double annuity(double r) { return 100 * (1 - std::pow(1 + r, -10)) / r; }

// Holds the wanted probability when the search starts; eval then overwrites it with the CDF at
// q->x.
double g_value;
int start(ZQUANT *q) {
    q->up = 1.5;
    q->down = 0.7;
    q->start = 0.1;
    return 0;
}
int eval(ZQUANT *q) {
    g_value = expcdf(q->x, 2);
    return std::isnan(g_value) ? 1 : 0;
}
// k x^(k-1) (1 - F(x)) for k = 2.
int integrand(void *, double *out, double x) {
    *out = 2 * std::pow(x, 1.0) * (1 - expcdf(x, 1));
    return 0;
}

double quantile(double p) {
    ZQUANT q{};
    q.scale = ZQUANT_PROB;
    q.method = ZQUANT_LOGX;
    q.tol = 1e-8;
    q.tol2 = 1e-10;
    g_value = p;
    q.cell = &g_value;
    q.startCallback = start;
    q.evalCallback = eval;
    return zquant(&q) == 0 ? q.x : NAN;
}

double moment(double L) {
    double ends[1102], below = 0;
    int n = 0;
    ends[n++] = L;
    // At most 1100 halvings, which with L and the closing 0 just fill the 1102 slots.
    for (double b = L; n <= 1100; b /= 2) {
        double v;
        integrand(nullptr, &v, b);
        const double a = b / 2;
        below += v * 0.5 * (b - a);
        ends[n++] = a;
        // As 1 - F(x) is at most 1, the integral over [0, a] is at most a * a; halving stops once
        // that is negligible against below.
        if (a == 0 || a * a <= 1e-8 * below / 16) break;
    }
    ends[n] = 0;
    std::reverse(ends, ends + n + 1);
    double m = 0, e = 0;
    return zgkquad(integrand, nullptr, ends, n, 1e-8, 200000, &m, &e, nullptr) == ZGKQUAD_OK ? m : NAN;
}

double solve(double expected, double x0) {
    auto r = [&](double x) { return expected - annuity(x); };
    double xa = x0, ra = r(x0), xb = x0 * 1.001, rb = r(xb);
    if (std::fabs(rb) > std::fabs(ra)) std::swap(xa, xb), std::swap(ra, rb);
    double d = 100;
    for (int j = 0; j < 100 && std::fabs(rb) > 1e-12 && d > 1e-6; j++) {
        const double step = rb / ((ra - rb) / (xa - xb));
        double lambda = 1;
        for (int k = 0; k < 30; k++, lambda /= 2) {
            const double xt = xb - lambda * step, rt = r(xt);
            // A NaN or a larger residual refuses the trial and halves the step, so |rb| never
            // grows.
            if (std::isnan(rt) || std::fabs(rt) > std::fabs(rb)) continue;
            xa = xb, ra = rb, xb = xt, rb = rt;
            // Dividing by lambda undoes the damping, so a much shortened step is not taken for
            // convergence.
            d = std::fabs(xa - xb) / (std::fabs(xa) + 1e-6) / lambda;
            break;
        }
    }
    return xb;
}

}  // namespace

int main(int argc, char **argv) {
    const int runs = argc > 2 ? std::atoi(argv[2]) : 1;
    const char which = argc > 1 ? argv[1][0] : 'q';
    double sum = 0;
    for (int run = 0; run < runs; run++)
        for (int i = 1; i <= 1000; i++) {
            if (which == 'q') sum += quantile(i / 1001.0);
            else if (which == 'm') sum += moment(0.5 + i / 1000.0);
            else sum += solve(800 + i / 10.0, 0.05);
        }
    std::printf("%g\n", sum);
    return 0;
}
