// LISTDEP of a step (slot 46): the table "CodeDependency" of what the
// step's dataflow analysis found: for each variable, array and object with
// dependencies, what it depends on and what depends on it, now and through
// lags, a row per kind (the symbol's name on its first row only).  An array
// among the dependencies is followed by its elements; a list longer than
// the cell goes on in further rows.  Nothing but an empty table when no
// analysis ran (the ZUND step runs one with IMPUTEDDEPS or OUTDEPS=).
#include <cstring>
#include <string>

#include "base/cmpnode.h"
#include "dataflow/cmpdfla.h"
#include "front/cmpoptions.h"
#include "modules/common/mcn.h"
#include "modules/morvane/listing/cmpgrelt.h"
#include "modules/morvane/cmpstep.h"

namespace {

constexpr size_t kCell = 256;

struct Kind {
    int matrix, direction, messageLagged, messagePlain;
};
// Current dependencies, lagged ones, current dependents, lagged ones.
constexpr Kind kKinds[] = {{0, 1, 133, 147}, {1, 1, 134, 134}, {0, 0, 135, 148}, {1, 0, 136, 136}};

struct DepRows {
    GCMP *ctx;
    cmpgrelt::Table table;
    char symbol[kCell + 1];
    char vars[kCell + 1];
    size_t used = 0;

    void blank() {
        std::memset(symbol, ' ', kCell);
        symbol[kCell] = 0;
        std::memset(vars, ' ', kCell);
        vars[kCell] = 0;
        used = 0;
    }
    // Appends " name", first adding the row when it would not fit.
    void add(const CMPSYM *s) {
        if (!s || !s->name) return;
        if (used + s->namelen + 1 >= kCell) {
            const bool ok = table.row();
            blank();
            if (!ok) return;  // reported: this name is left out
        }
        vars[used++] = ' ';
        std::memcpy(vars + used, s->name, s->namelen);
        used += s->namelen;
        vars[used] = 0;
    }
    // An array's elements follow it, nested arrays with theirs.
    void addWithElements(const CMPSYM *s, int depth = 0) {
        add(s);
        if (!s || s->kind != 'a' || depth > 16) return;
        const auto *a = static_cast<const CMPARRAY *>(s->value);
        for (uint64_t i = 0; a && a->symlist && i < a->n; i++) addWithElements(a->symlist[i], depth + 1);
    }
};

void symbolRows(DepRows &r, CMPSTATE *cs, CMPSYM *s, int laglen) {
    if (s->dep == CMP_NODEP || !s->name) return;
    bool any = false;
    for (const Kind &k : kKinds) any = any || cmpdeps(cs, s, k.matrix, k.direction, 0);
    if (!any) return;
    r.blank();
    std::memcpy(r.symbol, s->name, std::min<size_t>(s->namelen, kCell));
    for (const Kind &k : kKinds) {
        if (!cmpdeps(cs, s, k.matrix, k.direction, 0)) continue;
        r.vars[0] = 0;
        r.used = static_cast<size_t>(
            hostMsgToBuf(r.vars, static_cast<int64_t>(kCell), 166, laglen ? k.messageLagged : k.messagePlain));
        r.used = std::min(r.used, kCell - 1);
        for (CMPSYM *v = cmpndep(cs, s, nullptr, k.matrix, k.direction); v; v = cmpndep(cs, s, v, k.matrix, k.direction))
            r.addWithElements(v);
        const bool ok = r.table.row();
        r.blank();
        if (!ok) return;
    }
}

}  // namespace

extern "C" void cmplist_codedep(GCMP *ctx) {
    if (!ctx || !ctx->cs || !mcn_hostvec || cmpopt_hiddensrc(ctx->cs)) return;
    DepRows r{ctx, cmpgrelt::Table(ctx, false), {}, {}};
    r.blank();
    cmpgrelt::Text label(166, 128), symbolLabel(166, 129), varsLabel(166, 86);
    if (!r.table.create("CodeDependency", label.get()) || !r.table.column("symbol", symbolLabel.get(), "l", r.symbol) ||
        !r.table.column("Variables", varsLabel.get(), "l", r.vars) || !r.table.open("cmp.CodeDependency"))
        return;
    CMPSTATE *cs = ctx->cs;
    const CMPDFLARES *res = cmpdfla_res(cs);
    const int laglen = res ? res->maxlaglen : 0;
    if (res && res->done)
        for (CMPSYM *head : {cs->var_head, cs->arr_head, cs->obj_head})
            for (CMPSYM *s = head; s; s = s->chain) symbolRows(r, cs, s, laglen);
    r.table.end();
}
