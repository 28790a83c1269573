// Throughput of the character and numeric run-time routines as generated code
// calls them: MOVECC, CONCAT, SUBSTR, number to character and back with
// BEST12., and fuzzy numeric comparison.  Items per second is calls per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/cmpstate.h"
#include "front/qkcmpobj.h"
#include "front/quelix.h"
#include "qkhost.h"
#include "runtime/cmpchar.h"
#include "runtime/cmpnum.h"
#include "runtime/cmprt.h"

namespace {

// One compiler (formats set up) and a hand-made worker thread record.
struct Env {
    QKHandle *h = nullptr;
    QUELIXIFACE *iface = nullptr;
    QKCMP *cmp = nullptr;
    // rtctx, t, mem, s, op and err are tied together by address in the constructor, so an Env must
    // stay where it was built: a copy would still point into the first.
    CMPTHREAD t{};
    CMPQKGCONTEXT rtctx{};
    CMPEXECMEM mem{};
    CMPEXECS s{};
    uint8_t op[CMP_THREAD_OPTBYTES]{};
    double err = 0;

    Env() {
        // The last argument 0 keeps a QK_MODULE_DIR already in the environment; the built-in path
        // applies only when there is none.
        setenv("QK_MODULE_DIR", QK_BENCH_MODULE_DIR, 0);
        QKHostConfig cfg{};
        cfg.size = sizeof cfg;
        h = qkHostStart(&cfg);
        if (!h) std::abort();
        iface = static_cast<QUELIXIFACE *>(h->loadExtension(h, U"quelix", 6, nullptr));
        if (!iface) std::abort();
        QKCMPINIT init{};
        init.errjnl = qkHostSessionLog(h);
        cmp = iface->initializeQKCmp(iface, &init);
        if (!cmp) std::abort();
        rtctx.gcmp = cmp->gcmp;
        rtctx.nthreads = 1;
        rtctx.threads = &t;
        t.ctx = &rtctx;
        t.m = &mem;
        mem.pool = cmp->gcmp->cs->mainpool;
        t.s = &s;
        s._error_ = &err;
        t.op = op;
        t.jrnlog = reinterpret_cast<char *>(qkHostSessionLog(h));
    }
    GCMP *ctx() { return cmp->gcmp; }
};

// Built on the first call and then shared. The benchmarks that need it call it ahead of their
// loops, so starting the host is not timed.
Env &env() {
    static Env e;
    return e;
}

// The zeroed pointers behind op are room for slot entries past the CMPOP itself: the benchmarks
// set nslots to 8 but fill just slot[0].
struct OpBox {
    CMPOP op{};
    CMPSYM *more[8]{};
};

CMPSYM charSym(char kind, uint16_t subtype = 64) {
    CMPSYM s{};
    s.kind = kind;
    s.type = 'c';
    s.subtype = subtype;
    return s;
}

// The result borrows buf's bytes, so buf must outlive it and must not be resized. The two moves
// pass alloclen 0 for their destination, concat and substr the full 32767 for theirs.
X_STRING xs(std::string &buf, int64_t len, int64_t maxlen, int64_t alloclen) {
    X_STRING x{};
    x.data = buf.data();
    x.curlen = len;
    x.maxlen = maxlen;
    x.alloclen = alloclen;
    return x;
}

void BM_Movecc(benchmark::State &state) {
    Env &e = env();
    // The destination has one byte more than its maxlen of 32, and the 16-character source covers
    // half of it.
    std::string sbuf = "abcdefghijklmnop", dbuf(33, ' ');
    X_STRING src = xs(sbuf, 16, 16, 16), dst = xs(dbuf, 32, 32, 0);
    CMPSYM res = charSym('v');
    OpBox o;
    o.op.code = 2;
    o.op.nslots = 8;
    o.op.slot[0] = &res;
    for (auto _ : state) {
        cmpqkg_zmovecc(e.ctx(), &e.t, &src, &dst, &o.op);
        benchmark::DoNotOptimize(dst.curlen);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Movecc);

void BM_Concat(benchmark::State &state) {
    Env &e = env();
    std::string abuf = "abcdefghijklmnop", bbuf = "qrstuvwxyz012345", rbuf(32768, '\0');
    X_STRING a = xs(abuf, 16, 16, 16), b = xs(bbuf, 16, 16, 16), r = xs(rbuf, 0, 32767, 32767);
    CMPSYM res = charSym('t');
    // 16 + 16 characters, the length of the joined text.
    res.size = 32;
    OpBox o;
    o.op.code = 35;
    o.op.nslots = 8;
    o.op.slot[0] = &res;
    for (auto _ : state) {
        // r is reused, so each pass resets it to empty instead of handing over the length left by
        // the pass before.
        r.curlen = 0;
        cmpqkg_concat(e.ctx(), &e.t, &r, &a, &b, &o.op, nullptr);
        benchmark::DoNotOptimize(r.curlen);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Concat);

void BM_Substr(benchmark::State &state) {
    Env &e = env();
    std::string sbuf = "abcdefghijklmnop", rbuf(32768, '\0');
    X_STRING src = xs(sbuf, 16, 16, 16), r = xs(rbuf, 0, 32767, 32767);
    CMPSYM res = charSym('t');
    OpBox o;
    o.op.code = 244;
    o.op.nargs = 3;
    o.op.nslots = 8;
    o.op.slot[0] = &res;
    for (auto _ : state) {
        r.curlen = 0;
        benchmark::DoNotOptimize(cmpqkg_substr(e.ctx(), &e.t, &r, &src, 3, 4, &o.op, nullptr));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Substr);

void BM_NumberToCharBest12(benchmark::State &state) {
    Env &e = env();
    std::string dbuf(13, ' ');
    X_STRING dst = xs(dbuf, 12, 12, 0);
    CMPSYM res = charSym('v');
    OpBox o;
    o.op.code = 3;
    o.op.nslots = 8;
    o.op.slot[0] = &res;
    double v = 1234.5678;
    for (auto _ : state) {
        cmpqkg_zmovenc(e.ctx(), &e.t, v, &dst, &o.op, nullptr, 0);
        // Index 11 is the last character of the 12-wide field.
        benchmark::DoNotOptimize(dst.data[11]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NumberToCharBest12);

void BM_CharToNumber(benchmark::State &state) {
    Env &e = env();
    // Three blanks and nine characters make the 12 given to xs, so the conversion also meets
    // leading blanks.
    std::string sbuf = "   1234.5678";
    X_STRING src = xs(sbuf, 12, 12, 12);
    OpBox o;
    o.op.code = 4;
    o.op.nslots = 8;
    for (auto _ : state) benchmark::DoNotOptimize(cmpqkg_zmovecn(e.ctx(), &e.t, &src, &o.op, nullptr, 0));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CharToNumber);

void BM_FuzzyCompare(benchmark::State &state) {
    CMPOP op{};
    op.code = 38;
    // 1e-13 is about 450 times the spacing of doubles just above 1.0, so a and b differ and an
    // exact test for equality would fail.
    double a = 1.0, b = 1.0 + 1e-13;
    for (auto _ : state) {
        // Makes the compiler take a as used on each pass, so that the comparison is not worked out
        // once ahead of the loop.
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(cmpqkg_ncomp(a, b, &op));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FuzzyCompare);

}  // namespace

BENCHMARK_MAIN();
