// The work of INVCDF, LIMMOMENT and SOLVE with the user's function in C:
// the same quantile search (zquant), integrator (zhrdys) and damped secant,
// called N times per run, for bench/special.sh.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "matrix/zhrdys.h"
#include "matrix/zquant.h"

namespace {

double expcdf(double x, double lambda) { return 1 - std::exp(-lambda * x); }
double annuity(double r) { return 100 * (1 - std::pow(1 + r, -10)) / r; }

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
int integrand(void *, double *out, double x) {
    *out = -expcdf(x, 1) * std::pow(x, 1.0);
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
    ZHRDYS z{};
    z.tol = 1e-8;
    z.step = 1;
    z.maxLevels = 8;
    z.b = L;
    z.centre = L - L / 100;
    z.transform = ZHRDYS_INTERVAL;
    z.rule = 1;
    z.f = integrand;
    double i = 0;
    return zhrdys(&z, &i) == 0 ? 2 * i + L * L : NAN;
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
            if (std::isnan(rt) || std::fabs(rt) > std::fabs(rb)) continue;
            xa = xb, ra = rb, xb = xt, rb = rt;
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
