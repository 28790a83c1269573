// The LISTFUNCS table (slot 192): the functions and subroutines that the
// step's statements define, one row each with its kind and its arguments,
// in name order, on the procedure listing.
#include <algorithm>
#include <string>
#include <vector>

#include "modules/common/mcn.h"
#include "modules/morvane/mcnhost.h"
#include "runtime/cmpfunc.h"

namespace {

struct Row {
    std::string name, kind, args;
};

void cell(void *list, const std::string &text) { hostListPutCell(list, text.data(), static_cast<int64_t>(text.size())); }

}  // namespace

extern "C" void cmplist_subr(GCMP *ctx) {
    CMPFUNCTAB *tab = ctx && ctx->cs ? cmpfun_table(ctx) : nullptr;
    if (!tab) return;
    std::vector<Row> rows;
    for (CMPFUNC *f = tab->head; f; f = f->next) {
        // Defined by a FUNCTION or SUBROUTINE block of this step: not a
        // built-in, nor a function only read from a package.
        if (!(f->flags1 & CMPFN_F1_DEFINED) || (f->flags2 & CMPFN_F2_INSTALLED) || !f->body || f->stored || f->librec) continue;
        Row r{std::string(f->name, static_cast<size_t>(f->namelen)), f->result ? "Function" : "Subroutine", ""};
        for (int64_t i = 0; i < f->params.count; i++) {
            const auto *p = static_cast<const CMPSYM *>(f->params.items[i]);
            if (!p) continue;
            if (!r.args.empty()) r.args += ", ";
            r.args.append(p->name, p->namelen);
        }
        rows.push_back(std::move(r));
    }
    if (rows.empty() || !mcn_hostvec) return;
    std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.name < b.name; });
    void *list = reinterpret_cast<void *>(hostSvc39_116(0));
    const std::string title = "Functions and subroutines";
    hostListPrint(list, title.data(), static_cast<int64_t>(title.size()));
    cell(list, "Name");
    cell(list, "Kind");
    cell(list, "Arguments");
    hostListControl(list, 1);
    for (const Row &r : rows) {
        cell(list, r.name);
        cell(list, r.kind);
        cell(list, r.args);
        hostListControl(list, 1);
    }
    hostListControl(list, 2);
}
