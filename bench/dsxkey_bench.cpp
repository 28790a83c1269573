// dsxkey_bench: a package data set of 10,000 stored functions (4 rows each,
// the stored-program row shape, key index, sort columns key and sequence)
// in which one function is stored again (its rows deleted by key and new
// ones written, one transaction) and one function's rows are read by key,
// through the data-set access layer CMPDSX, against the same statements on
// the same table and index through SQLite's C API (dsxkey_ref.c, -O2).
// The layer's opens go through a keeper of connections (the reference too
// keeps its connection and statements); BM_LayerReadOneConnecting shows a
// read that connects to the library for itself.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/client/qkclient.h"
#include "dataset/cmpdsx.h"
#include "dsxkey_ref.h"
#include "qkhost.h"
#include "store/cmpxml.h"

namespace {

namespace fs = std::filesystem;
constexpr int kFunctions = 10000;
constexpr int kRows = 4;
const char kValue[] = "<L n=\"Prototype\"><N n=\"Flag1\">0</N><S n=\"Stmt\"><![CDATA[y = x * 2 + 1;]]></S></L>";
const std::string kKey = "F.PKG.FUNC5000";

struct Fixture {
    QKHandle *h = nullptr;
    fs::path dir;
    int16_t sort[2] = {CMPXML_COL_KEY, CMPXML_COL_SEQUENCE};

    CMPDSX desc(const std::string &key) {
        CMPDSX d{};
        cmpdsx_setDSName(&d, "bench.funcs", 11);
        d.cols = CMPXML_RecordInfo;
        d.ncols = CMPXML_NCOLS;
        std::memcpy(d.memtype, "YAVMODEL", 8);
        d.keycol = CMPXML_COL_KEY;
        d.keyindex = 1;
        d.key = const_cast<char *>(key.c_str());
        d.keylen = static_cast<int64_t>(key.size());
        d.sortlist = sort;
        d.sortcount = 2;
        return d;
    }
    static void write(CMPDSX *x) {
        for (int i = 0; i < kRows; i++) {
            cmpdsx_resetRecord(x, 1);
            double seq = i, zero = 0;
            std::memcpy(cmpdsx_getAddr(x, CMPXML_COL_SEQUENCE), &seq, 8);
            std::memcpy(cmpdsx_getAddr(x, CMPXML_COL_CONTINUE), &zero, 8);
            const char *type = i ? "Function" : "Prototype";
            std::memcpy(cmpdsx_getAddr(x, CMPXML_COL_TYPE), type, std::strlen(type));
            std::memcpy(cmpdsx_getAddr(x, CMPXML_COL_SUBTYPE), "ZUnd", 4);
            std::memcpy(cmpdsx_getAddr(x, CMPXML_COL_VALUE), kValue, sizeof kValue - 1);
            cmpdsx_writeRecord(x);
        }
    }
    Fixture() {
        setenv("QK_MODULE_DIR", QK_BENCH_MODULE_DIR, 0);
        h = qkHostStart(nullptr);
        qkextent(h);
        char t[] = "/tmp/qkdsxkey-bench-XXXXXX";
        dir = mkdtemp(t);
        fs::create_directory(dir / "layer");
        qkHostAssignLibref(h, "bench", (dir / "layer").c_str());
        CMPDSX d = desc("");
        CMPDSX *out = cmpdsx_openOutput(&d);
        for (int f = 0; f < kFunctions; f++) {
            std::string k = "F.PKG.FUNC" + std::to_string(f);
            std::memcpy(out->keycopy, k.data(), k.size());
            out->keycopylen = static_cast<int64_t>(k.size());
            write(out);
        }
        cmpdsx_close(out);
        // The reference starts from the same file.
        fs::create_directory(dir / "ref");
        fs::copy_file(dir / "layer" / QKEDCM_LIBRARY_FILE, dir / "ref" / QKEDCM_LIBRARY_FILE);
    }
    ~Fixture() {
        Exported_QKHandle = nullptr;
        qkHostStop(h);
        fs::remove_all(dir);
    }
};

Fixture &fixture() {
    static Fixture f;
    return f;
}

void BM_LayerRestoreOne(benchmark::State &state) {
    Fixture &f = fixture();
    CMPDSX d = f.desc(kKey);
    d.keep = cmpdsx_keepStart();
    for (auto _ : state) {
        int st = 0;
        CMPDSX *x = cmpdsx_openUpdate(&d, &st);
        if (!x || cmpdsx_deleteKey(x) != 0) state.SkipWithError("open");
        Fixture::write(x);
        if (cmpdsx_close(x) != 0) state.SkipWithError("close");
    }
    cmpdsx_keepEnd(d.keep);
}

void readOne(benchmark::State &state, bool keep) {
    Fixture &f = fixture();
    CMPDSX d = f.desc(kKey);
    d.sortlist = nullptr;
    d.sortcount = 0;
    d.keep = keep ? cmpdsx_keepStart() : nullptr;
    double sum = 0;
    for (auto _ : state) {
        int st = 0;
        CMPDSX *x = cmpdsx_openReadOnly(&d, &st, nullptr);
        int n = 0;
        while (x && cmpdsx_readRecord(x) == 0) {
            double v;
            std::memcpy(&v, cmpdsx_getAddr(x, CMPXML_COL_SEQUENCE), 8);
            sum += v;
            n++;
        }
        cmpdsx_close(x);
        if (n != kRows) state.SkipWithError("rows");
    }
    cmpdsx_keepEnd(d.keep);
    benchmark::DoNotOptimize(sum);
}

void BM_LayerReadOne(benchmark::State &state) { readOne(state, true); }
void BM_LayerReadOneConnecting(benchmark::State &state) { readOne(state, false); }

void BM_SqliteRestoreOne(benchmark::State &state) {
    Fixture &f = fixture();
    if (dsxkey_ref_open((f.dir / "ref" / QKEDCM_LIBRARY_FILE).c_str()) != 0) state.SkipWithError("open");
    for (auto _ : state)
        if (dsxkey_ref_restore(kKey.c_str(), kRows, kValue) != 0) state.SkipWithError("restore");
    dsxkey_ref_close();
}

void BM_SqliteReadOne(benchmark::State &state) {
    Fixture &f = fixture();
    if (dsxkey_ref_open((f.dir / "ref" / QKEDCM_LIBRARY_FILE).c_str()) != 0) state.SkipWithError("open");
    double sum = 0;
    for (auto _ : state)
        if (dsxkey_ref_read(kKey.c_str(), &sum) != kRows) state.SkipWithError("rows");
    dsxkey_ref_close();
    benchmark::DoNotOptimize(sum);
}

// Fixed iterations keep the deleted rows below a quarter of the rows, so
// no compaction runs inside the timing (2,000 re-stores delete 8,000 of
// 40,000 rows); the compaction is timed apart, once.
BENCHMARK(BM_LayerRestoreOne)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_SqliteRestoreOne)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_LayerReadOne)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_SqliteReadOne)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_LayerReadOneConnecting)->Unit(benchmark::kMicrosecond)->Iterations(2000);

} // namespace

BENCHMARK_MAIN();
