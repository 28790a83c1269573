// Statement traces and expression printing: CMPTRACE (FLOW, PRINT and
// PRINTALL lines of a statement), CMPFTRACE (program and subroutine
// boundaries), the statement printer of run-time error reports, the
// trace-back of a failed ASSERT, and the byte renderer of program listings.
//
// Trace lines go to the thread's listing journal through the line layer of
// cmpput.cpp; nothing here is shared between threads.  A compiler temporary
// is rendered by the operation that computed it: the statement's operations
// before the printed one are searched backwards for its producer.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/cmpcolumn.h"
#include "base/client/qkclient.h"
#include "base/cmpops.h"
#include "base/cmpstate.h"
#include "runtime/cmperr.h"
#include "runtime/cmpput.h"
#include "runtime/cmptrace.h"

extern "C" {
char *cmp_pdvaddr(CMPSYM *sym, CMPTHREAD *t, int voffset) __attribute__((weak));
CMPMAT *cmp_pdvmtrx(CMPSYM *sym, CMPTHREAD *thread, int lag) __attribute__((weak));
uint64_t cmpelem_pos(const double *const *subs, int nsubs, const uint64_t *dim, int ndim, const uint64_t *mult,
                     uint64_t n) __attribute__((weak));
size_t cmpqk_gsttext(GCMP *ctx, char *buf, CMPSTMT *st, size_t size);
}

// Operator precedence of binary operations: larger binds tighter; 100 for
// every code without one.
extern "C" int cmpprecidence(int code) {
    switch (code) {
    case 23: case 26: case 27: return 10;
    case 31: return 8;
    case 30: return 7;
    case 32: case 33: return 6;
    case 35: return 5;
    case 36: case 37: case 38: case 39: case 40: case 41: case 48: case 49: case 50: case 51: case 52: case 53:
    case 56: case 57: case 64: case 65: return 4;
    case 60: return 3;
    case 61: return 2;
    default: return 100;
    }
}

namespace {

enum { kFlow = 1, kOps = 2, kRslts = 3, kSubrStart = 4, kSubrStop = 5, kExecStart = 6, kExecStop = 7, kAbort = 8 };

CMPTHREAD *threadof(CMPQKGCONTEXT *ctx, int n) {
    if (!ctx || !ctx->threads || n < 0 || n >= ctx->nthreads) return nullptr;
    return &ctx->threads[n];
}

GCMP *gcmpof(CMPTHREAD *t) { return t && t->ctx ? t->ctx->gcmp : nullptr; }

bool opt(CMPTHREAD *t, int byte) { return t && t->op && t->op[byte]; }
// Trace everything inside function units.
constexpr int kOptInFunc = CMP_OPT_INFUNC;

double nval(CMPTHREAD *t) {
    GCMP *g = gcmpof(t);
    CMPSYM *n = g && g->cs ? g->cs->sym_n : nullptr;
    if (!n || !cmp_pdvaddr) return 0;
    auto *p = reinterpret_cast<double *>(cmp_pdvaddr(n, t, 0));
    return p && !std::isnan(*p) ? *p : 0;
}

std::string name(const CMPSYM *s) { return s && s->name ? std::string(s->name, s->namelen) : std::string(); }

void bytes(CMPLINECTX *c, const std::string &s) { PRINT_JRNCHAR(c, s.data(), s.size()); }

void padto(CMPLINECTX *c, int64_t col) {
    if (!c->line) return;
    while (c->line->len < col && c->line->len < CMPPUT_LINEMAX) c->line->buf[c->line->len++] = U' ';
}


int opclass(int code) {
    if (code < 0 || code > 386) return 4;
    const CMPOTBL *a = cmpoattr(code);
    return a ? a->cls : 4;
}

std::string opname(int code, GCMP *g) {
    char buf[64] = {0};
    const char *n = cmponam(code, buf, g);
    return n ? std::string(n) : std::string("?");
}

// A value as trace text: numbers through the PUT picture, character values
// between double quotes.
struct Renderer {
    CMPLINECTX *c;
    CMPOP *first;        // the chain searched for temporaries: first ...
    CMPOP *upto;         // ... and last operation
    bool listing = false;       // listing renderer: names only, no values
    CMPLSTLINE *rec = nullptr;  // listing output
    GCMP *gc = nullptr;         // listing and source text: the compiler
    CMPSRCEMIT emit = nullptr;  // source text: names only, spaced as traces are
    void *emitarg = nullptr;

    // Names only, never values: listings and source text.
    bool namesonly() const { return listing || emit; }

    void text(const std::string &s) {
        if (emit) emit(emitarg, s.data(), s.size());
        else if (listing) cmpprintstr(s.c_str(), rec);
        else bytes(c, s);
    }
    GCMP *gcmp() const { return gc ? gc : gcmpof(c ? c->t : nullptr); }

    // The operation that last computed the temporary before consumer uses
    // it.  Only operations before the consumer count: the compiler reuses
    // temporaries within a statement, and a later producer would render
    // the consumer again without end.  A long chain is indexed once, so
    // that a statement of n operations renders in about n steps.
    CMPOP *producer(const CMPSYM *tmp, const CMPOP *consumer) {
        if (!indexed) index();
        if (!byop.empty()) {
            const auto at = byop.find(consumer);
            const size_t limit = at == byop.end() ? byop.size() : at->second;
            const auto it = bytemp.find(tmp);
            if (it == bytemp.end()) return nullptr;
            const auto &v = it->second;
            auto pos = std::lower_bound(v.begin(), v.end(), limit,
                                        [](const std::pair<size_t, CMPOP *> &e, size_t l) { return e.first < l; });
            return pos == v.begin() ? nullptr : std::prev(pos)->second;
        }
        CMPOP *found = nullptr;
        for (CMPOP *o = first; o && o != consumer; o = o->next) {
            if (o->slot[0] == tmp) found = o;
            if (o == upto) break;
        }
        return found;
    }
    // Chains up to this many operations are searched as they stand.
    static constexpr size_t kScanOps = 64;
    bool indexed = false;
    std::unordered_map<const CMPOP *, size_t> byop{};
    std::unordered_map<const CMPSYM *, std::vector<std::pair<size_t, CMPOP *>>> bytemp{};
    void index() {
        indexed = true;
        size_t n = 0;
        for (CMPOP *o = first; o && n <= kScanOps; o = o->next) {
            n++;
            if (o == upto) break;
        }
        if (n <= kScanOps) return;
        n = 0;
        for (CMPOP *o = first; o; o = o->next) {
            byop.emplace(o, n);
            if (o->slot[0]) bytemp[o->slot[0]].emplace_back(n, o);
            n++;
            if (o == upto) break;
        }
    }

    void value(CMPSYM *s, int voffset, bool paren, bool shownm) {
        if (!s) return;
        // An object (a dictionary, a Python object, ...) has no value to
        // show: its slot holds a handle, which read as a number means
        // nothing to the user.  It is named as written.
        if (s->kind == 'f' || s->kind == 'i' || s->kind == 'o' || s->type == 'o') {
            text(name(s));
            return;
        }
        if (s->kind == 'a' || s->kind == 'm') {
            array(s, paren, shownm);
            return;
        }
        const bool lit = s->kind == 'l';
        if (!lit && paren) text("(");
        if (!lit && shownm) text(name(s) + "=");
        void *a = cmp_pdvaddr ? cmp_pdvaddr(s, c->t, voffset) : nullptr;
        if (s->type == 'c') chars(static_cast<X_STRING *>(a));
        else if (a) number(*static_cast<double *>(a));
        if (!lit && paren) text(")");
    }

    // A number through the PUT picture, a character value between double quotes.
    void number(double d) {
        if (listing) return;
        put_double(c, &d, nullptr, 0);
    }
    void chars(const X_STRING *x) {
        text("\"" + (x && x->data && x->curlen > 0 ? std::string(x->data, static_cast<size_t>(x->curlen)) : "") + "\"");
    }

    // Element count and dimensions of an array or matrix (on this thread).
    struct Shape {
        const CMPARRAY *arr = nullptr;
        CMPMAT *mat = nullptr;
        uint64_t n = 0;
        int ndim = 0;
        const uint64_t *dim = nullptr, *mult = nullptr;
    };
    Shape shape(CMPSYM *s) const {
        Shape sh;
        if (s->kind == 'a' && s->value) {
            sh.arr = static_cast<const CMPARRAY *>(s->value);
            sh.n = sh.arr->n;
            sh.ndim = sh.arr->ndim;
            sh.dim = sh.arr->dim;
            sh.mult = sh.arr->mult;
        } else if (s->kind == 'm' && cmp_pdvmtrx) {
            sh.mat = cmp_pdvmtrx(s, c->t, 0);
            if (sh.mat) {
                sh.n = sh.mat->n;
                sh.ndim = sh.mat->ndim;
                sh.dim = sh.mat->dim;
                sh.mult = sh.mat->mult;
            }
        }
        return sh;
    }

    // The value of element pos (from 1); nothing when there is none.
    void element(CMPSYM *s, const Shape &sh, uint64_t pos) {
        if (pos < 1 || pos > sh.n) return;
        if (sh.arr) {
            if (sh.arr->symlist) value(sh.arr->symlist[pos - 1], 0, false, false);
        } else if (sh.mat && sh.mat->a) {
            if (s->type == 'c') chars(reinterpret_cast<const X_STRING *>(sh.mat->a) + (pos - 1));
            else number(sh.mat->a[pos - 1]);
        }
    }

    // (ndim=k, dim1=d [e1,e2,e3,...]): the first three elements in storage order.
    void array(CMPSYM *s, bool paren, bool shownm) {
        Shape sh = shape(s);
        if (sh.n == 0 || sh.ndim < 1) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "0x%p", s->value);
            text(paren ? std::string("(") + buf + ")" : std::string(buf));
            return;
        }
        if (paren) text("(");
        if (shownm) text(name(s) + "=");
        text("(ndim=" + std::to_string(sh.ndim) + ", dim1=" + std::to_string(sh.dim[0]) + " [");
        const uint64_t k = sh.dim[0] < 3 ? sh.dim[0] : 3;
        for (uint64_t i = 1; i <= k; i++) {
            element(s, sh, i);
            text(",");
        }
        text("...])");
        if (paren) text(")");
    }

    // Where the operands of an element operation stand, as the parser lays
    // them out (nargs counts the slots after slot 0): reads (298, 299)
    // result, array, subscripts; stores 300 and 302 array, subscripts,
    // value; 301 array, value, subscripts.
    struct ElemSlots {
        int array, firstsub, nsubs, value;
    };
    static ElemSlots elemslots(const CMPOP *op) {
        const int n = op->nargs;
        if (op->code == 298 || op->code == 299) return {1, 2, n - 1, -1};
        if (op->code == 301) return {0, 2, n - 1, 1};
        return {0, 1, n - 1, n};
    }

    // The value of the element the subscripts address: their values give
    // its position; nothing for a dictionary or a position out of bounds.
    void elementat(CMPOP *op) {
        const ElemSlots e = elemslots(op);
        CMPSYM *s = op->slot[e.array];
        if (!s || s->subtype & 256 || !cmp_pdvaddr || !cmpelem_pos) return;
        Shape sh = shape(s);
        if (sh.n == 0 || e.nsubs < 1 || e.nsubs > 6 || e.nsubs != sh.ndim) return;
        const double *subs[6] = {};
        for (int k = 0; k < e.nsubs; k++) {
            CMPSYM *x = op->slot[e.firstsub + k];
            subs[k] = x && x->type == 'n' ? reinterpret_cast<const double *>(cmp_pdvaddr(x, c->t, 0)) : nullptr;
            if (!subs[k]) return;
        }
        element(s, sh, cmpelem_pos(subs, e.nsubs, sh.dim, sh.ndim, sh.mult, sh.n));
    }

    // Expressions are rendered from an explicit stack of pending steps, not
    // by recursion: a statement's operations may nest as deep as it is long
    // (a chain of n additions is n deep).  Each step writes text, or pushes
    // the steps of an operand or operation, last first.
    struct Step {
        enum Kind : uint8_t { Text, Arg, Expr, Elem } kind;
        std::string text;
        CMPSYM *sym = nullptr;
        CMPOP *op = nullptr;
        int h = 0;
    };
    std::vector<Step> todo{};

    // The steps of one operation, in writing order; pushed reversed.
    struct Seq {
        std::vector<Step> v;
        void t(std::string s) { v.push_back({Step::Text, std::move(s)}); }
        void a(CMPSYM *s, CMPOP *op, int h) { v.push_back({Step::Arg, {}, s, op, h}); }
        void e(CMPOP *op, int h) { v.push_back({Step::Expr, {}, nullptr, op, h}); }
        void elem(CMPOP *op) { v.push_back({Step::Elem, {}, nullptr, op, 0}); }
        void args(CMPOP *op, int from, int to, const char *sep) {
            for (int k = from; k <= to; k++) {
                if (k > from) t(sep);
                a(op->slot[k], op, 0);
            }
        }
    };

    void run(Step first) {
        const size_t base = todo.size();
        todo.push_back(std::move(first));
        while (todo.size() > base) {
            Step st = std::move(todo.back());
            todo.pop_back();
            switch (st.kind) {
            case Step::Text: text(st.text); break;
            case Step::Arg: argstep(st.sym, st.op, st.h); break;
            case Step::Expr: {
                Seq q;
                exprsteps(st.op, st.h, q);
                todo.insert(todo.end(), std::make_move_iterator(q.v.rbegin()), std::make_move_iterator(q.v.rend()));
                break;
            }
            case Step::Elem: elementat(st.op); break;
            }
        }
    }

    void arg(CMPSYM *s, CMPOP *op, int h) { run({Step::Arg, {}, s, op, h}); }
    void expr(CMPOP *op, int h) { run({Step::Expr, {}, nullptr, op, h}); }

    // The offset of LAGn(k, x) and ZLAGn(k, x) is read at its current value:
    // so is every operand of an expression that computes it.
    static bool isoffset(const CMPOP *op, const CMPSYM *s) {
        return op && (op->code == 20 || op->code == 21) && op->nargs >= 1 && s == op->slot[1];
    }
    std::unordered_set<const CMPOP *> offsetops;  // operations that compute an offset
    bool current(const CMPOP *op, const CMPSYM *s) const { return isoffset(op, s) || offsetops.count(op); }

    void argstep(CMPSYM *s, CMPOP *op, int h) {
        if (!s) return;
        if (s->kind == 't') {
            if (CMPOP *p = producer(s, op)) {
                if (current(op, s)) offsetops.insert(p);
                todo.push_back({Step::Expr, {}, nullptr, p, h});
                return;
            }
            if (namesonly()) return;
        }
        // Source text writes a name that needs the quoted form as the
        // name literal it was defined by.
        if (emit && (s->flag5 & SYM_F5_NAMELIT) && s->info && s->info->nltext && s->info->nllen > 0) {
            text(std::string(s->info->nltext, static_cast<size_t>(s->info->nllen)));
            return;
        }
        if (namesonly() || c->valmode == 0) {
            text(name(s));
            return;
        }
        int lag = op ? op->shift : 0;
        if (lag > s->maxlag) lag = s->maxlag;
        if (lag < 0 || current(op, s)) lag = 0;
        value(s, lag, true, true);
    }

    void exprsteps(CMPOP *op, int h, Seq &q) {
        if (!op) return;
        const int code = op->code;
        const int n = op->nargs;
        const int ah = h < 0 ? -h : h;
        GCMP *g = gcmp();
        switch (opclass(code)) {
        case 1:
            if (ah > 9) q.t("(");
            q.t(opname(code, g) + " ");
            q.a(op->slot[1], op, 9);
            if (ah >= 10) q.t(")");
            return;
        case 2: {
            int p = cmpprecidence(code);
            int hh = ah;
            if (p > 9 && hh > 9) hh = p + 1;
            const bool par = p < hh || (p == hh && (hh > 7 || (hh == 6 && h < 0)));
            if (par) q.t("(");
            if (code != 34 || listing) {
                q.a(op->slot[1], op, p);
                q.t(" ");
            }
            q.t(opname(code, g) + " ");
            q.a(op->slot[2], op, -p);
            if (par) q.t(")");
            return;
        }
        case 5:
            if (code == 8) {
                q.t("PUT (" + std::to_string(n) + " items) ");
                return;
            }
            q.t("CALL " + opname(code, g));
            if (n > 0) {
                q.t("( ");
                q.args(op, 1, n, ", ");
                q.t(" )");
            }
            return;
        case 6: {
            const ElemSlots e = elemslots(op);
            const bool read = code == 298 || code == 299;
            const bool shown = read && !namesonly() && c->valmode != 0 && !(op->flags & 0x40);
            if (shown) q.t("(");
            q.t(name(op->slot[e.array]) + "[");
            q.args(op, e.firstsub, e.firstsub + e.nsubs - 1, ",");
            q.t("]");
            if (shown) {
                q.t("=");
                q.elem(op);
                q.t(")");
            }
            if (!read) {
                q.t(" = ");
                q.a(op->slot[e.value], op, 0);
            }
            return;
        }
        case 7:
            q.t(opname(code, g) + std::to_string(op->shift) + "( ");
            q.args(op, 1, n, ", ");
            q.t(" )");
            return;
        case 9:
            if (!listing && (code == 3 || code == 4)) {
                q.t(opname(code, g) + "(");
                q.a(op->slot[1], op, 0);
                q.t(")");
            } else {
                q.a(op->slot[1], op, h);
            }
            return;
        case 12:
            if (ah > 1) q.t("(");
            q.t("IF (");
            q.a(op->slot[1], op, 0);
            q.t(") THEN (");
            q.a(op->slot[2], op, 0);
            q.t(") ELSE (");
            q.a(op->slot[3], op, 0);
            q.t(")");
            if (ah > 1) q.t(")");
            return;
        default:
            q.t(opname(code, g) + (listing ? "(" : "( "));
            q.args(op, 1, n, ", ");
            q.t(listing ? ")" : " )");
            return;
        }
    }

    // The result's name, the operation and (value mode 2) its value.
    void result(CMPOP *op) {
        CMPSYM *r = op->slot[0];
        const int code = op->code;
        const bool store = code >= 300 && code <= 302;
        if (r && r != (gcmpof(c->t) && gcmpof(c->t)->cs ? gcmpof(c->t)->cs->lit_blank : nullptr) && r->kind != 't' &&
            !(code >= 8 && code <= 11) && !store)
            text(name(r) + " = ");
        expr(op, 0);
        if (store) {
            // The element stored (array, subscripts, value): not for a
            // constant value, nor where the operation asks for no value.
            const CMPSYM *v = op->nargs >= 2 ? op->slot[elemslots(op).value] : nullptr;
            if (c->valmode == 2 && v && v->kind != 'l' && !(op->flags & 0x40)) {
                text(" = ");
                elementat(op);
                text(" ");
            }
            return;
        }
        if (c->valmode == 2 && r && r->kind != 't' && !(code >= 8 && code <= 11)) {
            if ((code == 1 || code == 2) && op->slot[1] && op->slot[1]->kind == 'l') return;
            text(" = ");
            value(r, 0, false, false);
            text(" ");
        }
    }
};

// The variable an assignment statement sets: its recorded target, else the
// result of its last operation when that is no compiler temporary.
const CMPSYM *assigned(const CMPSTMT *st) {
    if (st->target) return st->target;
    const CMPOP *last = st->lastop;
    if (!last)
        for (last = st->firstop; last && last->next; last = last->next) {
        }
    const CMPSYM *r = last ? last->slot[0] : nullptr;
    return r && r->kind != 't' && r->kind != 'l' ? r : nullptr;
}

// Where the operations of a print start: the statement's first one; for a
// DO statement the given one, since the operations of its bounds and
// conditions are chains of their own.
CMPOP *chainhead(CMPSTMT *st, CMPOP *op) { return st->kind == 3 && op ? op : st->firstop; }

// The operation the trace prints: the given one (or the statement's first),
// stepping over operations without a result and, when expanding, over
// temporaries unless last.
CMPOP *target(CMPSTMT *st, CMPOP *op, bool expand) {
    CMPOP *start = op ? op : st->firstop;
    bool seen = false;
    for (CMPOP *o = chainhead(st, op); o; o = o->next) {
        if (o == start) seen = true;
        if (!seen) continue;
        if (!o->slot[0]) continue;
        if (expand && o->slot[0]->kind == 't' && o->next) continue;
        if (expand && (o->code == 10 || o->code == 11) && o->next) continue;
        return o;
    }
    return nullptr;
}

void appendtext(CMPLINECTX *c, CMPSTMT *st) {
    char buf[257];
    size_t n = cmpqk_gsttext(c->gcmp, buf, st, 256);
    // Keep whole characters only: drop a last character the cut left short.
    if (n > 0) {
        size_t k = n - 1;
        while (k > 0 && (static_cast<unsigned char>(buf[k]) & 0xC0) == 0x80) --k;
        const unsigned char lead = static_cast<unsigned char>(buf[k]);
        const size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (n - k < need) n = k;
    }
    for (size_t i = 0; i < n; i++)
        if (buf[i] == '\n' || buf[i] == '\r' || buf[i] == '\t') buf[i] = ' ';
    PRINT_JRNCHAR(c, buf, n);
}

// Runs a render whose pieces live on the heap: false, with the line as it
// was before, when memory runs out (what a flush already wrote stays
// written).  Traces and error lines are written from generated code, where
// nothing may throw.
template <class Render> bool heaprender(CMPLINECTX *c, Render render) noexcept {
    const int64_t len = c->line ? c->line->len : 0, headlen = c->headlen;
    const int32_t pendsep = c->pendsep, labellen = c->labellen;
    try {
        render();
        return true;
    } catch (const std::bad_alloc &) {
        if (c->line) c->line->len = len;
        c->headlen = headlen;
        c->pendsep = pendsep;
        c->labellen = labellen;
        return false;
    }
}

// A statement with its values (thread 0, an assignment or IF), else, and
// when memory runs out for the rendering, its text.
void renderstmt(CMPLINECTX *c, CMPTHREAD *t, CMPSTMT *st, CMPOP *op) {
    if ((st->kind == 1 || st->kind == 2) && t->threadn == 0 && st->firstop) {
        CMPOP *o = target(st, op, true);
        if (o && heaprender(c, [&] {
                Renderer r{c, st->firstop, o};
                r.result(o);
            }))
            return;
    }
    appendtext(c, st);
}

// A trace entry: no line (and the thread's PUT destination as it was) when
// memory runs out for one.
template <class Trace> int untraced(CMPTHREAD *t, Trace trace) noexcept {
    const char saved = t ? t->putdest : 0;
    try {
        return trace();
    } catch (const std::bad_alloc &) {
        if (t) t->putdest = saved;
        return 1;
    }
}

}  // namespace

extern "C" {

static int traceStatement(CMPQKGCONTEXT *ctx, int n, CMPSTMT *st, CMPOP *op, int event) {
    CMPTHREAD *t = threadof(ctx, n);
    if (!t || !st) return 1;
    if (st->kind == 4 && st->firstop && st->firstop->code == 9) return 1;
    const bool force = t->stack_trace && t->stack_trace->prev && t->stack_trace->func && opt(t, kOptInFunc);
    const char saved = t->putdest;
    t->putdest = CMPQK_PUTLST;
    CMPLINECTX c;
    cmpput_ctx(&c, t, t->jrnlst, CMPPUT_LINEMAX);
    c.st = st;
    c.op = op;
    c.expand = op == nullptr;
    CMPPUTLINE *l = c.line;
    if (!l) {
        t->putdest = saved;
        return 1;
    }
    // A column not known (a statement past column 254 read back from a stored
    // program) is shown as 0, never as a column that may be wrong.
    const int64_t line = st->srcpos / 256, col = std::max<int64_t>(cmpstmt_column(st), 0);
    switch (event) {
    case kFlow:
        if (!force && !opt(t, CMP_OPT_FLOW)) break;
        l->lstused = 1;
        l->len = 0;
        {
            char head[64];
            std::snprintf(head, sizeof head, "%5ld%5ld (%ld:%ld)", static_cast<long>(nval(t)),
                          static_cast<long>(st->number), static_cast<long>(line), static_cast<long>(col));
            bytes(&c, head);
            padto(&c, 20);
            bytes(&c, " Executing Stmt ");
            padto(&c, 38);
            std::string lab = st->label.length > 0 && st->label.text
                                  ? std::string(st->label.text, static_cast<size_t>(st->label.length))
                                  : std::string(8, ' ');
            std::string kw(st->name, 8);
            while (!kw.empty() && (kw.back() == ' ' || kw.back() == 0)) kw.pop_back();
            for (char &ch : kw)
                if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
            bytes(&c, " " + lab + ": " + kw);
            if (st->kind == 1)
                if (const CMPSYM *tg = assigned(st)) bytes(&c, " " + name(tg) + " =");
        }
        FLUSH_JRN(&c);
        break;
    case kOps: {
        if (!force && !opt(t, CMP_OPT_PRINTALL)) break;
        l->lstused = 1;
        c.valmode = (st->kind == 1 || st->kind == 3 || st->kind == 15 || st->kind == 16) ? 2 : 1;
        l->len = 0;
        bytes(&c, "     ");
        if (t->threadn != 0) {
            appendtext(&c, st);
        } else {
            CMPOP *o = target(st, op, c.expand != 0);
            if (o) {
                Renderer r{&c, chainhead(st, op), o};
                r.result(o);
            }
        }
        FLUSH_JRN(&c);
        break;
    }
    case kRslts:
        if (!force && !(opt(t, CMP_OPT_PRINT) && !opt(t, CMP_OPT_PRINTALL))) break;
        l->lstused = 1;
        c.valmode = 2;
        l->len = 0;
        for (CMPOP *o = st->firstop; o; o = o->next) {
            if (o->code >= 300 && o->code <= 302) continue;
            CMPSYM *r = o->slot[0];
            if (!r || (r->kind != 'v' && r->kind != 'd')) continue;
            int lag = o->shift < r->maxlag ? o->shift : r->maxlag;
            if (lag < 0 || (o->code >= 20 && o->code <= 22 && o->slot[1] == r)) lag = 0;
            bytes(&c, "     ");
            Renderer rr{&c, st->firstop, o};
            rr.value(r, lag, false, true);
            FLUSH_JRN(&c);
        }
        break;
    case kAbort:
        if (!force && !opt(t, CMP_OPT_PRINT) && !opt(t, CMP_OPT_PRINTALL) && !opt(t, kOptInFunc)) break;
        l->lstused = 1;
        {
            char msg[200];
            std::snprintf(msg, sizeof msg,
                          "(%ld) STMT_ABORT - Setting current results to missing because previous operation "
                          "resulted in a MISSING value.",
                          static_cast<long>(nval(t)));
            FLUSH_JRN(&c);
            c.level = 2;
            bytes(&c, msg);
            FLUSH_JRN(&c);
        }
        break;
    default: break;
    }
    t->putdest = saved;
    return 1;
}

static int traceFlow(CMPQKGCONTEXT *ctx, int n, char *nm, int event) {
    CMPTHREAD *t = threadof(ctx, n);
    if (!t) return 1;
    if (!opt(t, CMP_OPT_FLOW) && !opt(t, CMP_OPT_PRINT) && !opt(t, CMP_OPT_PRINTALL) && !opt(t, kOptInFunc)) return 1;
    const char saved = t->putdest;
    t->putdest = CMPQK_PUTLST;
    CMPLINECTX c;
    cmpput_ctx(&c, t, t->jrnlst, CMPPUT_LINEMAX);
    FLUSH_JRN(&c);
    const std::string fn = nm ? nm : "";
    auto line = [&](const std::string &s) {
        bytes(&c, s);
        FLUSH_JRN(&c);
    };
    auto blank = [&]() {
        if (c.jnl) qklMessageToJnl(c.jnl, 0, U"", 0);
    };
    switch (event) {
    case kSubrStart: blank(); line("--- Subroutine " + fn + " Execution Starting."); break;
    case kSubrStop: line("--- Subroutine " + fn + " Execution Finished."); blank(); break;
    case kExecStart: blank(); line("--- Program Execution Starting."); break;
    case kExecStop: line("--- Program Execution Finished."); blank(); break;
    default: break;
    }
    t->putdest = saved;
    return 1;
}

int cmpqkg_trace(CMPQKGCONTEXT *ctx, int n, CMPSTMT *st, CMPOP *op, int event) {
    return untraced(threadof(ctx, n), [&] { return traceStatement(ctx, n, st, op, event); });
}

int cmpqkg_ftrace(CMPQKGCONTEXT *ctx, int n, char *nm, int event) {
    return untraced(threadof(ctx, n), [&] { return traceFlow(ctx, n, nm, event); });
}

// Writes the statement (or its failing operation) to the thread's log.
void cmpqkg_pstmtops(CMPTHREAD *t, CMPSTMT *st, CMPOP *op, GCMP *) {
    if (!t || !st) return;
    const char saved = t->putdest;
    t->putdest = CMPQK_PUTLOG;
    CMPLINECTX c;
    cmpput_ctx(&c, t, reinterpret_cast<QKJournal *>(t->jrnlog), CMPPUT_LINEMAX);
    c.expand = 1;
    c.valmode = 1;
    if (c.line) {
        c.line->logused = 1;
        renderstmt(&c, t, st, op);
        FLUSH_JRN(&c);
    }
    t->putdest = saved;
}

// The statement printer of error reports: renders into buf (room wide
// characters) without touching the thread's line; characters written.  A
// statement longer than a line is shown by its beginning, the line the
// render filled first.
size_t cmpqkg_pstmttext(CMPTHREAD *t, CMPSTMT *st, CMPOP *op, QKChar *buf, size_t room) {
    if (!t || !st || !buf || room == 0) return 0;
    CMPPUTLINE scratch{};
    QKChar head[CMPPUT_LINEMAX];
    CMPLINECTX c;
    cmpput_ctx(&c, t, nullptr, CMPPUT_LINEMAX);
    c.line = &scratch;
    c.head = head;
    c.expand = 1;
    c.valmode = 1;
    renderstmt(&c, t, st, op);
    const QKChar *from = c.headlen > 0 ? head : scratch.buf;
    const size_t len = static_cast<size_t>(c.headlen > 0 ? c.headlen : scratch.len);
    const size_t n = len < room ? len : room;
    std::memcpy(buf, from, n * sizeof(QKChar));
    return n;
}

// The trace-back of the current call stack, innermost frame first.
void cmpTraceBack(CMPTHREAD *t) {
    if (!t || !t->jrnlog) return;
    auto *j = reinterpret_cast<QKJournal *>(t->jrnlog);
    qklMessageToJnl(j, 1, U"--- Traceback", 13);
    for (STACK_TRACE *f = t->stack_trace; f; f = f->prev) {
        if (f->prev) {
            const char *fn = f->funcname ? f->funcname : "";
            qklMessageToJnl(j, 1, U"in function %.*hS at statement %i", 33, static_cast<int64_t>(std::strlen(fn)), fn,
                            static_cast<int>(f->stnum));
        } else {
            qklMessageToJnl(j, 1, U"in main() at statement %i", 25, static_cast<int>(f->stnum));
        }
    }
}


// ---- listing renderer -------------------------------------------------------

void cmpprintstr(const char *text, CMPLSTLINE *rec) {
    if (!text || !rec) return;
    size_t n = std::strlen(text);
    if (rec->len < 0 || rec->len > CMPLST_LINEMAX) rec->len = CMPLST_LINEMAX;
    if (static_cast<size_t>(rec->len) + n > CMPLST_LINEMAX) {
        std::memset(rec->lead, ' ', sizeof rec->lead);
        std::memset(rec->line, ' ', sizeof rec->line);
        rec->stnum = CMPLST_CONTINUED;
        rec->len = CMPLST_CONTCOL;
    }
    // A text longer than a whole line is cut at the line's end.
    const size_t room = static_cast<size_t>(CMPLST_LINEMAX - rec->len);
    if (n > room) n = room;
    std::memcpy(rec->line + rec->len, text, n);
    rec->len += static_cast<int32_t>(n);
}

void cmpprintexpr(CMPOP *op, int h, CMPLSTLINE *rec, GCMP *ctx, CMPOP *first) {
    if (!op || !rec) return;
    Renderer r{nullptr, first, nullptr, true, rec, ctx};
    r.expr(op, h);
}

void cmpprintarg(CMPSYM *sym, CMPOP *op, int h, CMPLSTLINE *rec, GCMP *ctx, CMPOP *first) {
    if (!sym || !rec) return;
    Renderer r{nullptr, first, op, true, rec, ctx};
    r.arg(sym, op, h);
}

void cmpsrcexpr(CMPOP *op, int h, GCMP *ctx, CMPOP *first, CMPSRCEMIT emit, void *arg) {
    if (!op || !emit) return;
    Renderer r{nullptr, first, nullptr, false, nullptr, ctx, emit, arg};
    r.expr(op, h);
}

size_t cmpsprintf(char *buf, size_t size, const QKChar *fmt, ...) {
    QKHandle *h = Exported_QKHandle;
    if (!buf || size == 0) return 0;
    buf[0] = 0;
    if (!h || !fmt || !h->formatBuff || !h->defaultLocale) return 0;
    QKFmtContext fc{h->defaultLocale, nullptr};
    QKChar wide[1024];
    size_t fmtlen = 0;
    while (fmt[fmtlen]) fmtlen++;
    size_t written = 0;
    va_list ap;
    va_start(ap, fmt);
    QKStatus rc = h->formatBuff(h, &fc, fmt, fmtlen, wide, 1024, &written, nullptr, ap);
    va_end(ap);
    if (rc != QK_OK && written == 0) return 0;
    if (written > 1024) written = 1024;
    // UTF-8, whole characters only, leaving room for the NUL.
    size_t out = 0;
    for (size_t i = 0; i < written; i++) {
        uint32_t ch = static_cast<uint32_t>(wide[i]);
        char b[4];
        size_t k;
        if (ch < 0x80) {
            b[0] = static_cast<char>(ch);
            k = 1;
        } else if (ch < 0x800) {
            b[0] = static_cast<char>(0xC0 | (ch >> 6));
            b[1] = static_cast<char>(0x80 | (ch & 0x3F));
            k = 2;
        } else if (ch < 0x10000) {
            b[0] = static_cast<char>(0xE0 | (ch >> 12));
            b[1] = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
            b[2] = static_cast<char>(0x80 | (ch & 0x3F));
            k = 3;
        } else {
            b[0] = static_cast<char>(0xF0 | ((ch >> 18) & 0x07));
            b[1] = static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
            b[2] = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
            b[3] = static_cast<char>(0x80 | (ch & 0x3F));
            k = 4;
        }
        if (out + k > size - 1) break;
        std::memcpy(buf + out, b, k);
        out += k;
    }
    buf[out] = 0;
    return out;
}

}  // extern "C"
