// cmpexptext.cpp - the text a statement is exported as: the text the user
// wrote when the statement kept it, else one line rebuilt from its
// operations (the assigned variable, " = ", the expression with the
// brackets its precedences need, ";"), which the parser reads again.
#include <cstring>
#include <string>

#include "store/cmpexport.h"
#include "base/cmpsttext.h"
#include "runtime/cmptrace.h"

namespace {

// Operation codes whose result is no assignment: PUT and the statement
// operations 9-11, and the element stores, which write their own target.
bool noassign(int code) { return (code >= 8 && code <= 11) || (code >= 300 && code <= 302); }

void append(void *arg, const char *text, size_t len) { static_cast<std::string *>(arg)->append(text, len); }

// The operation a rebuilt statement writes: the first that has a result
// (not the blank literal that statement-level operations carry), is not a
// statement operation 10 or 11, and does not leave a temporary for a later
// operation; the last operation stands even when its result is a
// temporary.  Null when every operation is passed over.
CMPOP *written(GCMP *ctx, CMPSTMT *st) {
    CMPSYM *blank = ctx->cs ? ctx->cs->lit_blank : nullptr;
    for (CMPOP *op = st->firstop; op; op = op->next) {
        CMPSYM *r = op->slot[0];
        if (!r || r == blank || op->code == 10 || op->code == 11) continue;
        if (r->kind == 't' && op->next && op != st->lastop) continue;
        return op;
    }
    return nullptr;
}

}  // namespace

bool cmpexp_sametokens(std::string_view a, std::string_view b) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    size_t i = 0, k = 0;
    for (;;) {
        while (i < a.size() && blank(a[i])) ++i;
        while (k < b.size() && blank(b[k])) ++k;
        if (i == a.size() || k == b.size()) return i == a.size() && k == b.size();
        if (a[i++] != b[k++]) return false;
    }
}

bool cmpexp_stmttext(GCMP *ctx, CMPSTMT *st, std::string &out) {
    if (!ctx || !st) return false;
    const size_t stored = static_cast<size_t>(cmpqk_sttextlen(st));
    if (stored > 0) {
        if (st->label.length > 0 && st->label.text) {
            out.append(st->label.text, static_cast<size_t>(st->label.length));
            out += ": ";
        }
        const size_t at = out.size();
        out.resize(at + stored + 1);
        const size_t n = cmpqk_gsttext(ctx, out.data() + at, st, stored);
        out.resize(at + n);
        return n > 0;
    }
    if (CMPOP *op = written(ctx, st)) {
        CMPSYM *r = op->slot[0];
        if (!noassign(op->code) && r->kind != 't') {
            if ((r->flag5 & SYM_F5_NAMELIT) && r->info && r->info->nltext && r->info->nllen > 0)
                out.append(r->info->nltext, static_cast<size_t>(r->info->nllen));
            else
                out.append(r->name, r->namelen);
            out += " = ";
        }
        cmpsrcexpr(op, 0, ctx, st->firstop, append, &out);
    }
    out += ';';
    return true;
}
