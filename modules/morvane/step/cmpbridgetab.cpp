// cmpbridgetab.cpp - the bridge table of a step's compiler: functions
// declared BRIDGE run in child processes (the bridge program beside the
// running qk, one child per worker thread and library version); the table
// of those children is the client's, installed as the user data of
// "__DvkExtBridge" when the compiler starts and purged when the step ends,
// so no child outlives the step that started it.
#include "modules/morvane/step/cmpbridgetab.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "external/efnbridge.h"
#include "runtime/cmpinst.h"

namespace {

// As many records as a step may have worker threads.
constexpr size_t kThreads = 256;

std::mutex gMutex;
std::map<const GCMP *, std::unique_ptr<std::vector<EFNBRIDGETHREAD>>> gTables;

int noBridgeCall(QKCMP_INST *) { return 0; }

}  // namespace

extern "C" {

int cmpbridge_install(GCMP *ctx) {
    if (!ctx) return 0;
    auto table = std::make_unique<std::vector<EFNBRIDGETHREAD>>(kThreads, EFNBRIDGETHREAD{});
    for (EFNBRIDGETHREAD &r : *table) r.form = 1;
    QKCMP_INSTREC rec{};
    rec.name = "__DvkExtBridge";
    rec.run = noBridgeCall;
    rec.result.ctype = QKCMP_CT_VOID;
    rec.user = table->data();
    // Without the table the bridged functions say that the bridge is not
    // installed; the compiler itself goes on.
    if (qkcmpinst(&rec, ctx) != 0) return 0;
    std::lock_guard<std::mutex> g(gMutex);
    gTables[ctx] = std::move(table);
    return 0;
}

void cmpbridge_end(GCMP *ctx) {
    std::unique_ptr<std::vector<EFNBRIDGETHREAD>> table;
    {
        std::lock_guard<std::mutex> g(gMutex);
        auto it = gTables.find(ctx);
        if (it == gTables.end()) return;
        table = std::move(it->second);
        gTables.erase(it);
    }
    efn_bridgepurge(table->data(), static_cast<int64_t>(table->size()));
}

}  // extern "C"
