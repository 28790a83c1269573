// Source text of a step's statements: the LISTSOURCE listing (slot 58) and
// one statement's text into a caller's buffer (slot 86).  The text is the
// copy the parse keeps with each statement; a program compiled with hidden
// source (ENCRYPT/HIDE) lists none.
#include <cstring>
#include <string>

#include "base/cmpnode.h"
#include "front/cmpoptions.h"
#include "modules/common/mcn.h"
#include "modules/morvane/cmpstep.h"
#include "modules/morvane/cmpstepds.h"
#include "modules/morvane/mcnhost.h"

namespace {

constexpr int64_t kUnknownPos = 257;

void cell(void *list, const std::string &text) { hostListPutCell(list, text.data(), static_cast<int64_t>(text.size())); }

// A statement's text as one listing cell: line ends and tabs become blanks
// and surrounding blanks go.
std::string oneLine(const CMPSTMT *st) {
    std::string t(st->text, static_cast<size_t>(st->textlen));
    for (char &c : t)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    size_t b = t.find_first_not_of(' '), e = t.find_last_not_of(' ');
    return b == std::string::npos ? std::string() : t.substr(b, e - b + 1);
}

}  // namespace

extern "C" {

void cmplist_source(CMPLIST *vars, GCMP *ctx) {
    if (!ctx || !ctx->cs || !ctx->cs->sthead || !mcn_hostvec || cmpopt_hiddensrc(ctx->cs)) return;
    CMPSTATE *cs = ctx->cs;
    void *list = reinterpret_cast<void *>(hostSvc39_116(0));
    const std::string title = "Listing of Source Statements";
    hostListPrint(list, title.data(), static_cast<int64_t>(title.size()));
    cell(list, "Stmt");
    cell(list, "Line");
    cell(list, "Source");
    hostListControl(list, 1);
    auto number = mcn_typed<void(void *, double, int)>(hostListPutNumber);
    for (int l = 0; l < cs->nstlists; l++)
        for (const CMPSTMT *st = cs->sthead[l]; st; st = st->next) {
            if (!st->text || st->textlen <= 0) continue;
            // Declarations (VAR, LENGTH, ...) carry no statement number.
            if (st->number > 0)
                number(list, static_cast<double>(st->number), 0);
            else
                cell(list, "");
            // The position is line * 256 + column; 257 stands for unknown.
            if (st->srcpos >= 256 && st->srcpos != kUnknownPos)
                number(list, static_cast<double>(st->srcpos / 256), 0);
            else
                cell(list, "");
            cell(list, oneLine(st));
            hostListControl(list, 1);
        }
    hostListControl(list, 2);
    // With a list (DEBUG), the variables the listing concerns.
    if (vars && vars->count > 0) {
        std::string line = "Variables:";
        for (int64_t i = 0; i < vars->count; i++) {
            const auto *s = static_cast<const CMPSYM *>(vars->items[i]);
            if (cmpstep_isuservar(s)) line += " " + std::string(s->name, s->namelen);
        }
        hostListPrint(list, line.data(), static_cast<int64_t>(line.size()));
    }
}

int64_t cmpstmt_text(char *buf, const CMPSTMT *st, int64_t room, GCMP *ctx) {
    (void)ctx;
    if (!buf || room <= 0) return 0;
    if (!st || !st->text || st->textlen <= 0 || st->textlen >= room) {
        buf[0] = 0;
        mcn_log(MCN_ERROR, "Unable to read statement text from utility file.");
        return 0;
    }
    std::memcpy(buf, st->text, static_cast<size_t>(st->textlen));
    buf[st->textlen] = 0;
    return st->textlen;
}

}  // extern "C"
