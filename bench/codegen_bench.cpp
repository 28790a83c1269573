// Code generation and run cost.
//  - BM_Compile1000: push, parse, PDV layout, generation and the in-memory
//    compile of a generated program of 1,000 statements (a fresh compiler per
//    iteration, made outside the timing); the counters split it into parse,
//    PDV layout and generation (writing and compiling the C text).
//  - BM_Run20: one run of a 20-statement arithmetic program (entry 0, one
//    thread), the runs made in series as `qk run --runs` makes them (the
//    recovery point armed once per series).
//  - BM_Run20N / BM_Reference20N: the 20 statements with their first value
//    read from _N_, the run's number (bench/programs/stmts20n.qk): nothing
//    folds, every run computes them all; by hand in C, the number counted
//    up at each call.  Run with QK_TIER2=now for the second tier's code.
//  - BM_RunLine/N: one run of N straight-line statements (20, 300, 1,000)
//    reading _N_, each a halved sum or difference of two earlier values
//    (the shape of bench/programs/straight.py): what straight-line code of
//    each length costs a run; with QK_TIER2=now on the second tier.
//  - BM_Run20Single: the same, each run a call of qkcmp_run of its own.
//  - BM_Run20Call: the same, each run a call of its own of the request
//    prepared once (the run entries' prepareCall / runCall).
//  - BM_Run1: BM_Run20 for a program of one statement: the fixed cost of a
//    run (the runner, the entry's frame), whatever the program.
//  - BM_Run20Threads: BM_Run20 on 1, 2, 4 and 8 worker threads of one
//    compiled program at once, each benchmark thread a worker thread of its
//    own: the time per run of each thread (CPU time: on a shared machine the
//    real time counts the waits for a core) stays flat when nothing the
//    threads share slows them.  Its thread counts run seconds apart, so on a
//    shared machine whose cores change speed it shows the machine's drift as
//    much as the scaling: scaling_bench pairs the phases closely instead.
//  - BM_Run20Apart: BM_Run20Threads with each thread running a compiled
//    program of its own (nothing of the run shared between the threads).
//  - BM_Reference20: the same logic written by hand in C (codegen_ref.c, gcc
//    -O2), called through a pointer once per iteration.
//  - BM_Reference20Threads: BM_Reference20 on 1, 2, 4 and 8 threads.
//  - BM_Footprint20Threads: the same logic in C with the loads, stores and
//    cache lines of one generated run (footprint_ref.c), on 1, 2, 4 and 8
//    threads: the machine's own scaling for code shaped like ours.
//    QK_BENCH_CORES=1,2,3,... pins thread t of the thread benchmarks to the
//    t-th core of the list, so that ours and the C run on the same cores.
//  - BM_RunPow20 / BM_ReferencePow20: the same for 20 statements that raise
//    to the constant powers 2, 3 and 4 (products in the generated code,
//    under the test that keeps them within the power rules).
//  - BM_RunIfGroups / BM_ReferenceIfGroups: the same for 13 statements
//    around IF/ELSE whose branches are DO groups and IFs again, one fast
//    block with one test at its end.
//  - BM_RunFlags20: BM_Run20 followed by a character assignment and a block
//    that tests the floating-point flags at its end, so that the entry reads
//    the status: on the second tier (QK_TIER2=now) the 20 statements' block
//    is still compiled as plain C (kernel/cgopt/qkcgplain.h).
//  - BM_RunFlagsArrayLoop: BM_RunArrayLoop followed by BM_RunFlags20's four statements,
//    an entry that reads the status whose DO loops, on the second tier, each
//    run as one plain function; against BM_ReferenceArrayLoop.
//  - BM_Run20Profile: BM_Run20 compiled with PROFILE (every statement timed).
//  - BM_Run20Checked: BM_Run20 generated as checked code only (no fast
//    blocks), what every statement costs with its own guards.
//  - BM_RunMath20Checked: BM_RunMath20 as checked code only, against
//    BM_ReferenceMath20.
//  - BM_ClockReading: one reading of CLOCK_MONOTONIC, what the timing code of
//    each statement does once; PROFILE's cost per statement is set against it.
//  - BM_TccPlain1000: the compile service ("qkcg", libtcc) compiling the
//    logic of the 1,000 statements of BM_Compile1000 written as plain C.
//  - BM_TccOurs1000: the compile service compiling again the C text that
//    BM_Compile1000 generates (its share of BM_Compile1000).
//  - BM_Phases1000: the 1,000 statements from a fresh compiler to the end of
//    their first run, all of it timed, with the phases as counters (ms per
//    iteration): load (the compiler made), parse (push and parse), layout
//    (PDV), text (writing the C), libtcc (the compile service's compiles,
//    timed around its compile entry) and run (run start and the first run;
//    run_libtcc, its part, compiles the checked copies of the blocks that
//    failed: every y of the program is missing).  The counters are CPU time
//    of the thread, the compiles' of the process (a large text is compiled
//    on a thread of the compile service's own); the benchmark's own time is
//    real time.
// After the benchmarks the three figures and the ratios are printed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "bench/bench_compiler.h"
#include "bench/bench_series.h"
#include "codegen/cmpgen.h"
#include "qkcg.h"

extern "C" void qkbench_ref_run(double *v);
extern "C" void qkbench_ref_run20n(double *v);
extern "C" void qkbench_ref_loopif(double *v);
extern "C" void qkbench_ref_ifgroups(double *v);
extern "C" void qkbench_ref_pow(double *v);
extern "C" void qkbench_ref_math(double *v);
extern "C" void qkbench_ref_arrays(double *v);
extern "C" void qkbench_ref_arrayloop(double *v);
extern "C" void qkbench_foot_run(char *arena);

namespace {

std::map<std::string, double> gFigures;  // ns per iteration, by benchmark

// The same 20 assignments of arithmetic (bench_compiler.h).
const std::vector<std::string> &kArith = qkbench::kArith20;

// 20 assignments with constant powers, every value well inside the range
// where the powers are products.
const std::vector<std::string> kPowers = {
    "a = 2;",                "b = a ** 2;",          "c = b ** 2 / a;",      "d = (c / b) ** 3;",
    "e = (d - a) ** 2;",     "f = e ** 2 / d ** 3;", "g = (f + a) ** 4;",    "h = g ** 2 / 1e4;",
    "i = (h / a) ** 3;",     "j = (i / 100) ** 4;",  "k = j ** 2 / 1e6;",    "l = (k + 1) ** 3;",
    "m = (l / 100) ** 2;",   "n = m ** 4 / 1e3;",    "o = (n + a) ** 2;",    "p = o ** 3 / 1e9;",
    "q = (p + 1) ** 2;",     "r = q ** 2 / 1e3;",    "s = (r + a) ** 3;",    "t = s ** 2 / 1e6;",
};

// The 20 assignments with math calls (bench_compiler.h).
const std::vector<std::string> &kMath = qkbench::kMath20;

// Loops over the elements of an array: statements that read and store
// elements at computed subscripts, inside fast blocks.
const std::vector<std::string> kArrays = {
    "array a[20] a1-a20;",
    "do i = 1 to 20; a[i] = i * 0.5; end;",
    "s = 0;",
    "do i = 2 to 20;",
    "   d = a[i] - a[i - 1];",
    "   s = s + d * d;",
    "   a[i] = a[i] * 0.99 + s / 100;",
    "end;",
};

// bench/programs/arrayloop.qk: two DO loops over the 10^6 elements of an
// array, each element set from its index, then all of them summed.
const std::vector<std::string> kArrayLoop = {
    "array a[1000000];",
    "do i = 1 to 1000000; a[i] = i * 0.5; end;",
    "s = 0;",
    "do i = 1 to 1000000; s = s + a[i]; end;",
};

// Statements between IFs whose branches are DO groups and IFs again (an
// ELSE IF chain, an IF inside a group): one fast block (BM_RunIfGroups)
// against the same logic in C (BM_ReferenceIfGroups).
const std::vector<std::string> kIfGroups = {
    "a = 2;",
    "b = a * 3;",
    "if b > 5 then do; c = b - a; d = c * 2; end;",
    "else do; c = b + a; d = c / 2; end;",
    "e = c + d;",
    "if e > 100 then f = e / 10;",
    "else if e > 10 then f = e - 10;",
    "else f = e;",
    "g = f * f + 1;",
    "if g > 20 then do; h = g / 4; if h > 10 then i = h - 10; else i = h; end;",
    "else do; h = g; i = 1; end;",
    "j = h + i * 2;",
    "k = j - e;",
};

// A loop whose body branches on a comparison: checked code alone
// (BM_RunLoopIfChecked) against the same logic in C (BM_ReferenceLoopIf).
const std::vector<std::string> kLoopIf = {
    "s = 0;",
    "t = 0;",
    "do i = 1 to 20;",
    "   d = i * 0.5;",
    "   if d > 3 then s = s + d;",
    "   else s = s - d;",
    "   t = t + s * 2;",
    "end;",
};

double now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Pins benchmark thread t to the t-th core of QK_BENCH_CORES, when set.
void pin_bench_thread(int t) {
    static const std::vector<int> cores = qkbench::core_list(std::getenv("QK_BENCH_CORES"));
    if (t >= 0 && static_cast<size_t>(t) < cores.size()) qkbench::pin_to_core(cores[static_cast<size_t>(t)]);
}

void BM_Compile1000(benchmark::State &state) {
    const auto lines = qkbench::widen(qkbench::mixed_program(1000));
    double parse = 0, layout = 0, generate = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto *cmp = new qkbench::Compiler;
        if (!cmp->get()) {
            delete cmp;
            state.SkipWithError("no compiler could be set up");
            break;
        }
        state.ResumeTiming();
        const double t0 = now_ms();
        bool ok = cmp->push(lines) && cmp->parse();
        const double t1 = now_ms();
        ok = ok && cmp->pdv();
        const double t2 = now_ms();
        ok = ok && cmp->gen();
        const double t3 = now_ms();
        state.PauseTiming();
        delete cmp;
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("the generated program did not compile");
            break;
        }
        parse += t1 - t0;
        layout += t2 - t1;
        generate += t3 - t2;
    }
    // Where the time goes, in ms per compile: push and parse, PDV layout,
    // generation (writing the C text and compiling it in memory).
    state.counters["parse_ms"] = benchmark::Counter(parse, benchmark::Counter::kAvgIterations);
    state.counters["pdv_ms"] = benchmark::Counter(layout, benchmark::Counter::kAvgIterations);
    state.counters["gen_ms"] = benchmark::Counter(generate, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Compile1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The statements of mixed_program as plain C over doubles, one function.
std::string plain_c(int n) {
    std::string c = "void plain(double *x, double *y) {\n  double k;\n";
    int made = 0;
    for (int i = 0; made < n; i++) {
        std::string v = "x[" + std::to_string(i % 50) + "]";
        std::string w = "y[" + std::to_string((i * 7) % 50) + "]";
        switch (i % 4) {
        case 0:
        case 1:
            c += "  " + v + " = " + w + " * 2 + " + std::to_string(i % 97) + " - " + v + " / 3;\n";
            made += 1;
            break;
        case 2:
            c += "  if (" + v + " > " + std::to_string(i % 13) + ") " + w + " = " + v + " + 1; else " + w + " = 0;\n";
            made += 3;
            break;
        default:
            c += "  for (k = 1; k <= 3; k++) " + v + " = " + v + " + k;\n";
            made += 3;
            break;
        }
    }
    return c + "}\n";
}

void BM_TccPlain1000(benchmark::State &state) {
    QKHandle *h = qkbench::Library::get().h;
    auto *cg = static_cast<QKCGInterface *>(h ? h->loadExtension(h, U"qkcg", 4, nullptr) : nullptr);
    if (!cg) {
        state.SkipWithError("no compile service");
        return;
    }
    const std::string text = plain_c(1000);
    for (auto _ : state) {
        QKCGUnit *u = cg->createUnit(cg, nullptr, nullptr);
        cg->addText(u, 0, text.c_str(), static_cast<ptrdiff_t>(text.size()));
        QKCGImage *img = cg->compile(u, -1, "plain");
        if (!img || !cg->findSymbol(img, "plain")) state.SkipWithError("the plain C did not compile");
        if (img) state.counters["code_kB"] = static_cast<double>(cg->codeSize(img)) / 1e3;
        cg->destroyUnit(u);
    }
    if (cg->hdr.release) cg->hdr.release(cg);
}
BENCHMARK(BM_TccPlain1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The compile service compiling the C text generated for the 1,000
// statements of BM_Compile1000 again (compile and relocation, no writing).
void BM_TccOurs1000(benchmark::State &state) {
    qkbench::Compiler cmp;
    if (!cmp.get() || !cmp.push(qkbench::widen(qkbench::mixed_program(1000))) || !cmp.parse() || !cmp.pdv() ||
        !cmp.gen()) {
        state.SkipWithError("the generated program did not compile");
        return;
    }
    CMPIMC &imc = static_cast<CMPQKGPGM *>(cmp.get()->gcmp->program)->imc;
    size_t bytes = 0;
    imc.cg->text(imc.unit, &bytes);
    const size_t code = imc.cg->codeSize(imc.image);
    for (auto _ : state) {
        QKCGImage *img = imc.cg->compile(imc.unit, -1, "again");
        if (!img) {
            state.SkipWithError("the generated text did not compile again");
            break;
        }
        imc.cg->destroyImage(img);
    }
    state.counters["text_kB"] = static_cast<double>(bytes) / 1e3;
    state.counters["code_kB"] = static_cast<double>(code) / 1e3;
}
BENCHMARK(BM_TccOurs1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The compile service's compile entry, timed: BM_Phases1000 puts this in
// the service's record while it runs (the generator loads the same record),
// so the libtcc share of generation is measured where it happens.
QKCGImage *(*gRealCompile)(QKCGUnit *, int, const char *) = nullptr;
// The compiles' CPU time, and the calling thread's part of it.
double gCompileMs = 0, gCompileThreadMs = 0;

// CPU time of the calling thread (or the process), in ms: the phases all
// run on the calling thread, and on a shared machine its wall time counts
// the waits for a core.
double cpu_ms(clockid_t clock = CLOCK_THREAD_CPUTIME_ID) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The compile service compiles a large text on a thread of its own while
// the caller waits (kernel/ext/qkcg: a stack sized for the text), so the
// compile is timed as the process's CPU time (nothing else of the bench
// runs then); the calling thread's part is kept apart to be taken off the
// phase that called it.
QKCGImage *timedcompile(QKCGUnit *unit, int fd, const char *name) {
    const double p0 = cpu_ms(CLOCK_PROCESS_CPUTIME_ID), t0 = cpu_ms();
    QKCGImage *img = gRealCompile(unit, fd, name);
    gCompileThreadMs += cpu_ms() - t0;
    gCompileMs += cpu_ms(CLOCK_PROCESS_CPUTIME_ID) - p0;
    return img;
}

void BM_Phases1000(benchmark::State &state) {
    QKHandle *h = qkbench::Library::get().h;
    auto *cg = static_cast<QKCGInterface *>(h ? h->loadExtension(h, U"qkcg", 4, nullptr) : nullptr);
    if (!cg) {
        state.SkipWithError("no compile service");
        return;
    }
    gRealCompile = cg->compile;
    cg->compile = timedcompile;
    const auto lines = qkbench::widen(qkbench::mixed_program(1000));
    QKJournal *log = qkHostSessionLog(h);
    double load = 0, parse = 0, layout = 0, text = 0, libtcc = 0, run = 0, runtcc = 0;
    for (auto _ : state) {
        const double t0 = cpu_ms();
        auto *cmp = new qkbench::Compiler;
        const double t1 = cpu_ms();
        bool ok = cmp->get() && cmp->push(lines) && cmp->parse();
        const double t2 = cpu_ms();
        ok = ok && cmp->pdv();
        const double t3 = cpu_ms();
        gCompileMs = gCompileThreadMs = 0;
        ok = ok && cmp->gen();
        const double t4 = cpu_ms();
        const double gentcc = gCompileMs, gentccthread = gCompileThreadMs;
        gCompileMs = gCompileThreadMs = 0;
        qkbench::RunRequest req{};
        req.logjnl = req.lstjnl = log;
        ok = ok && cmp->start(0) && cmp->run(&req) == 0;
        const double t5 = cpu_ms();
        state.PauseTiming();
        delete cmp;
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("the program did not compile or run");
            break;
        }
        load += t1 - t0;
        parse += t2 - t1;
        layout += t3 - t2;
        text += t4 - t3 - gentccthread;
        libtcc += gentcc;
        run += t5 - t4 - gCompileThreadMs + gCompileMs;
        runtcc += gCompileMs;
    }
    cg->compile = gRealCompile;
    if (cg->hdr.release) cg->hdr.release(cg);
    const auto avg = benchmark::Counter::kAvgIterations;
    state.counters["load_ms"] = benchmark::Counter(load, avg);
    state.counters["parse_ms"] = benchmark::Counter(parse, avg);
    state.counters["layout_ms"] = benchmark::Counter(layout, avg);
    state.counters["text_ms"] = benchmark::Counter(text, avg);
    state.counters["libtcc_ms"] = benchmark::Counter(libtcc, avg);
    state.counters["run_ms"] = benchmark::Counter(run, avg);
    state.counters["run_libtcc_ms"] = benchmark::Counter(runtcc, avg);
}
BENCHMARK(BM_Phases1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void run20(benchmark::State &state, const char *options, const std::vector<std::string> &program = kArith,
           bool checked = false, bool single = false, bool prepared = false) {
    qkbench::Compiler cmp(options);
    CMPGENOPTS opts{};
    opts.flags = checked ? 4 : 0;
    if (!cmp.get() || !cmp.push(qkbench::widen(program)) || !cmp.parse() || !cmp.pdv() || !cmp.gen(&opts) ||
        !cmp.start(0)) {
        state.SkipWithError("the arithmetic program did not compile");
        return;
    }
    QKJournal *log = qkHostSessionLog(qkbench::Library::get().h);
    qkbench::RunRequest req{};
    req.thread = 0;
    req.logjnl = req.lstjnl = log;
    if (prepared) {
        QKRUNCALL *call = cmp.prepareCall(&req);
        if (!call) {
            state.SkipWithError("the request could not be prepared");
            return;
        }
        const QKRUNFACE *face = quelix_run_entries();
        for (auto _ : state) {
            int code = face->runCall(call);
            if (code != 0 || req.errors != 0) {
                state.SkipWithError("a run reported an error");
                break;
            }
        }
        face->releaseCall(call);
        return;
    }
    if (single) {
        for (auto _ : state) {
            int code = cmp.run(&req);
            if (code != 0 || req.errors != 0) {
                state.SkipWithError("a run reported an error");
                break;
            }
        }
        return;
    }
    qkbench::runseries(state, cmp, req);
}
void BM_Run20(benchmark::State &state) { run20(state, nullptr); }
BENCHMARK(BM_Run20);

const std::vector<std::string> kFlags20 = [] {
    std::vector<std::string> p = kArith;
    p.insert(p.end(), {"cc = 'x';", "y = t + 2;", "x = 1 / y;", "w = 1 / x;"});
    return p;
}();
void BM_RunFlags20(benchmark::State &state) { run20(state, nullptr, kFlags20); }

// The 20 statements reading _N_ (stmts20n.qk): nothing folds.
const std::vector<std::string> kArith20N = [] {
    std::vector<std::string> p = kArith;
    p[0] = "a = _n_;";
    p[9] = "if i > 10 then j = i * i; else j = i + 1;";
    return p;
}();
void BM_Run20N(benchmark::State &state) { run20(state, nullptr, kArith20N); }
BENCHMARK(BM_Run20N);

// n straight-line statements reading _N_ whose values stay within a few
// times the run's number (no run overflows and reports an error).
std::vector<std::string> straightline(int n) {
    std::vector<std::string> p = {"a0 = _n_ * 1.5;"};
    uint32_t seed = 1;
    auto next = [&seed](uint32_t below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % below;
    };
    for (int i = 1; i < n; i++) {
        const std::string a = "a" + std::to_string(next(i)), b = "a" + std::to_string(next(i));
        const std::string c = std::to_string(i % 7 + 1), v = "a" + std::to_string(i);
        switch (next(3)) {
        case 0: p.push_back(v + " = " + a + " * 0.5 - " + b + " * 0.25 + " + c + ";"); break;
        case 1: p.push_back(v + " = (" + a + " + " + b + ") * 0.5 + " + c + ";"); break;
        default: p.push_back(v + " = (" + a + " - " + b + ") * 0.5 + " + c + ";"); break;
        }
    }
    return p;
}
void BM_RunLine(benchmark::State &state) { run20(state, nullptr, straightline(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_RunLine)->Arg(20)->Arg(300)->Arg(1000);
BENCHMARK(BM_RunFlags20);

// One run of a program of one statement: what the runner and the entry
// cost around any program (the fixed cost per run).
const std::vector<std::string> kOne = {"a = 2;"};
void BM_Run1(benchmark::State &state) { run20(state, nullptr, kOne); }
BENCHMARK(BM_Run1);

void BM_Run20Single(benchmark::State &state) { run20(state, nullptr, kArith, false, true); }
BENCHMARK(BM_Run20Single);

void BM_Run20Call(benchmark::State &state) { run20(state, nullptr, kArith, false, false, true); }
BENCHMARK(BM_Run20Call);

void BM_Run20Threads(benchmark::State &state) {
    constexpr int kMaxThreads = 8;
    static qkbench::Compiler *cmp = [] {
        auto *c = new qkbench::Compiler(nullptr, kMaxThreads);
        if (!c->get() || !c->push(qkbench::widen(kArith)) || !c->parse() || !c->pdv() || !c->gen()) return
            static_cast<qkbench::Compiler *>(nullptr);
        return c;
    }();
    const int t = state.thread_index();
    pin_bench_thread(t);
    if (!cmp || t >= kMaxThreads || !cmp->start(t)) {
        state.SkipWithError("the arithmetic program did not compile");
        return;
    }
    qkbench::RunRequest req{};
    req.thread = t;
    req.logjnl = req.lstjnl = qkHostSessionLog(qkbench::Library::get().h);
    qkbench::runseries(state, *cmp, req);
    // Runs per second, summed over the threads: N threads against one is
    // the scaling.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Run20Threads)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

// BM_Run20Threads with each benchmark thread running a compiled program of
// its own (a compiler of one worker thread each): nothing of the run is
// shared between the threads, so the gap to BM_Run20Threads is what the
// threads of one program share.
void BM_Run20Apart(benchmark::State &state) {
    constexpr int kMaxThreads = 8;
    static qkbench::Compiler *cmps[kMaxThreads] = {};
    const int t = state.thread_index();
    pin_bench_thread(t);
    if (t >= kMaxThreads) {
        state.SkipWithError("too many threads");
        return;
    }
    static std::mutex making;  // one compile at a time
    {
        std::lock_guard<std::mutex> hold(making);
        if (!cmps[t]) {
            auto *c = new qkbench::Compiler(nullptr, 1);
            if (c->get() && c->push(qkbench::widen(kArith)) && c->parse() && c->pdv() && c->gen() && c->start(0))
                cmps[t] = c;
        }
    }
    if (!cmps[t]) {
        state.SkipWithError("the arithmetic program did not compile");
        return;
    }
    qkbench::RunRequest req{};
    req.thread = 0;
    req.logjnl = req.lstjnl = qkHostSessionLog(qkbench::Library::get().h);
    qkbench::runseries(state, *cmps[t], req);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Run20Apart)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

void BM_RunPow20(benchmark::State &state) { run20(state, nullptr, kPowers); }
BENCHMARK(BM_RunPow20);

void BM_RunMath20(benchmark::State &state) { run20(state, nullptr, kMath); }
BENCHMARK(BM_RunMath20);

void BM_RunIfGroups(benchmark::State &state) { run20(state, nullptr, kIfGroups); }
BENCHMARK(BM_RunIfGroups);

void BM_RunArrays(benchmark::State &state) { run20(state, nullptr, kArrays); }
BENCHMARK(BM_RunArrays);
void BM_RunArrayLoop(benchmark::State &state) { run20(state, nullptr, kArrayLoop); }
BENCHMARK(BM_RunArrayLoop)->Unit(benchmark::kMillisecond);

// BM_RunArrayLoop followed by BM_RunFlags20's statements, so that the entry
// reads the status: on the second tier each loop runs as one plain
// function (kernel/cgopt/qkcgplain.h).
const std::vector<std::string> kFlagsArrayLoop = [] {
    std::vector<std::string> p = kArrayLoop;
    p.insert(p.end(), {"cc = 'x';", "y = s + 2;", "x = 1 / y;", "w = 1 / x;"});
    return p;
}();
void BM_RunFlagsArrayLoop(benchmark::State &state) { run20(state, nullptr, kFlagsArrayLoop); }
BENCHMARK(BM_RunFlagsArrayLoop)->Unit(benchmark::kMillisecond);

void BM_Run20Profile(benchmark::State &state) { run20(state, "PROFILE"); }
BENCHMARK(BM_Run20Profile);

void BM_Run20Checked(benchmark::State &state) { run20(state, nullptr, kArith, true); }
BENCHMARK(BM_Run20Checked);

void BM_RunArraysChecked(benchmark::State &state) { run20(state, nullptr, kArrays, true); }
BENCHMARK(BM_RunArraysChecked);

void BM_RunLoopIfChecked(benchmark::State &state) { run20(state, nullptr, kLoopIf, true); }
BENCHMARK(BM_RunLoopIfChecked);

void BM_RunMath20Checked(benchmark::State &state) { run20(state, nullptr, kMath, true); }
BENCHMARK(BM_RunMath20Checked);

void BM_ClockReading(benchmark::State &state) {
    timespec ts{};
    for (auto _ : state) {
        clock_gettime(CLOCK_MONOTONIC, &ts);
        benchmark::DoNotOptimize(ts);
    }
}
BENCHMARK(BM_ClockReading);

void BM_Reference20(benchmark::State &state) { qkbench::reference<qkbench_ref_run, 2>(state); }
BENCHMARK(BM_Reference20);

void BM_Reference20N(benchmark::State &state) { qkbench::reference<qkbench_ref_run20n>(state); }
BENCHMARK(BM_Reference20N);

// BM_Reference20 on 1, 2, 4 and 8 threads, each over a block of its own:
// how the hand-written C scales on the same cores.
void BM_Reference20Threads(benchmark::State &state) {
    pin_bench_thread(state.thread_index());
    alignas(64) double v[24] = {};
    v[20] = 2;
    void (*volatile fn)(double *) = qkbench_ref_run;
    for (auto _ : state) {
        fn(v);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(v);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Reference20Threads)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

// The reference with a generated run's memory traffic, each thread over an
// arena of its own (page-aligned, as a worker thread's records are apart).
void BM_Footprint20Threads(benchmark::State &state) {
    pin_bench_thread(state.thread_index());
    constexpr size_t kArena = 8192;
    char *arena = static_cast<char *>(std::aligned_alloc(4096, kArena));
    if (!arena) {
        state.SkipWithError("no memory");
        return;
    }
    std::memset(arena, 0, kArena);
    reinterpret_cast<double *>(arena)[20] = 2;
    void (*volatile fn)(char *) = qkbench_foot_run;
    for (auto _ : state) {
        fn(arena);
        benchmark::ClobberMemory();
    }
    std::free(arena);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Footprint20Threads)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

void BM_ReferencePow20(benchmark::State &state) { qkbench::reference<qkbench_ref_pow, 2>(state); }
BENCHMARK(BM_ReferencePow20);

void BM_ReferenceMath20(benchmark::State &state) { qkbench::reference<qkbench_ref_math, 2>(state); }
BENCHMARK(BM_ReferenceMath20);

void BM_ReferenceArrays(benchmark::State &state) { qkbench::reference<qkbench_ref_arrays>(state); }
BENCHMARK(BM_ReferenceArrays);
void BM_ReferenceArrayLoop(benchmark::State &state) { qkbench::reference<qkbench_ref_arrayloop>(state); }
BENCHMARK(BM_ReferenceArrayLoop)->Unit(benchmark::kMillisecond);

void BM_ReferenceLoopIf(benchmark::State &state) { qkbench::reference<qkbench_ref_loopif>(state); }
BENCHMARK(BM_ReferenceLoopIf);

void BM_ReferenceIfGroups(benchmark::State &state) { qkbench::reference<qkbench_ref_ifgroups, 2>(state); }
BENCHMARK(BM_ReferenceIfGroups);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    qkbench::FigureReporter reporter(gFigures);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto fig = [](const char *prefix) -> double {
        for (auto &[k, v] : gFigures)
            if (k.rfind(prefix, 0) == 0) return v;
        return -1;
    };
    double compile = fig("BM_Compile1000"), run = fig("BM_Run20"), ref = fig("BM_Reference20");
    double plain = fig("BM_TccPlain1000"), ours = fig("BM_TccOurs1000");
    std::printf("\ncompile of 1,000 statements: %.3f ms\n", compile / 1e6);
    std::printf("the same as plain C by tcc:  %.3f ms\n", plain / 1e6);
    if (compile > 0 && plain > 0) std::printf("compile / plain C:           %.1fx\n", compile / plain);
    if (ours > 0) std::printf("tcc on the generated text:   %.3f ms\n", ours / 1e6);
    const double phases = fig("BM_Phases1000");
    if (phases > 0) std::printf("1,000 statements to the end of the first run: %.3f ms\n", phases / 1e6);
    if (phases > 0 && plain > 0) std::printf("first run / plain C:         %.1fx\n", phases / plain);
    std::printf("one run of 20 statements:    %.1f ns\n", run);
    std::printf("the same, a qkcmp_run each:  %.1f ns\n", fig("BM_Run20Single"));
    std::printf("the same, a prepared call each: %.1f ns\n", fig("BM_Run20Call"));
    std::printf("one run of one statement:    %.1f ns\n", fig("BM_Run1"));
    double nrun = fig("BM_Run20N"), nref = fig("BM_Reference20N");
    std::printf("20 reading _N_, one run:     %.1f ns\n", nrun);
    std::printf("hand-written C reference:    %.1f ns\n", nref);
    if (nrun > 0 && nref > 0) std::printf("_N_ run / reference:         %.2fx\n", nrun / nref);
    std::printf("hand-written C reference:    %.1f ns\n", ref);
    if (run > 0 && ref > 0) std::printf("run / reference:             %.1fx\n", run / ref);
    if (compile > 0 && run > 0) std::printf("compile / run:               %.0fx\n", compile / run);
    double prun = fig("BM_RunPow20"), pref = fig("BM_ReferencePow20");
    std::printf("one run of 20 powers:        %.1f ns\n", prun);
    std::printf("hand-written C reference:    %.1f ns\n", pref);
    if (prun > 0 && pref > 0) std::printf("powers run / reference:      %.1fx\n", prun / pref);
    double mrun = fig("BM_RunMath20"), mref = fig("BM_ReferenceMath20");
    std::printf("one run of 20 with math:     %.1f ns\n", mrun);
    std::printf("hand-written C reference:    %.1f ns\n", mref);
    if (mrun > 0 && mref > 0) std::printf("math run / reference:        %.2fx\n", mrun / mref);
    double arun = fig("BM_RunArrays"), aref = fig("BM_ReferenceArrays");
    std::printf("one run of the array loops:  %.1f ns\n", arun);
    std::printf("hand-written C reference:    %.1f ns\n", aref);
    if (arun > 0 && aref > 0) std::printf("array run / reference:       %.1fx\n", arun / aref);
    double lrun = fig("BM_RunArrayLoop"), lref0 = fig("BM_ReferenceArrayLoop");
    std::printf("loops over 10^6 elements:    %.2f ms\n", lrun / 1e6);
    std::printf("hand-written C reference:    %.2f ms\n", lref0 / 1e6);
    if (lrun > 0 && lref0 > 0) std::printf("10^6 loops / reference:      %.1fx\n", lrun / lref0);
    double checked = fig("BM_Run20Checked");
    std::printf("checked code only, one run:  %.1f ns\n", checked);
    if (checked > 0 && ref > 0) std::printf("checked run / reference:     %.1fx\n", checked / ref);
    double acheck = fig("BM_RunArraysChecked");
    std::printf("array loops, checked only:   %.1f ns\n", acheck);
    if (acheck > 0 && aref > 0) std::printf("checked arrays / reference:  %.1fx\n", acheck / aref);
    double lcheck = fig("BM_RunLoopIfChecked"), lref = fig("BM_ReferenceLoopIf");
    std::printf("loop with IF, checked only:  %.1f ns\n", lcheck);
    std::printf("hand-written C reference:    %.1f ns\n", lref);
    if (lcheck > 0 && lref > 0) std::printf("checked loop-IF / reference: %.1fx\n", lcheck / lref);
    double mcheck = fig("BM_RunMath20Checked");
    std::printf("20 with math, checked only:  %.1f ns\n", mcheck);
    if (mcheck > 0 && mref > 0) std::printf("checked math / reference:    %.2fx\n", mcheck / mref);
    double prof = fig("BM_Run20Profile"), clock = fig("BM_ClockReading");
    if (prof > 0 && run > 0 && clock > 0) {
        const double per = (prof - run) / 20;
        std::printf("PROFILE cost per statement:  %.1f ns\n", per);
        std::printf("one CLOCK_MONOTONIC reading: %.1f ns\n", clock);
        std::printf("PROFILE / clock reading:     %.2f readings\n", per / clock);
    }
    return 0;
}
