// Parse throughput: a generated program of 100,000 statements (assignments,
// IF/ELSE, DO loops) pushed and parsed through a QKCMP compiler.  The
// counter "stmts/s" is statements parsed per second (push included); a fresh
// compiler is made, outside the timing, for every iteration.
#include <benchmark/benchmark.h>

#include "bench/bench_compiler.h"

namespace {

constexpr int kStatements = 100000;

void BM_Parse100k(benchmark::State &state) {
    const auto lines = qkbench::widen(qkbench::mixed_program(kStatements));
    for (auto _ : state) {
        state.PauseTiming();
        auto *cmp = new qkbench::Compiler;
        if (!cmp->get()) {
            state.SkipWithError("no compiler could be set up");
            delete cmp;
            break;
        }
        state.ResumeTiming();
        bool ok = cmp->push(lines) && cmp->parse();
        state.PauseTiming();
        delete cmp;
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("the generated program did not parse");
            break;
        }
    }
    state.counters["stmts/s"] =
        benchmark::Counter(static_cast<double>(kStatements) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Parse100k)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
