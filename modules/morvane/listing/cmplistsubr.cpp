// The LISTFUNCS table (slot 192): every user FUNCTION and SUBROUTINE the
// step's compiler knows, those its statements define and those read from
// function packages (INLIB=, CMPLIB=), in the order the compiler met them.
// The table "CMPSUBList": Name, Type ("ZUND Function", "ZUND Subroutine",
// or "Zeb" for a scoring function of the metadata repository), RType (Num,
// Char or Void) and Prototype, the routine's head as a statement would
// declare it:
//
//     F( X, S $ 8, A[3] );
//
// Each routine's row is followed by an empty row; a routine with output
// arguments has, after that, a row whose prototype cell is its OUTARGS
// statement ("OUTARGS  A;") and another empty row.  A step that knows no
// routine gets the table with its header alone.  Slot 239 lists the
// routines whose names end with a given text.
#include <algorithm>
#include <cstring>
#include <string>

#include "modules/common/mcn.h"
#include "modules/morvane/listing/cmpgrelt.h"
#include "modules/morvane/mcnhost.h"
#include "runtime/cmpfunc.h"

namespace {

// The Prototype cell holds at most this many bytes.
constexpr size_t kProtoRoom = 2048;

// A user routine the table lists: a FUNCTION or SUBROUTINE block of the
// step, or a routine of a package; not an installed or external C function
// (the two flags that keep a routine out of the table), nor a name only
// called and never defined.
bool listed(const CMPFUNC *f) {
    if (!f || (f->flags2 & (CMPFN_F2_INSTALLED | CMPFN_F2_EXTERNC))) return false;
    return (f->flags1 & CMPFN_F1_DEFINED) && (f->body || f->librec);
}

// The routine's name ends with the text (any routine without a text).
bool nameEndsWith(const CMPFUNC *f, const char *text, int64_t len) {
    if (!text) return true;
    return len <= f->namelen && std::memcmp(f->name + f->namelen - len, text, static_cast<size_t>(len)) == 0;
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

struct Cells {
    char name[33], type[16], rtype[9], proto[kProtoRoom + 1];
    void clear() { std::memset(this, 0, sizeof *this); }
    static void put(char *cell, size_t room, const std::string &text) {
        const size_t n = std::min(text.size(), room - 1);
        std::memcpy(cell, text.data(), n);
        cell[n] = 0;
    }
};

// The table of the routines whose names end with the text (all of them
// without a text).  Every failed call is reported and ends the listing.
void subrTable(GCMP *ctx, const char *text, int64_t len) {
    using namespace cmpgrelt;
    CMPFUNCTAB *tab = ctx && ctx->cs ? cmpfun_table(ctx) : nullptr;
    static Cells c;
    c.clear();
    Table t(ctx);
    Text label(167, 255), nameLabel(167, 256), typeLabel(167, 257), rtypeLabel(167, 258), protoLabel(167, 259);
    if (!t.create("CMPSUBList", label.get()) || !t.textColumn("Name", nameLabel.get(), c.name, 32) ||
        !t.textColumn("Type", typeLabel.get(), c.type, 15) || !t.textColumn("RType", rtypeLabel.get(), c.rtype, 8) ||
        !t.textColumn("Prototype", protoLabel.get(), c.proto, static_cast<int32_t>(kProtoRoom)) ||
        !t.open("cmp.SubrList"))
        return;
    for (int id = 1; tab && id <= tab->count; id++) {
        const CMPFUNC *f = cmpfun_byid(ctx, id);
        if (!listed(f) || !nameEndsWith(f, text, len)) continue;
        c.clear();
        Cells::put(c.name, sizeof c.name, std::string(f->name, static_cast<size_t>(f->namelen)));
        Cells::put(c.type, sizeof c.type,
                   (f->flags2 & CMPFN_F2_METADATA) ? "Zeb" : f->result ? "ZUND Function" : "ZUND Subroutine");
        Cells::put(c.rtype, sizeof c.rtype,
                   !f->result ? "Void" : f->result->type == 'n' ? "Num" : f->result->type == 'c' ? "Char" : "");
        Cells::put(c.proto, sizeof c.proto, prototype(f));
        if (!t.row()) return;
        c.clear();
        if (!t.row()) return;
        const std::string out = outargs(f);
        if (out.empty()) continue;
        Cells::put(c.proto, sizeof c.proto, out);
        if (!t.row()) return;
        c.clear();
        if (!t.row()) return;
    }
    t.end();
}

}  // namespace

extern "C" void cmplist_subr(GCMP *ctx) {
    if (mcn_hostvec) subrTable(ctx, nullptr, 0);
}

// The routines whose names end with the NUL-terminated text (null: all).
extern "C" void cmplist_subrtable(GCMP *ctx, const char *text) {
    if (mcn_hostvec) subrTable(ctx, text, text ? static_cast<int64_t>(std::strlen(text)) : 0);
}
