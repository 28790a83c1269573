// Registration of the compiler module's appendage vector: its handler at
// load, and slot 1, which withdraws it.
#include "base/client/qkclient.h"
#include "base/cmpreport.h"
#include "modules/common/mcn.h"
#include "modules/morvane/cmpvector.h"
#include "modules/morvane/mcnhost.h"

namespace {

// The library build's report lines (debug log, memory report) go to the
// step's log in this module.
void reportToLog(int severity, const char *line) { mcn_log(severity, "%s", line); }

}  // namespace

extern "C" {

// Runs once, at load, after mcn_main: the module's build of the library
// reaches the kernel through the handle the host vector carries.
intptr_t mcn_handler(void *, void *, void *, void *value) {
    Exported_QKHandle = mcn_khandle;
    cmp_setreporthook(&reportToLog);
    return hostVectorRegister(static_cast<intptr_t>(MCN_VECTOR_ID), static_cast<void *>(mcn_vector), mcn_moddata,
                              value);
}

// Slot 1.
intptr_t mcn_unregister(void *, void *a, void *b, void *c) {
    return hostSvc0_79(static_cast<intptr_t>(MCN_VECTOR_ID), a, b, c);
}

}  // extern "C"
