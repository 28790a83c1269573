// Runs of a compiled benchmark program in series, as `qk run --runs` makes
// them, and a console reporter that keeps each benchmark's time per
// iteration for the figures a bench prints after its benchmarks.
#ifndef BENCH_BENCH_SERIES_H
#define BENCH_BENCH_SERIES_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_compiler.h"

namespace qkbench {

// Stops a series at a run that reported an error.
inline int stopatfailure(void *failed, int code, CMPRUNREQ *req) {
    if (code == 0 && reinterpret_cast<RunRequest *>(req)->errors == 0) return 0;
    *static_cast<bool *>(failed) = true;
    return 1;
}

// As many runs as the benchmark asks for, through the series entry in
// series of up to 1,000 (the recovery point armed once a series); a run
// that reports an error ends them and marks the benchmark skipped.
inline void runseries(benchmark::State &state, Compiler &cmp, RunRequest &req) {
    bool failed = false;
    while (!failed) {
        const benchmark::IterationCount n = std::min<benchmark::IterationCount>(state.max_iterations, 1000);
        if (!state.KeepRunningBatch(n)) break;
        cmp.runs(&req, static_cast<int64_t>(n), stopatfailure, &failed);
    }
    if (failed) state.SkipWithError("a run reported an error");
}

// Keeps each benchmark's ns per iteration in `figures`: real time, or CPU
// time (on a shared machine a pinned benchmark's real time counts its waits
// for the core).
class FigureReporter : public benchmark::ConsoleReporter {
public:
    explicit FigureReporter(std::map<std::string, double> &figures, bool cpu = false)
        : figures_(figures), cpu_(cpu) {}
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs)
            if (!r.error_occurred && r.iterations > 0)
                figures_[r.benchmark_name()] = (cpu_ ? r.cpu_accumulated_time : r.real_accumulated_time) * 1e9 /
                                               static_cast<double>(r.iterations);
        ConsoleReporter::ReportRuns(runs);
    }

private:
    std::map<std::string, double> &figures_;
    bool cpu_;
};

// The hand-written C of a program run over its 21 values (the last one, the
// program's input, set to last), called through a pointer the compiler
// cannot see through, as a generated entry is.
template <void (*Fn)(double *), int last = 0>
void reference(benchmark::State &state) {
    double v[21] = {};
    v[20] = last;
    void (*volatile fn)(double *) = Fn;
    for (auto _ : state) {
        fn(v);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(v);
}

}  // namespace qkbench

#endif
