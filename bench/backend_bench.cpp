// What a back end that keeps values in registers would give on the C text
// the generator writes: a measurement, not a part of the system (which
// compiles with libtcc alone).  Each program is generated as usual; for the
// "Cc" variants every unit the compile service compiles is also written out
// whole (the service's prelude and the generated text, unchanged) and
// compiled out of process by the system's C compiler at -O2 as a shared
// object, whose functions the service then answers in place of libtcc's.
// The runs go through the same series entry as codegen_bench's BM_Run20.
//  - BM_Math20Tcc / BM_Math20Cc / BM_ReferenceMath20: the 20 statements with
//    SQRT, EXP and LOG (bench_compiler.h), libtcc / cc -O2 / by hand in C.
//  - BM_Arith20Tcc / BM_Arith20Cc / BM_Reference20: the 20 plain statements.
//  - BM_FibTcc / BM_FibCc / BM_ReferenceFib: fib(20) through a recursive
//    FUNCTION, once per run.
//  - BM_Math20Edit (when QK_BACKEND_EDIT names a file): the 20 statements
//    with math, their unit's text replaced by that file's (a kept text
//    edited by hand, prelude and all) and compiled by libtcc: how a change
//    of the generated text would pay before the generator makes it.
//  - BM_Mixed1000Tcc / BM_Mixed1000Cc: the 1,000 statements of
//    codegen_bench's BM_Compile1000, for cc's compile time on a large unit
//    (every y missing: its blocks replay through their checked copies).
// QK_BACKEND_CC names the compiler (default cc), QK_BACKEND_CFLAGS its
// optimisation options (default -O2); QK_BACKEND_KEEP=DIR keeps
// each unit's text (.c) and shared object there.  After the benchmarks the
// ratios are printed, with cc's compile time of each unit and whether each
// text compiled unchanged (a unit cc refuses runs libtcc's code, and says so),
// and whether each program's variables after its last run hold the same bits
// under both back ends.
// bench/backend.sh runs the three programs in paired rounds on a pinned core.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_compiler.h"
#include "bench/bench_series.h"
#include "codegen/cmpgen.h"
#include "runtime/cmprt.h"
#include "qkcg.h"

extern "C" void qkbench_ref_run(double *v);
extern "C" void qkbench_ref_math(double *v);
extern "C" double qkbench_ref_fib(double n);
// The compile service's own routines that a unit's prelude names.
extern "C" int qkcg_fp_pending(void);
extern "C" void qkcg_fp_clear(void);
extern "C" unsigned qkcg_mxcsr_clean;

namespace {

const std::vector<std::string> kFib = {
    "function fib(n);",
    "  if n < 2 then return(n);",
    "  return(fib(n - 1) + fib(n - 2));",
    "endsub;",
    "x = fib(20);",
};

std::map<std::string, double> gFigures;  // CPU ns per iteration, by benchmark

// The compile service's record (the generator loads the same one), its
// entries replaced at the first benchmark: they pass through to libtcc's
// own but while a Cc or Edit variant generates.
QKCGInterface *gCg = nullptr;
QKCGInterface gReal{};
bool gUseCc = false;
std::map<const QKCGUnit *, std::map<std::string, void *>> gBindings;
std::map<const QKCGImage *, void *> gObjects;  // image -> dlopen handle
struct UnitReport {
    std::string program;
    size_t bytes;
    double ccms;
    bool ok;
    std::string error;
};
std::vector<UnitReport> gUnits;
std::string gProgram;
std::map<std::string, std::vector<double>> gValues;  // by program and back end
int gUnitCount = 0;

double now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

QKStatus bind(QKCGUnit *unit, const char *name, void *addr) {
    QKStatus st = gReal.bindSymbol(unit, name, addr);
    if (st == QK_OK) gBindings[unit][name] = addr;
    return st;
}

QKStatus copybindings(QKCGUnit *to, const QKCGUnit *from) {
    QKStatus st = gReal.copyBindings(to, from);
    if (st == QK_OK)
        for (auto &[n, a] : gBindings[from]) gBindings[to][n] = a;
    return st;
}

std::string folder() {
    // A folder of its own, removed at the end unless QK_BACKEND_KEEP names one.
    static std::string dir = [] {
        if (const char *k = std::getenv("QK_BACKEND_KEEP")) return std::string(k);
        char tmpl[] = "/tmp/qkbackendXXXXXX";
        const char *d = mkdtemp(tmpl);
        return std::string(d ? d : "/tmp");
    }();
    return dir;
}

// The unit compiled by libtcc as always, then its whole text by cc -O2 into
// a shared object whose bindings are absolute symbols at the same addresses.
// The unit's text replaced by the file QK_BACKEND_EDIT names (a kept text
// edited by hand, prelude and all), compiled by libtcc.
QKCGImage *compileedit(QKCGUnit *unit, int dumpfd, const char *name) {
    std::string text;
    if (FILE *f = std::fopen(std::getenv("QK_BACKEND_EDIT"), "rb")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
        std::fclose(f);
    }
    static const std::string kAfterPrelude = "#line 1 \"unit\"\n";
    const size_t at = text.find(kAfterPrelude);
    if (at == std::string::npos) return nullptr;
    QKCGUnit *edited = gReal.createUnit(gCg, nullptr, nullptr);
    if (!edited || gReal.copyBindings(edited, unit) != QK_OK) return nullptr;
    // The C library's own routines, for edits that call them directly.
    gReal.bindSymbol(edited, "sqrt", reinterpret_cast<void *>(static_cast<double (*)(double)>(::sqrt)));
    gReal.bindSymbol(edited, "exp", reinterpret_cast<void *>(static_cast<double (*)(double)>(::exp)));
    gReal.bindSymbol(edited, "log", reinterpret_cast<void *>(static_cast<double (*)(double)>(::log)));
    gReal.addText(edited, 0, text.c_str() + at + kAfterPrelude.size(), -1);
    QKCGImage *img = gReal.compile(edited, dumpfd, name);
    if (!img) std::fprintf(stderr, "the edited text did not compile: %s\n", gReal.errorText(edited));
    return img;  // the unit lives as long as the process
}

bool gEdit = false;

QKCGImage *compile(QKCGUnit *unit, int dumpfd, const char *name) {
    if (gEdit) return compileedit(unit, dumpfd, name);
    if (!gUseCc) return gReal.compile(unit, dumpfd, name);
    const std::string base = folder() + "/unit" + std::to_string(gUnitCount++);
    // The service writes the whole text (its prelude included) to the file
    // before it compiles.
    const int fd = open((base + ".c").c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    QKCGImage *img = gReal.compile(unit, fd, name);
    if (fd >= 0) close(fd);
    if (!img || fd < 0) return img;
    std::string cmd = std::string(std::getenv("QK_BACKEND_CC") ? std::getenv("QK_BACKEND_CC") : "cc") +
                      " " +
                      (std::getenv("QK_BACKEND_CFLAGS") ? std::getenv("QK_BACKEND_CFLAGS") : "-O2") +
                      " -fPIC -fno-plt -shared -w -o " + base + ".so " + base + ".c";
    char at[64];
    auto defsym = [&](const std::string &n, const void *a) {
        std::snprintf(at, sizeof at, "=%p", a);
        cmd += " -Wl,--defsym," + n + at;
    };
    for (auto &[n, a] : gBindings[unit]) defsym(n, a);
    defsym("qkcg_fp_pending", reinterpret_cast<const void *>(&qkcg_fp_pending));
    defsym("qkcg_fp_clear", reinterpret_cast<const void *>(&qkcg_fp_clear));
    defsym("qkcg_mxcsr_clean", &qkcg_mxcsr_clean);
    cmd += " > " + base + ".err 2>&1";
    UnitReport r{gProgram, 0, 0, false, {}};
    if (FILE *f = std::fopen((base + ".c").c_str(), "rb")) {
        std::fseek(f, 0, SEEK_END);
        r.bytes = static_cast<size_t>(std::ftell(f));
        std::fclose(f);
    }
    const double t0 = now_ms();
    const int rc = std::system(cmd.c_str());
    r.ccms = now_ms() - t0;
    void *h = rc == 0 ? dlopen((base + ".so").c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (h) {
        r.ok = true;
        gObjects[img] = h;
    } else if (FILE *f = std::fopen((base + ".err").c_str(), "r")) {
        char line[300];
        for (int i = 0; i < 3 && std::fgets(line, sizeof line, f); i++) r.error += line;
        std::fclose(f);
        if (rc == 0) r.error += dlerror();
    }
    gUnits.push_back(r);
    return img;
}

void *findsymbol(QKCGImage *img, const char *name) {
    auto it = gObjects.find(img);
    if (it == gObjects.end()) return gReal.findSymbol(img, name);
    return dlsym(it->second, name);
}

void destroyimage(QKCGImage *img) {
    auto it = gObjects.find(img);
    if (it != gObjects.end()) {
        dlclose(it->second);
        gObjects.erase(it);
    }
    gReal.destroyImage(img);
}

bool hook() {
    if (gCg) return true;
    QKHandle *h = qkbench::Library::get().h;
    gCg = static_cast<QKCGInterface *>(h ? h->loadExtension(h, U"qkcg", 4, nullptr) : nullptr);
    if (!gCg) return false;
    gReal = *gCg;
    gCg->bindSymbol = bind;
    gCg->copyBindings = copybindings;
    gCg->compile = compile;
    gCg->findSymbol = findsymbol;
    gCg->destroyImage = destroyimage;
    return true;
}

// Runs of the program in series, as codegen_bench's run20.
void series(benchmark::State &state, const char *program, const std::vector<std::string> &lines, bool cc,
            bool edit = false) {
    if (!hook()) {
        state.SkipWithError("no compile service");
        return;
    }
    // One compile per program and back end (the benchmark calls this
    // again for each trial count).
    static std::map<std::string, qkbench::Compiler *> made;
    const std::string key = std::string(program) + (edit ? "/edit" : cc ? "/cc" : "/tcc");
    if (!made.count(key)) {
        gUseCc = cc;
        gEdit = edit;
        gProgram = program;
        auto *c = new qkbench::Compiler;
        if (!(c->get() && c->push(qkbench::widen(lines)) && c->parse() && c->pdv() && c->gen() && c->start(0))) {
            delete c;
            c = nullptr;
        }
        gUseCc = gEdit = false;
        made[key] = c;
    }
    qkbench::Compiler *cmp = made[key];
    if (!cmp) {
        state.SkipWithError("the program did not compile");
        return;
    }
    qkbench::RunRequest req{};
    req.logjnl = req.lstjnl = qkHostSessionLog(qkbench::Library::get().h);
    qkbench::runseries(state, *cmp, req);
    // The values the last run left in the variables' PDV block (thread 0),
    // to set the back ends' results side by side.
    auto *pgm = static_cast<CMPQKGPGM *>(cmp->get()->gcmp->program);
    const auto *v = reinterpret_cast<const double *>(pgm->rtctx.threads[0].pdvs[1]);
    gValues[key].assign(v, v + pgm->pdvcount[1]);
}

void BM_Math20Tcc(benchmark::State &state) { series(state, "math20", qkbench::kMath20, false); }
void BM_Math20Cc(benchmark::State &state) { series(state, "math20", qkbench::kMath20, true); }
void BM_Arith20Tcc(benchmark::State &state) { series(state, "arith20", qkbench::kArith20, false); }
void BM_Arith20Cc(benchmark::State &state) { series(state, "arith20", qkbench::kArith20, true); }
void BM_FibTcc(benchmark::State &state) { series(state, "fib", kFib, false); }
void BM_FibCc(benchmark::State &state) { series(state, "fib", kFib, true); }
// Registered only when QK_BACKEND_EDIT names a text.
void BM_Math20Edit(benchmark::State &state) { series(state, "math20", qkbench::kMath20, false, true); }
BENCHMARK(BM_Math20Tcc);
BENCHMARK(BM_Math20Cc);
BENCHMARK(BM_Arith20Tcc);
BENCHMARK(BM_Arith20Cc);
void BM_Mixed1000Tcc(benchmark::State &state) { series(state, "mixed1000", qkbench::mixed_program(1000), false); }
void BM_Mixed1000Cc(benchmark::State &state) { series(state, "mixed1000", qkbench::mixed_program(1000), true); }
BENCHMARK(BM_FibTcc);
BENCHMARK(BM_FibCc);
BENCHMARK(BM_Mixed1000Tcc);
BENCHMARK(BM_Mixed1000Cc);

void BM_ReferenceMath20(benchmark::State &state) { qkbench::reference<qkbench_ref_math, 2>(state); }
void BM_Reference20(benchmark::State &state) { qkbench::reference<qkbench_ref_run, 2>(state); }
BENCHMARK(BM_ReferenceMath20);
BENCHMARK(BM_Reference20);

void BM_ReferenceFib(benchmark::State &state) {
    double (*volatile fn)(double) = qkbench_ref_fib;
    for (auto _ : state) benchmark::DoNotOptimize(fn(20));
}
BENCHMARK(BM_ReferenceFib);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (std::getenv("QK_BACKEND_EDIT")) benchmark::RegisterBenchmark("BM_Math20Edit", BM_Math20Edit);
    qkbench::FigureReporter reporter(gFigures, true);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto fig = [](const std::string &name) {
        auto it = gFigures.find(name);
        return it == gFigures.end() ? -1.0 : it->second;
    };
    const char *rows[][3] = {{"Math20", "ReferenceMath20", "20 statements with math"},
                             {"Arith20", "Reference20", "20 plain statements"},
                             {"Fib", "ReferenceFib", "fib(20), recursive FUNCTION"},
                             {"Mixed1000", "", "1,000 mixed statements"}};
    std::printf("\n%-30s %10s %10s %10s %8s %8s\n", "program (CPU time)", "libtcc ns", "cc ns", "C ns", "tcc/C", "cc/C");
    for (auto &r : rows) {
        const double t = fig(std::string("BM_") + r[0] + "Tcc"), c = fig(std::string("BM_") + r[0] + "Cc"),
                     ref = fig(std::string("BM_") + r[1]);
        if (t < 0 && c < 0) continue;
        std::printf("%-30s %10.1f %10.1f %10.1f %8.2f %8.2f\n", r[2], t, c, ref, ref > 0 ? t / ref : 0,
                    ref > 0 ? c / ref : 0);
    }
    if (const double e = fig("BM_Math20Edit"); e > 0)
        std::printf("%-30s %10.1f %10s %10.1f %8.2f\n", "the same, edited text", e, "", fig("BM_ReferenceMath20"),
                    e / fig("BM_ReferenceMath20"));
    // Bit for bit: the two back ends compile the same operations in the same
    // order.
    for (auto &[key, vals] : gValues) {
        const std::string program = key.substr(0, key.find('/'));
        const auto tcc = gValues.find(program + "/tcc");
        if (key == program + "/tcc" || tcc == gValues.end()) continue;
        const bool same = vals.size() == tcc->second.size() &&
                          std::memcmp(vals.data(), tcc->second.data(), vals.size() * sizeof(double)) == 0;
        std::printf("values of %s after its last run: %s libtcc's (%zu variables)\n", key.c_str(),
                    same ? "the same bits as" : "DIFFER from", vals.size());
    }
    for (const UnitReport &u : gUnits)
        std::printf("unit of %s: %zu bytes, cc %.1f ms (process, wall), %s%s\n", u.program.c_str(), u.bytes, u.ccms,
                    u.ok ? "compiled unchanged" : "refused: ", u.error.c_str());
    if (std::getenv("QK_BACKEND_KEEP")) {
        std::printf("texts in %s\n", folder().c_str());
    } else if (gUnitCount > 0) {
        for (int i = 0; i < gUnitCount; i++)
            for (const char *ext : {".c", ".so", ".err"})
                unlink((folder() + "/unit" + std::to_string(i) + ext).c_str());
        rmdir(folder().c_str());
    }
    return 0;
}
