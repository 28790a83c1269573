// Differentiation cost and the cost of derivatives at run time.
//  - BM_Differentiate1000x10: dataflow analysis and first derivatives of a
//    program of 1,000 statements with respect to 10 variables (a fresh
//    compiler per iteration, parsed outside the timing).
//  - BM_GradientRun10: one run of a 10-parameter model computing its value
//    and its gradient (qkcmp_run with derivative level 1).
//  - BM_ValueRun10: one run of the same program without its derivative
//    code (level 0); 21 such runs are what central differences of 10
//    parameters take.
//  - BM_PlainRun10: the same program compiled without differentiation.
//  - BM_GradientReference10: value and gradient written by hand in C
//    (deriv_ref.c, gcc -O2).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_compiler.h"
#include "dataflow/cmpdfla.h"
#include "deriv/cmpder.h"

extern "C" void qkbench_der_ref(const double *p, const double *t, const double *o, double *f, double *g);

namespace {

const double kT[10] = {0.5, 1.5, 0.25, 2, 1, 0.75, 1.25, 0.6, 1.8, 0.9};
const double kO[10] = {1.3, 0.2, 2.1, 0.7, 1.1, 0.4, 1.9, 0.8, 1.5, 0.3};

std::string num(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

std::vector<std::string> model() {
    std::vector<std::string> l;
    for (int i = 1; i <= 10; i++) l.push_back("p" + std::to_string(i) + " = " + num(1 + i / 10.0) + ";");
    std::string f = "f = 0";
    for (int i = 1; i <= 10; i++) {
        l.push_back("r" + std::to_string(i) + " = p" + std::to_string(i) + " * " + num(kT[i - 1]) + " + p" +
                    std::to_string(i % 10 + 1) + " - " + num(kO[i - 1]) + ";");
        f += " + r" + std::to_string(i) + " * r" + std::to_string(i);
    }
    l.push_back(f + ";");
    return l;
}

// Symbol lists the library reads (the caller owns the items).
struct Lists {
    std::vector<void *> of, wrt;
    CMPLIST ofl{}, wrtl{};
    void set() {
        ofl = {static_cast<int64_t>(of.size()), static_cast<int64_t>(of.size()), of.data(), nullptr};
        wrtl = {static_cast<int64_t>(wrt.size()), static_cast<int64_t>(wrt.size()), wrt.data(), nullptr};
    }
};

bool differentiate(qkbench::Compiler &cmp, const std::vector<std::string> &of, const std::vector<std::string> &wrt) {
    auto find = cmp.word<CMPSYM *(*)(QKCMP *, const char *, int64_t, int)>(QKCMPW_qkcmp_symfind);
    Lists l;
    for (const auto &n : of) l.of.push_back(find(cmp.get(), n.c_str(), static_cast<int64_t>(n.size()), 0));
    for (const auto &n : wrt) l.wrt.push_back(find(cmp.get(), n.c_str(), static_cast<int64_t>(n.size()), 0));
    l.set();
    CMPDFLAREQ dreq{};
    if (qkcmp_dfla(cmp.get(), &dreq) != 0) return false;
    CMPDERREQ r{};
    r.ofvars = &l.ofl;
    r.wrtvars = &l.wrtl;
    r.set = 1;
    r.kind = 'p';
    r.guard = 1;
    bool ok = qkcmp_der(cmp.get(), &r, 0) == 0;
    qkcmp_derf(cmp.get(), &r.result);
    return ok;
}

void BM_Differentiate1000x10(benchmark::State &state) {
    std::vector<std::string> lines, wrt;
    for (int i = 0; i < 10; i++) {
        lines.push_back("p" + std::to_string(i) + " = " + std::to_string(i + 1) + ";");
        wrt.push_back("p" + std::to_string(i));
    }
    lines.push_back("y0 = p0;");
    for (int i = 1; i < 1000; i++)
        lines.push_back("y" + std::to_string(i) + " = y" + std::to_string(i - 1) + " * p" + std::to_string(i % 10) +
                        " + p" + std::to_string((i * 3) % 10) + " / (1 + y" + std::to_string(i / 2) + " * y" +
                        std::to_string(i / 2) + ");");
    const auto wide = qkbench::widen(lines);
    for (auto _ : state) {
        state.PauseTiming();
        auto *cmp = new qkbench::Compiler;
        bool ok = cmp->get() && cmp->push(wide) && cmp->parse();
        state.ResumeTiming();
        ok = ok && differentiate(*cmp, {"y999"}, wrt);
        state.PauseTiming();
        delete cmp;
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("the program did not differentiate");
            break;
        }
    }
}
BENCHMARK(BM_Differentiate1000x10)->Unit(benchmark::kMillisecond)->UseRealTime();

// level -1: the model compiled without derivatives at all.
void runs(benchmark::State &state, int level) {
    qkbench::Compiler cmp;
    std::vector<std::string> wrt;
    for (int i = 1; i <= 10; i++) wrt.push_back("p" + std::to_string(i));
    if (!cmp.get() || !cmp.push(qkbench::widen(model())) || !cmp.parse() ||
        (level >= 0 && !differentiate(cmp, {"f"}, wrt)) ||
        !cmp.pdv() || !cmp.gen() || !cmp.start(0)) {
        state.SkipWithError("the model did not compile");
        return;
    }
    QKJournal *log = qkHostSessionLog(qkbench::Library::get().h);
    for (auto _ : state) {
        qkbench::RunRequest req{};
        req.derlevel = level < 0 ? 0 : level;
        req.logjnl = req.lstjnl = log;
        if (cmp.run(&req) != 0) {
            state.SkipWithError("the run failed");
            break;
        }
    }
}

void BM_GradientRun10(benchmark::State &state) { runs(state, 1); }
BENCHMARK(BM_GradientRun10)->Unit(benchmark::kNanosecond);

void BM_ValueRun10(benchmark::State &state) { runs(state, 0); }
BENCHMARK(BM_ValueRun10)->Unit(benchmark::kNanosecond);

void BM_PlainRun10(benchmark::State &state) { runs(state, -1); }
BENCHMARK(BM_PlainRun10)->Unit(benchmark::kNanosecond);

void BM_GradientReference10(benchmark::State &state) {
    double p[10], g[10], f = 0;
    for (int i = 0; i < 10; i++) p[i] = 1 + (i + 1) / 10.0;
    for (auto _ : state) {
        qkbench_der_ref(p, kT, kO, &f, g);
        benchmark::DoNotOptimize(g);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GradientReference10)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
