// Subscripts in generated C: the whole text of an element operation of an
// array, a matrix or a dictionary (codes 298-302): the element index (a
// constant worked out here when every subscript is a constant, C arithmetic
// on the local "index" otherwise), the run-time bounds check, the guard
// against storing into constant array elements, and the move itself.
//
// A constant subscript that is out of range stops generation with status 1;
// a variable one is checked at run time before any element address is made.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <string>

#include "base/client/qkclient.h"
#include "base/cmpcolumn.h"
#include "base/cmpplaced.h"
#include "base/cmppacked.h"
#include "codegen/cmpcstr.h"
#include "codegen/cmpgfunc.h"
#include "codegen/cmpgstmt.h"
#include "codegen/cmpgtextptrs.h"
#include "codegen/cmppdv.h"
#include "cstruct/cmpstruct.h"
#include "runtime/cmperr.h"

extern "C" {
int cmpqkg_maymiss(const CMPSYM *sym);
void cmpqkg_gerror(GCMP *ctx, QKStatus code, int flag, CMPOP *op, int kind, int fixedoffset) __attribute__((weak));
void cmpdnary_setuptr(GCMP *ctx, CMPOP *op) __attribute__((weak));
}

namespace {

enum { RSLTS_NONE = 0, RSLTS_OP = 1, RSLTS_ALL = 2 };

CMPQKGPGM *program(GCMP *ctx) { return ctx ? static_cast<CMPQKGPGM *>(ctx->program) : nullptr; }

QKStatus cmpstatustobuf(QKJournal *jnl, QKStatus code, QKChar *buf, size_t room, size_t *written, ...) {
    va_list ap;
    va_start(ap, written);
    QKStatus rc = jnl->statusToBuf(jnl, code, buf, room, written, ap);
    va_end(ap);
    return rc;
}

void indent(CMPQKGPGM *p) { cmpqkg_gindent(p); }

void placedmessage(QKJournal *jnl, int level, const CMPSTMT *st, const QKChar *fmt, size_t fmtlen, ...) {
    va_list ap;
    va_start(ap, fmtlen);
    cmpplaced_vmessage(jnl, level, st->srcpos, cmpstmt_widecol(st), fmt, fmtlen, ap);
    va_end(ap);
}

// A generation-time error of the current statement: the message, followed
// (as at run time) by the statement's number and source position.
void compileerror(GCMP *ctx, QKStatus code) {
    CMPQKGPGM *p = program(ctx);
    const CMPSTMT *st = p ? p->gs.curstmt : nullptr;
    QKJournal *jnl = ctx->errjnl;
    constexpr size_t kRoom = 256;
    QKChar line[2 * kRoom + 2];
    size_t w1 = 0, w2 = 0;
    bool done = false;
    if (st && jnl && jnl->statusToBuf) {
        if (cmpstatustobuf(jnl, code, line, kRoom, &w1) == 0 && w1 > 0) {
            line[w1] = U' ';
            if (cmpstatustobuf(jnl, QKCMP_STERROR, line + w1 + 1, kRoom, &w2, static_cast<int64_t>(st->number),
                               static_cast<int64_t>(st->srcpos / 256), std::max<int64_t>(cmpstmt_column(st), 0)) == 0 &&
                w2 > 0) {
                // The place of the statement in front, as every compile
                // message has it; the run-time form after the text stays.
                static constexpr QKChar kFmt[] = U"%1z%.*S";
                placedmessage(jnl, QK_LVL_ERROR, st, kFmt, 7, static_cast<int64_t>(w1 + 1 + w2), line);
                done = true;
            }
        }
    }
    if (!done) cmpqkg_report(ctx, code);
    if (ctx->cs && ctx->cs->status) *ctx->cs->status = CMP_ST_FAIL;
}

CMPSTRUCTMEM *memberof(const CMPSYM *s) {
    return s && s->info ? static_cast<CMPSTRUCTMEM *>(s->info->structlink) : nullptr;
}
// A member array reached through its structure's C access path.  An array
// behind a structure pointer (w.bp.a) is not: it is an ordinary matrix,
// whose record the statement's pointer check pointed at the C array the
// pointer reaches now (pointeecheck).
bool ismember(const CMPSYM *s) {
    const CMPSTRUCTMEM *m = memberof(s);
    return s && (s->flag3 & SYM_F3_STRUCT) && m && m->base && m->base != s && !cmpstr_behindpointer(s);
}

// A dictionary key or value operand whose value the generated code
// addresses directly, as the run-time routines would find it: a scalar
// variable of a PDV block or a parameter, not living in a structure and not
// an alias.
bool plainkey(const CMPSYM *k) {
    return k && k->kind == 'v' && (k->type == 'c' || k->type == 'n') && k->pdv != PDV_NONE &&
           !(k->flag3 & SYM_F3_STRUCT) && !(k->flag6 & SYM_F6_ALIAS) && !(k->flag5 & SYM_F5_INDIRECT) &&
           !(k->flag1 & SYM_F1_RET);
}

// The C type of the elements of a C array of numbers other than doubles
// (EXTERNC int ia[3], a structure's short sm[2][3]), whose elements
// generated code reads and stores through that type: "int", "unsigned
// short"; empty for any other array.
std::string typedelem(const CMPSYM *arr) {
    const auto *l = arr && arr->kind == 'm' && arr->type == 'n' && arr->info
                        ? static_cast<const CMPSTRLINK *>(arr->info->structlink)
                        : nullptr;
    const CMPSTRMEMD *t = l && l->base != arr ? l->ctype : nullptr;
    if (!cmpstr_typedarray(t)) return {};
    const char *name = t->code == 4 ? "short" : t->code == 5 ? "int" : t->code == 6 ? "long" : "float";
    return (t->code != 9 && (t->flags[0] & 0x40) ? std::string("unsigned ") : std::string()) + name;
}

std::string ident(GCMP *ctx, CMPSYM *s) {
    if (ismember(s)) {
        if (const char *acc = cmp_qkgsymaccess(s)) return acc;
    }
    const char *n = cmp_qkgsymname(ctx, s);
    return n ? std::string(n) : cmpqkg_cident_s(std::string_view(s->name ? s->name : "", s->namelen));
}

// The pieces of an element operation.
struct Elem {
    CMPSYM *arr = nullptr;
    CMPSYM *value = nullptr;  // stores
    CMPSYM *subs[8] = {};
    int nsubs = 0;
    bool store = false;
};

bool parse(CMPOP *op, Elem &e) {
    if (!op) return false;
    const int c = op->code;
    const int n = op->nargs;
    auto slot = [&](int i) -> CMPSYM * { return i >= 0 && i <= static_cast<int>(op->nslots) ? op->slot[i] : nullptr; };
    int first;
    if (c == 298 || c == 299) {
        e.arr = slot(1), first = 2;
    } else if (c == 300 || c == 302) {
        e.arr = slot(0), e.value = slot(n), e.store = true, first = 1;
    } else if (c == 301) {
        e.arr = slot(0), e.value = slot(1), e.store = true, first = 2;
    } else {
        return false;
    }
    e.nsubs = n - 1;
    if (e.nsubs < 1 || e.nsubs > 6 || !e.arr) return false;
    for (int i = 0; i < e.nsubs; i++) e.subs[i] = slot(first + i);
    for (int i = 0; i < e.nsubs; i++)
        if (!e.subs[i]) return false;
    return true;
}

bool numconst(const CMPSYM *s, double *v) {
    if (!s || s->kind != 'l' || s->type != 'n' || !s->value) return false;
    *v = *static_cast<const double *>(s->value);
    return true;
}

struct Shape {
    uint64_t n = 0;
    int ndim = 0;
    const uint64_t *dim = nullptr;
    const uint64_t *mult = nullptr;
    char mtype = 0;
};

bool shape(const CMPSYM *arr, Shape &sh) {
    if (arr->kind == 'm' && arr->value) {
        auto *m = static_cast<const CMPMAT *>(arr->value);
        sh = {m->n, m->ndim, m->dim, m->mult, m->type};
    } else if (arr->kind == 'a' && arr->value) {
        auto *d = static_cast<const CMPARRAY *>(arr->value);
        sh = {d->n, d->ndim, d->dim, d->mult, 0};
    } else {
        return false;
    }
    if (sh.ndim < 0) sh.ndim = 0;
    if (sh.ndim > 6) sh.ndim = 6;
    return true;
}

bool rtdims(const CMPSYM *arr) {
    return arr->kind == 'm' && arr->value && cmpmat_rtextents(static_cast<const CMPMAT *>(arr->value));
}
bool symmetric(const CMPSYM *arr, const Shape &sh) { return arr->kind == 'm' && (sh.mtype == 's' || sh.mtype == 'x'); }

// 1 <= v <= bound for a constant subscript, compared as the run-time check
// compares a variable one (so 2.5 is beyond a bound of 2); the position is
// the subscript truncated toward zero.
bool inrange(double v, uint64_t bound, uint64_t *s) {
    if (std::isnan(v) || !(v >= 1.0) || !(v <= static_cast<double>(bound))) return false;
    *s = static_cast<uint64_t>(v);
    return *s >= 1 && *s <= bound;
}

// The constant index of an operation whose subscripts are all constants.
enum class CI { ok, notconst, bounds };
CI constindex(const Elem &e, int64_t *out) {
    Shape sh;
    if (!shape(e.arr, sh)) return CI::notconst;
    double v[8];
    for (int i = 0; i < e.nsubs; i++)
        if (!numconst(e.subs[i], &v[i])) return CI::notconst;
    uint64_t s[8];
    if (symmetric(e.arr, sh) && e.nsubs == 2) {
        if (sh.ndim < 2 || !inrange(v[0], sh.dim[0], &s[0]) || !inrange(v[1], sh.dim[1], &s[1])) return CI::bounds;
        *out = static_cast<int64_t>(cmppacked_pos(s[1] - 1, s[0] - 1));
        return CI::ok;
    }
    if (e.nsubs == 1) {
        if (!inrange(v[0], sh.n, &s[0])) return CI::bounds;
        *out = static_cast<int64_t>(s[0] - 1);
        return CI::ok;
    }
    if (e.nsubs > sh.ndim) return CI::bounds;
    int64_t idx = 0;
    for (int k = 0; k < e.nsubs; k++) {
        if (!inrange(v[k], sh.dim[k], &s[k])) return CI::bounds;
        idx += k == e.nsubs - 1 ? static_cast<int64_t>(s[k] - 1) : static_cast<int64_t>((s[k] - 1) * (k < 5 ? sh.mult[k] : 1));
    }
    *out = idx;
    return CI::ok;
}

bool varindex(const CMPOP *op) { return (op->flags2 & CMPOP_F2_RTINDEX) != 0; }

void lagsuffix(CMPQKGPGM *p, int cur, bool numeric, bool closing) {
    // closing: the ",lag))" of GET_ARRAY_ELEM_*; otherwise "[lag]".
    if (closing) {
        if (p->gs.shift == 0 || cur) cmpqkg_gputs(p, ",0))");
        else if (p->gs.voffset) cmpqkg_gputs(p, ",voffset))");
        else cmpqkg_gfmt(p, ",%d))", p->gs.shift);
        return;
    }
    if (p->gs.shift == 0 || cur) {
        if (numeric) cmpqkg_gputs(p, "[0]");
    } else if (p->gs.voffset) {
        cmpqkg_gputs(p, "[voffset]");
    } else {
        cmpqkg_gfmt(p, "[%d]", p->gs.shift);
    }
}

int64_t stmtlabel(CMPQKGPGM *p) { return p->gs.labeloverride > 0 ? p->gs.labeloverride : p->gs.stcounter; }

void errorline(GCMP *ctx, CMPQKGPGM *p, CMPOP *op, int kind) {
    if (cmpqkg_gerror) {
        cmpqkg_gerror(ctx, QKCMP_RTERR_ARRBOUNDS, 0, op, kind, 0);
        return;
    }
    indent(p);
    if (p->gs.voffset)
        cmpqkg_gfmt(p, "CMPERR(thread,%d,voffset,(stptr)0x%p,(opptr)0x%p,%s,0);\n", static_cast<int32_t>(QKCMP_RTERR_ARRBOUNDS),
                    static_cast<void *>(p->gs.curstmt), static_cast<void *>(op),
                    kind == RSLTS_ALL ? "RSLTS_ALL" : kind == RSLTS_OP ? "RSLTS_OP" : "RSLTS_NONE");
    else
        cmpqkg_gfmt(p, "CMPERR(thread,%d,%d,(stptr)0x%p,(opptr)0x%p,%s,0);\n", static_cast<int32_t>(QKCMP_RTERR_ARRBOUNDS),
                    p->gs.shift, static_cast<void *>(p->gs.curstmt), static_cast<void *>(op),
                    kind == RSLTS_ALL ? "RSLTS_ALL" : kind == RSLTS_OP ? "RSLTS_OP" : "RSLTS_NONE");
}

bool guardoff(GCMP *ctx, CMPQKGPGM *p, CMPOP *op) { return p->gs.excmode == 0 || cmpqkg_safeop(ctx, op); }

int resultkind(GCMP *ctx, CMPQKGPGM *p, CMPOP *op) {
    if (op->code == 300 || op->code == 302) return RSLTS_NONE;
    const CMPSTMT *st = p->gs.curstmt;
    if (guardoff(ctx, p, op) && st && st->lhs.count > 0) return RSLTS_ALL;
    return RSLTS_OP;
}

void jump(GCMP *ctx, CMPQKGPGM *p, CMPOP *op) {
    indent(p);
    if (guardoff(ctx, p, op)) cmpqkg_gfmt(p, "goto STMTEND_%ld;\n", static_cast<long>(stmtlabel(p)));
    else cmpg::jumptopast(p, static_cast<int>(stmtlabel(p)), p->gs.excblock);
}

}  // namespace

extern "C" {

void gen_subscrindexcheck(CMPQKGPGM *p, CMPOP *op, CMPSYM *arr, CMPSYM **subs, int nsubs, GCMP *ctx) {
    if (!p || !op || !arr || !subs || nsubs < 1 || nsubs > 6) return;
    Shape sh;
    if (!shape(arr, sh)) return;
    const bool rt = rtdims(arr);
    auto bound = [&](int k) -> uint64_t { return nsubs == 1 ? sh.n : k < sh.ndim ? sh.dim[k] : 0; };
    // Constant subscripts are checked now; one out of range writes nothing.
    for (int k = 0; k < nsubs; k++) {
        double v;
        uint64_t s;
        if (numconst(subs[k], &v) && (std::isnan(v) || v < 1.0 || (!rt && !inrange(v, bound(k), &s)))) {
            compileerror(ctx, QKCMP_RTERR_ARRBOUNDS);
            return;
        }
    }
    if (rt) {
        indent(p);
        cmpqkg_gputs(p, "__DIM = ");
        cmpqkg_gsymMatStruct(op, arr, ctx);
        cmpqkg_gputs(p, ".dim;\n");
    }
    const CMPSTRUCTMEM *mem = memberof(arr);
    const bool memberdouble = !ismember(arr) || !mem->ctype || mem->ctype->code == 2;
    indent(p);
    for (int k = 0; k < nsubs; k++) {
        cmpqkg_gputs(p, k == 0 ? "if (" : "\n    ||");
        double v;
        if (subs[k]->type == 'n' && !numconst(subs[k], &v) && memberdouble) {
            cmpqkg_gputs(p, " ZMISS(");
            cmpqkg_gsym(subs[k], 1, ctx, 0);
            cmpqkg_gputs(p, ")||");
            cmpqkg_gsym(subs[k], 1, ctx, 0);
            cmpqkg_gputs(p, "<1.||");
        }
        cmpqkg_gsym(subs[k], 1, ctx, 0);
        if (rt) cmpqkg_gfmt(p, ">__DIM[%d]", k);
        else cmpqkg_gfmt(p, ">%llu", static_cast<unsigned long long>(bound(k)));
    }
    cmpqkg_gputs(p, ") {\n");
    p->line.indent += 3;
    errorline(ctx, p, op, resultkind(ctx, p, op));
    jump(ctx, p, op);
    p->line.indent -= 3;
    indent(p);
    cmpqkg_gputs(p, "}\n");
}

void cmpqkg_gsymarray(CMPOP *op, CMPSYM *arr, int cur, GCMP *ctx) {
    CMPQKGPGM *p = program(ctx);
    if (!p || !op || !arr) return;
    cmpqkg_notesys(ctx, arr);
    // The guards ask for the "element form" of every operand and result of
    // an element operation; a symbol that is not an array or a matrix (a
    // subscript, the value read or stored) has no element: its value.
    if (arr->kind != 'a' && arr->kind != 'm') {
        cmpqkg_gsym(arr, cur, ctx, 0);
        return;
    }
    Elem e;
    int64_t ci = 0;
    const bool var = varindex(op);
    if (!var && parse(op, e)) constindex(e, &ci);
    auto index = [&]() {
        if (var) cmpqkg_gputs(p, "index");
        else cmpqkg_gfmt(p, "%ld", static_cast<long>(ci));
    };
    const bool chr = arr->type == 'c';
    if (arr->pdv == PDV_STACKFNC) {
        const int k = static_cast<int>(arr->offset);
        if (chr) cmpqkg_gfmt(p, "&((xstrptr)((matrixptr) pdv.fnc->par[%d].loc.floc)->a)[", k);
        else cmpqkg_gfmt(p, "((matrixptr) pdv.fnc->par[%d].loc.floc)->a[", k);
        index();
        cmpqkg_gputs(p, "]");
        return;
    }
    if (ismember(arr)) {
        if (arr->pdv == PDV_STACK) cmpqkg_gputs(p, "pdv.");
        else cmpqkg_gfmt(p, "pdv%d->", arr->pdv);
        std::string id = ident(ctx, arr);
        cmpqkg_gtext(p, id.data(), id.size());
        cmpqkg_gputs(p, "[");
        index();
        cmpqkg_gputs(p, "]");
        return;
    }
    if (arr->kind == 'm') {
        const bool wrap = chr && arr->subtype == 64;
        if (wrap) cmpqkg_gputs(p, "&((xstrptr)");
        // A C array of another type than double: its element as that type.
        const std::string typed = typedelem(arr);
        if (!typed.empty()) cmpqkg_gfmt(p, "((%s *)", typed.c_str());
        auto *m = static_cast<CMPMAT *>(arr->value);
        std::string id = ident(ctx, arr);
        // A dynamic array (it has work records) keeps its elements in a
        // block each thread re-allocates: read the record's pointer.
        const bool dynamic = m && m->further2[1];
        if (dynamic) {
            cmpqkg_gsymMatStruct(op, arr, ctx);
            cmpqkg_gputs(p, ".a");
        } else if (arr->pdv == PDV_STACK) {
            cmpqkg_gputs(p, "pdv.");
            cmpqkg_gtext(p, id.data(), id.size());
            cmpqkg_gputs(p, "->a");
        } else if (m && m->pdv != 0) {
            const long off = static_cast<long>(m->offset);
            if (chr) cmpqkg_gfmt(p, "(thread->pdvs[%d]+%ld)", m->pdv, off);
            else if (arr->flag5 & SYM_F5_INDIRECT) cmpqkg_gfmt(p, "(**((double ***)(thread->pdvs[%d]+%ld)))", m->pdv, off);
            else cmpqkg_gfmt(p, "((double *)(thread->pdvs[%d]+%ld))", m->pdv, off);
        } else {
            cmpqkg_gfmt(p, "pdv%d->", arr->pdv);
            cmpqkg_gtext(p, id.data(), id.size());
            cmpqkg_gputs(p, "[0].a");
        }
        if (wrap || !typed.empty()) cmpqkg_gputs(p, ")");
        cmpqkg_gputs(p, "[");
        index();
        cmpqkg_gputs(p, "]");
        return;
    }
    std::string id = ident(ctx, arr);
    // Numeric elements laid out one after another in one block of the PDV
    // (an array declared over new variables): the element is found from
    // the first one's place, not through the array's element tables.
    if (arr->pdv == PDV_A && !chr && (p->gs.shift == 0 || cur) && var) {
        const auto *d = static_cast<const CMPARRAY *>(arr->value);
        bool run = d && d->n > 0 && d->epdvs && d->eoffsets && d->epdvs[0] > 0 && d->epdvs[0] < PDV_STACK;
        for (uint64_t i = 1; run && i < d->n; i++)
            run = d->epdvs[i] == d->epdvs[0] && d->eoffsets[i] == d->eoffsets[0] + 8 * i;
        if (run) {
            cmpqkg_gfmt(p, "((double *)(thread->pdvs[%d] + %llu))[", static_cast<int>(d->epdvs[0]),
                        static_cast<unsigned long long>(d->eoffsets[0]));
            index();
            cmpqkg_gputs(p, "]");
            return;
        }
    }
    if (arr->pdv == PDV_A) {
        cmpqkg_gputs(p, chr ? "(GET_ARRAY_ELEM_CHAR(" : "(* GET_ARRAY_ELEM_NUM(");
        cmpqkg_gfmt(p, "pdv%d->", arr->pdv);
        cmpqkg_gtext(p, id.data(), id.size());
        cmpqkg_gputs(p, ",");
        index();
        cmpqkg_gputs(p, ",thread");
        lagsuffix(p, cur, !chr, true);
        return;
    }
    if (arr->pdv == PDV_STACK) cmpqkg_gputs(p, "pdv.");
    else cmpqkg_gfmt(p, "pdv%d->", arr->pdv);
    cmpqkg_gtext(p, id.data(), id.size());
    cmpqkg_gputs(p, "[");
    index();
    cmpqkg_gputs(p, "]");
    lagsuffix(p, cur, !chr, false);
}

void cmpqkg_gsubscript(CMPOP *op, CMPQKGPGM *p, GCMP *ctx) {
    if (!p || !op || !ctx || !ctx->cs) return;
    const int c = op->code;
    for (int64_t i = 0; i <= op->nargs && i <= static_cast<int64_t>(op->nslots); i++) cmpqkg_notesys(ctx, op->slot[i]);
    Elem e;
    // 1. Dictionaries.
    CMPSYM *a0 = (c == 300 || c == 301 || c == 302) ? op->slot[0]
                                                     : (op->nslots >= 1 ? op->slot[1] : nullptr);
    if (a0 && a0->type == 'o' && a0->subtype == 256) {
        indent(p);
        // A one-part key, or the value stored, that is a plain variable: its
        // address goes along, so that the run-time routine reads it without
        // looking it up.
        CMPSYM *key = op->nargs == 2 ? op->slot[c == 298 ? 2 : 1] : nullptr;
        CMPSYM *value = c == 300 && op->nargs >= 2 ? op->slot[op->nargs] : nullptr;
        if (!plainkey(key)) key = nullptr;
        if (!plainkey(value)) value = nullptr;
        auto address = [&](CMPSYM *v) {
            if (!v) cmpqkg_gputs(p, ",0");
            else cmpqkg_gputs(p, ",(void*)");
            if (v && v->type == 'c') cmpqkg_gsymchar(v, 1, ctx, 0);
            else if (v) cmpqkg_gsym(v, 1, ctx, 2);
        };
        if (c == 298 && key) {
            cmpqkg_gfmt(p, "thread->fbrg_rc = CMPDFIND1(thread,(opptr)0x%p", static_cast<void *>(op));
            address(key);
            cmpqkg_gputs(p, ")");
        } else if (c == 300 && (key || value)) {
            cmpqkg_gfmt(p, "thread->fbrg_rc = CMPDINS1(thread,(opptr)0x%p", static_cast<void *>(op));
            address(key);
            address(value);
            cmpqkg_gputs(p, ")");
        } else if (c == 298) {
            cmpqkg_gfmt(p, "thread->fbrg_rc = CMPDFIND(thread,(opptr)0x%p)", static_cast<void *>(op));
        } else if (c == 300) {
            cmpqkg_gfmt(p, "thread->fbrg_rc = CMPDINS(thread,(opptr)0x%p)", static_cast<void *>(op));
        }
        if (cmpdnary_setuptr) cmpdnary_setuptr(ctx, op);
        return;
    }
    if (!parse(op, e)) {
        compileerror(ctx, QKCMP_RTERR_ARRBOUNDS);
        return;
    }
    CMPSYM *arr = e.arr;
    Shape sh;
    if (!shape(arr, sh)) {
        compileerror(ctx, QKCMP_RTERR_ARRBOUNDS);
        return;
    }
    const bool var = varindex(op);
    const bool chr = arr->type == 'c';
    // 2. Arrays of variables.
    bool rtaddr = false, someconst = false;
    auto *desc = arr->kind == 'a' ? static_cast<CMPARRAY *>(arr->value) : nullptr;
    if (desc && desc->symlist) {
        uint64_t nconst = 0;
        for (uint64_t i = 0; i < desc->n; i++) {
            CMPSYM *el = desc->symlist[i];
            if (!el) continue;
            if (el->kind == 'l') nconst++;
            if (el->pdv >= PDV_USER || (desc->epdvs && desc->epdvs[i] >= PDV_USER)) rtaddr = true;
        }
        if (e.store && var && desc->n > 0 && nconst == desc->n) {
            compileerror(ctx, QKCMP_RTERR_ASSNCONST);
            return;
        }
        someconst = nconst > 0;
    }
    const bool member = ismember(arr);
    // Two subscripts of a symmetric matrix address its packed lower
    // triangle; a single subscript is a position in the storage itself, as
    // for a constant one, so it stays within the n(n+1)/2 values its bounds
    // check allows.
    const bool sym = symmetric(arr, sh) && e.nsubs == 2;
    int64_t ci = 0;
    // 4-5. Constant index (or the checks of a member with several subscripts).
    if (!var) {
        CI r = constindex(e, &ci);
        if (r == CI::bounds) {
            compileerror(ctx, QKCMP_RTERR_ARRBOUNDS);
            return;
        }
        if (r == CI::notconst) {
            compileerror(ctx, QKCMP_RTERR_ARRBOUNDS);
            return;
        }
        if (e.store && desc && desc->symlist && ci >= 0 && static_cast<uint64_t>(ci) < desc->n && desc->symlist[ci] &&
            desc->symlist[ci]->kind == 'l') {
            compileerror(ctx, QKCMP_RTERR_ASSNCONST);
            return;
        }
    } else if (member && e.nsubs >= 2) {
        gen_subscrindexcheck(p, op, arr, e.subs, e.nsubs, ctx);
        if (ctx->cs->status && *ctx->cs->status) return;
    } else if (!(arr->flag5 & SYM_F5_INDIRECT)) {
        // 6. Index at run time.
        const bool rtmult = rtdims(arr);
        if (rtmult && e.nsubs >= 2) {
            indent(p);
            cmpqkg_gputs(p, "__MULT = ");
            cmpqkg_gsymMatStruct(op, arr, ctx);
            cmpqkg_gputs(p, ".mult;\n");
        }
        if (!arr->name || arr->name[0] != '@') {
            gen_subscrindexcheck(p, op, arr, e.subs, e.nsubs, ctx);
            if (ctx->cs->status && *ctx->cs->status) return;
        }
        auto symindex = [&]() {
            indent(p);
            cmpqkg_gputs(p, "index = ZISUB(");
            for (int k = 0; k < e.nsubs; k++) {
                cmpqkg_gputs(p, k == 0 ? "((int)" : ",((int)");
                cmpqkg_gsym(e.subs[k], 1, ctx, 3);
                cmpqkg_gputs(p, "-1)");
            }
            cmpqkg_gputs(p, ");\n");
        };
        auto fullindex = [&]() {
            // The subscripts passed the test above (each >= 1 and within
            // its bound): a signed conversion gives the same index and is
            // one instruction, where the C compiler calls a helper to
            // convert a double to an unsigned integer.
            indent(p);
            cmpqkg_gputs(p, "index = ");
            for (int k = e.nsubs - 1; k >= 0; k--) {
                double v;
                if (k == e.nsubs - 1) {
                    cmpqkg_gputs(p, "((long)");
                    cmpqkg_gsym(e.subs[k], 1, ctx, 3);
                    cmpqkg_gputs(p, "-1)");
                    continue;
                }
                if (numconst(e.subs[k], &v) && v == 1.0) continue;
                cmpqkg_gputs(p, " + ((long)");
                cmpqkg_gsym(e.subs[k], 1, ctx, 3);
                cmpqkg_gputs(p, "-1)");
                if (rtmult) cmpqkg_gfmt(p, "*__MULT[%d]", k);
                else cmpqkg_gfmt(p, "*%llu", static_cast<unsigned long long>(k < 5 ? sh.mult[k] : 1));
            }
            cmpqkg_gputs(p, ";\n");
        };
        // Inside a FUNCTION or SUBROUTINE a matrix whose shape comes at run
        // time, and a matrix parameter declared with its extents, may be a
        // symmetric one of the caller in packed storage: its record says
        // so.  Elsewhere the kind is known now and the test is not written.
        const bool rtsym = !sym && !chr && e.nsubs == 2 && sh.ndim == 2 && arr->kind == 'm' &&
                           (rtmult || arr->pdv == PDV_STACKFNC) && cmpqkg_curfunc(ctx) != nullptr;
        if (sym) {
            symindex();
        } else if (rtsym) {
            indent(p);
            cmpqkg_gputs(p, "if (");
            cmpqkg_gsymMatStruct(op, arr, ctx);
            cmpqkg_gputs(p, ".type == 's' ||\n");
            indent(p);
            cmpqkg_gsymMatStruct(op, arr, ctx);
            cmpqkg_gputs(p, ".type == 'x') {\n");
            p->line.indent += 3;
            symindex();
            p->line.indent -= 3;
            indent(p);
            cmpqkg_gputs(p, "} else {\n");
            p->line.indent += 3;
            fullindex();
            p->line.indent -= 3;
            indent(p);
            cmpqkg_gputs(p, "}\n");
        } else {
            fullindex();
        }
    } else {
        // 7. Matrix reached through a pointer.
        indent(p);
        cmpqkg_gfmt(p, "index = CMPMATI(thread,(symptr)0x%p,(stptr)0x%p,(opptr)0x%p);\n", static_cast<void *>(arr),
                    static_cast<void *>(p->gs.curstmt), static_cast<void *>(op));
        indent(p);
        cmpqkg_gputs(p, "if (index == MACULONG) {\n");
        p->line.indent += 3;
        errorline(ctx, p, op, resultkind(ctx, p, op));
        jump(ctx, p, op);
        p->line.indent -= 3;
        indent(p);
        cmpqkg_gputs(p, "}\n");
        indent(p);
        cmpqkg_gfmt(p, "if ( index == MACULONG ) goto STMTEND_%ld;\n", static_cast<long>(stmtlabel(p)));
    }
    // 8. Run-time element address.
    // A lagged read of a matrix goes through the element routine, as one
    // of an array of lagged variables does: it reads the earlier copies,
    // or reports a matrix that has none (one made dynamic by a host).
    const bool lagread = c == 298 && p->gs.shift != 0 &&
                         ((desc && !(CMPARRAY_PFLAGS(desc) & CMPARR_NOLAG)) || (arr->kind == 'm' && arr->maxlag > 0));
    const bool useaddr = !member && (rtaddr || (arr->flag6 & SYM_F6_ALIAS) || lagread);
    indent(p);
    if (desc && someconst && e.store && var) {
        cmpqkg_gfmt(p, "if (!CMPSUBL(thread,(stptr)0x%p,(opptr)0x%p,(symptr)0x%p,index))\n", static_cast<void *>(p->gs.curstmt),
                    static_cast<void *>(op), static_cast<void *>(arr));
        indent(p);
        cmpqkg_gputs(p, "   ");
    }
    // 9. The element.
    auto element = [&](int cur) {
        if (member && e.nsubs >= 2) {
            cmpqkg_gsym(arr, 1, ctx, 0);
            for (int k = 0; k < e.nsubs; k++) {
                cmpqkg_gputs(p, "[(int)");
                cmpqkg_gsym(e.subs[k], 1, ctx, 3);
                cmpqkg_gputs(p, "-1]");
            }
        } else if (useaddr) {
            if (!chr) cmpqkg_gputs(p, "(*");
            if (var && p->gs.voffset) cmpqkg_gfmt(p, "CMPSUB(thread,(symptr)0x%p,voffset,index)", static_cast<void *>(arr));
            else if (var) cmpqkg_gfmt(p, "CMPSUB(thread,(symptr)0x%p,%d,index)", static_cast<void *>(arr), p->gs.shift);
            else if (p->gs.voffset) cmpqkg_gfmt(p, "CMPSUB(thread,(symptr)0x%p,voffset,%d)", static_cast<void *>(arr), static_cast<int>(ci));
            else cmpqkg_gfmt(p, "CMPSUB(thread,(symptr)0x%p,%d,%d)", static_cast<void *>(arr), p->gs.shift, static_cast<int>(ci));
            if (!chr) cmpqkg_gputs(p, ")");
        } else {
            cmpqkg_gsymarray(op, arr, cur, ctx);
        }
    };
    // 10. The move.
    CMPSYM *res = op->slot[0];
    auto structguard = [&]() {
        double v;
        if ((arr->flag3 & SYM_F3_STRUCT) && e.value && e.value->type == 'n' && !ismember(e.value) && !numconst(e.value, &v)) {
            cmpqkg_gputs(p, "if (!ZMISS(");
            cmpqkg_gsym(e.value, 0, ctx, 0);
            cmpqkg_gputs(p, ")) ");
        }
    };
    if ((c == 299 || c == 301) &&
        cmpg::textelement(ctx, op, arr, c == 299 ? res : e.value, c == 299, var ? "index" : std::to_string(ci)))
        return;
    // An element of a C array of pointers: read through (a null element
    // reads as missing), or pointed at what the store gives.  An element of
    // an array of pointers to pointers is read through both (missing when
    // either is null).
    if (const std::string T = (c == 298 || c == 300) ? cmpg::pointerelemtype(ctx, arr) : ""; !T.empty()) {
        const std::string slot = "*(" + T + " **)&(";
        const bool twice = T.back() == '*';
        if (c == 298) {
            if (!res) return;
            cmpqkg_gsym(res, 0, ctx, 0);
            cmpqkg_gfmt(p, " = ( %s", slot.c_str());
            element(1);
            if (twice) {
                cmpqkg_gfmt(p, ") && *%s", slot.c_str());
                element(1);
            }
            cmpqkg_gfmt(p, ") ? (double) %s%s", twice ? "**" : "*", slot.c_str());
            element(1);
            cmpqkg_gputs(p, ") : QKMACMISSING )");
        } else if (e.value) {
            cmpqkg_gputs(p, slot.c_str());
            element(0);
            cmpqkg_gfmt(p, ") = (%s *)", T.c_str());
            cmpg::pointersource(ctx, e.value, twice ? 2 : 1);
        }
        return;
    }
    // A store into an element of a C array of another type than double
    // (and the sum statement's) goes through CMPSTRUCTELEMPUT, which
    // refuses a missing value and one outside the C type's range, leaving
    // the element as it was and ending the statement, as a store into a
    // scalar C member does.
    if ((c == 300 || c == 302) && e.value && !typedelem(arr).empty()) {
        cmpqkg_gfmt(p, "thread->fbrg_rc = CMPSTRUCTELEMPUT((symptr)0x%p,(void *)&", static_cast<void *>(arr));
        element(0);
        cmpqkg_gputs(p, ",");
        if (c == 302) {
            // A missing value leaves the element as it is.
            cmpqkg_gputs(p, "ZMISS(");
            cmpqkg_gsym(e.value, 0, ctx, 0);
            cmpqkg_gputs(p, ") ? (double)");
            element(0);
            cmpqkg_gputs(p, " : (double)");
            element(0);
            cmpqkg_gputs(p, " + ");
        }
        cmpqkg_gsym(e.value, 0, ctx, 0);
        cmpqkg_gputs(p, ");\n");
        indent(p);
        cmpqkg_gputs(p, "if ( thread->fbrg_rc ) {\n");
        p->line.indent += 3;
        for (const auto &[rc, code] : {std::pair{1, QKCMP_RTERR_CASTMISS}, std::pair{2, QKCMP_RTERR_CAST}}) {
            indent(p);
            cmpqkg_gfmt(p, "if ( thread->fbrg_rc == %d ) {\n", rc);
            p->line.indent += 3;
            if (cmpqkg_gerror) cmpqkg_gerror(ctx, code, 0, op, CMPQKG_RSLTS_NONE, 0);
            p->line.indent -= 3;
            indent(p);
            cmpqkg_gputs(p, "}\n");
        }
        indent(p);
        cmpqkg_gfmt(p, "goto STMTEND_%ld;\n", static_cast<long>(stmtlabel(p)));
        p->line.indent -= 3;
        indent(p);
        cmpqkg_gputs(p, "}\n");
        indent(p);
        cmpqkg_gputs(p, "(void)0");
        return;
    }
    switch (c) {
    case 298:
        if (!res) return;
        cmpqkg_gsym(res, 0, ctx, 0);
        if (res->kind == 'm') cmpqkg_gputs(p, "->a");
        cmpqkg_gputs(p, " = ");
        element(1);
        break;
    case 299:
        if (!res) return;
        cmpqkg_gputs(p, "MOVECC(ctx->gcmp,thread,");
        element(0);
        cmpqkg_gputs(p, ",");
        cmpqkg_gsymchar(res, 0, ctx, 0);
        cmpqkg_gfmt(p, ",(opptr)0x%p)", static_cast<void *>(op));
        break;
    case 300:
        if (!e.value) return;
        structguard();
        element(0);
        cmpqkg_gputs(p, " = ");
        cmpqkg_gsym(e.value, 0, ctx, 0);
        break;
    case 302:
        // The sum statement on an element follows the sum rules: a missing
        // value leaves the element as it is, a missing element takes the
        // value, otherwise the two are added (a plain "+=" would make the
        // element missing for good).
        if (!e.value) return;
        if (cmpqkg_maymiss(e.value)) {
            cmpqkg_gputs(p, "if (!ZMISS(");
            cmpqkg_gsym(e.value, 0, ctx, 0);
            cmpqkg_gputs(p, ")) ");
        }
        element(0);
        cmpqkg_gputs(p, " = ZMISS(");
        element(0);
        cmpqkg_gputs(p, ") ? ");
        cmpqkg_gsym(e.value, 0, ctx, 0);
        cmpqkg_gputs(p, " : ");
        element(0);
        cmpqkg_gputs(p, " + ");
        cmpqkg_gsym(e.value, 0, ctx, 0);
        break;
    case 301:
        if (!e.value) return;
        if (e.value->type == 'c') {
            cmpqkg_gputs(p, "MOVECC(ctx->gcmp,thread,");
            cmpqkg_gsymchar(e.value, 0, ctx, 0);
            cmpqkg_gputs(p, ", ");
            element(0);
            cmpqkg_gfmt(p, ",(opptr)0x%p)", static_cast<void *>(op));
        } else {
            cmpqkg_gputs(p, "MOVENC(ctx->gcmp,thread,");
            cmpqkg_gsym(e.value, 0, ctx, 0);
            cmpqkg_gputs(p, ", ");
            element(0);
            if (p->gs.voffset)
                cmpqkg_gfmt(p, ",(opptr)0x%p,(stptr)0x%p,voffset)", static_cast<void *>(op), static_cast<void *>(p->gs.curstmt));
            else
                cmpqkg_gfmt(p, ",(opptr)0x%p,(stptr)0x%p,%d)", static_cast<void *>(op), static_cast<void *>(p->gs.curstmt),
                            p->gs.shift);
        }
        break;
    default: break;
    }
}

}  // extern "C"
