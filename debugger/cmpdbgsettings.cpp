// The debugger switch and connection settings of a compile state, and the
// ends of a session that the compiler's owner calls.
#include <cstring>

#include "base/cmppare.h"
#include "base/cmpmem.h"
#include "debugger/cmpdbg.h"

namespace {

constexpr QKStatus QKCMP_DBG_INVALID_OPTSTR = 0x80FFCA3Du;
constexpr int32_t kTokenLen = 32;

}  // namespace

extern "C" {

// Switches the debugger on for a compile state: 0, or 1 without one.
int cmpdbgenable(CMPSTATE *cs, const char *, int) {
    if (!cs) return 1;
    if (cs->dbgconn) cs->dbgconn->enabled = 1;
    return 0;
}

// 1 when the settings are complete: switched on, a host and a port.
int cmpdbg_enabled(CMPSTATE *cs) {
    const CMPDBGCONN *dc = cs ? cs->dbgconn : nullptr;
    return dc && dc->enabled && dc->host && dc->hostlen > 0 && dc->port != 0 ? 1 : 0;
}

// Takes "TOKEN@HOST" (32 token bytes): 0; 998 for another form (reported);
// -1 when memory runs out.
int cmpdbgsethoststr(GCMP *ctx, const char *text, int len) {
    CMPSTATE *cs = ctx ? ctx->cs : nullptr;
    CMPDBGCONN *dc = cs ? cs->dbgconn : nullptr;
    if (!dc) return 998;
    if (!text || len < kTokenLen + 2 || text[kTokenLen] != '@') {
        cmpdbg::report(ctx, QKCMP_DBG_INVALID_OPTSTR);
        return 998;
    }
    if (!dc->token) {
        dc->token = static_cast<char *>(cmpalloc(cs, cs->pgmpool, kTokenLen + 1, QK_ZEROFILL, CMPMU_OTHER));
        if (!dc->token) {
            cmpdbg::report(ctx, QKCMP_OUTPUT_NOMEM);
            return -1;
        }
    }
    std::memset(dc->token, 0, kTokenLen + 1);
    std::memcpy(dc->token, text, kTokenLen);
    dc->tokenlen = kTokenLen;
    const int32_t hl = len - kTokenLen - 1;
    if (!dc->host || dc->hostlen < hl) {
        char *h = static_cast<char *>(cmpalloc(cs, cs->pgmpool, static_cast<size_t>(hl) + 1, QK_ZEROFILL, CMPMU_OTHER));
        if (!h) {
            cmpdbg::report(ctx, QKCMP_OUTPUT_NOMEM);
            return -1;
        }
        dc->host = h;
    }
    std::memcpy(dc->host, text + kTokenLen + 1, static_cast<size_t>(hl));
    dc->host[hl] = 0;
    dc->hostlen = hl;
    return 0;
}

int cmpdbgsetkavactx(CMPSTATE *cs, void *serverctx) {
    if (!cs || !serverctx || !cs->dbgconn) return 1;
    cs->dbgconn->serverctx = serverctx;
    return 0;
}

// Ends the debugging of the compiler's session: every later hook returns
// at once.
void cmpdebug_destroy(GCMP *ctx) {
    if (cmpdbg::Session *s = cmpdbg::of(ctx)) s->quit = true;
}

}  // extern "C"
