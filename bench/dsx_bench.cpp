// dsx_bench: 100,000 rows shaped like program-store rows (key, sequence,
// continuation flag, a value of up to 1024 bytes) written and read back
// through the data-set access layer CMPDSX, against the same rows through the
// SQLite C API directly (one prepared INSERT in one transaction, one prepared
// SELECT).  Each benchmark writes a fresh library folder, then reads it all.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/client/qkclient.h"
#include "dataset/cmpdsx.h"
#include "qkhost.h"

namespace {

namespace fs = std::filesystem;
constexpr int kRows = 100000;
// The declared width of VALUE and the size of the reference's read buffer; valueOf must stay
// within it.
constexpr int kValue = 1024;

// The length runs from 40 to 239 and repeats every 200 rows, so it is settled by the row number
// alone and both benchmarks write identical values. Row 0's text has 38 characters and gets two
// blanks.
std::string valueOf(int i) {
    std::string v = "<S n=\"Stmt\"><![CDATA[x = x + " + std::to_string(i) + ";]]></S>";
    v.resize(static_cast<size_t>(40 + i % 200), ' ');
    return v;
}

// Declared inside the iteration, so the directory is made and removed on every pass, and both
// benchmarks time that work alike.
struct Folder {
    fs::path path;
    Folder() {
        // mkdtemp replaces the X's in place, so this has to be a writable array rather than a
        // pointer to a literal.
        char t[] = "/tmp/qkdsx-bench-XXXXXX";
        path = mkdtemp(t);
    }
    ~Folder() { fs::remove_all(path); }
};

void BM_CmpdsxWriteRead(benchmark::State &state) {
    // The final 0 keeps a QK_MODULE_DIR that the environment already sets.
    setenv("QK_MODULE_DIR", QK_BENCH_MODULE_DIR, 0);
    QKHandle *h = qkHostStart(nullptr);
    qkextent(h);
    for (auto _ : state) {
        Folder f;
        qkHostAssignLibref(h, "bench", f.path.c_str());
        CMPDSXCOL cols[4]{};
        // The positions in this array are the column numbers that cmpdsx_getAddr takes below.
        cols[0] = CMPDSXCOL{"KEY", 64, 0, 0, CMPDSX_CHAR, 0, nullptr, nullptr, {}};
        cols[1] = CMPDSXCOL{"SEQUENCE", 8, 0, 0, CMPDSX_NUMERIC, 0, nullptr, nullptr, {}};
        cols[2] = CMPDSXCOL{"CONTINUE", 8, 0, 0, CMPDSX_NUMERIC, 0, nullptr, nullptr, {}};
        cols[3] = CMPDSXCOL{"VALUE", kValue, 0, 0, CMPDSX_CHAR, 0, nullptr, nullptr, {}};
        CMPDSX d{};
        d.keycol = -1;
        d.cols = cols;
        d.ncols = 4;
        // 10 is the length of the name, whose first part is the libref assigned above.
        cmpdsx_setDSName(&d, "bench.pgms", 10);
        CMPDSX *out = cmpdsx_openOutput(&d);
        for (int i = 0; i < kRows; i++) {
            // The copies below write only the bytes of the key and value, with no terminator, so
            // the rest of each column is whatever this reset leaves there.
            cmpdsx_resetRecord(out, 0);
            // Ten consecutive rows share a key: row 57 gets F.PKG.FUNC5 and sequence 7.
            std::string key = "F.PKG.FUNC" + std::to_string(i / 10);
            std::memcpy(cmpdsx_getAddr(out, 0), key.data(), key.size());
            double seq = i % 10, cont = 0;
            std::memcpy(cmpdsx_getAddr(out, 1), &seq, 8);
            std::memcpy(cmpdsx_getAddr(out, 2), &cont, 8);
            std::string v = valueOf(i);
            std::memcpy(cmpdsx_getAddr(out, 3), v.data(), v.size());
            cmpdsx_writeRecord(out);
        }
        cmpdsx_close(out);
        int st;
        CMPDSX *in = cmpdsx_openReadOnly(&d, &st, nullptr);
        int64_t n = 0;
        double sum = 0;
        // Any nonzero result ends the loop, an error as well as the end of the data; the row count
        // below tells a short read from a full one.
        while (cmpdsx_readRecord(in) == 0) {
            double seq;
            std::memcpy(&seq, cmpdsx_getAddr(in, 1), 8);
            sum += seq;
            n++;
        }
        cmpdsx_close(in);
        if (n != kRows) state.SkipWithError("rows lost");
        benchmark::DoNotOptimize(sum);
    }
    // Cleared before the stop so that the global does not go on pointing to a stopped host.
    Exported_QKHandle = nullptr;
    qkHostStop(h);
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_SqliteWriteRead(benchmark::State &state) {
    for (auto _ : state) {
        Folder f;
        sqlite3 *db = nullptr;
        sqlite3_open((f.path / "qklibrary.sqlite").c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE PGMS (KEY CHAR(64), SEQUENCE DOUBLE, CONTINUE DOUBLE, VALUE CHAR(1024))", nullptr,
                     nullptr, nullptr);
        // Without an explicit transaction SQLite would commit after each INSERT.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *ins = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO PGMS VALUES (?, ?, ?, ?)", -1, &ins, nullptr);
        for (int i = 0; i < kRows; i++) {
            std::string key = "F.PKG.FUNC" + std::to_string(i / 10);
            std::string v = valueOf(i);
            // A stepped statement must be reset before it can be bound again; on the first row
            // this does nothing.
            sqlite3_reset(ins);
            sqlite3_bind_text(ins, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
            sqlite3_bind_double(ins, 2, i % 10);
            sqlite3_bind_double(ins, 3, 0);
            sqlite3_bind_text(ins, 4, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
            sqlite3_step(ins);
        }
        sqlite3_finalize(ins);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_stmt *sel = nullptr;
        sqlite3_prepare_v2(db, "SELECT * FROM PGMS", -1, &sel, nullptr);
        int64_t n = 0;
        double sum = 0;
        char value[kValue];
        while (sqlite3_step(sel) == SQLITE_ROW) {
            sum += sqlite3_column_double(sel, 1);
            // The length is taken from SQLite because the copy carries no terminator; at most 239
            // bytes arrive, well inside the buffer.
            int len = sqlite3_column_bytes(sel, 3);
            std::memcpy(value, sqlite3_column_text(sel, 3), static_cast<size_t>(len));
            n++;
        }
        // sqlite3_close refuses to close a connection that still has unfinalized statements.
        sqlite3_finalize(sel);
        sqlite3_close(db);
        if (n != kRows) state.SkipWithError("rows lost");
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// The fixed count gives both benchmarks the same work, 300,000 rows written and read.
BENCHMARK(BM_CmpdsxWriteRead)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqliteWriteRead)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
