// The array dump of a step under DEBUG (slot 42): each array of the
// program with its dimensions and the names of its elements (a temporary
// array has none: its elements are unnamed storage).
#include <string>

#include "base/cmpnode.h"
#include "modules/common/mcn.h"
#include "modules/morvane/cmpstep.h"

namespace {

void cell(void *list, const std::string &text) { hostListPutCell(list, text.data(), static_cast<int64_t>(text.size())); }

}  // namespace

extern "C" void cmplist_arrays(GCMP *ctx) {
    if (!ctx || !ctx->cs || !ctx->cs->arr_head || !mcn_hostvec) return;
    void *list = reinterpret_cast<void *>(hostSvc39_116(0));
    const std::string title = "Arrays of the Program";
    hostListPrint(list, title.data(), static_cast<int64_t>(title.size()));
    cell(list, "Array");
    cell(list, "Dimensions");
    cell(list, "Elements");
    hostListControl(list, 1);
    for (const CMPSYM *s = ctx->cs->arr_head; s; s = s->chain) {
        const auto *a = static_cast<const CMPARRAY *>(s->value);
        if (!s->name || !a) continue;
        std::string dims, elems;
        for (int d = 0; d < a->ndim && d < 6; d++) dims += (d ? "," : "") + std::to_string(a->dim[d]);
        for (uint64_t i = 0; a->symlist && i < a->n; i++) {
            const CMPSYM *e = a->symlist[i];
            if (e && e->name) elems += (elems.empty() ? "" : " ") + std::string(e->name, e->namelen);
        }
        cell(list, std::string(s->name, s->namelen));
        cell(list, dims);
        cell(list, elems.empty() ? "(temporary)" : elems);
        hostListControl(list, 1);
    }
    hostListControl(list, 2);
}
