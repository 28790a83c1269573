// The first-derivative listing (slot 47): which derivative variable holds
// the derivative of which variable with respect to which, as the table
// "FirstDerivatives", grouped by the with-respect-to variable (its name on
// the group's first row only).  With DETAILS it is preceded by two factoid
// lists: the with-respect-to variables and the variables differentiated,
// each with its number of derivatives.  No deliverable calls it: host
// procedures that differentiate their programs do.
#include <cstring>
#include <string>
#include <vector>

#include "base/cmpnode.h"
#include "deriv/cmpder.h"
#include "modules/common/mcn.h"
#include "modules/morvane/cmpgrelt.h"
#include "modules/morvane/cmpstep.h"

namespace {

constexpr size_t kCell = 256;

std::string nameOf(const void *item) {
    const auto *s = static_cast<const CMPSYM *>(item);
    return s && s->name ? std::string(s->name, s->namelen) : std::string();
}

// One factoid list of variables with their derivative counts.
void variables(GCMP *ctx, int title, const CMPLIST &vars, const int32_t *counts) {
    std::vector<std::string> labels;
    std::vector<int32_t> values;
    for (int64_t i = 0; i < vars.count; i++) {
        labels.push_back(nameOf(vars.items[i]));
        values.push_back(counts ? counts[i] : 0);
    }
    cmpgrelt::Text t(166, title);
    cmpgrelt::factoids(ctx, "DerList", "cmp.DerList", t.get(), labels.data(), values.data(), labels.size());
}

void put(char *cell, const std::string &text) {
    std::memset(cell, 0, kCell + 1);
    std::memcpy(cell, text.data(), std::min(text.size(), kCell));
}

}  // namespace

extern "C" void cmplist_firstders(const CMPDERRES *res, void *label, GCMP *ctx) {
    using namespace cmpgrelt;
    if (!res || !ctx || !mcn_hostvec) return;
    const CMPSTEP *st = cmpstep_of(ctx);
    if (st && st->procopts && st->procopts->details) {
        variables(ctx, 79, res->wrtvars, res->wrtcount);
        variables(ctx, 78, res->ofvars, res->ofcount);
    }
    const int64_t nder = res->ofindex && res->wrtindex ? res->dersyms.count : 0;
    if (nder == 0) return;
    static char wrt[kCell + 1], obj[kCell + 1], der[kCell + 1];
    std::memset(wrt, 0, sizeof wrt);
    std::memset(obj, 0, sizeof obj);
    std::memset(der, 0, sizeof der);
    Text defaultLabel(166, 81), wrtLabel(166, 80), objLabel(166, 84), derLabel(166, 85);
    Table t(ctx);
    if (!t.create("FirstDerivatives", label ? label : defaultLabel.get()) || !t.column("wrt", wrtLabel.get(), "l", wrt) ||
        !t.column("obj", objLabel.get(), "l", obj) || !t.column("der", derLabel.get(), "l", der) ||
        !t.open("cmp.FirstDerivatives"))
        return;
    for (int64_t i = 0; i < res->wrtvars.count; i++) {
        put(wrt, nameOf(res->wrtvars.items[i]));
        for (int64_t j = 0; j < nder; j++) {
            if (res->wrtindex[j] != i) continue;
            const int32_t of = res->ofindex[j];
            put(obj, of >= 0 && of < res->ofvars.count ? nameOf(res->ofvars.items[of]) : std::string());
            put(der, nameOf(res->dersyms.items[j]));
            if (!t.row()) return;  // reported: the table stops
            put(wrt, std::string());
        }
    }
    t.end();
}
