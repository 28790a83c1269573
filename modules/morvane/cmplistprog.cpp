// LISTPROG of a step (slot 56): the table "ProgList", one row per
// statement, or per 256-byte piece of a long one (continuation rows carry
// the statement number -99 and no position).  Assignments are shown as the
// compiler sees them, rebuilt from their operations; other statements by
// their source text.  The program's statements come first, then those of
// each FUNCTION and SUBROUTINE of the step.  A program compiled with hidden
// source lists nothing.
#include <cstring>
#include <string>
#include <string_view>

#include "base/cmpfuncrec.h"
#include "base/cmpnode.h"
#include "front/cmpoptions.h"
#include "modules/common/mcn.h"
#include "modules/morvane/cmpgrelt.h"
#include "modules/morvane/cmpstep.h"
#include "runtime/cmpfunc.h"
#include "runtime/cmptrace.h"

namespace {

constexpr uint16_t kAssign = 1, kComment = 101, kDeclaration = 102;
constexpr int kEndOfCode = 18;  // "eeocf": shows no assignment
constexpr size_t kSource = 256, kLineCol = 32, kContinue = 4;

struct Rows {
    GCMP *ctx;
    cmpgrelt::Table table;
    int64_t stnum = 0;
    char linecol[kLineCol + 1]{};
    char source[kSource + 1]{};
    size_t used = 0;

    void blankSource() {
        std::memset(source, ' ', kSource);
        source[kSource] = 0;
        used = 0;
    }
    void startStatement(const CMPSTMT *st) {
        stnum = st->number;
        std::memset(linecol, 0, sizeof linecol);
        if (st->srcpos >= 256 && st->srcpos != 257)
            std::snprintf(linecol, sizeof linecol, "%ld:%ld", static_cast<long>(st->srcpos / 256),
                          static_cast<long>(st->srcpos % 256));
        blankSource();
    }
    // Rows after the first of a statement carry -99 and no position.
    void continuation() {
        stnum = CMPLST_CONTINUED;
        std::memset(linecol, 0, sizeof linecol);
        blankSource();
    }
    void put(std::string_view text) {
        const size_t n = std::min(text.size(), kSource - used);
        std::memcpy(source + used, text.data(), n);
        used += n;
    }
};

// A piece of a rebuilt assignment: placed behind what the row holds, or,
// when it does not fit, on a continuation row that starts after four
// blanks.  A piece longer than the room of a row is cut to that room.
void placePiece(void *arg, const char *text, size_t len) {
    auto *r = static_cast<Rows *>(arg);
    if (r->used + len > kSource) {
        if (len > kSource - kContinue)
            hostInternalError("cmppprg: string to long to print in Grelt %.*s", static_cast<int>(std::min<size_t>(len, 64)),
                              text);
        r->table.row();
        r->continuation();
        r->used = kContinue;
    }
    r->put(std::string_view(text, std::min(len, kSource - r->used)));
}

std::string_view stmtText(const CMPSTMT *st) {
    if (st->ctext) return std::string_view(st->ctext);
    if (!st->text || st->textlen <= 0) return {};
    return std::string_view(st->text, static_cast<size_t>(st->textlen));
}

// A comment a row per line (a line longer than a row goes on in the next
// rows), every other statement a row per 256 bytes.
void textRows(Rows &r, const CMPSTMT *st) {
    const std::string_view text = stmtText(st);
    if (text.empty()) return;
    r.startStatement(st);
    if (st->kind == kComment) {
        std::string_view rest = text;
        bool first = true;
        while (!rest.empty()) {
            const size_t lf = rest.find('\n');
            std::string_view line = rest.substr(0, lf);
            do {
                if (!first) {
                    std::memset(r.linecol, 0, sizeof r.linecol);
                    r.blankSource();
                }
                first = false;
                r.put(line.substr(0, kSource));
                line.remove_prefix(std::min(line.size(), kSource));
                r.table.row();
            } while (!line.empty());
            rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
        }
        return;
    }
    for (size_t pos = 0; pos < text.size(); pos += kSource) {
        if (pos) r.continuation();
        r.put(text.substr(pos, kSource));
        r.table.row();
    }
}

void assignmentRows(Rows &r, CMPSTMT *st) {
    r.startStatement(st);
    const int64_t number = r.stnum;
    char pos[kLineCol + 1];
    std::memcpy(pos, r.linecol, sizeof pos);
    for (CMPOP *op = st->firstop; op; op = op->next) {
        const CMPSYM *target = op->slot[0];
        if (op->nargs == 0 || !target || target->kind == 't' || op->code == kEndOfCode) continue;
        // Every row of the statement carries its number and position.
        r.stnum = number;
        std::memcpy(r.linecol, pos, sizeof pos);
        r.blankSource();
        r.put(std::string_view(target->name, target->namelen));
        r.put(" = ");
        cmpsrcexpr(op, 0, r.ctx, st->firstop, placePiece, &r);
        if (r.used < kSource) r.put(";");
        r.table.row();
    }
}

void statements(Rows &r, CMPSTMT *first, bool withComments) {
    for (CMPSTMT *st = first; st; st = st->next) {
        if ((st->kind == kComment || st->kind == kDeclaration) && !withComments) continue;
        if (st->kind == kAssign && st->firstop) assignmentRows(r, st);
        else textRows(r, st);
    }
}

}  // namespace

extern "C" void cmplist_prog(GCMP *ctx) {
    if (!ctx || !ctx->cs || !mcn_hostvec || cmpopt_hiddensrc(ctx->cs)) return;
    Rows r{ctx, cmpgrelt::Table(ctx)};
    cmpgrelt::Text label(166, 151), stnumLabel(166, 152), linecolLabel(166, 87), sourceLabel(166, 88);
    if (!r.table.create("ProgList", label.get()) || !r.table.column("stnum", stnumLabel.get(), "L", &r.stnum) ||
        !r.table.column("linecol", linecolLabel.get(), "c", r.linecol) ||
        !r.table.column("source", sourceLabel.get(), "l", r.source) || !r.table.open("cmp.ProgList"))
        return;
    CMPSTATE *cs = ctx->cs;
    for (int s = 0; cs->sthead && s < cs->nstlists; s++) statements(r, cs->sthead[s], false);
    if (auto *tab = static_cast<CMPFUNCTAB *>(ctx->funcs)) {
        CMPSTATE *outer = ctx->outer;
        for (int id = 1; id <= tab->count; id++) {
            CMPFUNC *f = cmpfun_byid(ctx, id);
            if (!f || !f->body || f->stored) continue;
            CMPSTATE *b = f->body;
            // The body's assignments are printed with its compile state current.
            ctx->cs = b;
            ctx->outer = outer ? outer : cs;
            statements(r, b->sthead && b->nstlists > 0 ? b->sthead[0] : nullptr, true);
            ctx->cs = cs;
            ctx->outer = outer;
        }
    }
    r.table.end();
}
