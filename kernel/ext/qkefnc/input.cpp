// INPUT in "qkefnc": a text read with an informat, as INPUTN (numeric
// informats) and INPUTC (character informats, named with "$").
//  - Arguments: the text to read (a number is read from its shortest
//    decimal form) and the informat as the program wrote it: an optional
//    "$", a name, a width, a point and decimals ("DATE9.", "8.", "$5.",
//    "COMMA10.2"; a width alone names F).
//  - The informat's width bounds how much of the text is read; without a
//    width it takes its default, a width outside its range its nearest
//    bound, and decimals likewise.
//  - A blank text or "." reads as missing without a note; a text the
//    informat cannot read gives missing (a blank result) with the status of
//    argument 1; an informat this library does not have, or of the other
//    kind (a "$" informat for INPUTN), the status of argument 2.
#include <charconv>
#include <cstdio>
#include <string>

#include "qkefnc_impl.h"
#include "kernel/ext/qkefmt/qkefmt_impl.h"

namespace {

using namespace qkefnc;
using sv = std::string_view;

// An informat as written, read into its name, width and decimals (-1 when
// not given).  False when the text is no informat at all.
struct Informat {
    std::string name;
    int width = -1;
    int decimals = -1;
};

bool readdigits(sv s, int *out) {
    if (s.empty() || s.size() > 5) return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    *out = v;
    return true;
}

bool readinformat(sv s, Informat *f) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    const bool character = !s.empty() && s.front() == '$';
    if (character) s.remove_prefix(1);
    const size_t dot = s.find('.');
    if (dot == sv::npos) return false;
    if (dot + 1 < s.size() && !readdigits(s.substr(dot + 1), &f->decimals)) return false;
    sv head = s.substr(0, dot);
    size_t d = head.size();
    while (d > 0 && head[d - 1] >= '0' && head[d - 1] <= '9') --d;
    if (d < head.size() && !readdigits(head.substr(d), &f->width)) return false;
    sv name = head.substr(0, d);
    if (name.size() > 31) return false;
    f->name = character ? "$" : "";
    for (char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= '0' && c <= '9');
        if (!ok) return false;
        f->name += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    }
    if (name.empty()) f->name += "F";
    return true;
}

// The reader of that name from the format extension's table, or null.
const qkefmt::FormatDef *reader(const std::string &name) {
    for (size_t i = 0; i < qkefmt::kReaderCount; i++)
        if (name == qkefmt::kReaders[i].name) return &qkefmt::kReaders[i];
    return nullptr;
}

int clampto(int v, int lo, int hi, int dflt) {
    if (v < 0) return dflt;
    return v < lo ? lo : (v > hi ? hi : v);
}

// Reads the call's text with its informat into the work record, whose out
// and room the caller sets; the status of the call.
QKStatus readwith(const Par *p, const qkefmt::FormatDef *def, const Informat &f, QKFmtWork *w) {
    std::string number;
    sv s;
    if (p->par[1].type & kParChar) {
        s = text(p, 1);
    } else {
        const double x = num(p, 1);
        if (ismiss(x)) return QKEFNC_RC_MISSING;
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, x);
        number.assign(buf, r.ptr);
        s = number;
    }
    QKFormat fmt{};
    fmt.lead = {def->run, def->minWidth, def->maxWidth, def->defWidth,
                def->minDecimals, def->maxDecimals, def->defDecimals};
    fmt.mode = QKFMT_MODE_INFORMAT;
    fmt.flags = def->flags;
    w->width = clampto(f.width, def->minWidth, def->maxWidth, def->defWidth);
    w->decimals = clampto(f.decimals, def->minDecimals, def->maxDecimals, def->defDecimals);
    w->value = s.data();
    w->valueSize = static_cast<int32_t>(s.size() > 0x7FFFFFFF ? 0x7FFFFFFF : s.size());
    const QKStatus st = qkfmtRun(&fmt, w, nullptr);
    if (st == QKFMT_E_INVALIDDATA) return QKEFNC_RC_ARG(1);
    return st == QK_OK ? 0 : QKEFNC_RC_INVARG;
}

// The informat of argument 2, when it is one of the kind asked for.
const qkefmt::FormatDef *informatof(const Par *p, bool character, Informat *f) {
    if (!(p->par[2].type & kParChar) || !readinformat(text(p, 2), f)) return nullptr;
    const qkefmt::FormatDef *def = reader(f->name);
    if (!def || ((def->flags & QKFMT_CHARACTER) != 0) != character) return nullptr;
    return def;
}

QKStatus f_inputn(void *pv, void *r_, void *) {
    auto *r = static_cast<double *>(r_);
    auto *p = static_cast<Par *>(pv);
    if (!p || !r || argc(p) != 2) return failnum(r, QKEFNC_RC_INVARG);
    Informat f;
    const qkefmt::FormatDef *def = informatof(p, false, &f);
    if (!def) return failnum(r, QKEFNC_RC_ARG(2));
    double v = missing();
    QKFmtWork w{};
    w.out = reinterpret_cast<char *>(&v);
    w.room = sizeof v;
    const QKStatus st = readwith(p, def, f, &w);
    if (st != 0) return failnum(r, st);
    *r = v;
    return 0;
}

QKStatus f_inputc(void *pv, void *rv, void *) {
    auto *p = static_cast<Par *>(pv);
    auto *r = static_cast<XStr *>(rv);
    if (!p || argc(p) != 2) return failtext(r, QKEFNC_RC_INVARG);
    Informat f;
    const qkefmt::FormatDef *def = informatof(p, true, &f);
    if (!def) return failtext(r, QKEFNC_RC_ARG(2));
    const int64_t cap = room(r);
    QKFmtWork w{};
    w.out = r ? r->data : nullptr;
    w.room = static_cast<int32_t>(cap > 0x7FFFFFFF ? 0x7FFFFFFF : cap);
    if (!w.out) return failtext(r, QKEFNC_RC_INVARG);
    const QKStatus st = readwith(p, def, f, &w);
    if (st != 0) return failtext(r, st);
    r->curlen = w.written < 0 ? 0 : w.written;
    return 0;
}

const QKEfncArgDesc kInputArgs[2] = {{QKEFNC_A_NUM | QKEFNC_A_CHAR, 0}, {QKEFNC_A_CHAR, 0}};

const FnRow kRows[] = {
    {"INPUTN", 0, 2, 2, kInputArgs, 2, blockEntry<f_inputn>()},
    {"INPUTC", QKEFNC_F_CHAR, 2, 2, kInputArgs, 2, blockEntry<f_inputc>()},
};

}  // namespace

std::span<const qkefnc::FnRow> qkefnc::inputRows() { return kRows; }
