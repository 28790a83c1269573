// Option codes of compile sessions (slots 121 and 122) and the option
// texts a step's set-up reads (slot 182).
//
// Codes 1-13 set the compile state's switches: 1 FLOW, 2 PRINT, 3 PRINTALL,
// 4 DEBUG, 5 DEBUG and DEBUGD, 6 DEBUGP, 7 DEBUGXG, 8 the switch after
// MEMTRACE's pair (option 18's), 9 DERFLOW, 10 the third switch after
// DERFLOW (option 20's), 13 the hidden-source flag (a HIDE or ENCRYPT
// program); 11 and 12 set nothing in the compile state.  The session form
// also keeps the value as the session's byte of that code, which cmppars_new
// applies to the context it makes.
#include <cstring>

#include "base/client/qkclient.h"
#include "front/cmpdecl.h"
#include "front/cmpoptions.h"
#include "modules/common/mcn.h"
#include "modules/morvane/session/cmpsession.h"
#include "modules/morvane/cmpstep.h"
#include "modules/morvane/mcnhost.h"

namespace {

// A copy of an option's text from the current task's pool, or null when the
// option cannot be read.
char *optioncopy(const char *name) {
    char buf[4096];
    const int64_t n = mcn_option_text(name, buf, sizeof buf);
    if (n < 0) return nullptr;
    QKHostPool *pool = mcn_taskpool();
    auto *copy = pool ? static_cast<char *>(pool->alloc(pool, static_cast<size_t>(n) + 1, 0x2004)) : nullptr;
    if (!copy) return nullptr;
    std::memcpy(copy, buf, static_cast<size_t>(n));
    copy[n] = 0;
    return copy;
}

}  // namespace

extern "C" {

void cmpopt_setcode_ctx(GCMP *ctx, int code, int value) {
    CMPDOEXT *x = ctx && ctx->cs ? cmpdoext(ctx->cs) : nullptr;
    if (!x) return;
    CMPOPTSW &o = x->opt;
    const auto v = static_cast<uint8_t>(value);
    switch (code) {
    case 1: o.flow = v; break;
    case 2: o.print = v; break;
    case 3: o.printall = v; break;
    case 4: o.debug = v; break;
    case 5: o.debug = o.debugd = v; break;
    case 6: o.debugp = v; break;
    case 7: o.debugxg = v; break;
    case 8: o.sw[0] = v; break;
    case 9: o.derflow = v; break;
    case 10: o.sw[2] = v; break;
    case 13: cmpopt_sethiddensrc(ctx->cs, value != 0); break;
    default: break;
    }
}

void cmpopt_setcode_session(CMPSESSION *s, int code, int value) {
    if (!s) return;
    if (code >= 1 && code <= 13) s->optcodes[code - 1] = static_cast<uint8_t>(value);
    if (s->ctx) cmpopt_setcode_ctx(s->ctx, code, value);
}

void cmpopt_fetch(CMPOPTTEXTS *t) {
    if (!t) return;
    t->generic = mcn_option_switch("GENERIC") == 1 ? 1 : 0;
    t->qkgparm = optioncopy("QKGPARM");
    t->cmpopt = optioncopy("CMPOPT");
}

}  // extern "C"

// The job's system option PROTOLIBS= as written (a parenthesised list
// keeps its parentheses): its length, or -1 when the job did not set it.
// The library's load-module rules read it in this module's build.
extern "C" int64_t cmpproto_sysoption(char *buf, int64_t size) {
    if (!buf || size <= 0) return -1;
    return mcn_option_text("PROTOLIBS", buf, size);
}
