// The PUT listing: lines a procedure step prints to its listing (PUT lines
// of a program that writes to the listing, the PDV print) go either to the
// plain listing (destination 1 of the listing state) or, when the listing
// is routed to the output tables, into the table "PutListing" (template
// "cmp.PutListing") with one varying-text column `putstmts`, a row per line.
//
// Two modes fill the column: run-time mode binds it to the step's 256-byte
// run-time line (the program's PUT lines reach it through the step's
// listing journal below); direct mode binds it to the listing's own line
// under construction, whose current length each row takes.  The table is
// made on the first line operation (or slot 185) and ended and released by
// slot 186, which the end of the compiler context calls too.  Every failed
// output-table call is reported and sets the compile status word to 1; the
// line operations go on with the next call.
#include "modules/morvane/listing/cmplistput.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "base/qkwideutf8.h"
#include "front/cmprun.h"
#include "modules/common/mcn.h"
#include "modules/morvane/listing/cmpgrelt.h"
#include "modules/morvane/cmpstep.h"
#include "qkhostvec.h"
#include "runtime/cmprt.h"

namespace {

using namespace cmpgrelt;

constexpr int kRunLine = 256;       // the run-time line's room
constexpr int kDestPlain = 1;       // destination code of the plain listing
constexpr int kMsgLabel = 104;      // 167/104: the table's label

// A varying-length text cell as the column reads it.
struct Varying {
    int64_t reserved;
    int64_t length;
    const char *bytes;
};

// The listing journal of a step whose lines become table rows: lines are
// rendered by the thread's own listing journal, then added as rows; status
// reports go to that journal unchanged.
struct PutJournal {
    QKJournal pub;
    QKJournal *base;
    GCMP *ctx;
};

struct PutState {
    void *table = nullptr;   // the table object, or null
    void *output = nullptr;  // its output under the template, or null
    uint8_t direct = 0;      // listing-line option: the column takes the listing's line
    Varying directCell{};    // the cell of direct mode
    Varying runCell{};       // the cell of run-time mode
    char runLine[kRunLine]{};
    PutJournal jnl{};
};

PutState *stateOf(GCMP *ctx, bool make) {
    CMPSTEP *st = cmpstep_of(ctx);
    if (!st) return nullptr;
    auto *&p = reinterpret_cast<PutState *&>(st->further[CMPSTEP_PUTLIST]);
    if (!p && make) p = new (std::nothrow) PutState;
    return p;
}

// No host (a caller outside a procedure step): no listing state, plain.
QKListState *listState() { return mcn_hostvec ? reinterpret_cast<QKListState *>(hostListInfo(0, 0)) : nullptr; }

bool plain() {
    const QKListState *l = listState();
    return !l || l->destination == kDestPlain;
}

void *listHandle() { return reinterpret_cast<void *>(hostSvc39_116(0)); }

// Makes sure the table and its output exist; false after a reported failure.
bool ensure(GCMP *ctx, PutState &s) {
    void *mgr = manager();
    if (!mgr) {
        fail(ctx, static_cast<int32_t>(MCN_E_NOMETHOD));
        return false;
    }
    if (!s.table) {
        Text name{std::string("PutListing")}, label(167, kMsgLabel), column{std::string("putstmts")};
        CMPGRELTATTR recs[] = {bytes(143, "grelt", 5), bytes(146, "data", 4), object(144, nullptr), integer(148, -1),
                               integer(332, 1),        text(296, label.get()), text(138, name.get())};
        int32_t st = call(mgr, 147, recs, 7);
        if (failed(st) || !recs[2].value) {
            fail(ctx, failed(st) ? st : static_cast<int32_t>(QK_E_INVALIDARG));
            return false;
        }
        void *table = reinterpret_cast<void *>(recs[2].value);
        const QKListState *l = listState();
        Varying *cellp = &s.runCell;
        int32_t most = kRunLine;
        if (s.direct) {
            cellp = &s.directCell;
            s.directCell.bytes = l ? l->lineBuf : nullptr;
            most = l && l->lineSize > 0 ? l->lineSize : kRunLine;
        } else {
            s.runCell.bytes = s.runLine;
        }
        CMPGRELTATTR col[] = {text(138, column.get()), cell(285, cellp), integer(289, -most), integer(103, 20)};
        st = call(table, 338, col, 4);
        if (!failed(st)) st = call(table, 298, nullptr, 0);
        if (failed(st)) {
            // The object stays for the close to release.
            s.table = table;
            fail(ctx, st);
            return false;
        }
        s.table = table;
    }
    if (!s.output) {
        Text templ{std::string("cmp.PutListing")};
        CMPGRELTATTR recs[] = {object(0, nullptr), object(0, s.table), text(339, templ.get()), integer(427, 1)};
        const int32_t st = call(mgr, 422, recs, 4);
        if (failed(st)) {
            fail(ctx, st);
            return false;
        }
        s.output = reinterpret_cast<void *>(recs[0].value);
    }
    return true;
}

bool addRow(GCMP *ctx, PutState &s) {
    const int32_t st = call(s.table, 329, nullptr, 0);
    if (failed(st)) fail(ctx, st);
    return !failed(st);
}

void blankListingLine() {
    if (QKListState *l = listState(); l && l->lineBuf) {
        std::memset(l->lineBuf, ' ', kRunLine);
        l->lineLength = 0;
    }
}

// One printed line of the run-time mode: rows of at most 256 bytes each, so
// a longer line goes on in further rows and never past the line buffer.
void runLineRows(GCMP *ctx, const std::string &line) {
    size_t at = 0;
    do {
        const size_t n = std::min(line.size() - at, static_cast<size_t>(kRunLine));
        PutState *s = stateOf(ctx, true);
        if (!s) return;
        std::memcpy(s->runLine, line.data() + at, n);
        s->runCell.length = static_cast<int64_t>(n);
        cmpgrelt_putline(ctx);
        at += n;
    } while (at < line.size());
}

QKStatus jnlToBuf(QKJournal *j, const QKChar *fmt, size_t fmtlen, QKChar *buf, size_t room, size_t *written,
                  va_list ap) {
    QKJournal *b = reinterpret_cast<PutJournal *>(j)->base;
    return b->messageToBuf(b, fmt, fmtlen, buf, room, written, ap);
}

QKStatus jnlToJnl(QKJournal *j, int level, const QKChar *fmt, size_t fmtlen, va_list ap) {
    auto *pj = reinterpret_cast<PutJournal *>(j);
    QKChar buf[1024];
    size_t n = 0;
    va_list cp;
    va_copy(cp, ap);
    const QKStatus st = pj->base->messageToBuf(pj->base, fmt, fmtlen, buf, std::size(buf), &n, cp);
    va_end(cp);
    if (level != QK_LVL_PLAIN) {
        // A message with a severity or a trace is no printed line: it goes
        // where the thread's listing journal sends it.
        va_copy(cp, ap);
        const QKStatus r = pj->base->messageToJnl(pj->base, level, fmt, fmtlen, cp);
        va_end(cp);
        return r;
    }
    n = std::min(n, std::size(buf) - 1);
    const std::string line = qk_wide_to_utf8(buf, n);
    if (line == "\f") cmpgrelt_putpage(pj->ctx);
    else runLineRows(pj->ctx, line);
    return st;
}

QKStatus jnlStatusToBuf(QKJournal *j, QKStatus code, QKChar *buf, size_t room, size_t *written, va_list ap) {
    QKJournal *b = reinterpret_cast<PutJournal *>(j)->base;
    return b->statusToBuf(b, code, buf, room, written, ap);
}

QKStatus jnlStatusToJnl(QKJournal *j, int level, QKStatus code, va_list ap) {
    QKJournal *b = reinterpret_cast<PutJournal *>(j)->base;
    return b->statusToJnl(b, level, code, ap);
}

QKLocale *jnlLocale(QKJournal *j) {
    QKJournal *b = reinterpret_cast<PutJournal *>(j)->base;
    return b->getLocale(b);
}

void jnlDestroy(QKJournal *) {}  // the step's PUT listing state owns it

}  // namespace

extern "C" {

int cmpgrelt_tablemode(GCMP *ctx) { return ctx && cmpstep_of(ctx) && !plain() ? 1 : 0; }

void cmpgrelt_setdirect(GCMP *ctx, int direct) {
    if (PutState *s = stateOf(ctx, true)) s->direct = direct ? 1 : 0;
}

QKJournal *cmpgrelt_putjournal(GCMP *ctx, QKJournal *base) {
    if (!base || !cmpgrelt_tablemode(ctx)) return nullptr;
    PutState *s = stateOf(ctx, true);
    if (!s) return nullptr;
    PutJournal &j = s->jnl;
    if (j.base != base) {
        j = PutJournal{};
        j.pub.destroy = jnlDestroy;
        j.pub.messageToBuf = jnlToBuf;
        j.pub.messageToJnl = jnlToJnl;
        j.pub.statusToBuf = jnlStatusToBuf;
        j.pub.statusToJnl = jnlStatusToJnl;
        j.pub.getLocale = jnlLocale;
        j.base = base;
    }
    j.ctx = ctx;
    return &j.pub;
}

void cmpgrelt_putrow(GCMP *ctx, const char *text, int64_t length) {
    if (!text || length < 0) return;
    runLineRows(ctx, std::string(text, static_cast<size_t>(length)));
}

// Slot 185: the table and its output made ready.
void cmplist_putstmts(GCMP *ctx) {
    if (plain()) return;  // the plain listing never makes the table
    PutState *s = stateOf(ctx, true);
    if (s) ensure(ctx, *s);
}

void cmpgrelt_putline(GCMP *ctx) {
    if (plain()) {
        if (mcn_hostvec) hostSvc39_114(listHandle());
        return;
    }
    PutState *s = stateOf(ctx, true);
    if (!s || !ensure(ctx, *s)) return;
    if (s->direct) {
        QKListState *l = listState();
        s->directCell.length = l ? std::clamp<int64_t>(l->lineLength, 0, l->lineSize > 0 ? l->lineSize : kRunLine) : 0;
        if (l) l->lineLength = 0;
        if (addRow(ctx, *s)) blankListingLine();
        return;
    }
    if (addRow(ctx, *s)) s->runCell.length = 0;
}

void cmpgrelt_putskip(GCMP *ctx, int count) {
    if (plain()) {
        if (mcn_hostvec) hostSvc39_121(listHandle(), count);
        return;
    }
    PutState *s = stateOf(ctx, true);
    if (!s || !ensure(ctx, *s)) return;
    if (s->direct) {
        s->directCell.length = 0;
        for (int i = 0; i < count; ++i)
            if (!addRow(ctx, *s)) break;
        blankListingLine();
        return;
    }
    s->runCell.length = 0;
    for (int i = 0; i < count; ++i)
        if (!addRow(ctx, *s)) break;
}

void cmpgrelt_putpage(GCMP *ctx) {
    if (plain()) {
        if (mcn_hostvec) hostSvc39_105(listHandle());
        return;
    }
    PutState *s = stateOf(ctx, true);
    if (!s || !ensure(ctx, *s)) return;
    CMPGRELTATTR recs[] = {object(0, s->output)};
    const int32_t st = call(manager(), 435, recs, 1);
    if (failed(st)) fail(ctx, st);
}

void cmpgrelt_putflush(GCMP *ctx) {
    PutState *s = stateOf(ctx, false);
    if (plain() || !s || !s->table) return;
    const int32_t st = call(s->table, 355, nullptr, 0);
    if (failed(st)) fail(ctx, st);
}

// Slot 186 (and the end of the compiler context): the table ended and
// released; a second close finds nothing to do.
void cmplist_putclose(GCMP *ctx) {
    PutState *s = stateOf(ctx, false);
    if (!s || (!s->table && !s->output)) return;
    void *mgr = manager();
    bool ended = false;
    if (s->table) {
        CMPGRELTATTR recs[] = {integer(300, 1)};
        const int32_t st = call(s->table, 299, recs, 1);
        if (failed(st)) {
            fail(ctx, st);
            return;
        }
        ended = true;
    }
    if (s->output) {
        CMPGRELTATTR recs[] = {object(0, s->output)};
        const int32_t st = mgr ? call(mgr, 428, recs, 1) : static_cast<int32_t>(MCN_E_NOMETHOD);
        if (failed(st)) {
            fail(ctx, st);
            return;
        }
        s->output = nullptr;
        ended = true;
    }
    if (s->table) {
        const int32_t st = call(s->table, 4, nullptr, 0);
        if (failed(st)) {
            fail(ctx, st);
            return;
        }
        s->table = nullptr;
    }
    if (ended && mgr) {
        const int32_t st = call(mgr, 438, nullptr, 0);
        if (failed(st)) fail(ctx, st);
    }
    s->table = s->output = nullptr;
}

void cmpgrelt_putfree(GCMP *ctx) {
    CMPSTEP *st = cmpstep_of(ctx);
    if (!st) return;
    delete static_cast<PutState *>(st->further[CMPSTEP_PUTLIST]);
    st->further[CMPSTEP_PUTLIST] = nullptr;
}

}  // extern "C"
