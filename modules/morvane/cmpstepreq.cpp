// The requests a step's statements recorded (cmpcusmod.h), carried out when
// the step stores its functions: CONVERT and CMPINDEX need catalog packages
// and the index data set, SESSION a session on the analytic server, which
// this build does not have, and say so (the step's local work is done); a
// COPYFUNC request copies a function or a whole package through the
// package writer.
#include <string>

#include "modules/morvane/cmpcusmod.h"
#include "modules/morvane/mcnhost.h"
#include "store/cmplib.h"

extern "C" int cmpstep_requests(GCMP *ctx) {
    CMPSTEP *st = cmpstep_of(ctx);
    const auto *r = st ? static_cast<const CMPSTMTREQS *>(st->stmtreqs) : nullptr;
    if (!r) return 0;
    int rc = 0;
    if (r->convert.recorded) {
        mcn_log(MCN_ERROR, "The CONVERT statement needs catalog packages, which this build does not have: nothing is "
                           "converted.");
        rc = 1;
    }
    if (r->cmpindex.recorded) {
        mcn_log(MCN_ERROR, "The CMPINDEX statement needs the index data set, which this build does not have: nothing "
                           "is indexed.");
        rc = 1;
    }
    if (r->session) {
        mcn_log(MCN_ERROR, "The SESSION statement needs a session on the analytic server, which this build cannot "
                           "open: no session is opened.");
        rc = 1;
    }
    if (r->copyfunc.recorded && r->copyfunc.target.text && r->copyfunc.source.text) {
        const std::string target(r->copyfunc.target.text, static_cast<size_t>(r->copyfunc.target.len));
        const std::string source(r->copyfunc.source.text, static_cast<size_t>(r->copyfunc.source.len));
        if (cmplib_copyfunc(target.c_str(), source.c_str(), r->copyfunc.kind, ctx) != 0) rc = 1;
    }
    return rc;
}
