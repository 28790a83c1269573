// Thread scaling of independent runs, measured so that a shared machine's
// drift cancels out: short phases alternate between each core of a set
// running alone and all of them running together, and the scaling of one
// pair of phases is the CPU time per run alone over the CPU time per run
// together, on the same cores, a few milliseconds apart (1.0 means N threads
// do N times the runs of one).  The pairs of the kinds of work alternate too:
//  - ours:  the 20-statement arithmetic program (bench_compiler.h), one
//           compiled program with a worker thread per core, runs in series of
//           1,000 as `qk run --runs` makes them;
//  - apart: the same with a compiled program of its own per core;
//  - foot:  the same logic in C with the loads, stores and cache lines of a
//           generated run (footprint_ref.c, gcc -O2);
//  - ref:   the same logic in C, plain (codegen_ref.c, gcc -O2).
// Usage: scaling_bench [--cores 1,2,3,5,6,7,0,4] [--threads 2,4,8]
//                      [--pairs 15] [--ms 20] [--kinds ours,apart,foot,ref]
// Prints, per kind and thread count, the median scaling over the pairs with
// its quartiles and range, and the median CPU ns per run alone and together.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_compiler.h"

extern "C" void qkbench_ref_run(double *v);
extern "C" void qkbench_foot_run(char *arena);

namespace {

enum Kind { kOurs, kApart, kFoot, kRef };
const char *const kKindNames[] = {"ours", "apart", "foot", "ref"};
constexpr int kMaxThreads = 8;
constexpr int kBatch = 1000;  // runs between looks at the stop flag

double thread_cpu_ns() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

int stopatfailure(void *failed, int code, CMPRUNREQ *req) {
    if (code == 0 && reinterpret_cast<qkbench::RunRequest *>(req)->errors == 0) return 0;
    *static_cast<bool *>(failed) = true;
    return 1;
}

// The compiled programs: one with a worker thread per core, and one of one
// worker thread per core.
struct Programs {
    std::unique_ptr<qkbench::Compiler> shared;
    std::unique_ptr<qkbench::Compiler> apart[kMaxThreads];

    static bool make(qkbench::Compiler &c) {
        return c.get() && c.push(qkbench::widen(qkbench::kArith20)) && c.parse() && c.pdv() && c.gen();
    }
    bool load() {
        shared = std::make_unique<qkbench::Compiler>(nullptr, kMaxThreads);
        if (!make(*shared)) return false;
        for (int t = 0; t < kMaxThreads; t++) shared->start(t);
        for (auto &a : apart) {
            a = std::make_unique<qkbench::Compiler>(nullptr, 1);
            if (!make(*a)) return false;
            a->start(0);
        }
        return true;
    }
};

struct Phase {
    std::atomic<int> ready{0}, started{0};
    std::atomic<bool> go{false}, stop{false};
};

struct Result {
    double cpu = 0;
    double runs = 0;
    bool failed = false;
};

// One thread of a phase: slot t on core `core`, running `kind` until told
// to stop.
void work(Phase &ph, Programs &pg, Kind kind, int t, int core, Result &out) {
    qkbench::pin_to_core(core);
    qkbench::Compiler *cmp = nullptr;
    qkbench::RunRequest req{};
    req.logjnl = req.lstjnl = qkHostSessionLog(qkbench::Library::get().h);
    if (kind == kOurs) {
        cmp = pg.shared.get();
        req.thread = t;
    } else if (kind == kApart) {
        cmp = pg.apart[t].get();
        req.thread = 0;
    }
    auto *arena = static_cast<char *>(std::aligned_alloc(4096, 8192));
    std::memset(arena, 0, 8192);
    reinterpret_cast<double *>(arena)[20] = 2;
    alignas(64) double v[24] = {};
    v[20] = 2;
    void (*volatile foot)(char *) = qkbench_foot_run;
    void (*volatile ref)(double *) = qkbench_ref_run;
    // A warm-up batch, then the start together.
    bool failed = false;
    if (cmp) cmp->runs(&req, kBatch, stopatfailure, &failed);
    ph.ready.fetch_add(1);
    while (!ph.go.load(std::memory_order_acquire)) std::this_thread::yield();
    const double c0 = thread_cpu_ns();
    ph.started.fetch_add(1);
    double runs = 0;
    while (!ph.stop.load(std::memory_order_relaxed) && !failed) {
        switch (kind) {
        case kOurs:
        case kApart: cmp->runs(&req, kBatch, stopatfailure, &failed); break;
        case kFoot:
            for (int i = 0; i < kBatch; i++) foot(arena);
            break;
        case kRef:
            for (int i = 0; i < kBatch; i++) ref(v);
            break;
        }
        runs += kBatch;
    }
    out.cpu = thread_cpu_ns() - c0;
    out.runs = runs;
    out.failed = failed;
    std::free(arena);
}

// Runs `kind` on the cores given for `ms` milliseconds; CPU ns per run of
// each thread, or an empty list when a run failed.
std::vector<double> phase(Programs &pg, Kind kind, const std::vector<int> &cores, int ms) {
    Phase ph;
    std::vector<Result> res(cores.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < cores.size(); i++)
        threads.emplace_back(work, std::ref(ph), std::ref(pg), kind, static_cast<int>(i), cores[i],
                             std::ref(res[i]));
    while (ph.ready.load() < static_cast<int>(cores.size())) std::this_thread::yield();
    ph.go.store(true, std::memory_order_release);
    // The phase's time counts from when every thread has started: on a
    // loaded machine a thread may wait for a core longer than a phase.
    while (ph.started.load() < static_cast<int>(cores.size())) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    ph.stop.store(true);
    for (auto &th : threads) th.join();
    std::vector<double> per;
    for (const Result &r : res) {
        if (r.failed || r.runs == 0) return {};
        per.push_back(r.cpu / r.runs);
    }
    return per;
}

double quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    const double pos = q * static_cast<double>(v.size() - 1);
    const size_t lo = static_cast<size_t>(pos);
    const size_t hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (pos - static_cast<double>(lo));
}

double mean(const std::vector<double> &v) {
    double s = 0;
    for (double x : v) s += x;
    return v.empty() ? 0 : s / static_cast<double>(v.size());
}

const char *arg(int argc, char **argv, const char *name, const char *fallback) {
    for (int i = 1; i + 1 < argc; i++)
        if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
    return fallback;
}

}  // namespace

int main(int argc, char **argv) {
    const std::vector<int> cores = qkbench::core_list(arg(argc, argv, "--cores", "1,2,3,5,6,7,0,4"));
    const std::vector<int> counts = qkbench::core_list(arg(argc, argv, "--threads", "2,4,8"));
    const int pairs = std::max(1, std::atoi(arg(argc, argv, "--pairs", "15")));
    const int ms = std::max(1, std::atoi(arg(argc, argv, "--ms", "20")));
    std::vector<Kind> kinds;
    const std::string kindtext = std::string(",") + arg(argc, argv, "--kinds", "ours,apart,foot,ref") + ",";
    for (int k = kOurs; k <= kRef; k++)
        if (kindtext.find(std::string(",") + kKindNames[k] + ",") != std::string::npos)
            kinds.push_back(static_cast<Kind>(k));
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    if (cores.empty()) {
        std::fprintf(stderr, "scaling_bench: --cores takes a comma list of core numbers\n");
        return 2;
    }
    for (int c : cores)
        if (!CPU_ISSET(c, &allowed)) {
            std::fprintf(stderr, "scaling_bench: core %d is not one this process may run on\n", c);
            return 2;
        }
    if (kinds.empty()) {
        std::fprintf(stderr, "scaling_bench: --kinds takes a comma list of ours, apart, foot, ref\n");
        return 2;
    }
    Programs pg;
    if (!pg.load()) {
        std::fprintf(stderr, "scaling_bench: the arithmetic program did not compile\n");
        return 1;
    }
    std::printf("cores %s, %d pairs of %d ms phases\n", arg(argc, argv, "--cores", "1,2,3,5,6,7,0,4"), pairs, ms);
    for (int n : counts) {
        if (n < 1 || n > kMaxThreads || static_cast<size_t>(n) > cores.size()) {
            std::fprintf(stderr, "scaling_bench: %d threads need %d cores of the list (at most %d)\n", n, n,
                         kMaxThreads);
            return 2;
        }
        const std::vector<int> set(cores.begin(), cores.begin() + n);
        std::vector<std::vector<double>> scale(kinds.size()), alone(kinds.size()), together(kinds.size());
        for (int p = 0; p < pairs; p++) {
            for (size_t j = 0; j < kinds.size(); j++) {
                const size_t k = (j + static_cast<size_t>(p)) % kinds.size();  // the order turns
                std::vector<double> a;
                for (int c : set) {
                    const std::vector<double> one = phase(pg, kinds[k], {c}, ms);
                    if (one.empty()) return 3;
                    a.push_back(one[0]);
                }
                const std::vector<double> all = phase(pg, kinds[k], set, ms);
                if (all.empty()) return 3;
                scale[k].push_back(mean(a) / mean(all));
                alone[k].push_back(mean(a));
                together[k].push_back(mean(all));
            }
        }
        std::printf("%d threads  scaling: median [quartiles] (range)      cpu ns/run alone -> together (medians)\n", n);
        for (size_t k = 0; k < kinds.size(); k++)
            std::printf("  %-6s  %.2f [%.2f-%.2f] (%.2f-%.2f)      %.1f -> %.1f\n", kKindNames[kinds[k]],
                        quantile(scale[k], 0.5), quantile(scale[k], 0.25), quantile(scale[k], 0.75),
                        quantile(scale[k], 0), quantile(scale[k], 1), quantile(alone[k], 0.5),
                        quantile(together[k], 0.5));
        std::fflush(stdout);
    }
    return 0;
}
