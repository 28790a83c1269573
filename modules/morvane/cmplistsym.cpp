// The variables tables of a step (slot 53): the variables of a symbol list
// under a title, one row each with its type and length (a lagged variable's
// name followed by its lag set, "x[1,3]"), and, when the step
// reads DATA=, a mark on the variables that the input data set holds, or
// on those it does not, with the footnote that says which.
#include <cstring>
#include <set>
#include <string>

#include "base/cmpnode.h"
#include "modules/common/mcn.h"
#include "modules/morvane/cmplagset.h"
#include "modules/morvane/cmpstep.h"
#include "modules/morvane/cmpstepds.h"
#include "store/cmpdsx.h"

namespace {

// Input codes: which variables the table marks.
constexpr int kMarkNotInInput = 2, kMarkInInput = 1;

std::string upper(const char *s, size_t n) {
    std::string u(s, n);
    for (char &c : u)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return u;
}

// The upper-cased column names of the step's DATA= data set; empty when
// the step has none or it cannot be opened (nothing is marked then).
std::set<std::string> inputColumns(GCMP *ctx) {
    std::set<std::string> names;
    CMPSTEP *st = cmpstep_of(ctx);
    const CMPTEXTREC *data = st && st->procopts ? &st->procopts->data : nullptr;
    if (!data || data->len <= 0 || !data->text) return names;
    CMPDSX desc{};
    desc.fromdata = 1;
    desc.libname = desc.libbuf;
    desc.libnamelen = 8;
    desc.keycol = -1;
    if (cmpdsx_setDSName(&desc, data->text, data->len) != 0) return names;
    int status = 0;
    CMPDSX *ds = cmpdsx_openReadOnly(&desc, &status, nullptr);
    if (!ds) return names;
    const CMPDSXCOL *cols = cmpdsx_getRecInfo(ds);
    for (int c = 0, n = cmpdsx_getRecInfoL(ds); cols && c < n; c++)
        if (cols[c].name) names.insert(upper(cols[c].name, std::strlen(cols[c].name)));
    cmpdsx_close(ds);
    return names;
}

void cell(void *list, const std::string &text) { hostListPutCell(list, text.data(), static_cast<int64_t>(text.size())); }

}  // namespace

extern "C" void cmplist_symbols(CMPLIST *vars, const char *title, int, int, int, int inputcode, int, GCMP *ctx) {
    if (!vars || vars->count <= 0 || !ctx || !mcn_hostvec) return;
    const std::set<std::string> input =
        inputcode == kMarkNotInInput || inputcode == kMarkInInput ? inputColumns(ctx) : std::set<std::string>{};
    const bool marking = !input.empty();
    const char *mark = inputcode == kMarkNotInInput ? "*" : "**";
    void *list = reinterpret_cast<void *>(hostSvc39_116(0));
    const std::string head = title ? title : "Variables";
    hostListPrint(list, head.data(), static_cast<int64_t>(head.size()));
    cell(list, "Name");
    cell(list, "Type");
    cell(list, "Length");
    hostListControl(list, 1);
    bool marked = false;
    for (int64_t i = 0; i < vars->count; i++) {
        const auto *s = static_cast<const CMPSYM *>(vars->items[i]);
        if (!cmpstep_isuservar(s)) continue;
        std::string name(s->name, s->namelen);
        // A variable read at earlier observations shows the distances it is
        // read at (the dataflow pass finds them: IMPUTEDDEPS or OUTDEPS=).
        if ((s->flag1 & (SYM_F1_DEF | SYM_F1_REF)) && s->lag && s->lag->info)
            name += cmplagset_text(s->lag->info->maxused, s->lag->info->lagset);
        if (marking && input.count(upper(s->name, s->namelen)) == (inputcode == kMarkInInput ? 1u : 0u)) {
            name += mark;
            marked = true;
        }
        cell(list, name);
        cell(list, s->type == 'c' ? "Char" : "Num");
        const double length = static_cast<double>(s->type == 'c' ? (s->size > 0 ? s->size : 8) : 8);
        mcn_typed<void(void *, double, int)>(hostListPutNumber)(list, length, 0);
        hostListControl(list, 1);
    }
    hostListControl(list, 2);
    if (marked) {
        const std::string note = inputcode == kMarkNotInInput ? "* These variables are not in the input data set."
                                                              : "** These variables are in the input data set.";
        hostListPrint(list, note.data(), static_cast<int64_t>(note.size()));
    }
}
