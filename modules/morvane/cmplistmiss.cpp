// The missing-values table of a step (slot 54): the places (statement,
// line and column of the operation) where the step's runs on thread 0 made
// missing values from missing operands, each with how many times, in the
// order the places first did so.  The run driver sets the step's
// missing-values flag when thread 0 keeps any place.
#include <string>

#include "modules/common/mcn.h"
#include "modules/morvane/cmpstep.h"
#include "modules/morvane/mcnhost.h"
#include "runtime/cmperr.h"
#include "front/cmprun.h"

extern "C" {

// The first place thread 0 keeps, or null.
const CMPTALLY *cmplist_missfirst(GCMP *ctx) {
    CMPTHREAD *t = ctx && ctx->cs ? cmprun_thread(ctx, 0) : nullptr;
    return t && t->m ? cmperr_exec(t)->misshead : nullptr;
}

void cmplist_missing(GCMP *ctx) {
    const CMPTALLY *first = cmplist_missfirst(ctx);
    if (!first || !mcn_hostvec) return;
    void *list = reinterpret_cast<void *>(hostSvc39_116(0));
    const std::string title =
        "Missing values were generated as a result of performing an operation on missing values.";
    hostListPrint(list, title.data(), static_cast<int64_t>(title.size()));
    for (const char *c : {"Stmt", "Line:Col", "Times"}) hostListPutCell(list, c, static_cast<int64_t>(std::string(c).size()));
    hostListControl(list, 1);
    auto number = mcn_typed<void(void *, double, int)>(hostListPutNumber);
    for (const CMPTALLY *m = first; m; m = m->next) {
        number(list, static_cast<double>(m->stnum), 0);
        const std::string pos = std::to_string(m->srcpos / 256) + ":" + std::to_string(m->srcpos % 256);
        hostListPutCell(list, pos.data(), static_cast<int64_t>(pos.size()));
        number(list, static_cast<double>(m->count), 0);
        hostListControl(list, 1);
    }
    hostListControl(list, 2);
}

}  // extern "C"
