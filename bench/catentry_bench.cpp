// A stored program brought into a compile: a 1,000-statement program read
// back from its binary catalog entry (catalog and entry opened, records
// read, the program graph rebuilt, the parse ended) against the same
// program's source pushed and parsed.  A fresh compiler is made, outside
// the timing, for every iteration; both end with the same parsed program.
// The counter "stmts/s" is statements brought in per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_compiler.h"
#include "kernel/proc/catalog.h"
#include "store/cmpbin.h"

namespace {

constexpr int kStatements = 1000;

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
        if (st == QKCAT_S_ENDOFENTRY) return 1;
        if (st != 0) return 2;
        *type = rec.type;
        *data = c->buf.data();
        *len = rec.length;
        return 0;
    }
};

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
            ok = cmpoutbin(c.get()->gcmp, &io, 0, nullptr) == CMPBIN_W_OK &&
                 qkk::catalogEntrySetAttr(e, QKCAT_ATTR_VERSION, "V701") == 0;
            ok = qkk::catalogEntryClose(e, ok ? 0 : 1) == 0 && ok;
        }
        qkk::catalogClose(cat, 0);
        return ok ? d : std::string();
    }();
    return dir;
}

void BM_ParseSource1k(benchmark::State &state) {
    const auto lines = qkbench::widen(qkbench::mixed_program(kStatements));
    for (auto _ : state) {
        state.PauseTiming();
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
            Channel ch{e, std::vector<uint8_t>(static_cast<size_t>(size > 256 ? size : 256))};
            const CMPBINIO io{&ch, Channel::write, Channel::read};
            int type = 0;
            const void *data = nullptr;
            int64_t len = 0;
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

}  // namespace

BENCHMARK_MAIN();
