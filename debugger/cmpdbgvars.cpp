// The debugger's views of the program: variables (display, whatis, vars,
// setv, args) with array elements by subscript, the call stack (where,
// env), source listings (source, getfuncsrc, getmethsrc) and the routine
// list (getroutines).
#include <strings.h>

#include <cmath>
#include <cstring>

#include "base/cmppacked.h"
#include "base/cmpsym.h"
#include "base/qkzclient.h"
#include "cstruct/cmpstruct.h"
#include "debugger/cmpdbg.h"
#include "runtime/cmppdvaddr.h"
#include "runtime/cmppdvlayout.h"
#include "runtime/cmpput.h"

namespace cmpdbg {

namespace {

// Reads a frame's locals through its own frame of the generated code.
class FrameView {
public:
    FrameView(Session &s, const Frame *f) : t_(s.thread), saved_(s.thread ? s.thread->stack_trace : nullptr) {
        if (t_ && f && f->trace) t_->stack_trace = f->trace;
    }
    ~FrameView() {
        if (t_) t_->stack_trace = saved_;
    }

private:
    CMPTHREAD *t_;
    STACK_TRACE *saved_;
};

// The longest prefix of at most kValueCut bytes that ends on a UTF-8
// character boundary.
std::string_view cut(std::string_view v) {
    if (v.size() <= kValueCut) return v;
    size_t n = kValueCut;
    while (n > 0 && (static_cast<unsigned char>(v[n]) & 0xC0) == 0x80) n--;
    return v.substr(0, n);
}

bool isMissing(double v) { return v != v; }

// An array or matrix as the program reads it.  A matrix's extents are its
// thread record's (a `*` parameter's are those of the argument the call
// received); a SYMMETRIC matrix is read over its whole square, whose
// element (i, j) and (j, i) are one stored value.  An array's are its
// declaration's.  Elements are counted row-major over the extents.
struct Shape {
    uint64_t n = 0;  // elements the program reads
    int ndim = 0;
    uint64_t dim[6] = {};
    CMPMAT *m = nullptr;  // a matrix's thread record; null for an array or without storage
    bool packed = false;
    // Where element c (row-major) is stored among m's values.
    uint64_t place(uint64_t c) const {
        if (!packed || ndim != 2 || dim[1] == 0) return c;
        return cmppacked_pos(c / dim[1], c % dim[1]);
    }
    // Element c has a stored value to read or set.
    bool stored(uint64_t c) const { return m && m->a && c < n && place(c) < m->n; }
};

// The element names of an ARRAY of variables that became a temporary array
// (the program uses its elements only through it): it is shown, indexed
// and set as the array it was declared, its elements as variables of those
// names.  Null for any other symbol.
const CMPMATNAMES *declaredNames(const CMPSYM *sym) {
    const auto *m = sym && sym->kind == 'm' ? static_cast<const CMPMAT *>(sym->value) : nullptr;
    const auto *t = m ? static_cast<const CMPMATNAMES *>(m->further1) : nullptr;
    return t && t->names && t->n == m->n ? t : nullptr;
}

uint64_t extentCount(int ndim, const uint64_t *dim) {
    uint64_t total = ndim > 0 ? 1 : 0;
    for (int k = 0; k < ndim; k++) {
        if (dim[k] != 0 && total > UINT64_MAX / dim[k]) return 0;
        total *= dim[k];
    }
    return total;
}

// The members of a structure embedded in another one (struct pt { struct
// sub sb; } o: o.sb), which are variables of their own (o.sb.z, o.sb.t):
// the structure's value.  Empty for any other symbol.
std::vector<CMPSYM *> embeddedMembers(Session &s, CMPSYM *sym) {
    std::vector<CMPSYM *> v;
    const auto *a = sym && sym->kind == 'a' && (sym->flag3 & SYM_F3_STRUCT) ? static_cast<const CMPARRAY *>(sym->value)
                                                                            : nullptr;
    const auto *t = a && !a->symlist && a->ndim == 0 ? static_cast<const CMPSTRTYPE *>(a->structtype) : nullptr;
    if (!t || !t->mnames) return v;
    const std::string name(sym->name, sym->namelen);
    for (int32_t i = 0; i < t->count; i++) {
        const CMPSTRNAME &mn = t->mnames[i];
        if (mn.len <= 0 || !mn.text) continue;
        if (CMPSYM *m = findVar(s, top(s), name + '.' + std::string(mn.text, static_cast<size_t>(mn.len)))) v.push_back(m);
    }
    return v;
}

Shape shapeOf(Session &s, CMPSYM *sym) {
    Shape sh;
    if (!sym || !sym->value || (sym->kind != 'a' && sym->kind != 'm')) return sh;
    if (sym->kind == 'a') {
        const auto *a = static_cast<const CMPARRAY *>(sym->value);
        if (const std::vector<CMPSYM *> members = embeddedMembers(s, sym); !members.empty()) {
            sh.n = sh.dim[0] = members.size();
            sh.ndim = 1;
            return sh;
        }
        sh.ndim = a->ndim < 0 ? 0 : a->ndim > 6 ? 6 : a->ndim;
        for (int k = 0; k < sh.ndim; k++) sh.dim[k] = a->dim[k];
        sh.n = a->n;
        return sh;
    }
    sh.m = cmp_pdvmtrx(sym, s.thread, 0);
    // Without storage the declaration tells what it can (a `*` extent
    // then counts no element).
    const CMPMAT *d = sh.m && sh.m->ndim >= 1 && sh.m->ndim <= 6 ? sh.m : static_cast<const CMPMAT *>(sym->value);
    sh.ndim = d->ndim < 0 ? 0 : d->ndim > 6 ? 6 : d->ndim;
    for (int k = 0; k < sh.ndim; k++) sh.dim[k] = d->dim[k];
    sh.packed = (d->type == 's' || d->type == 'x') && sh.ndim == 2;
    const uint64_t total = extentCount(sh.ndim, sh.dim);
    sh.n = sh.packed || total <= d->n ? total : d->n;
    if (sh.m && sh.m != d) sh.m = nullptr;
    return sh;
}

// Element c of a numeric matrix as the program reads it and the listings
// show it: for a C array of pointers (double *pa[3], char *names[3]) what
// the element points at, not the address it holds.
void writeElement(Json &j, const CMPSYM *sym, const CMPMAT *m, uint64_t c) {
    if (m->eltype == 'c') {
        const X_STRING &x = reinterpret_cast<const X_STRING *>(m->a)[c];
        if (!x.data) j.null(nullptr);
        else j.text(nullptr, cut(std::string_view(x.data, x.curlen > 0 ? static_cast<size_t>(x.curlen) : 0)));
        return;
    }
    const char *text = nullptr;
    size_t len = 0;
    if (cmpput_elemtext(sym, m, c, &text, &len)) {
        j.text(nullptr, cut(std::string_view(text, len)));
        return;
    }
    const double v = cmpput_elemnum(sym, m, c);
    if (isMissing(v)) j.null(nullptr);
    else j.number(nullptr, v, 17);
}

// The bytes of a variable's value as the current thread holds it (every
// element of an array or matrix): vars -c compares them with those of the
// last report, so a variable is listed again whenever its value changed,
// however it changed (an assignment, a call's OUT argument, setv).
CMPSYM *withStorage(Session &s, CMPSYM *sym);

void snapshotScalar(Session &s, CMPSYM *sym, std::string &out) {
    sym = withStorage(s, sym);
    char *p = sym ? cmp_pdvaddr(sym, s.thread, 0) : nullptr;
    const char *text = nullptr;
    size_t len = 0;
    if (cmpput_ctext(sym, s.thread, &text, &len)) {
        out.append(reinterpret_cast<const char *>(&len), sizeof len).append(text, len);
    } else if (!p) {
        out += '\x01';
    } else if (sym->type == 'n') {
        out.append(p, sizeof(double));
    } else {
        auto *x = reinterpret_cast<X_STRING *>(p);
        const int64_t n = x->data && x->curlen > 0 ? x->curlen : 0;
        out.append(reinterpret_cast<const char *>(&n), sizeof n);
        if (n > 0) out.append(x->data, static_cast<size_t>(n));
    }
}

std::string snapshot(Session &s, CMPSYM *sym) {
    std::string out;
    if (sym->kind == 'a' && sym->value) {
        const auto *a = static_cast<const CMPARRAY *>(sym->value);
        for (uint64_t c = 0; c < a->n; c++) {
            CMPSYM *e = a->symlist ? a->symlist[c] : nullptr;
            // An element that is a matrix (a member of the structure that
            // holds a statement's EXTERNC variables) by its own elements.
            if (e && (e->kind == 'a' || e->kind == 'm')) out += snapshot(s, e);
            else snapshotScalar(s, e, out);
        }
    } else if (sym->kind == 'm') {
        // What the elements show: an element of a C array of pointers
        // changes when what it points at does.
        CMPMAT *m = cmp_pdvmtrx(sym, s.thread, 0);
        if (m && m->a && m->eltype == 'c') {
            const auto *xs = reinterpret_cast<const X_STRING *>(m->a);
            for (uint64_t c = 0; c < m->n; c++) {
                const int64_t n = xs[c].data && xs[c].curlen > 0 ? xs[c].curlen : 0;
                out.append(reinterpret_cast<const char *>(&n), sizeof n);
                if (n > 0) out.append(xs[c].data, static_cast<size_t>(n));
            }
        } else if (m && m->a && m->eltype == 'n') {
            for (uint64_t c = 0; c < m->n; c++) {
                const char *text = nullptr;
                size_t len = 0;
                if (cmpput_elemtext(sym, m, c, &text, &len)) {
                    out.append(reinterpret_cast<const char *>(&len), sizeof len).append(text, len);
                } else {
                    const double v = cmpput_elemnum(sym, m, c);
                    out.append(reinterpret_cast<const char *>(&v), sizeof v);
                }
            }
        } else {
            out += '\x02';
        }
    } else {
        snapshotScalar(s, sym, out);
    }
    return out;
}

void markReported(Session &s, CMPSYM *sym) {
    try {
        s.reported[sym] = snapshot(s, sym);
    } catch (...) {
        s.reported.erase(sym); // listed again: the safe side
    }
}

bool unchangedSinceReport(Session &s, CMPSYM *sym) {
    auto it = s.reported.find(sym);
    return it != s.reported.end() && it->second == snapshot(s, sym);
}

CMPSTATE *scopeOf(Session &s, const Frame *f) { return f && f->func && f->func->body ? f->func->body : s.ctx->cs; }

void writeMeta(Session &s, Json &j, CMPSYM *sym, bool global, int64_t &start, int64_t &stop) {
    j.text("name", std::string_view(sym->name, sym->namelen));
    // An array of C text pointers holds addresses; its elements show texts.
    if (cmpput_celems(sym) == CMPPUT_CTEXTPTRS) j.text("type", "c");
    else if (sym->type == 'n' || sym->type == 'c') j.text("type", std::string_view(&sym->type, 1));
    const bool system = (sym->flag6 & SYM_F6_SYSTEM) != 0;
    const char k = sym->kind == 'a' || declaredNames(sym) ? 'a' : sym->kind == 'm' ? 'm' : 'v';
    char kind[2] = {'i', k};
    j.text("kind", system ? std::string_view(kind, 2) : std::string_view(kind + 1, 1));
    j.text("scope", global ? "global" : "local");
    if ((sym->kind == 'a' || sym->kind == 'm') && sym->value) {
        const Shape sh = shapeOf(s, sym);
        const int64_t len = static_cast<int64_t>(std::min<uint64_t>(sh.n, INT64_MAX));
        stop = stop > 0 ? std::min(stop, len) : std::min(start + s.features.maxdepth, len);
        j.integer("len", len).integer("startindex", start).integer("stopindex", std::min(stop, len));
        j.integer("ndim", sh.ndim).arr("dim");
        for (int d = 0; d < sh.ndim; d++) j.integer(nullptr, static_cast<int64_t>(sh.dim[d]));
        j.end();
    }
}

// A routine's system variable that the routine never reads has no place in
// its frame (the frame would hold another variable at the slot it names):
// its value is the program's, the thread's one value of it; null when the
// program has no such variable.
CMPSYM *withStorage(Session &s, CMPSYM *sym) {
    if (!sym || !(sym->flag6 & SYM_F6_SYSTEM) || (sym->flag1 & SYM_F1_REF)) return sym;
    CMPSYM *prog = findVar(s, nullptr, std::string_view(sym->name, static_cast<size_t>(sym->namelen)));
    if (prog == sym) return sym; // the program's own
    return prog && prog->pdv != PDV_STACK && prog->pdv != PDV_STACKFNC ? prog : nullptr;
}

void writeScalar(Session &s, Json &j, CMPSYM *sym, const char *key) {
    sym = withStorage(s, sym);
    char *p = sym ? cmp_pdvaddr(sym, s.thread, 0) : nullptr;
    // A C text pointer (char *, char **) shows the text it points at, as PUT
    // lists it (a null one blank), not its blank-padded working copy.
    const char *text = nullptr;
    size_t len = 0;
    if (cmpput_ctext(sym, s.thread, &text, &len)) {
        j.text(key, cut(std::string_view(text, len)));
        j.integer("len", static_cast<int64_t>(len));
    } else if (!p) {
        j.null(key);
    } else if (sym->type == 'n') {
        double v;
        std::memcpy(&v, p, sizeof v);
        if (isMissing(v)) j.null(key);
        else j.number(key, v, 17);
    } else {
        auto *x = reinterpret_cast<X_STRING *>(p);
        std::string_view v(x->data ? x->data : "", x->data && x->curlen > 0 ? static_cast<size_t>(x->curlen) : 0);
        j.text(key, cut(v));
        j.integer("len", static_cast<int64_t>(v.size()));
    }
}

// Nesting of element c of a shape: the inner arrays that open before it
// and close after it.
void nest(Json &j, const Shape &sh, uint64_t c, bool open) {
    uint64_t p = 1;
    for (int k = sh.ndim - 1; k >= 1; k--) {
        p *= sh.dim[k];
        if (p == 0) return;  // no element lies in an empty extent
        if ((open ? c : c + 1) % p == 0) open ? j.arr(nullptr) : j.end();
    }
}

// Element c of an array that became a temporary array, as the variable
// it was declared: its name, and its value as a number.
void appendDeclaredElement(Json &j, CMPSYM *arr, const Shape &sh, uint64_t c, bool global, bool metaonly = false,
                           const char *key = nullptr) {
    const CMPMATNAMES *t = declaredNames(arr);
    j.obj(key).text("name", c < t->n ? t->names[c] : "").text("type", "n").text("kind", "v");
    j.text("scope", global ? "global" : "local");
    const double v = sh.stored(c) ? sh.m->a[sh.place(c)] : std::nan("");
    if (!metaonly && isMissing(v)) j.null("value");
    else if (!metaonly) j.number("value", v, 17);
    j.end();
}

// An element, by its name, of an array that became a temporary array (its
// element variables are gone): in the frame's routine, then the program.
bool declaredElement(Session &s, const Frame *f, std::string_view name, CMPSYM **arr, int64_t *idx) {
    for (CMPSTATE *cs : {f && f->func ? f->func->body : nullptr, s.ctx ? s.ctx->cs : nullptr}) {
        for (CMPSYM *head : {cs ? cs->var_head : nullptr, cs ? cs->var2_head : nullptr}) {
            for (CMPSYM *sym = head; sym; sym = sym->chain) {
                const CMPMATNAMES *t = declaredNames(sym);
                for (uint64_t c = 0; t && c < t->n; c++) {
                    if (std::strlen(t->names[c]) != name.size() ||
                        strncasecmp(t->names[c], name.data(), name.size()) != 0)
                        continue;
                    *arr = sym;
                    *idx = static_cast<int64_t>(c);
                    return true;
                }
            }
        }
    }
    return false;
}

}  // namespace

Frame *frameAt(Session &s, int64_t level) {
    if (level < 1 || level > static_cast<int64_t>(s.stack.size())) return nullptr;
    return &s.stack[static_cast<size_t>(level - 1)];
}

CMPSYM *findVar(Session &s, const Frame *f, std::string_view name) {
    if (name.empty() || name.size() > CMP_NAME_MAX) return nullptr;
    FrameView v(s, f);
    if (f && f->func)
        if (CMPSYM *sym = cmpsymfindfunc(s.ctx, f->func, name.data(), static_cast<int64_t>(name.size()), 0)) return sym;
    return cmpsymfindfunc(s.ctx, nullptr, name.data(), static_cast<int64_t>(name.size()), 0);
}

CMPSTMT *firstStmt(Session &s, const CMPFUNC *f) {
    CMPSTATE *cs = f && f->body ? f->body : s.ctx->cs;
    return cs && cs->sthead ? cs->sthead[0] : nullptr;
}

bool canStop(int kind) {
    switch (kind) {
    case 5: case 9: case 10: case 14: case 22: case 23: case 25: case 26: case 65: case 101: case 102: return false;
    default: return true;
    }
}

std::vector<CMPFUNC *> functions(Session &s) {
    std::vector<CMPFUNC *> v;
    auto *t = static_cast<CMPFUNCTAB *>(s.ctx ? s.ctx->funcs : nullptr);
    for (CMPFUNC *f = t ? t->head : nullptr; f; f = f->next)
        if (f->body && !(f->flags2 & CMPFN_F2_INSTALLED)) v.insert(v.begin(), f);
    return v;
}

std::vector<CMPMETHOD *> methods(Session &s) {
    std::vector<CMPMETHOD *> v;
    CMPMLIST *l = cmpmeth_list(s.ctx);
    for (CMPMETHOD *m = l ? l->head : nullptr; m; m = m->next) v.push_back(m);
    return v;
}

std::string_view packageOf(const CMPFUNC *f) {
    if (f && f->librec && f->librec->pkgname) return {f->librec->pkgname, static_cast<size_t>(f->librec->pkgnamelen)};
    return "main";
}

int appendVariable(Session &s, Json &j, CMPSYM *sym, bool metaonly, bool global, int64_t start, int64_t stop,
                   const char *key) {
    if (!sym) return kVarNotFound;
    if (sym->type == 'o') return 0;
    j.obj(key);
    writeMeta(s, j, sym, global, start, stop);
    if (!metaonly) {
        if (sym->kind == 'a' && sym->value) {
            const auto *a = static_cast<const CMPARRAY *>(sym->value);
            const Shape sh = shapeOf(s, sym);
            const std::vector<CMPSYM *> members = embeddedMembers(s, sym);
            j.arr("value");
            for (uint64_t c = 0; c < sh.n && j.ok(); c++) {
                nest(j, sh, c, true);
                CMPSYM *e = !members.empty() ? members[c] : a->symlist ? a->symlist[c] : nullptr;
                const bool shown = e && static_cast<int64_t>(c) >= start && static_cast<int64_t>(c) < stop;
                if (shown && (e->kind == 'a' || e->kind == 'm')) {
                    // A matrix element (an EXTERNC array in the structure
                    // that holds its statement's variables) shows as itself.
                    appendVariable(s, j, e, false, global, 0, 0);
                } else if (shown) {
                    int64_t z0 = 0, z1 = 0;
                    j.obj();
                    writeMeta(s, j, e, global, z0, z1);
                    writeScalar(s, j, e, "value");
                    j.end();
                    markReported(s, e);
                }
                nest(j, sh, c, false);
            }
            j.end();
        } else if (sym->kind == 'm') {
            const Shape sh = shapeOf(s, sym);
            CMPMAT *m = sh.m;
            if (!m || !m->a || (m->eltype != 'n' && m->eltype != 'c')) {
                j.null("value");
            } else {
                j.arr("value");
                for (uint64_t c = 0; c < sh.n && j.ok(); c++) {
                    nest(j, sh, c, true);
                    if (static_cast<int64_t>(c) >= start && static_cast<int64_t>(c) < stop) {
                        if (declaredNames(sym)) appendDeclaredElement(j, sym, sh, c, global);
                        else if (sh.stored(c)) writeElement(j, sym, m, sh.place(c));
                        else j.null(nullptr);
                    }
                    nest(j, sh, c, false);
                }
                j.end();
            }
        } else {
            writeScalar(s, j, sym, "value");
        }
    }
    j.end();
    markReported(s, sym);
    return j.ok() ? 0 : static_cast<int>(j.status());
}

// name[s1,...,sk]: 0 with the element's symbol (or, for a matrix, the
// matrix with the element index); 401 malformed; 407 no such element.
int resolveElement(Session &s, const Frame *f, std::string_view text, CMPSYM **out, CMPSYM **array, int64_t *index) {
    *out = *array = nullptr;
    size_t ob = text.find('['), cb = text.find(']');
    if (ob == std::string_view::npos || cb != text.size() - 1 || text.find('[', ob + 1) != std::string_view::npos ||
        text.find(']') != cb || ob == 0)
        return kParse;
    std::vector<int64_t> subs;
    std::string_view list = text.substr(ob + 1, cb - ob - 1);
    for (size_t b = 0;;) {
        size_t e = list.find(',', b);
        std::string one(list.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b));
        int64_t v = 0;
        if (!toInt(one, &v)) return kParse;
        subs.push_back(v);
        if (subs.size() > 6) return kParse;
        if (e == std::string_view::npos) break;
        b = e + 1;
    }
    CMPSYM *sym = findVar(s, f, text.substr(0, ob));
    if (!sym || (sym->kind != 'a' && sym->kind != 'm') || !sym->value) return kVarNotFound;
    FrameView v(s, f);
    const Shape sh = shapeOf(s, sym);
    if (sh.ndim != static_cast<int>(subs.size())) return kVarNotFound;
    // Row-major over 1-based subscripts, each from 1 to its dimension's size.
    uint64_t idx = 0;
    for (size_t k = 0; k < subs.size(); k++) {
        if (subs[k] < 1 || static_cast<uint64_t>(subs[k]) > sh.dim[k]) return kVarNotFound;
        idx = idx * sh.dim[k] + static_cast<uint64_t>(subs[k] - 1);
    }
    if (idx >= sh.n) return kVarNotFound;
    *array = sym;
    *index = static_cast<int64_t>(idx);
    if (sym->kind == 'a') {
        const auto *a = static_cast<const CMPARRAY *>(sym->value);
        const std::vector<CMPSYM *> members = embeddedMembers(s, sym);
        *out = !members.empty() ? members[idx] : a->symlist ? a->symlist[idx] : nullptr;
    }
    return 0;
}

namespace {

// A statement of kind 14 that ends a FUNCTION or SUBROUTINE block: it
// stands on the level of the block's first statement.
bool closesRoutine(std::string_view text) {
    for (std::string_view w : {std::string_view("ENDFUNC"), std::string_view("ENDSUB")}) {
        if (text.size() < w.size()) continue;
        size_t k = 0;
        while (k < w.size() && (text[k] & ~0x20) == w[k]) k++;
        if (k == w.size()) return true;
    }
    return false;
}

}  // namespace

void appendSource(Session &s, Json &j, const char *key, CMPSTMT *first, CMPSTMT *last, bool mainlines, bool linkframe) {
    s.indent = 0;
    s.listcounter = 0;
    j.arr(key);
    if (mainlines) j.obj().text("st", "CMPMAIN").integer("stnum", s.listcounter++).end();
    int prevkind = 0;
    for (CMPSTMT *st = first; st; st = st->next) {
        if (st->kind == 102) continue;
        char buf[4096];
        size_t n = cmpqk_gsttext(s.ctx, buf, st, sizeof buf);
        std::string_view t(buf, n);
        const int k = st->kind;
        if ((k == 3 && (prevkind == 2 || prevkind == 9)) || k == 10 || k == 23 || k == 26 || (k == 14 && closesRoutine(t)))
            s.indent--;
        if (s.indent < 0) s.indent = 0;
        if (n > 0) {
            std::string line(static_cast<size_t>(3 * s.indent), ' ');
            line.append(t);
            j.obj().text("st", line).integer("stnum", lineOf(st)).end();
            s.listcounter++;
        }
        if (k == 2 || k == 3 || k == 9 || k == 22 || k == 25 || k == 65) s.indent++;
        if ((prevkind == 2 || prevkind == 9) && k != 3) s.indent--;
        if (s.indent < 0) s.indent = 0;
        prevkind = k;
        if ((linkframe && k == 8) || st == last) break;
    }
    if (mainlines) j.obj().text("st", "CMPEND").integer("stnum", s.listcounter++).end();
    j.end();
}

namespace {

// Options of the form -v NAME -s N -e N: 0, or the status.
int varOptions(Command &c, const Option **name, int64_t *start, int64_t *stop, bool startstop) {
    for (const Option &o : c.opts) {
        if (o.name == "i") continue;
        if (o.name == "v" && o.hasvalue) *name = &o;
        else if (startstop && (o.name == "s" || o.name == "e") && o.hasvalue) {
            if (!toInt(o.value, o.name == "s" ? start : stop)) return kInvalidOpt;
        } else return kInvalidOpt;
    }
    return *name ? 0 : kNeedOpt;
}

int displayOrWhatis(Session &s, Command &c, int32_t line, bool metaonly) {
    const Option *name = nullptr;
    int64_t start = 0, stop = 0;
    if (int r = varOptions(c, &name, &start, &stop, !metaonly)) return r;
    const Frame *f = top(s);
    CMPSYM *sym = nullptr;
    CMPSYM *arr = nullptr;
    int64_t idx = 0;
    if (name->value.size() > 3 && name->value.find_first_of("[]") != std::string::npos) {
        if (int r = resolveElement(s, f, name->value, &sym, &arr, &idx)) return r;
    } else if (!(sym = findVar(s, f, name->value))) {
        if (!declaredElement(s, f, name->value, &arr, &idx)) return kVarNotFound;
    }
    if (!sym && arr) {
        if (declaredNames(arr)) {
            FrameView v(s, f);
            const Shape sh = shapeOf(s, arr);
            return sendReply(s, c.name, &c, metaonly ? 19 : 12, line, [&](Json &j) {
                j.arr("variables");
                appendDeclaredElement(j, arr, sh, static_cast<uint64_t>(idx), false, metaonly);
                j.end();
            });
        }
        return kVarNotFound; // a matrix element is not addressed for reading
    }
    if (!sym) return kVarNotFound;
    FrameView v(s, f);
    return sendReply(s, c.name, &c, metaonly ? 19 : 12, line, [&](Json &j) {
        j.arr("variables");
        appendVariable(s, j, sym, metaonly, false, start, stop);
        j.end();
    });
}

}  // namespace

int cmdDisplay(Session &s, Command &c, int32_t line) { return displayOrWhatis(s, c, line, false); }
int cmdWhatis(Session &s, Command &c, int32_t line) { return displayOrWhatis(s, c, line, true); }

// The structure that holds an EXTERNC statement's variables (__int0, and
// __externc for _NULL_) is no variable of the program: its members are
// listed by their own names.
bool holdsNamedMembers(const CMPSYM *sym) {
    const auto *a = sym->kind == 'a' && (sym->flag5 & SYM_F5_STRUCTVAR) ? static_cast<const CMPARRAY *>(sym->value)
                                                                         : nullptr;
    const auto *t = a ? static_cast<const CMPSTRTYPE *>(a->structtype) : nullptr;
    return t && (t->flags & CMPSTRUCT_MEMBERNAMES);
}

int cmdVars(Session &s, Command &c, int32_t line) {
    bool global = false, changed = false;
    int64_t level = -1;
    for (const Option &o : c.opts) {
        if (o.name.empty() || o.name == "i") continue;
        if ((o.name == "g" || o.name == "l" || o.name == "c") && !o.hasvalue) {
            if (o.name == "g") global = true;
            else if (o.name == "l") global = false;
            else changed = true;
        } else if (o.name == "s" && o.hasvalue) {
            if (o.value == "global") global = true;
            else if (o.value == "local") global = false;
            else return kBadScope;
        } else if (o.name == "e" && o.hasvalue) {
            if (!toInt(o.value, &level)) return kInternal;
        } else {
            return kInvalidOpt;
        }
    }
    const Frame *f = frameAt(s, level);
    if (!f) f = top(s);
    FrameView v(s, global ? nullptr : f);
    return sendReply(s, c.name, &c, 17, line, [&](Json &j) {
        if (s.stack.empty()) return;
        j.text("scope", global ? "g" : "l");
        CMPSTATE *cs = global ? s.ctx->cs : scopeOf(s, f);
        j.arr("variables");
        std::unordered_set<const CMPSYM *> seen;
        for (CMPSYM *head : {cs->var_head, cs->arr_head, cs->var2_head}) {
            for (CMPSYM *sym = head; sym && j.ok(); sym = sym->chain) {
                if (sym->kind == 't' || sym->kind == 'l' || !sym->name || sym->name[0] == 0) continue;
                if (holdsNamedMembers(sym)) continue;
                if (!seen.insert(sym).second) continue;
                if (changed && sym->pdv <= 11 && unchangedSinceReport(s, sym)) continue;
                appendVariable(s, j, sym, false, global, 0, 0);
            }
        }
        j.end();
    });
}

namespace {

// A value setv can give: a number or a text in a variable of the program
// (not an object, a routine, a literal or an array as a whole).
bool settable(const CMPSYM *sym) { return (sym->type == 'n' || sym->type == 'c') && (sym->kind == 'v' || sym->kind == 'd'); }

// The C storage behind a variable: a member of a structure (an EXTERNC
// variable is one of the structure that holds its statement's variables),
// whose working value the program exchanges with its C type; null for a
// variable of the program's own.
const CMPSTRUCTMEM *cMember(CMPSYM *sym) {
    const auto *m = (sym->flag3 & SYM_F3_STRUCT) && sym->info ? static_cast<const CMPSTRUCTMEM *>(sym->info->structlink)
                                                              : nullptr;
    return m && m->ctype && m->base != sym ? m : nullptr;
}

// Bytes of one element of a C array of numbers of another type than double
// (int ia[3]): its elements are stored in that type; 0 for any other matrix.
size_t typedElementSize(const CMPSYM *arr) {
    const auto *l = arr->info ? static_cast<const CMPSTRLINK *>(arr->info->structlink) : nullptr;
    const CMPSTRMEMD *t = l && l->base != arr ? l->ctype : nullptr;
    if (!cmpstr_typedarray(t)) return 0;
    return t->code == 4 ? 2 : t->code == 6 ? 8 : 4;
}

// The -n text as a number: false when it is none.
bool numberOf(const std::string &text, double *d) {
    std::u32string w(text.begin(), text.end());
    size_t end = 0;
    return !w.empty() && qkzs2d(reinterpret_cast<const QKChar *>(w.data()), w.size(), &end, d) == QK_OK && end == w.size();
}

// A character value given its text: blanks over its whole storage, then
// the text, whole characters only (a text longer than the value keeps the
// characters that fit, never the first bytes of one).
void setText(X_STRING *x, const std::string &text) {
    std::memset(x->data, ' ', static_cast<size_t>(x->maxlen));
    size_t n = std::min(text.size(), static_cast<size_t>(x->maxlen));
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) n--;
    std::memcpy(x->data, text.data(), n);
    x->curlen = static_cast<int64_t>(n);
}

// Results of a store through a C type (cmppdv_sput, cmppdv_seput): a value
// the type cannot hold (missing, out of its range) is refused as a value of
// another type; a null pointer on the way leaves no storage to set.
int cStoreStatus(int rc) { return rc == 0 ? kOk : rc == 3 ? kVarNotFound : kVarType; }

// Sets element idx (row-major) of matrix arr as the program's own stores
// do: a double in place, an element of another C type through that type, a
// character element as a text.
int setElement(Session &s, CMPSYM *arr, int64_t idx, const std::string &text) {
    const Shape sh = shapeOf(s, arr);
    if (!sh.stored(static_cast<uint64_t>(idx))) return kVarNotFound;
    CMPMAT *m = sh.m;
    const uint64_t pos = sh.place(static_cast<uint64_t>(idx));
    if (m->eltype == 'n' && arr->type == 'n') {
        double d = 0;
        if (!numberOf(text, &d)) return kVarType;
        if (const size_t size = typedElementSize(arr))
            return cStoreStatus(cmppdv_seput(arr, reinterpret_cast<char *>(m->a) + pos * size, d));
        m->a[pos] = d;
        return kOk;
    }
    if (m->eltype == 'c' && arr->type == 'c') {
        auto *x = reinterpret_cast<X_STRING *>(m->a) + pos;
        if (!x->data || x->maxlen <= 0) return kVarNotFound;
        setText(x, text);
        return kOk;
    }
    return kVarNotFound;
}

// Sets a scalar as the program's own stores do: a C member through its C
// type (a character one's working value is written out to its C storage
// whole), any other in its slot.
int setScalar(Session &s, CMPSYM *sym, const std::string &text) {
    const CMPSTRUCTMEM *mem = cMember(sym);
    if (mem && !cmppdv_strctaddr(sym, s.thread)) return kVarNotFound;
    char *p = cmp_pdvaddr(sym, s.thread, 0);
    if (!p) return kVarNotFound;
    if (sym->type == 'n') {
        double d = 0;
        if (!numberOf(text, &d)) return kVarType;
        if (mem) return cStoreStatus(cmppdv_sput(sym, s.thread, d));
        std::memcpy(p, &d, sizeof d);
        return kOk;
    }
    auto *x = reinterpret_cast<X_STRING *>(p);
    if (!x->data || x->maxlen <= 0) return kVarNotFound;
    setText(x, text);
    if (mem) cmppdv_memberout(sym, s.thread);
    return kOk;
}

}  // namespace

int cmdSetv(Session &s, Command &c, int32_t line) {
    const Option *name = nullptr, *value = nullptr;
    int64_t level = -1;
    for (const Option &o : c.opts) {
        if (o.name.empty() || o.name == "i") continue;
        if (o.name == "v" && o.hasvalue) name = &o;
        else if (o.name == "n" && o.hasvalue) value = &o;
        else if (o.name == "l" && o.hasvalue) {
            if (!toInt(o.value, &level)) return kInvalidOpt;
        } else return kInvalidOpt;
    }
    auto refuse = [&](int32_t status) {
        c.status = status;
        return sendReply(s, c.name, &c, 18, line);
    };
    if (!name || !value) return refuse(kNeedOpt);
    const Frame *f = frameAt(s, level);
    if (!f) f = top(s);
    CMPSYM *sym = nullptr, *arr = nullptr;
    int64_t idx = 0;
    const bool element = name->value.size() > 3 && name->value.find_first_of("[]") != std::string::npos;
    if (element) {
        if (int r = resolveElement(s, f, name->value, &sym, &arr, &idx)) return r;
        // An element of a C array of pointers holds an address that no
        // value typed here can stand for.
        if (cmpput_celems(arr)) return refuse(kProtected);
        // An array's element is its own variable; an array without them
        // (of structures) has nothing to set.
        if (arr->kind == 'a' && !sym) return kVarNotFound;
    } else if (!(sym = findVar(s, f, name->value))) {
        if (!declaredElement(s, f, name->value, &arr, &idx)) return kVarNotFound;
    }
    if (sym) {
        if (sym->kind == 'a' || sym->kind == 'm') return kVarType;
        // Objects (DICTIONARY, HASH, HITER, ...) hold no value a text can
        // give: they, routines and constants may not be changed, as the
        // system's and the host's read-only variables.
        if ((sym->flag6 & (SYM_F6_SYSTEM | SYM_F6_READONLY)) || !settable(sym)) return refuse(kProtected);
    }
    FrameView v(s, f);
    CMPSYM *target = sym ? sym : arr;
    if (int r = sym ? setScalar(s, sym, value->value) : setElement(s, arr, idx, value->value)) return r;
    return sendReply(s, c.name, &c, 18, line, [&](Json &j) {
        if (!sym && declaredNames(arr))
            appendDeclaredElement(j, arr, shapeOf(s, arr), static_cast<uint64_t>(idx), false, false, "variable");
        else appendVariable(s, j, target, false, false, 0, 0, "variable");
    });
}

int cmdArgs(Session &s, Command &c, int32_t line) {
    for (const Option &o : c.opts)
        if (o.name != "i") return kInvalidOpt;
    const Frame *f = top(s);
    FrameView v(s, f);
    return sendReply(s, c.name, &c, 20, line, [&](Json &j) {
        j.arr("variables");
        if (s.stack.size() > 1 && f->func)
            for (int64_t i = 0; i < f->func->params.count; i++)
                if (auto *p = static_cast<CMPSYM *>(f->func->params.items[i])) appendVariable(s, j, p, false, false, 0, 0);
        j.end();
    });
}

int cmdWhere(Session &s, Command &c, int32_t line) {
    int64_t count = -1;
    for (const Option &o : c.opts) {
        if (o.name == "i") continue;
        if (o.name != "d" || !o.hasvalue) return kInvalidOpt;
        if (!toInt(o.value, &count)) return kParse;
    }
    return sendReply(s, c.name, &c, 10, line, [&](Json &j) {
        j.arr("environments");
        int64_t written = 0;
        for (size_t k = s.stack.size(); k-- > 0;) {
            const Frame &f = s.stack[k];
            j.obj().integer("level", static_cast<int64_t>(k + 1)).text("package", f.package).text("function", f.routine);
            j.integer("lineno", f.line).end();
            written++;
            if (count != -1 && (count <= 0 || written >= count)) break;
        }
        j.end();
    });
}

int cmdEnv(Session &s, Command &c, int32_t line) {
    int64_t level = static_cast<int64_t>(s.stack.size());
    for (const Option &o : c.opts) {
        if (o.name == "i") continue;
        if (o.name != "l" || !o.hasvalue || !toInt(o.value, &level)) return kInvalidOpt;
    }
    const Frame *f = frameAt(s, level);
    return sendReply(s, c.name, &c, 11, line, [&](Json &j) {
        j.arr("environments");
        if (f) j.obj().integer("level", level).text("package", f->package).text("function", f->routine).integer("lineno", f->line).end();
        j.end();
    });
}

int cmdSource(Session &s, Command &c, int32_t line) {
    int64_t level = -1;
    for (const Option &o : c.opts) {
        if (o.name == "i") continue;
        if (o.name != "l" || !o.hasvalue) return kInvalidOpt;
        if (!toInt(o.value, &level)) return kInvalidOpt;
    }
    const Frame *f = frameAt(s, level);
    if (!f) f = top(s);
    return sendReply(s, c.name, &c, 4, line, [&](Json &j) {
        if (!f) {
            j.arr("sourcecode").end();
            return;
        }
        if (f->method) {
            appendSource(s, j, "sourcecode", f->method->first, f->method->last, false, false);
            return;
        }
        // A LINK block entered through "runmethod" is listed from that
        // method's METHOD statement on.
        CMPSTMT *first = firstStmt(s, f->func);
        if (f->methentry)
            for (CMPMETHOD *m : methods(s))
                if (std::string_view(m->name, static_cast<size_t>(m->namelen)) == f->routine) first = m->first;
        appendSource(s, j, "sourcecode", first, nullptr, s.stack.size() == 1, f->link);
    });
}

int cmdGetRoutines(Session &s, Command &c, int32_t line) {
    bool fn = false, meth = false;
    for (const Option &o : c.opts) {
        if (o.name == "i") continue;
        if (o.hasvalue || (o.name != "f" && o.name != "m")) return kInvalidOpt;
        (o.name == "f" ? fn : meth) = true;
    }
    if (!fn && !meth) fn = meth = true;
    return sendReply(s, c.name, &c, 23, line, [&](Json &j) {
        if (meth) {
            j.arr("methods");
            for (CMPMETHOD *m : methods(s))
                if (!hidden(m)) j.obj().text("package", "main").text("method", std::string_view(m->name, static_cast<size_t>(m->namelen))).end();
            j.end();
        }
        if (fn) {
            j.arr("functions");
            for (CMPFUNC *f : functions(s))
                if (!hidden(f)) j.obj().text("package", packageOf(f)).text("function", std::string_view(f->name, static_cast<size_t>(f->namelen))).end();
            j.end();
        }
    });
}

int cmdGetMethSrc(Session &s, Command &c, int32_t line) {
    const Option *m = nullptr;
    for (const Option &o : c.opts) {
        if (o.name == "i") continue;
        if ((o.name != "m" && o.name != "p") || !o.hasvalue) return kInvalidOpt;
        if (o.name == "m") m = &o;
    }
    if (!m) return kNeedOpt;
    CMPMETHOD *found = nullptr;
    for (CMPMETHOD *x : methods(s))
        if (!hidden(x) && std::string_view(x->name, static_cast<size_t>(x->namelen)) == m->value) {
            found = x;
            break;
        }
    return sendReply(s, c.name, &c, 24, line, [&](Json &j) {
        j.obj("methsource");
        if (found) {
            j.text("method", std::string_view(found->name, static_cast<size_t>(found->namelen))).text("package", "main");
            appendSource(s, j, "methsource", found->first, found->last, false, false);
        }
        j.end();
    });
}

int cmdGetFuncSrc(Session &s, Command &c, int32_t line) {
    const Option *fo = nullptr, *po = nullptr;
    for (const Option &o : c.opts) {
        if (o.name == "i") continue;
        if ((o.name != "f" && o.name != "p") || !o.hasvalue) return kInvalidOpt;
        (o.name == "f" ? fo : po) = &o;
    }
    if (!fo) return kNeedOpt;
    CMPFUNC *found = nullptr;
    for (CMPFUNC *f : functions(s)) {
        if (hidden(f) || std::string_view(f->name, static_cast<size_t>(f->namelen)) != fo->value) continue;
        if (po && packageOf(f) != po->value) continue;
        found = f;
        break;
    }
    return sendReply(s, c.name, &c, 25, line, [&](Json &j) {
        j.obj("funcsource");
        if (found) {
            j.text("function", std::string_view(found->name, static_cast<size_t>(found->namelen))).text("package", packageOf(found));
            appendSource(s, j, "funcsource", firstStmt(s, found), nullptr, false, false);
        }
        j.end();
    });
}

}  // namespace cmpdbg
