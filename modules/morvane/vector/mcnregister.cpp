// Registration of the compiler module's appendage vector: its handler at
// load, and slot 1, which withdraws it.
#include "base/client/qkclient.h"
#include "base/cmpreport.h"
#include "modules/common/mcn.h"
#include "modules/morvane/vector/cmpvector.h"
#include "modules/morvane/mcnhost.h"

namespace {

constexpr int kHostGroup = 166;

// The library build's report lines (debug log, memory report) go to the
// step's log in this module.
void reportToLog(int severity, const char *line) { mcn_log(severity, "%s", line); }

// Faults the library only records in the status word are also named, by
// messages of this module's group.
void messageToLog(int number, int ntexts, const CMPMSGTEXT *texts) {
    MCNTEXT t[4];
    const int n = ntexts < 0 ? 0 : ntexts > 4 ? 4 : ntexts;
    for (int i = 0; i < n; i++) t[i] = {texts[i].text, texts[i].len};
    mcn_msgtexts(kHostGroup, number, n, t);
}

}  // namespace

extern "C" {

// Runs once, at load, after mcn_main: the module's build of the library
// reaches the kernel through the handle the host vector carries.
intptr_t mcn_handler(void *, void *, void *, void *value) {
    Exported_QKHandle = mcn_khandle;
    cmp_setreporthook(&reportToLog);
    cmp_sethostmsghook(&messageToLog);
    return hostVectorRegister(static_cast<intptr_t>(MCN_VECTOR_ID), static_cast<void *>(mcn_vector), mcn_moddata,
                              value);
}

// Slot 1.
intptr_t mcn_unregister(void *, void *a, void *b, void *c) {
    return hostSvc0_79(static_cast<intptr_t>(MCN_VECTOR_ID), a, b, c);
}

}  // extern "C"
