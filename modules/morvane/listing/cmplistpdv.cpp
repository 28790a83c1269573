// The PDV print of a step (slot 55): the current values of the program's
// variables on thread 0 in name order (the derivative variables after
// them), several "name: value" columns to a line in the listing's line
// size, under the heading message 167/35 (told the lines the print needs),
// inside the text section "pdvprn".  When the listing goes to the output
// tables the lines are rows of the PUT listing instead (no text section;
// the table is flushed at the end).  The run entry prints it after a run
// that set _LIST_.
#include <cstring>

#include "base/cmpnode.h"
#include "front/cmprun.h"
#include "modules/common/mcn.h"
#include "modules/morvane/listing/cmpgrelt.h"
#include "modules/morvane/listing/cmplistput.h"
#include "modules/morvane/cmpstep.h"
#include "runtime/cmpput.h"

namespace {

constexpr int kMsgHeading = 35;

void headLine(void *, int lines) {
    hostSvc39_129(reinterpret_cast<void *>(hostSvc39_116(0)), 167, kMsgHeading, 0, lines);
}

void headRow(void *arg, int lines) {
    char buf[256];
    hostMsgToBuf(buf, static_cast<int64_t>(sizeof buf), 167, kMsgHeading, lines);
    buf[sizeof buf - 1] = 0;
    cmpgrelt_putrow(static_cast<GCMP *>(arg), buf, static_cast<int64_t>(std::strlen(buf)));
}

}  // namespace

extern "C" void cmplist_pdv(int all, GCMP *ctx) {
    using namespace cmpgrelt;
    CMPTHREAD *t = ctx && ctx->cs ? cmprun_thread(ctx, 0) : nullptr;
    if (!t || !mcn_hostvec) return;
    const auto *state = reinterpret_cast<const QKListState *>(hostListInfo(0, 0));
    const int width = state && state->lineSize > 0 ? state->lineSize : 80;
    if (QKJournal *rows = cmpgrelt_putjournal(ctx, t->ownlst)) {
        QKJournal *saved = t->jrnlst;
        t->jrnlst = rows;
        cmpput_pdvprint(t, all, width, CMPPUT_PDV_SORTED, headRow, ctx);
        t->jrnlst = saved;
        cmpgrelt_putflush(ctx);
        return;
    }
    void *mgr = manager();
    Text name{std::string("pdvprn")}, label(167, 106);
    CMPGRELTATTR open[] = {text(138, name.get()), text(296, label.get())};
    if (mgr) {
        const int32_t st = call(mgr, 446, open, 2);
        if (failed(st)) fail(ctx, st);
    }
    // The print writes to the plain listing whatever journal a run left.
    QKJournal *saved = t->jrnlst;
    t->jrnlst = t->ownlst;
    cmpput_pdvprint(t, all, width, CMPPUT_PDV_SORTED, headLine, ctx);
    t->jrnlst = saved;
    if (mgr) {
        const int32_t st = call(mgr, 447, nullptr, 0);
        if (failed(st)) fail(ctx, st);
    }
}
