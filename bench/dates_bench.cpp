// The date functions of the function library called through their
// descriptors, as compiled code calls them (YEAR in the plain form, MDY and
// INTNX('MONTH') through a parameter block, the interval name a literal
// parsed once), against the same computation in C at -O2
// (programs/dates_ref.c, its functions not inlined).  Each benchmark makes
// 1000 calls an iteration over the arguments bench/dates.sh uses; the time
// of one call is the iteration's over 1000.  bench/dates.sh times the same
// calls through `qk run`, where the generated statement around each call
// adds its checks.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "qkefnc.h"
#include "runtime/cmprt.h"

extern "C" double qkref_mdy(double m, double d, double y);
extern "C" double qkref_year(double x);
extern "C" double qkref_intnx_month(double x, double n);

namespace {

QKEfncDescriptor *find(const char32_t *name) {
    static auto *lib = static_cast<QKEfncInterface *>(qkefncCreateExtension(nullptr, nullptr));
    return lib->lookup(lib, name, std::char_traits<char32_t>::length(name));
}

// A parameter block of n arguments, as generated code fills one.
struct Block {
    std::vector<unsigned char> bytes;
    FNCPAR *p;
    explicit Block(int n) : bytes(sizeof(FNCPAR) + sizeof(FNCARG) * (n + 1)) {
        p = reinterpret_cast<FNCPAR *>(bytes.data());
        p->par[0].loc.argc = n;
    }
};

using BlockFn = QKStatus (*)(FNCPAR *, double *, void *);
using PlainFn = QKStatus (*)(double, double *);

void BM_LibMdy(benchmark::State &st) {
    QKEfncDescriptor *d = find(U"MDY#");
    auto f = reinterpret_cast<BlockFn>(d->entry);
    Block b(3);
    double a[3], r;
    for (int k = 0; k < 3; k++) {
        b.p->par[k + 1].loc.floc = &a[k];
        b.p->par[k + 1].type = 1;
    }
    for (auto _ : st) {
        double s = 0;
        for (double i = 1; i <= 1000; i++) {
            a[0] = 1 + std::fmod(i, 12), a[1] = 1 + std::fmod(i, 28), a[2] = 1950 + std::fmod(i, 100);
            f(b.p, &r, d);
            s += r;
        }
        benchmark::DoNotOptimize(s);
    }
    qkefncRelease(d);
}
void BM_RefMdy(benchmark::State &st) {
    for (auto _ : st) {
        double s = 0;
        for (double i = 1; i <= 1000; i++) s += qkref_mdy(1 + std::fmod(i, 12), 1 + std::fmod(i, 28), 1950 + std::fmod(i, 100));
        benchmark::DoNotOptimize(s);
    }
}

void BM_LibYear(benchmark::State &st) {
    QKEfncDescriptor *d = find(U"YEAR#");
    auto f = reinterpret_cast<PlainFn>(d->entry);
    for (auto _ : st) {
        double s = 0, r;
        for (double i = 1; i <= 1000; i++) {
            f(i * 37 - 20000, &r);
            s += r;
        }
        benchmark::DoNotOptimize(s);
    }
    qkefncRelease(d);
}
void BM_RefYear(benchmark::State &st) {
    for (auto _ : st) {
        double s = 0;
        for (double i = 1; i <= 1000; i++) s += qkref_year(i * 37 - 20000);
        benchmark::DoNotOptimize(s);
    }
}

void BM_LibIntnx(benchmark::State &st) {
    QKEfncDescriptor *d = find(U"INTNX#");
    auto f = reinterpret_cast<BlockFn>(d->entry);
    Block b(3);
    char name[] = "MONTH";
    X_STRING text{};
    text.data = name;
    text.maxlen = text.curlen = 5;
    double a[2], r;
    b.p->par[1].loc.tloc = &text;
    b.p->par[1].type = 2 | 4;  // a character literal
    for (int k = 0; k < 2; k++) {
        b.p->par[k + 2].loc.floc = &a[k];
        b.p->par[k + 2].type = 1;
    }
    for (auto _ : st) {
        double s = 0;
        for (double i = 1; i <= 1000; i++) {
            a[0] = i * 37 - 20000, a[1] = std::fmod(i, 25) - 12;
            f(b.p, &r, d);
            s += r;
        }
        benchmark::DoNotOptimize(s);
    }
    qkefncRelease(d);
}
void BM_RefIntnx(benchmark::State &st) {
    for (auto _ : st) {
        double s = 0;
        for (double i = 1; i <= 1000; i++) s += qkref_intnx_month(i * 37 - 20000, std::fmod(i, 25) - 12);
        benchmark::DoNotOptimize(s);
    }
}

BENCHMARK(BM_LibMdy);
BENCHMARK(BM_RefMdy);
BENCHMARK(BM_LibYear);
BENCHMARK(BM_RefYear);
BENCHMARK(BM_LibIntnx);
BENCHMARK(BM_RefIntnx);

}  // namespace

BENCHMARK_MAIN();
