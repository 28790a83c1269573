// A stored program brought into a compile: a 1,000-statement program read
// back from its binary catalog entry (catalog and entry opened, records
// read, the program graph rebuilt, the parse ended) against the same
// program's source pushed and parsed.  A fresh compiler is made, outside
// the timing, for every iteration; both end with the same parsed program.
// The counter "stmts/s" is statements brought in per second.
//
// Then the catalog read alone: an entry of 1,000 records (catalog and entry
// opened, every record read into the caller's buffer, both closed) against
// a raw SQLite SELECT of the same records kept one a row (file opened,
// statement prepared, every row's bytes copied to the same buffer, closed).
// The argument is the records' length in bytes; "records/s" counts records.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "bench/bench_compiler.h"
#include "kernel/proc/catalog.h"
#include "store/cmpbin.h"

namespace {

// Measures two pairs of equivalents and reports each as a rate: a program loaded against the same
// program parsed, and records read from a catalog against rows read from SQLite. The load
// benchmark takes its entry from folder(), which writes it once per process; the two read
// benchmarks build a fresh folder with readFolder() at each call and remove it at the end. Program
// records pass to and from an entry through Channel. Setup comes before the timing loops; inside
// them a failed step turns ok false, which skips the steps that depend on it but not the closes,
// and the benchmark is marked skipped.
constexpr int kStatements = 1000;

// Adapts an open catalog entry to the callbacks of CMPBINIO, which carry the Channel as arg.
// Writing does not touch buf, so it may be empty then; reading fills buf and lends it out, so a
// record's bytes last only until the next read.
struct Channel {
    QKCatEntry *entry;
    std::vector<uint8_t> buf;
    static int write(void *arg, int type, const void *data, int64_t len) {
        auto *c = static_cast<Channel *>(arg);
        QKCatRecord rec{const_cast<void *>(data), len, len, type, 0};
        return qkk::catalogRecordWrite(c->entry, &rec) == 0 ? 0 : 2;
    }
    static int read(void *arg, int *type, const void **data, int64_t *len) {
        auto *c = static_cast<Channel *>(arg);
        QKCatRecord rec{c->buf.data(), static_cast<int64_t>(c->buf.size()), 0, 0, 0};
        const QKStatus st = qkk::catalogRecordRead(c->entry, &rec);
        // The end of the entry gets its own code, 1, so that a caller can tell it from a failed
        // read, 2.
        if (st == QKCAT_S_ENDOFENTRY) return 1;
        if (st != 0) return 2;
        *type = rec.type;
        *data = c->buf.data();
        *len = rec.length;
        return 0;
    }
};

// Name and length are separate fields, so a caller that changes one must change the other, as the
// READ entry does with 4. The type is exactly 8 bytes, MODEL and three blanks, copied without a
// terminator. cat may be null: it is only stored here, and the callers test ok before they open
// the entry.
QKCatEntryReq request(QKCatalog *cat, int mode) {
    QKCatEntryReq req{};
    req.catalog = cat;
    req.name = "BENCH";
    req.nameLen = 5;
    std::memcpy(req.type, "MODEL   ", 8);
    req.mode = mode;
    req.reserved = -1;
    return req;
}

// The library folder holding the entry, written once.
const std::string &folder() {
    // The static initializer runs once, so a failure is remembered too: every later call then
    // returns the same empty string.
    static std::string dir = [] {
        char tmpl[] = "/tmp/qkbench-catentry-XXXXXX";
        std::string d = mkdtemp(tmpl) ? tmpl : "";
        qkbench::Compiler c;
        if (d.empty() || !c.get() || !c.push(qkbench::widen(qkbench::mixed_program(kStatements))) || !c.parse())
            return std::string();
        QKCatalog *cat = nullptr;
        if (qkk::catalogOpenFolder(d, "MODELS", 6, QKCAT_OPEN_UPDATE, &cat) != 0) return std::string();
        QKCatEntryReq req = request(cat, QKCAT_ENTRY_WRITE);
        QKCatEntry *e = nullptr;
        bool ok = qkk::catalogEntryOpen(&req, &e) == 0;
        if (ok) {
            Channel ch{e, {}};
            const CMPBINIO io{&ch, Channel::write, Channel::read};
            // The parsed program goes out record by record through Channel::write; the version
            // attribute is set only once that succeeded, while the entry is still open.
            ok = cmpoutbin(c.get()->gcmp, &io, 0, nullptr) == CMPBIN_W_OK &&
                 qkk::catalogEntrySetAttr(e, QKCAT_ATTR_VERSION, "V701") == 0;
            // The close stands before "&& ok" so that it runs after a failed write as well, and
            // its argument tells it which case it is.
            ok = qkk::catalogEntryClose(e, ok ? 0 : 1) == 0 && ok;
        }
        qkk::catalogClose(cat, 0);
        return ok ? d : std::string();
    }();
    return dir;
}

void BM_ParseSource1k(benchmark::State &state) {
    // Every four lines of mixed_program make 1 + 1 + 3 + 3 = 8 statements, so 1,000 statements are
    // 125 such rounds, 500 lines, with none left over.
    const auto lines = qkbench::widen(qkbench::mixed_program(kStatements));
    for (auto _ : state) {
        state.PauseTiming();
        // Made with new so that both construction and deletion can sit in paused stretches; a
        // local object would be destroyed at the end of the loop body, with the clock running.
        auto *cmp = new qkbench::Compiler;
        state.ResumeTiming();
        const bool ok = cmp->get() && cmp->push(lines) && cmp->parse();
        state.PauseTiming();
        delete cmp;
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("the program did not parse");
            break;
        }
    }
    state.counters["stmts/s"] =
        benchmark::Counter(static_cast<double>(kStatements) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseSource1k)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_LoadEntry1k(benchmark::State &state) {
    // Called before the loop, so that writing the entry, on the first call, is not timed.
    const std::string &dir = folder();
    if (dir.empty()) {
        state.SkipWithError("the entry could not be written");
        return;
    }
    static const std::vector<std::u32string> none;
    for (auto _ : state) {
        state.PauseTiming();
        auto *cmp = new qkbench::Compiler;
        state.ResumeTiming();
        QKCatalog *cat = nullptr;
        bool ok = cmp->get() && qkk::catalogOpenFolder(dir, "MODELS", 6, QKCAT_OPEN_READ, &cat) == 0;
        QKCatEntryReq req = request(cat, QKCAT_ENTRY_READ);
        QKCatEntry *e = nullptr;
        ok = ok && qkk::catalogEntryOpen(&req, &e) == 0;
        if (ok) {
            int64_t size = 0;
            qkk::catalogEntryAttr(e, QKCAT_ATTR_SIZE, &size);
            // One buffer serves every record, sized by the entry's size attribute but never under
            // 256 bytes: a size of 100 gives 256, one of 5,000 gives 5,000.
            Channel ch{e, std::vector<uint8_t>(static_cast<size_t>(size > 256 ? size : 256))};
            const CMPBINIO io{&ch, Channel::write, Channel::read};
            int type = 0;
            const void *data = nullptr;
            int64_t len = 0;
            // The order matters: push(none) sends just the empty first chunk, the header record is
            // read and checked by hand, and gencmpfun then goes on from the record after it
            // through the same channel. parse() comes last, to end the parse on the rebuilt graph.
            ok = cmp->push(none) && Channel::read(&ch, &type, &data, &len) == 0 && cmpbin_isheader(type, data, len) &&
                 gencmpfun(cmp->get()->gcmp, &io, CMPBIN_V701, nullptr, nullptr) == CMPBIN_R_OK && cmp->parse();
            qkk::catalogEntryClose(e, 0);
        }
        if (cat) qkk::catalogClose(cat, 0);
        state.PauseTiming();
        delete cmp;
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("the entry could not be loaded");
            break;
        }
    }
    state.counters["stmts/s"] =
        benchmark::Counter(static_cast<double>(kStatements) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoadEntry1k)->Unit(benchmark::kMicrosecond)->UseRealTime();

constexpr int kRecords = 1000;

// Record k of the read benches: len bytes that differ from record to record.
std::string record(int k, int len) {
    std::string r(static_cast<size_t>(len), '\0');
    // 7 and 26 share no factor, so 26 records in a row start with different letters: record 0 with
    // a, record 1 with h, record 3 with v (21). Record 26 starts with a again.
    for (int i = 0; i < len; i++) r[static_cast<size_t>(i)] = static_cast<char>('a' + (k * 7 + i) % 26);
    return r;
}

// The library folder of the read benches for records of len bytes: the
// catalog entry READ of MODELS and, in raw.sqlite, table raw(seq, rtype,
// data) holding the same records one a row.
std::string readFolder(int len) {
    char tmpl[] = "/tmp/qkbench-catread-XXXXXX";
    if (!mkdtemp(tmpl)) return std::string();
    const std::string d = tmpl;
    QKCatalog *cat = nullptr;
    if (qkk::catalogOpenFolder(d, "MODELS", 6, QKCAT_OPEN_UPDATE, &cat) != 0) return std::string();
    QKCatEntryReq req = request(cat, QKCAT_ENTRY_WRITE);
    req.name = "READ";
    req.nameLen = 4;
    QKCatEntry *e = nullptr;
    bool ok = qkk::catalogEntryOpen(&req, &e) == 0;
    for (int k = 0; ok && k < kRecords; k++) {
        std::string r = record(k, len);
        // Types cycle through 0 to 6, record 10 having type 3; the table below gets the same
        // values, so both readers add up the same sum.
        QKCatRecord rec{r.data(), len, len, k % 7, 0};
        ok = qkk::catalogRecordWrite(e, &rec) == 0;
    }
    if (e) ok = qkk::catalogEntryClose(e, ok ? 0 : 1) == 0 && ok;
    ok = qkk::catalogClose(cat, 0) == 0 && ok;
    sqlite3 *db = nullptr;
    // BEGIN puts all the inserts into one transaction; without it SQLite would commit each row by
    // itself.
    ok = ok && sqlite3_open((d + "/raw.sqlite").c_str(), &db) == SQLITE_OK &&
         sqlite3_exec(db, "CREATE TABLE raw (seq INTEGER PRIMARY KEY, rtype INTEGER, data BLOB); BEGIN", nullptr,
                      nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt *ins = nullptr;
    ok = ok && sqlite3_prepare_v2(db, "INSERT INTO raw VALUES (?1, ?2, ?3)", -1, &ins, nullptr) == SQLITE_OK;
    for (int k = 0; ok && k < kRecords; k++) {
        const std::string r = record(k, len);
        sqlite3_bind_int(ins, 1, k);
        sqlite3_bind_int(ins, 2, k % 7);
        sqlite3_bind_blob(ins, 3, r.data(), len, SQLITE_TRANSIENT);
        // The reset is needed before the next round, since SQLite refuses to bind to a statement
        // that has been stepped and not reset.
        ok = sqlite3_step(ins) == SQLITE_DONE && sqlite3_reset(ins) == SQLITE_OK;
    }
    // Finalized before the close, which would otherwise fail as busy. Both calls accept null, so
    // they are harmless when an earlier step failed.
    sqlite3_finalize(ins);
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok ? d : std::string();
}

void BM_CatalogRead1k(benchmark::State &state) {
    const int len = static_cast<int>(state.range(0));
    const std::string dir = readFolder(len);
    if (dir.empty()) {
        state.SkipWithError("the entry could not be written");
        return;
    }
    std::vector<char> buf(static_cast<size_t>(len));
    int64_t sum = 0;
    for (auto _ : state) {
        QKCatalog *cat = nullptr;
        bool ok = qkk::catalogOpenFolder(dir, "MODELS", 6, QKCAT_OPEN_READ, &cat) == 0;
        QKCatEntryReq req = request(cat, QKCAT_ENTRY_READ);
        req.name = "READ";
        req.nameLen = 4;
        QKCatEntry *e = nullptr;
        ok = ok && qkk::catalogEntryOpen(&req, &e) == 0;
        int n = 0;
        // Any nonzero status ends the loop, the end of the entry as well as an error, so only the
        // count n tells a full read from a broken one.
        for (QKCatRecord rec{buf.data(), len, 0, 0, 0}; ok && qkk::catalogRecordRead(e, &rec) == 0; n++)
            sum += rec.type + static_cast<unsigned char>(buf[0]);
        if (e) qkk::catalogEntryClose(e, 0);
        if (cat) qkk::catalogClose(cat, 0);
        if (!ok || n != kRecords) {
            state.SkipWithError("the entry could not be read");
            break;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.counters["records/s"] =
        benchmark::Counter(static_cast<double>(kRecords) * state.iterations(), benchmark::Counter::kIsRate);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_CatalogRead1k)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SqliteSelect1k(benchmark::State &state) {
    const int len = static_cast<int>(state.range(0));
    const std::string dir = readFolder(len);
    if (dir.empty()) {
        state.SkipWithError("the table could not be written");
        return;
    }
    const std::string path = dir + "/raw.sqlite";
    std::vector<char> buf(static_cast<size_t>(len));
    int64_t sum = 0;
    for (auto _ : state) {
        sqlite3 *db = nullptr;
        sqlite3_stmt *q = nullptr;
        bool ok = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
                  sqlite3_prepare_v2(db, "SELECT rtype, data FROM raw ORDER BY seq", -1, &q, nullptr) == SQLITE_OK;
        int n = 0;
        // The copy puts each row in the caller's buffer, as the catalog read does; SQLite's own
        // pointer is good only until the next step. A row too long for the buffer ends the loop
        // early, and the count below then reports it.
        while (ok && sqlite3_step(q) == SQLITE_ROW) {
            const int bytes = sqlite3_column_bytes(q, 1);
            if (bytes > len) break;
            std::memcpy(buf.data(), sqlite3_column_blob(q, 1), static_cast<size_t>(bytes));
            sum += sqlite3_column_int(q, 0) + static_cast<unsigned char>(buf[0]);
            n++;
        }
        sqlite3_finalize(q);
        sqlite3_close(db);
        if (!ok || n != kRecords) {
            state.SkipWithError("the table could not be read");
            break;
        }
    }
    // Keeps the sum, and with it the reads that feed it, from being optimized away.
    benchmark::DoNotOptimize(sum);
    state.counters["records/s"] =
        benchmark::Counter(static_cast<double>(kRecords) * state.iterations(), benchmark::Counter::kIsRate);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SqliteSelect1k)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
