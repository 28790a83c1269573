// The value print (slot 60): one listing line with a heading and the names
// and current values (thread 0) of a list of variables, "name=value"
// separated by two blanks.  A number prints as the shortest text that
// reads back as the same double (a missing value as "."), a character
// value between quotation marks.  A variable without a value cell ends the
// print with an internal error.  No deliverable calls it: host procedures
// do.
#include <charconv>
#include <cmath>
#include <string>

#include "base/cmpnode.h"
#include "front/cmprun.h"
#include "modules/common/mcn.h"
#include "modules/morvane/cmpstep.h"
#include "qkhostvec.h"
#include "runtime/cmppdvaddr.h"

extern "C" QKListState *cmplst_select(int mode, GCMP *ctx);

namespace {

// Text a number prints as: exact and short.
std::string number(double v) {
    if (std::isnan(v)) return ".";
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

}  // namespace

extern "C" void cmppvv(const CMPLIST *vars, const char *heading, GCMP *ctx) {
    if (!ctx || !ctx->cs || !mcn_hostvec) return;
    CMPSTEP *st = cmpstep_of(ctx);
    void *handle = st ? st->out[0] : nullptr;
    QKListState *state = cmplst_select(-2, ctx);
    // The margin and the setting at 12 as the print needs them, restored after.
    const int32_t margin = state ? state->margin : 1, setting = state ? state->setting12 : 0;
    if (state) {
        state->margin = 1;
        state->setting12 = 0;
    }
    CMPTHREAD *t = cmprun_thread(ctx, 0);
    std::string line = "     ";
    line += heading ? heading : "";
    line += " ";
    const int64_t n = vars ? vars->count : 0;
    for (int64_t i = 0; i < n; i++) {
        const auto *s = static_cast<const CMPSYM *>(vars->items[i]);
        const std::string name = s && s->name ? std::string(s->name, s->namelen) : std::string("?");
        const char *cell = s ? cmppdva(const_cast<CMPSYM *>(s), t, 0) : nullptr;
        if (!cell) {
            hostLogDiag(handle, "%s=?.", name.c_str());
            hostInternalError("cmppvv: data.n is NULL for %s", name.c_str());
            break;
        }
        line += name + "=";
        if (s->type == 'c') {
            const auto *x = reinterpret_cast<const X_STRING *>(cell);
            line += '"';
            if (x->data && x->curlen > 0) line.append(x->data, static_cast<size_t>(x->curlen));
            line += '"';
        } else {
            line += number(*reinterpret_cast<const double *>(cell));
        }
        if (i + 1 < n) line += "  ";
    }
    hostListPrint(handle, line.data(), static_cast<int64_t>(line.size()));
    if (state) {
        state->margin = margin;
        state->setting12 = setting;
    }
    cmplst_select(0, ctx);
}
