// LISTCODE of a step (slot 44): the table "CodeList" of the compiled
// program: per statement a blank row, a header row and its source text in
// rows of at most 256 bytes (a comment a row per line), the DO control of a
// DO statement, one row per operation; then the same for each FUNCTION and
// SUBROUTINE of the step.  A program compiled with hidden source lists
// nothing.
#include <cstring>
#include <string>
#include <string_view>

#include "base/cmpcolumn.h"
#include "base/cmpsttext.h"
#include "base/cmpdorec.h"
#include "base/cmpfuncrec.h"
#include "base/cmpops.h"
#include "front/cmpcust.h"
#include "front/cmpdecl.h"
#include "front/cmpoptions.h"
#include "modules/common/mcn.h"
#include "modules/morvane/listing/cmpgrelt.h"
#include "modules/morvane/cmpstep.h"
#include "runtime/cmpfunc.h"

namespace {

// A place's column as the listing shows it: 0 when it is not known (a
// statement past column 254 read back from a stored program), never a
// column that may be wrong.
int listcol(int64_t column) { return column > 0 ? static_cast<int>(column) : 0; }

constexpr uint16_t kComment = 101, kDeclaration = 102, kPutFile = 83;
constexpr int kLagForm = 7, kShiftForm = 10;
constexpr size_t kCol1 = 40, kCell = 256, kChunk = 256;

struct Cells {
    char c1[kCol1 + 1];
    char c2[kCell + 1];
    char c3[kCell + 1];
    void clear() {
        std::memset(c1, 0, sizeof c1);
        std::memset(c2, 0, sizeof c2);
        std::memset(c3, 0, sizeof c3);
    }
};

struct Listing {
    GCMP *ctx;
    cmpgrelt::Table table;
    Cells cells{};
    bool debug = false;
};

bool debugOn(CMPSTATE *cs) {
    auto *as = static_cast<const CMPACTST *>(cs ? cs->actext : nullptr);
    const auto *x = as ? static_cast<const CMPDOEXT *>(as->doext) : nullptr;
    return x && x->opt.debug;
}

std::string symName(const CMPSYM *s) { return s && s->name ? std::string(s->name, s->namelen) : std::string(); }

// A message of the kernel's tables rendered into a cell.
template <class... A> void message(char *cellbuf, size_t room, int group, int number, A... args) {
    hostMsgToBuf(cellbuf, static_cast<int64_t>(room), group, number, args...);
}

std::string stmtText(GCMP *ctx, const CMPSTMT *st) { return cmpqk_sttext(ctx, st); }

// Rows are added; a failed row is reported and the listing goes on.
void addRow(Listing &l) { l.table.row(); }

int opForm(int code) {
    if (code < 0) return 4;
    const CMPOTBL *a = code <= 386 ? cmpoattr(code) : nullptr;
    return a ? a->cls : 0;
}

void operations(Listing &l, CMPOP *first) {
    for (CMPOP *op = first; op; op = op->next) {
        l.cells.clear();
        char nm[64] = {0};
        const char *n = cmponam(op->code, nm, l.ctx);
        if (!n) n = "?";
        const int form = opForm(op->code);
        if (form == kLagForm || form == kShiftForm)
            message(l.cells.c1, sizeof l.cells.c1, 167, 50, n, static_cast<int>(op->shift));
        else
            message(l.cells.c1, sizeof l.cells.c1, 167, 51, n);
        message(l.cells.c2, sizeof l.cells.c2, 167, 52, static_cast<int>(op->srcpos / 256),
                listcol(cmpop_column(op)), static_cast<int>(op->code), static_cast<int>(op->shift),
                static_cast<int>(op->nargs));
        if (l.debug) {
            if (op->flags & 0x80) cmpgrelt::append(l.cells.c2, sizeof l.cells.c2, " nxref");
            if (op->flags & 0x40) cmpgrelt::append(l.cells.c2, sizeof l.cells.c2, " Z");
            if (op->flags & 0x20) cmpgrelt::append(l.cells.c2, sizeof l.cells.c2, " D");
        }
        if (form != kShiftForm) {
            cmpgrelt::append(l.cells.c3, sizeof l.cells.c3, "%s : %s <-", n, symName(op->slot[0]).c_str());
            for (uint32_t k = 1; k <= op->nargs && k <= op->nslots; k++)
                cmpgrelt::append(l.cells.c3, sizeof l.cells.c3, " %s", symName(op->slot[k]).c_str());
        }
        addRow(l);
    }
}

void header(Listing &l, CMPSTMT *st) {
    Cells &c = l.cells;
    c.clear();
    addRow(l);
    c.clear();
    message(c.c1, sizeof c.c1, 167, 53, static_cast<int>(st->number), std::string(st->name, 8).c_str());
    if (st->srcpos >= 256 && st->srcpos != 257)
        cmpgrelt::append(c.c2, sizeof c.c2, "%d:%d.", static_cast<int>(st->srcpos / 256), listcol(cmpstmt_column(st)));
    cmpgrelt::append(c.c2, sizeof c.c2, " (%d)", static_cast<int>(st->kind));
    if (st->label.length > 0 && st->label.text)
        cmpgrelt::append(c.c2, sizeof c.c2, " label=%.*s", static_cast<int>(st->label.length), st->label.text);
    if (st->dorecs) cmpgrelt::append(c.c2, sizeof c.c2, " dostr");
    if (const CMPSYM *v = CMPSTMT_VALUE(st); v && v->name && v->name[0] > ' ')
        cmpgrelt::append(c.c2, sizeof c.c2, " arg=%s", symName(v).c_str());
    if (st->jumplabel.length > 0 && st->jumplabel.text)
        cmpgrelt::append(c.c3, sizeof c.c3, " ref.lbl=%.*s", static_cast<int>(st->jumplabel.length), st->jumplabel.text);
    if (const CMPSTMT *r = st->control)
        cmpgrelt::append(c.c3, sizeof c.c3, " ref.st=%.8s stmt number %ld at %ld:%ld", r->name,
                         static_cast<long>(r->number), static_cast<long>(r->srcpos / 256), static_cast<long>(listcol(cmpstmt_column(r))));
    if (const CMPSTMT *g = st->group)
        cmpgrelt::append(c.c3, sizeof c.c3, " selectstmt=stmt number %ld at %ld:%ld", static_cast<long>(g->number),
                         static_cast<long>(g->srcpos / 256), static_cast<long>(listcol(cmpstmt_column(g))));
    if (st->kind == kPutFile) cmpgrelt::append(c.c3, sizeof c.c3, (st->flags4 & CMPST_F4_LOG) ? " LOG" : " PRINT");
    if (l.debug && st->stflags) {
        if (st->stflags & 0x40) cmpgrelt::append(c.c3, sizeof c.c3, " Fixed");
        if (st->stflags & 0x20) cmpgrelt::append(c.c3, sizeof c.c3, " Insert");
        if (st->stflags & 0x04) cmpgrelt::append(c.c3, sizeof c.c3, " Seidel");
        if (st->genflags & 0x08) cmpgrelt::append(c.c3, sizeof c.c3, " Der");
        if (st->stflags & 0x08) cmpgrelt::append(c.c3, sizeof c.c3, " SeidelInsert");
        if (st->stflags & 0x02) cmpgrelt::append(c.c3, sizeof c.c3, " filelog");
    }
    addRow(l);

    // The source text: a comment a row per line, other statements a row
    // per 256-byte chunk.
    const std::string text = stmtText(l.ctx, st);
    if (text.empty()) return;
    bool first = true;
    auto sourceRow = [&](std::string_view piece) {
        c.clear();
        if (first) message(c.c2, sizeof c.c2, 166, 77);
        first = false;
        std::memcpy(c.c3, piece.data(), std::min(piece.size(), kCell));
        addRow(l);
    };
    if (st->kind == kComment) {
        std::string_view rest = text;
        while (!rest.empty()) {
            const size_t lf = rest.find('\n');
            std::string_view line = rest.substr(0, lf);
            // A line longer than a cell goes on in the next rows.
            do {
                sourceRow(line.substr(0, kChunk));
                line.remove_prefix(std::min(line.size(), kChunk));
            } while (!line.empty());
            rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
        }
        return;
    }
    for (size_t pos = 0; pos < text.size(); pos += kChunk) sourceRow(text.substr(pos, kChunk));
}

void doRows(Listing &l, CMPSTMT *st) {
    const auto *d = static_cast<const CMPDOREC *>(st->dorecs);
    if (!d) return;
    Cells &c = l.cells;
    c.clear();
    message(c.c2, sizeof c.c2, 166, 82);
    if (d->index) cmpgrelt::append(c.c2, sizeof c.c2, " index=%s ", symName(d->index).c_str());
    if (d->whilesym) cmpgrelt::append(c.c2, sizeof c.c2, " while=%s ", symName(d->whilesym).c_str());
    if (d->untilsym) cmpgrelt::append(c.c2, sizeof c.c2, " until=%s ", symName(d->untilsym).c_str());
    if (d->index)
        for (const CMPDOITER *i = d->iters; i; i = i->next) {
            if (i->start) cmpgrelt::append(c.c2, sizeof c.c2, " start=%s", symName(i->start).c_str());
            if (i->to) cmpgrelt::append(c.c2, sizeof c.c2, " TO=%s", symName(i->to).c_str());
            if (i->by) cmpgrelt::append(c.c2, sizeof c.c2, " BY=%s", symName(i->by).c_str());
        }
    if (!l.table.row()) return;
    auto chain = [&](const char *heading, CMPOP *ops) {
        if (!ops) return true;
        c.clear();
        std::strcpy(c.c2, heading);
        if (!l.table.row()) return false;
        operations(l, ops);
        return true;
    };
    if (!chain("DO WHILE:", d->whileops) || !chain("DO UNTIL:", d->untilops)) return;
    if (d->index)
        for (const CMPDOITER *i = d->iters; i; i = i->next)
            if (!chain("DO start:", i->startops) || !chain("DO TO:", i->toops) || !chain("DO BY:", i->byops)) return;
}

void statement(Listing &l, CMPSTMT *st) {
    header(l, st);
    doRows(l, st);
    operations(l, st->firstop);
}

// The head of a FUNCTION or SUBROUTINE: its name, then its parameters,
// continued on further rows when they do not fit.
void routineHead(Listing &l, const CMPFUNC *f) {
    Cells &c = l.cells;
    c.clear();
    const std::string name(f->name, static_cast<size_t>(f->namelen));
    message(c.c1, sizeof c.c1, 166, f->result ? 180 : 181, name.c_str());
    std::strcpy(c.c2, "( ");
    const int64_t n = f->params.count;
    if (n == 0) std::strcpy(c.c2, "( )");
    for (int64_t i = 0; i < n; i++) {
        const std::string p = symName(static_cast<const CMPSYM *>(f->params.items[i]));
        const bool last = i + 1 == n;
        if (std::strlen(c.c2) + p.size() + 2 >= kCell) {
            addRow(l);
            c.clear();
        }
        cmpgrelt::append(c.c2, sizeof c.c2, last ? "%s )" : "%s, ", p.c_str());
    }
    addRow(l);
    c.clear();
}

void routines(Listing &l) {
    GCMP *ctx = l.ctx;
    auto *tab = static_cast<CMPFUNCTAB *>(ctx->funcs);
    if (!tab) return;
    CMPSTATE *main = ctx->cs;
    CMPSTATE *outer = ctx->outer;
    for (int id = 1; id <= tab->count; id++) {
        CMPFUNC *f = cmpfun_byid(ctx, id);
        // A function stored with ENCRYPT or HIDE (or read from a hidden
        // entry) is not listed: its statements stay unseen in every later step.
        if (!f || !f->body || f->stored || f->encoded || cmpopt_hiddensrc(f->body)) continue;
        routineHead(l, f);
        CMPSTATE *b = f->body;
        // The body's statements with its own compile state current and the
        // program's as the outer one, as while the body was parsed.
        ctx->cs = b;
        ctx->outer = outer ? outer : main;
        for (CMPSTMT *st = b->sthead && b->nstlists > 0 ? b->sthead[0] : nullptr; st; st = st->next) statement(l, st);
        ctx->cs = main;
        ctx->outer = outer;
    }
}

}  // namespace

extern "C" void cmplist_code(void *label, GCMP *ctx) {
    if (!ctx || !ctx->cs || !mcn_hostvec || cmpopt_hiddensrc(ctx->cs)) return;
    Listing l{ctx, cmpgrelt::Table(ctx)};
    l.debug = debugOn(ctx->cs);
    cmpgrelt::Text empty{std::string()};
    if (!l.table.create("CodeList", label) || !l.table.textColumn("col1", empty.get(), l.cells.c1, kCol1) ||
        !l.table.column("col2", empty.get(), "l", l.cells.c2) ||
        !l.table.textColumn("col3", empty.get(), l.cells.c3, kCell) || !l.table.open("cmp.CodeList"))
        return;
    CMPSTATE *cs = ctx->cs;
    for (int s = 0; cs->sthead && s < cs->nstlists; s++)
        for (CMPSTMT *st = cs->sthead[s]; st; st = st->next)
            if (st->kind != kComment && st->kind != kDeclaration) statement(l, st);
    routines(l);
    l.table.end();
}
