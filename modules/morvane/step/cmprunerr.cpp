// Run-time error capture of the compiler module (cmprunerr.h): the
// condition-to-status table, the handler's action by thread state, and the
// listing of captured execution errors.
#include "modules/morvane/step/cmprunerr.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/cmpcolumn.h"
#include "front/cmprun.h"
#include "front/qkcmpobj.h"
#include "modules/morvane/mcnhost.h"
#include "modules/morvane/step/mcnstep.h"
#include "runtime/cmperr.h"

namespace {

// Listed when the caller gives no limit.
constexpr int kDefaultLimit = 300;
// Room of one listed value: "%.99f" of the largest double is 410 bytes.
constexpr size_t kValueRoom = 512;
// Room of one listed error: the statement, its position and a few values.
constexpr size_t kLineRoom = 4096;

}  // namespace

extern "C" {

uint32_t cmprun_condstatus(int event, int subcode, int nanswitch) {
    if (event == 4) return CMPRUN_ST_UNDERFLOW;
    if (event == 3) {
        switch (subcode) {
        case 11: return CMPRUN_ST_UNDERFLOW;
        case 12: return CMPRUN_ST_OVERFLOW;
        case 13: return CMPRUN_ST_ZERODIV;
        case 14: return nanswitch ? CMPRUN_ST_NAN : CMPRUN_ST_MISSING;
        default: return CMPRUN_ST_UNKNOWN;
        }
    }
    return CMPRUN_ST_UNKNOWN;
}

// States 3 and 6 resume at the exit jump buffer as state 2 does, and like
// it only when that buffer exists: without it a resumption would jump
// through a null buffer, so the condition goes back to the kernel.
CMPRUNACTION cmprun_condaction(int state, int exitset) {
    switch (state) {
    case 1:
    case 5: return CMPRUN_RESUME_BASE;
    case 2:
    case 3:
    case 6: return exitset ? CMPRUN_RESUME_EXIT : CMPRUN_PASS_NOEXIT;
    case 7: return CMPRUN_PASS_NOSIGNALS;
    default: return CMPRUN_PASS_PLAIN;
    }
}

size_t cmprun_errvalue(char *buf, size_t room, const char *name, int64_t namelen, int isliteral, int ischar,
                       double num, const char *text, int64_t textlen) {
    if (!buf || room == 0) return 0;
    int n;
    const int nl = name && namelen > 0 ? static_cast<int>(namelen) : 0;
    const int tl = text && textlen > 0 ? static_cast<int>(textlen) : 0;
    if (ischar) {
        n = isliteral ? std::snprintf(buf, room, "\"%.*s\"", tl, text ? text : "")
                      : std::snprintf(buf, room, "%.*s=\"%.*s\"", nl, name ? name : "", tl, text ? text : "");
    } else {
        n = isliteral ? std::snprintf(buf, room, "%.99f", num)
                      : std::snprintf(buf, room, "%.*s=%.99f", nl, name ? name : "", num);
    }
    if (n < 0) {
        buf[0] = 0;
        return 0;
    }
    return static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room - 1;
}

int64_t cmprun_errlisted(int64_t total, int limit) {
    const int64_t cap = limit <= 0 ? kDefaultLimit : limit;
    return total < cap ? total : cap;
}

void cmprun_errdump(int values, int limit, GCMP *ctx) {
    QKCMP *obj = mcn_qkcmp(ctx);
    if (!obj) return;
    const int nthreads = ctx->nthreads > 0 ? ctx->nthreads : 1;
    int64_t total = 0;
    for (int k = 0; k < nthreads; k++) {
        CMPTHREAD *th = qkcmp_getthread(obj, k);
        if (th && th->m) total += cmperr_exec(th)->nerrors;
    }
    if (total <= 0) return;
    const int64_t listed = cmprun_errlisted(total, limit);
    int64_t done = 0;
    std::string line;
    char value[kValueRoom];
    for (int k = 0; k < nthreads && done < listed; k++) {
        CMPTHREAD *th = qkcmp_getthread(obj, k);
        CMPEXECERR *e = th && th->m ? cmperr_exec(th) : nullptr;
        if (!e) continue;
        for (CMPERRREC *r = e->errhead; r && done < listed; r = r->next) {
            const int64_t num = r->st ? r->st->number : 0;
            const int64_t pos = r->op ? r->op->srcpos : (r->st ? r->st->srcpos : 0);
            const int64_t col = r->op ? cmpop_column(r->op) : r->st ? cmpstmt_column(r->st) : 0;
            // A column past 254 that was not kept: the line alone.
            if (col >= 0)
                std::snprintf(value, sizeof value, "%s%lld(%lld:%lld)", done > 0 ? " " : "", static_cast<long long>(num),
                              static_cast<long long>(pos / 256), static_cast<long long>(col));
            else
                std::snprintf(value, sizeof value, "%s%lld(%lld)", done > 0 ? " " : "", static_cast<long long>(num),
                              static_cast<long long>(pos / 256));
            line += value;
            if (values) {
                line += ":";
                for (int i = 0; i < r->count; i++) {
                    const CMPERRVAL &v = r->vals[i];
                    if (!v.sym) continue;
                    const bool ischar = v.sym->type == 'c';
                    const bool lit = v.sym->kind == 'l';
                    const X_STRING *x = ischar ? v.v.str : nullptr;
                    cmprun_errvalue(value, sizeof value, v.sym->name, v.sym->namelen, lit, ischar, ischar ? 0 : v.v.num,
                                    x ? x->data : nullptr, x ? x->curlen : 0);
                    line += i > 0 ? " " : "";
                    line += value;
                }
            }
            done++;
            if (done < listed) line += ",";
            if (line.size() > kLineRoom) {
                mcn_log(MCN_PLAIN, "%s", line.c_str());
                line.clear();
            }
        }
        // Listed errors are not listed again for the next observation.
        if (e->errhead) {
            e->errtail->next = e->errfree;
            e->errfree = e->errhead;
            e->errhead = e->errtail = nullptr;
        }
        // The list is empty again: it may hold a full list's records anew.
        e->held = 0;
        e->nerrors = 0;
    }
    if (!line.empty()) mcn_log(MCN_PLAIN, "%s", line.c_str());
    if (total > listed) mcn_msgnum(167, 102, total - listed);
}

}  // extern "C"
