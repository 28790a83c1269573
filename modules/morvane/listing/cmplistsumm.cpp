// The end-of-run summary of a step's function units (slot 124): the table
// "RunSummary", a row per FUNCTION or SUBROUTINE whose runs made missing
// values from missing operands on thread 0 or whose calls were counted,
// with its calls and those missing values; nothing at all when no unit has
// either.  Missing values are the places thread 0 keeps (the missing-values
// report's), each given to the unit whose statement starts nearest before
// it.  The report gives its places back once it has listed them, which it
// does after each run or pass, before the summary: it first adds each
// unit's share to the unit's first pass word (cmplist_unitmissing), which
// the summary reads with the places still kept and cmpfuni clears after
// it.  Calls are counted only where the step profiles its program
// (OUTTIME=): the profile counts each outermost call on thread 0; without
// it the column shows ".".
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/cmpcolumn.h"
#include "base/cmpfuncrec.h"
#include "base/cmpnode.h"
#include "front/cmprun.h"
#include "modules/common/mcn.h"
#include "modules/morvane/listing/cmpgrelt.h"
#include "modules/morvane/cmpstep.h"
#include "profile/cmpprof.h"
#include "runtime/cmperr.h"
#include "runtime/cmpfunc.h"

namespace {

struct Unit {
    CMPFUNC *f = nullptr;  // null: the main program
    int64_t calls = -1;    // -1: not counted
    int64_t missing = 0;
};

// (place where a statement starts, index of its unit) for every statement.
void lines(CMPSTATE *cs, size_t unit, std::vector<std::pair<int64_t, size_t>> &out) {
    for (int s = 0; cs && cs->sthead && s < cs->nstlists; s++)
        for (CMPSTMT *st = cs->sthead[s]; st; st = st->next)
            if (st->srcpos > 0) out.emplace_back(st->srcpos, unit);
}

// The step's units, the program first, and the missing values each made
// among the places thread 0 keeps now.
std::vector<Unit> unitsOf(GCMP *ctx) {
    std::vector<Unit> units(1);
    std::vector<std::pair<int64_t, size_t>> starts;
    lines(ctx->cs, 0, starts);
    if (auto *tab = static_cast<CMPFUNCTAB *>(ctx->funcs)) {
        for (int id = 1; id <= tab->count; id++) {
            CMPFUNC *f = cmpfun_byid(ctx, id);
            if (!f || !f->body || f->stored) continue;
            Unit u;
            u.f = f;
            if (const CMPPROFREC *p = cmpprof_record(f->body, nullptr, 0)) u.calls = static_cast<int64_t>(p->runs);
            units.push_back(u);
            lines(f->body, units.size() - 1, starts);
        }
    }
    std::sort(starts.begin(), starts.end());
    CMPTHREAD *t = cmprun_thread(ctx, 0);
    const CMPEXECERR *e = t && t->m ? cmperr_exec(t) : nullptr;
    for (const CMPTALLY *m = e ? e->misshead : nullptr; m; m = m->next) {
        // Both places are line * 256 + column.
        auto it = std::upper_bound(starts.begin(), starts.end(), std::make_pair(cmp_placepos(m->srcpos), SIZE_MAX));
        if (it != starts.begin()) units[std::prev(it)->second].missing += m->count;
    }
    return units;
}

// The missing values a unit made in places already listed and given back.
int64_t listedMissing(const CMPFUNC *f) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(f->pass[0])); }

}  // namespace

extern "C" void cmplist_unitmissing(GCMP *ctx) {
    if (!ctx || !ctx->cs) return;
    for (const Unit &u : unitsOf(ctx))
        if (u.f && u.missing > 0) u.f->pass[0] = reinterpret_cast<void *>(static_cast<intptr_t>(listedMissing(u.f) + u.missing));
}

extern "C" void cmplist_runsummary(int, GCMP *ctx) {
    using namespace cmpgrelt;
    if (!ctx || !ctx->cs || !mcn_hostvec) return;
    std::vector<Unit> units = unitsOf(ctx);
    for (size_t i = 1; i < units.size(); i++) units[i].missing += listedMissing(units[i].f);
    bool any = false;
    for (size_t i = 1; i < units.size(); i++) any = any || units[i].missing > 0 || units[i].calls > 0;
    if (!any) return;
    Table table(ctx);
    Text label(167, 125), nameLabel(167, 126), callsLabel(167, 127), missLabel(167, 128);
    char name[33] = {}, calls[32] = {};
    int64_t missing = 0;
    if (!table.create("RunSummary", label.get()) || !table.column("name", nameLabel.get(), "c", name) ||
        !table.column("calls", callsLabel.get(), "c", calls) ||
        !table.column("missing", missLabel.get(), "L", &missing) || !table.open("cmp.RunSummary"))
        return;
    for (size_t i = 1; i < units.size(); i++) {
        const Unit &u = units[i];
        if (u.missing <= 0 && u.calls <= 0) continue;
        std::memset(name, 0, sizeof name);
        std::snprintf(name, sizeof name, "%.*s", static_cast<int>(std::min<int64_t>(u.f->namelen, 32)), u.f->name);
        if (u.calls >= 0) std::snprintf(calls, sizeof calls, "%lld", static_cast<long long>(u.calls));
        else std::snprintf(calls, sizeof calls, ".");
        missing = u.missing;
        if (!table.row()) return;
    }
    table.end();
}
