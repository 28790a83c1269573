// The missing-values report of a step (slot 54): the places (statement,
// line and column of the operation) where the step's runs on thread 0 made
// missing values from missing operands, each with how many times, in the
// order the places first did so: a title line and the factoid list
// "MissingValues".  Once listed, the places are given back to the thread's
// free list, so that a later call lists only what later runs made (their
// count by function unit kept first for the end-of-run summary); when the
// list cannot be written they stay, to be listed by the next call.  The
// run driver sets the step's missing-values flag when thread 0 keeps any
// place.
#include <cstdio>
#include <string>

#include "base/cmpcolumn.h"
#include "front/cmprun.h"
#include "modules/common/mcn.h"
#include "modules/morvane/listing/cmpgrelt.h"
#include "modules/morvane/cmpstep.h"
#include "runtime/cmperr.h"

namespace {

CMPEXECERR *threadZero(GCMP *ctx) {
    CMPTHREAD *t = ctx && ctx->cs ? cmprun_thread(ctx, 0) : nullptr;
    return t && t->m ? cmperr_exec(t) : nullptr;
}

}  // namespace

extern "C" {

// The end-of-run summary's share of the places, kept by function unit.
void cmplist_unitmissing(GCMP *ctx);

// The first place thread 0 keeps, or null.
const CMPTALLY *cmplist_missfirst(GCMP *ctx) {
    const CMPEXECERR *e = threadZero(ctx);
    return e ? e->misshead : nullptr;
}

void cmplist_missing(GCMP *ctx) {
    using namespace cmpgrelt;
    CMPEXECERR *e = threadZero(ctx);
    if (!e || !e->misshead || !mcn_hostvec) return;
    void *mgr = manager();
    if (!mgr) return;
    void *list = reinterpret_cast<void *>(hostSvc39_116(0));
    {
        Text title(167, 103);
        CMPGRELTATTR rec[] = {text(577, title.get())};
        call(mgr, 358, rec, 1);
    }
    Text empty{std::string()}, label(167, 107), templ{std::string("cmp.MissingValues")},
        name{std::string("MissingValues")};
    CMPGRELTATTR create[] = {bytes(143, "grelt", 5),     bytes(146, "factoid", 7), object(144, nullptr),
                             integer(148, -1),            text(339, templ.get()),   text(267, empty.get()),
                             text(296, label.get()),      character(368, 'r'),      character(369, 'l'),
                             text(138, name.get())};
    int32_t st = call(mgr, 147, create, 10);
    if (failed(st) || !create[2].value) {
        hostStatusReport(list, static_cast<intptr_t>(static_cast<uint32_t>(failed(st) ? st : QK_E_INVALIDARG)));
        return;
    }
    void *factoids = reinterpret_cast<void *>(create[2].value);
    int position = 0;
    for (const CMPTALLY *m = e->misshead; m; m = m->next) {
        char place[40];
        // The place with its true column past 254 (cmpcolumn.h); a column
        // past 254 that was not kept leaves the line alone.
        const int64_t pos = cmp_placepos(m->srcpos), column = cmpcolumn(pos, cmp_placewide(m->srcpos));
        if (column >= 0 && column < CMP_COLUMN_KEPT)
            hostListFormat(nullptr, place, static_cast<int64_t>(sizeof place), "%li/%1q", static_cast<int64_t>(m->stnum),
                           static_cast<int32_t>(pos));
        else if (column >= 0)
            std::snprintf(place, sizeof place, "%lld/%lld:%lld", static_cast<long long>(m->stnum),
                          static_cast<long long>(pos / 256), static_cast<long long>(column));
        else
            std::snprintf(place, sizeof place, "%lld/%lld", static_cast<long long>(m->stnum),
                          static_cast<long long>(pos / 256));
        Text value{std::string(place)};
        // The message takes the count: a text made with it.
        char buf[96];
        hostMsgToBuf(buf, static_cast<int64_t>(sizeof buf), 167, 3, static_cast<int>(m->count));
        Text counted{std::string(buf)};
        CMPGRELTATTR item[] = {integer(376, position % 5 + 1), text(296, counted.get()), text(287, value.get()),
                               integer(272, static_cast<int32_t>(std::string(place).size()))};
        ++position;
        st = call(factoids, 164, item, 4);
        if (failed(st)) {
            hostStatusReport(list, static_cast<intptr_t>(static_cast<uint32_t>(st)));
            return;
        }
    }
    st = call(factoids, 299, nullptr, 0);
    if (failed(st)) {
        hostStatusReport(list, static_cast<intptr_t>(static_cast<uint32_t>(st)));
        return;
    }
    // Listed: the places go back to the free list, their counts kept for
    // the summary.
    cmplist_unitmissing(ctx);
    cmperr_tallyunindex(e);
    e->misstail->next = e->missfree;
    e->missfree = e->misshead;
    e->misshead = e->misstail = nullptr;
}

}  // extern "C"
