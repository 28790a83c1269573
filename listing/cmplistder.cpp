// The listings that read dataflow and differentiation results: the
// derivative table of a derivative request (qkcmp_pder) and the dependency
// sets that close a symbol's line of the symbol table.  Both only read the
// results; a program that was never analysed or differentiated lists no
// sets and an empty table.
#include <string>

#include "dataflow/cmpdfla.h"
#include "deriv/cmpder.h"
#include "front/qkcmpobj.h"
#include "listing/cmplistder.h"

namespace {

void append(CMPTEXT *t, const std::string &s) {
    cmpTextAppendStringNarrow(t, s.data(), static_cast<int64_t>(s.size()));
}

std::string name(const void *item) {
    const auto *s = static_cast<const CMPSYM *>(item);
    return s && s->name ? std::string(s->name, s->namelen) : std::string();
}

// The symbols of one dependency query, each as " " + name.
std::string dependencies(CMPSTATE *cs, CMPSYM *sym, int matrix, int direction) {
    std::string out;
    for (CMPSYM *d = cmpndep(cs, sym, nullptr, matrix, direction); d; d = cmpndep(cs, sym, d, matrix, direction))
        out += " " + name(d);
    return out;
}

// One side of a symbol's sets: the heading when either set has a member,
// the current set, then " L: " and the lagged set when that has a member.
void side(CMPTEXT *t, CMPSTATE *cs, CMPSYM *sym, int direction, const char *heading) {
    const bool now = cmpdeps(cs, sym, 0, direction, 0) != 0;
    const bool lagged = cmpdeps(cs, sym, 1, direction, 0) != 0;
    if (!now && !lagged) return;
    append(t, heading);
    if (now) append(t, dependencies(cs, sym, 0, direction));
    if (lagged) append(t, " L: " + dependencies(cs, sym, 1, direction));
}

}  // namespace

extern "C" {

void cmplist_depsets(CMPTEXT *t, CMPSTATE *cs, CMPSYM *sym) {
    if (!t || !cs || !sym || sym->dep == CMP_NODEP || !cmpdfla_res(cs)) return;
    side(t, cs, sym, 1, "  rhs:");
    side(t, cs, sym, 0, "   lhs:");
}

// The derivative table: a row per derivative entry, grouped by the variable
// it is taken with respect to; the variable's cell opens its first row.  A
// variable without entries leaves its cell for the next row sent.
void qkcmp_pder(QKCMP *obj, CMPDERREQ *req, QKJournal *jnl) {
    GCMP *ctx = obj ? obj->gcmp : nullptr;
    if (!ctx || !req) return;
    CMPTEXT *t = cmpTextGcmp(ctx);
    if (!t) return;
    if (jnl) cmpTextSetJnl(t, jnl);
    append(t, "|  WRT  |  OBJ  |  DER  ");
    cmpTextMessageToJnl(t, QK_LVL_NOTE);
    const CMPDERRES &r = req->result;
    const int64_t nder = r.ofindex && r.wrtindex ? r.dersyms.count : 0;
    for (int64_t i = 0; i < r.wrtvars.count; i++) {
        append(t, "|   " + name(r.wrtvars.items[i]) + "   |   ");
        for (int64_t j = 0; j < nder; j++) {
            if (r.wrtindex[j] != i) continue;
            const int32_t of = r.ofindex[j];
            append(t, (of >= 0 && of < r.ofvars.count ? name(r.ofvars.items[of]) : std::string()) + "   |  " +
                          name(r.dersyms.items[j]) + "   ");
            cmpTextMessageToJnl(t, QK_LVL_NOTE);
        }
    }
    cmpTextDestroy(t);
}

}  // extern "C"
