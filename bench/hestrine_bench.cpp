// The WHERE-expression extension per record: hestrine's eval of
// x > 3 and name = 'Bob' over 10^6 records, against the same predicate in C
// at -O2 (hestrine_ref.c).  Figures are reported, never asserted.
//
// For timing whole processes (farm-bench): "hestrine_bench --passes N eval"
// or "... --passes N c" makes N passes over the records on one side only
// (0 passes: the set-up alone) and prints the count kept.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "front/qkcmpobj.h"
#include "qkhestrine.h"
#include "qkhost.h"

extern "C" {
// The layout is shared by hand with the struct in hestrine_ref.c and with the offsets in resolve:
// x at 0, name at 8, y at 24, 32 bytes in all. A change to one has to be made in all three.
struct HestrineRec {
    double x;
    char name[16];
    double y;
};
int hestrine_ref_holds(const HestrineRec *r);
}

namespace {

constexpr size_t kRecords = 1000000;

std::vector<HestrineRec> records() {
    std::vector<HestrineRec> v(kRecords);
    const char *names[] = {"Bob", "Ann", "Robert", "Bo"};
    for (size_t i = 0; i < kRecords; i++) {
        HestrineRec &r = v[i];
        // x > 3 holds for i % 7 of 4, 5 or 6, and the name is Bob when i % 4 is 0. Together that
        // keeps 3 records of every 28 (i = 4, 12, 20), so the C predicate counts 107143 in one
        // pass.
        r.x = static_cast<double>(i % 7);
        // Names are padded with blanks and carry no terminating null; the C predicate rejects a
        // name with anything but blanks after Bob.
        std::memset(r.name, ' ', sizeof r.name);
        const char *n = names[i % 4];
        std::memcpy(r.name, n, std::strlen(n));
        r.y = 0;
    }
    return v;
}

// Maps a variable name, given by pointer and length, to its place in HestrineRec: the first two
// numbers equal the field's offset and size. Any other name gives -1.
int32_t resolve(void *, const char *name, int16_t len, QKHestrineLocation *loc) {
    const std::string n(name, static_cast<size_t>(len));
    if (n == "x") *loc = {0, 8, 1, 0, {}};
    else if (n == "name") *loc = {8, 16, 2, 0, {}};
    else return -1;
    return 0;
}

// The evaluator set up for the expression: null (the reason in *why) when not.
struct Evaluator {
    QKHandle *h = nullptr;
    QKHestrineInterface *ext = nullptr;
    QKHestrineInstance *in = nullptr;
    const char *why = nullptr;
    Evaluator() {
        // The last argument 0 keeps a QK_MODULE_DIR already set in the environment.
        setenv("QK_MODULE_DIR", QK_BENCH_MODULE_DIR, 0);
        h = qkHostStart(nullptr);
        ext = static_cast<QKHestrineInterface *>(h->loadExtension(h, U"hestrine", 8, nullptr));
        if (!ext) {
            why = "libhestrine.so not found";
            return;
        }
        in = ext->createInstance(ext, nullptr, 1, resolve, nullptr);
        auto *cmp = static_cast<QKCMP *>(in->cmp);
        // The function is picked from the api table by its distance from QKCMP_W_API, so the cast
        // must match its real signature. name is defined here before setexpr sees the expression.
        reinterpret_cast<void *(*)(QKCMP *, const char *, int64_t, int, int)>(
            cmp->api[static_cast<int>(QKCMPW_qkcmp_symdefine) - static_cast<int>(QKCMP_W_API)])(cmp, "name", 4, 'c', 'v');
        const char e[] = "x > 3 and name = 'Bob'";
        if (in->setexpr(in, e, sizeof e - 1, 0) != 0 || in->prepare(in) != 0) why = "the expression failed";
    }
    // Goes backwards through the set-up, as the instance is destroyed through ext. The null tests
    // cover a constructor that returned early.
    ~Evaluator() {
        if (in) ext->destroyInstance(ext, in);
        if (ext) ext->hdr.release(ext);
        qkHostStop(h);
    }
};

void BM_HestrineEval(benchmark::State &state) {
    Evaluator ev;
    if (ev.why) {
        state.SkipWithError(ev.why);
        return;
    }
    const std::vector<HestrineRec> v = records();
    int64_t kept = 0;
    for (auto _ : state)
        for (const HestrineRec &r : v) kept += ev.in->eval(ev.in, &r, 0);
    // Using the sum keeps the compiler from dropping the loop.
    benchmark::DoNotOptimize(kept);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kRecords));
}
BENCHMARK(BM_HestrineEval)->Unit(benchmark::kMillisecond);

void BM_PredicateInC(benchmark::State &state) {
    const std::vector<HestrineRec> v = records();
    int64_t kept = 0;
    for (auto _ : state)
        for (const HestrineRec &r : v) kept += hestrine_ref_holds(&r);
    benchmark::DoNotOptimize(kept);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kRecords));
}
BENCHMARK(BM_PredicateInC)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::strcmp(argv[1], "--passes") == 0) {
        // Text that is not a number gives 0 passes, the set-up alone.
        const long passes = std::strtol(argv[2], nullptr, 10);
        const bool c = std::strcmp(argv[3], "c") == 0;
        const std::vector<HestrineRec> v = records();
        int64_t kept = 0;
        if (c) {
            for (long p = 0; p < passes; p++)
                for (const HestrineRec &r : v) kept += hestrine_ref_holds(&r);
        } else {
            // Built only on this side, so the C run carries no extension set-up.
            Evaluator ev;
            if (ev.why) {
                std::fprintf(stderr, "%s\n", ev.why);
                return 1;
            }
            for (long p = 0; p < passes; p++)
                for (const HestrineRec &r : v) kept += ev.in->eval(ev.in, &r, 0);
        }
        std::printf("%lld kept\n", static_cast<long long>(kept));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
