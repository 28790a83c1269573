// Random-number streams against the published generators in C at -O2
// (random_ref.c):
//  - BM_Words/<family>: 10^7 words through the descriptor's word slot;
//    BM_Uniforms/<family>: 10^7 uniforms through the stream's source;
//    BM_RefWords/<family>: the same number of words in plain C;
//    BM_RefUniforms/<family>: as many uniforms in plain C, each word times
//    2^-32 or 2^-64 stored as the uniforms benchmark stores them.  The
//    uniforms pay a call through the descriptor per value, which costs
//    about as much as a whole word of the short generators in plain C.
//  - BM_FillNormal: FillTheBufferNORMAL of 10^6 on MT32; BM_RefPolar: a C
//    polar loop of 10^6 on MT19937.
// RAND('normal') through compiled code is timed with qk itself: a program
// drawing 10^7 values in a DO loop against the same loop without the draw.
// The ratios are read off the times (each word benchmark covers 10^7 words).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/client/qkclient.h"
#include "bench/bench_compiler.h"
#include "qkhost.h"
#include "random/zdist.h"
#include "random/zrng.h"

extern "C" uint64_t qkbench_ref_words(int family, long n);
extern "C" void qkbench_ref_uniforms(int family, double *out, long n);
extern "C" void qkbench_ref_polar(double *out, long n);

namespace {

constexpr long kWords = 10000000;
constexpr long kNormals = 1000000;

struct Family {
    const char *name;   // method name
    const char *ref;    // published algorithm
    int refindex;
};
const Family kFamilies[] = {
    {"MT32", "MT19937", 0}, {"MT64", "MT19937-64", 1}, {"PCG32I", "pcg32i", 2},
    {"PCG64I", "pcg64i", 3}, {"XOR64", "xorshift64*", 4}, {"FRY4X64", "threefry4x64_R", 5},
};

// The library's kernel (the one the compiler benchmarks use) is the
// streams' kernel.
struct Kernel {
    Kernel() { qkextent(qkbench::Library::get().h); }
};

ZRANDRNG *stream(const char *method, uint64_t seed) {
    auto *r = new ZRANDRNG{};
    r->s.requested_method = method;
    r->s.seed = seed;
    zmrsrnd(&r->s);
    return r;
}

void BM_Words(benchmark::State &state) {
    Kernel k;
    const Family &f = kFamilies[state.range(0)];
    ZRANDRNG *r = stream(f.name, 5489);
    const ZRNGDESC &d = *r->s.descriptor;
    // The slot and the state are taken once, as the stream's own fill
    // routines take them: a call through the slot could change neither.
    const auto word32 = d.zrng_uint32;
    const auto word64 = d.zrng_uint64;
    void *const st = r->s.state;
    uint64_t acc = 0;
    for (auto _ : state) {
        if (d.word_width == 32)
            for (long i = 0; i < kWords; i++) acc += word32(st);
        else
            for (long i = 0; i < kWords; i++) acc += word64(st);
    }
    benchmark::DoNotOptimize(acc);
    state.SetLabel(f.name);
    delete r;
}

// Each uniform is stored, as the fill routines store them: a running sum
// would time the caller's floating-point accumulator, which every call
// through the slot makes it spill to memory and reload, not the generator.
void BM_Uniforms(benchmark::State &state) {
    Kernel k;
    const Family &f = kFamilies[state.range(0)];
    ZRANDRNG *r = stream(f.name, 5489);
    std::vector<double> buf(4096);
    double *out = buf.data();
    const ZrngDoubleFn uniform = r->s.uniform_source;
    void *const st = r->s.state;
    for (auto _ : state) {
        for (long i = 0; i < kWords; i++) out[i & 4095] = uniform(st);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(out);
    state.SetLabel(f.name);
    delete r;
}

void BM_RefWords(benchmark::State &state) {
    const Family &f = kFamilies[state.range(0)];
    uint64_t acc = 0;
    for (auto _ : state) acc += qkbench_ref_words(f.refindex, kWords);
    benchmark::DoNotOptimize(acc);
    state.SetLabel(f.ref);
}

void BM_RefUniforms(benchmark::State &state) {
    const Family &f = kFamilies[state.range(0)];
    std::vector<double> buf(4096);
    for (auto _ : state) {
        qkbench_ref_uniforms(f.refindex, buf.data(), kWords);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(buf.data());
    state.SetLabel(f.ref);
}

void BM_FillNormal(benchmark::State &state) {
    Kernel k;
    ZRANDRNG *r = stream("MT32", 5489);
    std::vector<double> buf(kNormals);
    r->s.fill_buffer = buf.data();
    r->s.fill_count = kNormals;
    for (auto _ : state) FillTheBufferNORMAL(&r->s);
    benchmark::DoNotOptimize(buf.data());
    delete r;
}

void BM_RefPolar(benchmark::State &state) {
    std::vector<double> buf(kNormals);
    for (auto _ : state) qkbench_ref_polar(buf.data(), kNormals);
    benchmark::DoNotOptimize(buf.data());
}

constexpr int kN = sizeof kFamilies / sizeof kFamilies[0];
BENCHMARK(BM_Words)->DenseRange(0, kN - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Uniforms)->DenseRange(0, kN - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefWords)->DenseRange(0, kN - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefUniforms)->DenseRange(0, kN - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillNormal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefPolar)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
