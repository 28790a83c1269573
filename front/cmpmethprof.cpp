// What the profile writer and the run-time profile entries read of a METHOD
// record: its profile members and its name.
#include "front/cmpmeth.h"

extern "C" {

CMPMETHPROF *cmpmeth_profile(void *method) {
    return method ? &static_cast<CMPMETHOD *>(method)->prof : nullptr;
}

const char *cmpmeth_profname(void *method, int32_t *len) {
    auto *m = static_cast<CMPMETHOD *>(method);
    if (len) *len = m ? m->namelen : 0;
    return m ? m->name : nullptr;
}

}  // extern "C"
