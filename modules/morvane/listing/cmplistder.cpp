// The derivative listings: which derivative variable holds the derivative
// of which variable with respect to which.  First derivatives (slot 47) as
// the table "FirstDerivatives", grouped by the with-respect-to variable
// (its name on the group's first row only); second derivatives (48) as the
// table "SecondDerivatives", each with-respect-to name shown only where it
// changes from the row before; third derivatives (49) as listing lines
// under a heading that starts every page again.  With DETAILS each is
// preceded by factoid lists of the variables involved, each with its number
// of derivatives.  While the listing-suppression flag (option 13, the
// hidden-source flag) is set they list nothing.  No deliverable calls them:
// host procedures that differentiate their programs do.
#include <cstring>
#include <string>
#include <vector>

#include "base/cmpnode.h"
#include "deriv/cmpder.h"
#include "modules/common/mcn.h"
#include "modules/morvane/listing/cmpgrelt.h"
#include "modules/morvane/cmpstep.h"
#include "front/cmpoptions.h"
#include "qkhostvec.h"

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

bool suppressed(GCMP *ctx) { return !ctx || !ctx->cs || !mcn_hostvec || cmpopt_hiddensrc(ctx->cs); }

bool details(GCMP *ctx) {
    const CMPSTEP *st = cmpstep_of(ctx);
    return st && st->procopts && st->procopts->details;
}

// The name of entry i of a list, or "" for an index out of it.
std::string nameAt(const CMPLIST &l, int32_t i) { return i >= 0 && i < l.count ? nameOf(l.items[i]) : std::string(); }

}  // namespace

extern "C" void cmplist_firstders(const CMPDERRES *res, void *label, GCMP *ctx) {
    using namespace cmpgrelt;
    if (!res || suppressed(ctx)) return;
    if (details(ctx)) {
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

// Slot 48: the second derivatives.  The table is written also when there
// are none (empty).  A failed row is reported and ends the listing.
extern "C" void cmplist_secondders(const CMPDER2LIST *l, void *label, GCMP *ctx) {
    using namespace cmpgrelt;
    if (!l || suppressed(ctx)) return;
    if (details(ctx)) {
        variables(ctx, 138, l->vars2, l->var2count);
        variables(ctx, 137, l->vars1, l->var1count);
        variables(ctx, 78, l->funcs, l->funccount);
    }
    static char wrt1[kCell + 1], wrt2[kCell + 1], obj[kCell + 1], der[kCell + 1];
    for (char *c : {wrt1, wrt2, obj, der}) std::memset(c, 0, kCell + 1);
    Text defaultLabel(166, 140), wrtLabel(166, 80), objLabel(166, 84), derLabel(166, 85);
    Table t(ctx);
    if (!t.create("SecondDerivatives", label ? label : defaultLabel.get()) ||
        !t.column("wrt1", wrtLabel.get(), "l", wrt1) || !t.column("wrt2", wrtLabel.get(), "l", wrt2) ||
        !t.column("obj", objLabel.get(), "l", obj) || !t.column("der", derLabel.get(), "l", der) ||
        !t.open("cmp.SecondDerivatives"))
        return;
    const bool indexed = l->funcindex && l->var1index && l->var2index;
    const int64_t n = indexed ? l->ders.count : 0;
    int32_t prev1 = -1, prev2 = -1;
    for (int64_t i = 0; i < n; i++) {
        // Each with-respect-to column is compared with its own previous row.
        const int32_t i1 = l->var1index[i], i2 = l->var2index[i];
        put(wrt1, i1 == prev1 ? std::string() : nameAt(l->vars1, i1));
        put(wrt2, i2 == prev2 ? std::string() : nameAt(l->vars2, i2));
        put(obj, nameAt(l->funcs, l->funcindex[i]));
        put(der, nameOf(l->ders.items[i]));
        prev1 = i1;
        prev2 = i2;
        if (!t.row()) return;  // reported: the table stops
    }
    t.end();
}

// Slot 79: the listing's mode (-2 before a text listing prints, 0 when it
// is done) and the listing state record it then has.
extern "C" QKListState *cmplst_select(int mode, GCMP *ctx) {
    if (!mcn_hostvec) return nullptr;
    CMPSTEP *st = cmpstep_of(ctx);
    void *handle = st ? st->out[0] : nullptr;
    hostListControl(handle, mode);
    return reinterpret_cast<QKListState *>(hostListInfo(handle, 0));
}

// Slot 49: the third derivatives as listing lines: the heading (166/142)
// and one line (166/143) per derivative with the third, second and first
// with-respect-to names, the variable and the derivative; a with-respect-to
// name equal to the line before's is shown as a blank.  With fewer than two
// lines left on the page a new page starts with the heading again, and its
// first line shows every name.
extern "C" void cmplist_derlist(const CMPDER3LIST *l, void *, GCMP *ctx, void *) {
    if (!l || suppressed(ctx)) return;
    QKListState *state = cmplst_select(-2, ctx);
    if (details(ctx)) {
        variables(ctx, 139, l->vars3, l->var3count);
        variables(ctx, 138, l->vars2, l->var2count);
        variables(ctx, 137, l->vars1, l->var1count);
        variables(ctx, 78, l->funcs, l->funccount);
    }
    CMPSTEP *st = cmpstep_of(ctx);
    void *handle = st ? st->out[0] : nullptr;
    auto heading = [&] {
        hostSvc39_121(handle, 1);
        hostSvc39_129(handle, 166, 142, 0);
    };
    heading();
    if (state) state->margin = mcn_centercol(state->centreWidth);
    hostSvc39_114(handle);
    if (state) state->display = 100;
    const bool indexed = l->funcindex && l->var1index && l->var2index && l->var3index;
    const int64_t n = indexed ? l->ders.count : 0;
    int32_t prev1 = -1, prev2 = -1, prev3 = -1;
    for (int64_t i = 0; i < n; i++) {
        if (state && state->linesLeft < 2) {
            hostSvc39_105(handle);
            heading();
            prev1 = prev2 = prev3 = -1;
        }
        const int32_t i1 = l->var1index[i], i2 = l->var2index[i], i3 = l->var3index[i];
        const std::string w3 = i3 == prev3 ? " " : nameAt(l->vars3, i3), w2 = i2 == prev2 ? " " : nameAt(l->vars2, i2),
                          w1 = i1 == prev1 ? " " : nameAt(l->vars1, i1), of = nameAt(l->funcs, l->funcindex[i]),
                          der = nameOf(l->ders.items[i]);
        hostSvc39_129(handle, 166, 143, 5, static_cast<int>(w3.size()), w3.data(), static_cast<int>(w2.size()),
                      w2.data(), static_cast<int>(w1.size()), w1.data(), static_cast<int>(of.size()), of.data(),
                      static_cast<int>(der.size()), der.data());
        prev1 = i1;
        prev2 = i2;
        prev3 = i3;
    }
    hostSvc39_114(handle);
    if (state) state->margin = 1;
    cmplst_select(0, ctx);
}
