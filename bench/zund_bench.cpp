// Direct calls through the QKZUND call interface: f(x) = x*x + 1, compiled
// once, called by 1 and by 4 client threads at once, each on its own worker
// thread.  The counter "calls/s" is calls per second of all threads
// together (wall time); the 4-thread figure over the 1-thread one is the
// scaling.  "cpu ns/call" is the CPU time of one call on its thread: equal
// figures for 1 and 4 threads mean the threads do not slow each other, and
// a wall-time scaling below 4 then comes from cores the machine lacks.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "bench/bench_compiler.h"
#include "runtime/cmpzund.h"

namespace {

constexpr int kThreads = 4;
constexpr const char *kSource[] = {"function f(x);", "  return(x * x + 1);", "endsub;"};

// The call interface with its own compiler of kThreads worker threads and
// the compiled function, made once for the process.
struct Interface {
    QKZUND *z = nullptr;
    CMPFNCH *f = nullptr;
    Interface() {
        qkbench::Library &lib = qkbench::Library::get();
        if (!lib.iface) return;
        QKCMPINIT init{};
        init.errjnl = qkHostSessionLog(lib.h);
        init.nthreads = kThreads;
        z = lib.iface->initializeQKZund(lib.iface, &init);
        if (!z) return;
        QKCMP *cmp = z->qkzund_getqkcmph(z);
        auto push = reinterpret_cast<int (*)(QKCMP *, const QKChar *, int)>(cmp->api[QKCMPW_qkcmp_push2 - QKCMP_W_API]);
        auto pars = reinterpret_cast<int (*)(QKCMP *)>(cmp->api[QKCMPW_qkcmp_pars - QKCMP_W_API]);
        static const QKChar kEmpty[] = {0};
        push(cmp, kEmpty, 0);
        for (const char *line : kSource) {
            std::vector<QKChar> w(line, line + std::strlen(line));
            w.push_back(0);
            push(cmp, w.data(), static_cast<int>(w.size() - 1));
        }
        if (pars(cmp) != 0 || !z->qkzund_findfunc(z, "f", 1) || z->qkzund_compfuncs(z, nullptr) != 0) return;
        f = z->qkzund_findfunc(z, "f", 1);
    }
    static Interface &get() {
        static Interface i;
        return i;
    }
};

// One iteration: n client threads each make kCalls calls on their own
// worker thread; the wall time of the iteration is the time measured.
constexpr long kCalls = 1000000;

void BM_CallFuncNum(benchmark::State &state) {
    Interface &i = Interface::get();
    if (!i.f) {
        state.SkipWithError("the function could not be compiled");
        return;
    }
    const int n = static_cast<int>(state.range(0));
    double seconds = 0, cpuseconds = 0;
    long failed = 0;
    for (auto _ : state) {
        std::vector<long> bad(static_cast<size_t>(n), 0);
        std::vector<double> cpu(static_cast<size_t>(n), 0);
        const auto t0 = std::chrono::steady_clock::now();
        std::vector<std::thread> workers;
        for (int t = 0; t < n; t++)
            workers.emplace_back([&i, &bad, &cpu, t] {
                timespec c0{}, c1{};
                clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
                double x = 1.5, y = 0;
                i.f->blocks[t]->par[1].loc.floc = &x;
                for (long k = 0; k < kCalls; k++)
                    if (i.z->qkzund_callfuncnum(i.z, i.f, t, &y, nullptr) != 0) bad[static_cast<size_t>(t)]++;
                benchmark::DoNotOptimize(y);
                clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
                cpu[static_cast<size_t>(t)] = static_cast<double>(c1.tv_sec - c0.tv_sec) + (c1.tv_nsec - c0.tv_nsec) * 1e-9;
            });
        for (auto &w : workers) w.join();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        seconds += s;
        for (long b : bad) failed += b;
        for (double c : cpu) cpuseconds += c;
    }
    if (failed) state.SkipWithError("a call failed");
    state.counters["calls/s"] = static_cast<double>(kCalls) * n * static_cast<double>(state.iterations()) / seconds;
    // CPU time per call, over all threads: on a machine with cores to
    // spare, calls/s of n threads is n times what this allows one thread.
    state.counters["cpu ns/call"] = cpuseconds * 1e9 / (static_cast<double>(kCalls) * n * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_CallFuncNum)->Arg(1)->Arg(kThreads)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
