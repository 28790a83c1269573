// The LISTFUNCS table (slot 192): every user FUNCTION and SUBROUTINE the
// step's compiler knows, those its statements define and those read from
// function packages (INLIB=, CMPLIB=), in the order the compiler met them.
// Columns Name, Type ("ZUND Function" or "ZUND Subroutine"), RType (Num,
// Char or Void) and Prototype, the routine's head as a statement would
// declare it:
//
//     F( X, S $ 8, A[3] );
//
// Each routine's row is followed by an empty row; a routine with output
// arguments has, after that, a row whose prototype cell is its OUTARGS
// statement ("OUTARGS  A;") and another empty row.  A step that knows no
// routine gets the table with its header alone.
#include <string>

#include "modules/common/mcn.h"
#include "modules/morvane/mcnhost.h"
#include "runtime/cmpfunc.h"

namespace {

// The Prototype cell holds at most this many bytes.
constexpr size_t kProtoRoom = 2048;

void cell(void *list, const std::string &text) { hostListPutCell(list, text.data(), static_cast<int64_t>(text.size())); }

void row(void *list, const std::string &name, const std::string &type, const std::string &rtype,
         const std::string &proto) {
    cell(list, name);
    cell(list, type);
    cell(list, rtype);
    cell(list, proto);
    hostListControl(list, 1);
}

// A user routine the table lists: a FUNCTION or SUBROUTINE block of the
// step, or a routine of a package; not an installed or external C function,
// nor a name only called and never defined.
bool listed(const CMPFUNC *f) {
    if (!f || (f->flags2 & (CMPFN_F2_INSTALLED | CMPFN_F2_EXTERNC))) return false;
    return (f->flags1 & CMPFN_F1_DEFINED) && (f->body || f->librec);
}

// Appends text when it fits in what is left of the cell.
void append(std::string &out, const std::string &text) {
    if (out.size() + text.size() <= kProtoRoom) out += text;
}

// The element count of an array or matrix argument, 0 when a dimension is
// left open ("[*]") or the argument has no descriptor.
uint64_t elements(const CMPSYM *s) {
    if (!s->value) return 0;
    auto count = [](const auto *d) -> uint64_t {
        const int nd = d->ndim >= 1 && d->ndim <= 6 ? d->ndim : 1;
        for (int k = 0; k < nd; k++)
            if (d->dim[k] == 0) return 0;
        return d->n;
    };
    return s->kind == 'm' ? count(static_cast<const CMPMAT *>(s->value)) : count(static_cast<const CMPARRAY *>(s->value));
}

std::string prototype(const CMPFUNC *f) {
    std::string p;
    if (f->namelen <= static_cast<int64_t>(kProtoRoom) - 2) p.assign(f->name, static_cast<size_t>(f->namelen)) += "(";
    for (int64_t i = 0; i < f->params.count; i++) {
        const auto *s = static_cast<const CMPSYM *>(f->params.items[i]);
        if (!s) continue;
        if (s->namelen + 1u < kProtoRoom - p.size()) p.append(" ").append(s->name, s->namelen);
        if (s->kind == 'a' || s->kind == 'm') {
            const uint64_t n = elements(s);
            append(p, n > 0 ? "[" + std::to_string(n) + "]" : "[]");
        } else if (s->type == 'c') {
            append(p, s->subtype != 128 && s->size > 0 ? " $ " + std::to_string(s->size) : " $");
        }
        if (i + 1 < f->params.count) append(p, ",");
    }
    append(p, " );");
    return p;
}

// The OUTARGS statement of the routine, or an empty text when no argument
// is an output argument.
std::string outargs(const CMPFUNC *f) {
    std::string p;
    bool first = true;
    for (int64_t i = 0; i < f->params.count; i++) {
        const auto *s = static_cast<const CMPSYM *>(f->params.items[i]);
        if (!s || !(s->flag3 & SYM_F3_OUTARGS)) continue;
        if (p.empty()) p = "OUTARGS ";
        if (s->namelen + 1u < kProtoRoom - p.size()) {
            p += first ? " " : ",";
            p.append(s->name, s->namelen);
            first = false;
        }
    }
    if (!p.empty()) append(p, ";");
    return p;
}

}  // namespace

extern "C" void cmplist_subr(GCMP *ctx) {
    if (!mcn_hostvec) return;
    CMPFUNCTAB *tab = ctx && ctx->cs ? cmpfun_table(ctx) : nullptr;
    void *list = reinterpret_cast<void *>(hostSvc39_116(0));
    const std::string title = "Functions and Subroutines";
    hostListPrint(list, title.data(), static_cast<int64_t>(title.size()));
    row(list, "Name", "Type", "RType", "Prototype");
    for (int id = 1; tab && id <= tab->count; id++) {
        const CMPFUNC *f = cmpfun_byid(ctx, id);
        if (!listed(f)) continue;
        const char *rtype = !f->result ? "Void" : f->result->type == 'n' ? "Num" : f->result->type == 'c' ? "Char" : "";
        row(list, std::string(f->name, static_cast<size_t>(f->namelen)), f->result ? "ZUND Function" : "ZUND Subroutine",
            rtype, prototype(f));
        row(list, "", "", "", "");
        const std::string out = outargs(f);
        if (out.empty()) continue;
        row(list, "", "", "", out);
        row(list, "", "", "", "");
    }
    hostListControl(list, 2);
}
