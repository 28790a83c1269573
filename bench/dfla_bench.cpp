// Dataflow analysis of a model of 5,000 equations (each reads three earlier
// equations and one of 500 inputs) through qkcmp_dfla, against the same
// dependency closure written by hand over 64-bit bitsets in equation order.
// The counter "eq/s" is equations analysed per second; the reference does
// only the closure (no statements, flags or numbering), so the ratio of the
// two times is the whole analysis over the bare closure.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench_compiler.h"
#include "dataflow/cmpdfla.h"

namespace {

constexpr int kEquations = 5000;
constexpr int kInputs = 500;

struct Eq {
    int a, b, c, x;
};

std::vector<Eq> model() {
    std::vector<Eq> eqs;
    uint64_t s = 0x9E3779B97F4A7C15ull;
    auto next = [&](int n) {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<int>(s % static_cast<uint64_t>(n));
    };
    for (int i = 0; i < kEquations; i++)
        eqs.push_back({i ? next(i) : -1, i ? next(i) : -1, i ? next(i) : -1, next(kInputs)});
    return eqs;
}

std::vector<std::string> source(const std::vector<Eq> &eqs) {
    std::vector<std::string> lines;
    for (int i = 0; i < kEquations; i++) {
        const Eq &e = eqs[static_cast<size_t>(i)];
        std::string l = "v" + std::to_string(i) + " = x" + std::to_string(e.x);
        if (e.a >= 0)
            l += " + v" + std::to_string(e.a) + " * v" + std::to_string(e.b) + " - v" + std::to_string(e.c);
        lines.push_back(l + ";");
    }
    return lines;
}

void BM_Dfla5000(benchmark::State &state) {
    // One parse; every iteration analyses the program anew (a rerun resets
    // what the previous analysis left and makes its matrices again).
    qkbench::Compiler cmp;
    if (!cmp.get() || !cmp.push(qkbench::widen(source(model()))) || !cmp.parse()) {
        state.SkipWithError("the model did not parse");
        return;
    }
    for (auto _ : state) {
        CMPDFLAREQ req{};
        if (qkcmp_dfla(cmp.get(), &req) != 0) {
            state.SkipWithError("the model did not analyse");
            break;
        }
    }
    state.counters["eq/s"] =
        benchmark::Counter(static_cast<double>(kEquations) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Dfla5000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: rows of 64-bit words, each equation's row the OR of its
// direct dependencies' rows (earlier equations, already closed), in a
// matrix allocated for the model.
void BM_BitsetClosure5000(benchmark::State &state) {
    const auto eqs = model();
    const int n = kEquations + kInputs;
    const int words = (n + 63) / 64;
    for (auto _ : state) {
        // A fresh zeroed matrix per model, as the analysis makes one.
        std::vector<uint64_t> rows(static_cast<size_t>(kEquations) * words);
        for (int i = 0; i < kEquations; i++) {
            uint64_t *r = &rows[static_cast<size_t>(i) * words];
            const Eq &e = eqs[static_cast<size_t>(i)];
            const int x = kEquations + e.x;
            r[x >> 6] |= uint64_t{1} << (x & 63);
            for (int d : {e.a, e.b, e.c}) {
                if (d < 0) continue;
                r[d >> 6] |= uint64_t{1} << (d & 63);
                const uint64_t *rd = &rows[static_cast<size_t>(d) * words];
                for (int k = 0; k < words; k++) r[k] |= rd[k];
            }
        }
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["eq/s"] =
        benchmark::Counter(static_cast<double>(kEquations) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BitsetClosure5000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
