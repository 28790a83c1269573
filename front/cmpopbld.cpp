// Operation builder: closes the top operation frame of an expression into
// an operation node, by the class of its operation, and hands the node to
// the operand typer.  Also the membership tables of IN lists.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <string>

#include "base/client/qkclient.h"
#include "base/cmpgraph.h"
#include "base/cmpmem.h"
#include "base/cmpname.h"
#include "base/cmpobjcall.h"
#include "base/cmpops.h"
#include "base/cmpsmallbuf.h"
#include "base/cmpstr.h"
#include "base/cmpsym.h"
#include "front/cmpexpr.h"
#include "runtime/cmpfunc.h"
#include "qkeaa.h"

namespace {

constexpr int kInTableMin = 11;  // list values from which an IN list gets a membership table

template <class... A>
void report(GCMP *ctx, int level, QKStatus code, A... a) {
    if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, level, code, a...);
}

void set_actstatus(GCMP *ctx, int st) {
    if (CMPPARSEREC *pr = cmpparserec(ctx->cs)) pr->actstatus = (int16_t)st;
}

int fail(GCMP *ctx) {
    cmpexpr_fail(ctx);
    return CMP_ST_SEMANTIC;
}

void internal_error(GCMP *ctx, const char *what) {
    if (ctx->errjnl) {
        static const QKChar kFmt[] = U"%1zThe expression cannot be built: %hs.";
        qklMessageToJnl(ctx->errjnl, QK_LVL_ERROR, kFmt, sizeof kFmt / sizeof kFmt[0] - 1, what);
    }
    cmpexpr_fail(ctx);
}

bool named(const CMPSYM *s, const char *name) {
    size_t n = std::strlen(name);
    return s && s->namelen == n && qkcmp_zcompup(s->name, name, (int)n) == 0;
}

const char *opname(int code, char *buf, GCMP *ctx) { return cmponam(code, buf, ctx); }

// What is said of an object (a DICTIONARY, a HASH, its iterator, a Python
// or other declared object) where a value is wanted: as the result of an
// operation, as its operand.
struct ObjMsg {
    uint16_t sub;
    QKStatus asres, asval;
};
constexpr ObjMsg kObj[] = {{CMP_SUB_HASH, QKCMP_HASH_RESULT, QKCMP_HASH_ASSIGN},
                           {CMP_SUB_HITER, QKCMP_HASHITER_RESULT, QKCMP_HASHITER_ASSIGN},
                           {CMP_SUB_OBJ, QKCMP_OBJ_RESULT, QKCMP_OBJ_ASSIGN},
                           {CMP_SUB_DNARY, QKCMP_OBJ_RESULT, QKCMP_OBJ_ASSIGN}};

// An object given as an operand of operation code (arithmetic, a
// comparison, ||, a function of the language, a subscript).
bool objectoperand(const CMPSYM *s, int code, GCMP *ctx) {
    if (!s || s->type != 'o') return false;
    char buf[CMP_INSTNAME_LEN + 1];
    return cmpexpr_objectvalue(s, opname(code, buf, ctx), ctx) != 0;
}

// A frame of obj.METHOD(...): its name holds the object's before the dot.
bool methodcall(const CMPFRAME *f, GCMP *ctx) {
    if (!f->name) return false;
    const char *dot = std::strrchr(f->name, '.');
    if (!dot || dot == f->name) return false;
    const CMPSYM *obj = cmpsyms(f->name, dot - f->name, ctx);
    return obj && obj->type == 'o';
}

CMPOP *newop(int code, int nargs, GCMP *ctx) {
    CMPOP *op = cmpop(cmpopn(code, nargs), ctx->cs);
    if (!op) return nullptr;
    op->code = (int16_t)code;
    op->nargs = (uint16_t)nargs;
    return op;
}

// A method call on an object (obj.METHOD(...)) keeps the object's symbol
// and its arguments' keyword marks in the installed call's slot after its
// arguments (base/cmpobjcall.h), where the method's set-up and run routines
// find them.  Called before the argument records go.
void objectcall(CMPOP *op, const CMPFRAME *f, const CMPARG *first, int count, GCMP *ctx) {
    if ((op->code >= 0 && op->code < 1000) || !f->name || op->nslots < static_cast<uint32_t>(count) + 1) return;
    const int64_t len = static_cast<int64_t>(std::strlen(f->name));
    int64_t dot = len - 1;
    while (dot > 0 && f->name[dot] != '.') dot--;
    if (dot <= 0) return;
    CMPSYM *obj = cmpsyms(f->name, dot, ctx);
    if (!obj || obj->type != 'o') return;
    CMPSTATE *cs = ctx->cs;
    auto *rec = static_cast<CMPOBJCALL *>(cmpalloc(cs, cs->pgmpool, CMPOBJCALL_SIZE(count), QK_ZEROFILL, CMPMU_OP));
    if (!rec) return;
    rec->obj = obj;
    rec->nargs = count > 0 ? count : 0;
    const CMPARG *a = first;
    for (int i = 0; i < count && a; ++i, a = a->next) {
        rec->kinds[i] = a->mark;
        if (a->mark) rec->marked = 1;
    }
    op->slot[count + 1] = reinterpret_cast<CMPSYM *>(rec);
}

CMPSYM *newtemp(GCMP *ctx) {
    CMPSYM *t = cmptemp(ctx);
    if (t) t->flag1 |= SYM_F1_DEF;
    return t;
}

void droplast(GCMP *ctx) {
    CMPACTST *as = cmpactst(ctx->cs);
    if (!as || !as->optail) return;
    CMPOP *last = as->optail, *prev = nullptr;
    for (CMPOP *o = as->ophead; o && o != last; o = o->next) prev = o;
    if (prev) prev->next = nullptr;
    else as->ophead = nullptr;
    as->optail = prev;
    last->next = nullptr;
    cmpopf(last, ctx->cs);
}

// The PUT item list: each format must follow a value, of its own type.
bool put_items_ok(std::span<CMPSYM *const> items, GCMP *ctx) {
    bool mismatch = false;
    for (size_t i = 0; i < items.size(); ++i) {
        CMPSYM *f = items[i];
        if (!f || f->kind != 'f') continue;
        CMPSYM *pred = nullptr;
        for (size_t j = i; j-- > 0;) {
            CMPSYM *p = items[j];
            if (p && p->kind == 's' && p->value && static_cast<X_STRING *>(p->value)->curlen == 1 &&
                static_cast<X_STRING *>(p->value)->data[0] == '=')
                continue;
            pred = p;
            break;
        }
        const char *fname = f->info && f->info->format ? f->info->format : f->name;
        if (!pred || pred->kind == 'f' || pred->kind == 'i' || pred->kind == 's') {
            report(ctx, QK_LVL_ERROR, QKCMP_PUTFMT_ERR, fname);
            return false;
        }
        // An array of C text pointers lists texts.
        const bool chars = pred->type == 'c' || cmpexpr_textpointers(pred);
        bool charfmt = fname[0] == '$';
        if (charfmt && !chars) {
            report(ctx, QK_LVL_ERROR, QKCMP_PUTFMT_NUM, fname);
            mismatch = true;
        } else if (!charfmt && chars) {
            report(ctx, QK_LVL_ERROR, QKCMP_PUTFMT_CHAR, fname);
            mismatch = true;
        }
    }
    return !mismatch;
}

// Builds the membership table of an IN list of at least 11 constants of
// one type.  Any failure leaves the plain list.
void build_in_table(CMPOP *op, GCMP *ctx) {
    int code = op->code;
    int n = op->nargs;  // tested value + list
    if (code < 56 || code > 59 || n - 1 < kInTableMin || (uint32_t)n + 1 > op->nslots) return;
    char type = 0;
    int64_t longest = 0;
    for (int k = 2; k <= n; ++k) {
        CMPSYM *s = op->slot[k];
        if (!s || s->kind != 'l' || !s->value || (s->type != 'n' && s->type != 'c')) return;
        if (type && s->type != type) return;
        type = s->type;
        if (type == 'c') longest = std::max<int64_t>(longest, static_cast<X_STRING *>(s->value)->curlen);
    }
    if ((type == 'c') != (code == 58 || code == 59)) return;
    int64_t keylen = type == 'n' ? 8 : std::max<int64_t>(8, (longest + 7) / 8 * 8);
    QKHandle *h = Exported_QKHandle;
    if (!h || !h->loadExtension) return;
    static const QKChar kName[] = U"qkeaa";
    auto *ext = static_cast<QKEaaInterface *>(h->loadExtension(h, kName, 5, nullptr));
    if (!ext) return;
    QKEaaTable *t = nullptr;
    QKStatus st = ext->create ? ext->create(ext, keylen, type == 'n', &t) : QK_E_NOTSUPPORTED;
    // The container needs nothing of the extension once made.
    if (ext->hdr.release) ext->hdr.release(ext);
    if (st != QK_OK || !t) return;
    CMPSTATE *cs = ctx->cs;
    std::string key((size_t)keylen, type == 'c' ? ' ' : '\0');
    for (int k = 2; k <= n && st == QK_OK; ++k) {
        CMPSYM *s = op->slot[k];
        if (type == 'n') {
            double d = *static_cast<const double *>(s->value);
            std::memcpy(key.data(), &d, 8);
        } else {
            auto *x = static_cast<X_STRING *>(s->value);
            std::fill(key.begin(), key.end(), ' ');
            if (x->curlen > 0) std::memcpy(key.data(), x->data, (size_t)x->curlen);
        }
        st = t->insert(t, key.data());
    }
    int nth = ctx->nthreads > 0 ? ctx->nthreads : 1;
    auto *rec = static_cast<CMPINTABLE *>(cmpalloc(cs, cs->pgmpool, sizeof(CMPINTABLE), QK_ZEROFILL, CMPMU_OTHER));
    void *keys = rec ? cmpalloc(cs, cs->pgmpool, (size_t)(keylen * nth), QK_ZEROFILL, CMPMU_OTHER) : nullptr;
    void *res = keys ? cmpalloc(cs, cs->pgmpool, sizeof(int64_t) * (size_t)nth, QK_ZEROFILL, CMPMU_OTHER) : nullptr;
    if (st != QK_OK || !res) {
        t->release(t);
        // A failed allocation set the status word; the plain list is kept.
        return;
    }
    rec->container = t;
    rec->keybufs = keys;
    rec->results = res;
    rec->keylen = keylen;
    rec->nvalues = n - 1;
    op->slot[n + 1] = reinterpret_cast<CMPSYM *>(rec);
}

}  // namespace

extern "C" {

// ---- helpers ----------------------------------------------------------------

__attribute__((weak)) int cmp_userfunc_wantsargs(GCMP *, int) { return 0; }

int checknarg(CMPFRAME *f, int count, GCMP *ctx) {
    if (count >= f->minargs && (f->maxargs > 254 || count <= f->maxargs)) return 0;
    char buf[CMP_INSTNAME_LEN + 1];
    const char *nm = f->name ? f->name : opname(f->code, buf, ctx);
    if (count < f->minargs) report(ctx, QK_LVL_ERROR, QKCMP_FUNC_FEWARGS, nm, (int)f->minargs, nm);
    else report(ctx, QK_LVL_ERROR, QKCMP_FUNC_MAXARGS, nm, (int)f->maxargs, nm);
    cmpexpr_fail(ctx);
    return 1;
}

void getfunargs(CMPOP *op, CMPFRAME *f, CMPARG *first, int slot, int count, GCMP *ctx) {
    CMPSTATE *cs = ctx->cs;
    if (count <= 0) {
        cmparga(cs->lit_blank, cs);
        return;
    }
    bool marked = false;
    CMPARG *a = first;
    for (int i = 0; i < count && a; ++i, a = a->next) {
        op->slot[slot + i] = a->sym;
        if (a->mark) marked = true;
    }
    if (marked && op->code < 0 && cmp_userfunc_wantsargs(ctx, op->code)) {
        if (CMPEXPRST *ex = cmpexprst(cs)) ex->argcopy = cmpargc(cs);
    }
    (void)f;
    cmpargd(first, count - 1, cs);
}

// The name of the FUNCTION or SUBROUTINE being compiled, or null (function
// services): read-only arguments can only exist inside one.
__attribute__((weak)) const char *cmp_curfunc_name(GCMP *, int64_t *len) {
    *len = 0;
    return nullptr;
}

// A read-only argument of the FUNCTION being compiled (an array or a
// dictionary without OUTARGS) given as the target of operation code:
// true after reporting it.
bool readonlyarg(const CMPSYM *arr, int code, GCMP *ctx) {
    int64_t fl = 0;
    const char *fn = arr->flag6 & SYM_F6_READONLY ? cmp_curfunc_name(ctx, &fl) : nullptr;
    if (!fn) return false;
    char buf[CMP_INSTNAME_LEN + 1];
    report(ctx, QK_LVL_ERROR, arr->subtype == CMP_SUB_DNARY ? QKCMP_UPDATE_INARG_DNARY : QKCMP_UPDATE_INARG_ARRAY,
           (int64_t)arr->namelen, arr->name, opname(code, buf, ctx), fl, fn, fl, fn);
    return true;
}

void checkVariableAssignment(GCMP *ctx, CMPSYM *target, CMPBUILD *br) {
    if (!target || !(target->flag6 & SYM_F6_READONLY) || cmp_libfunc_compiling(ctx) || ctx->owner) return;
    int64_t fl = 0;
    const char *fn = cmp_curfunc_name(ctx, &fl);
    if (!fn) return;
    char buf[CMP_INSTNAME_LEN + 1];
    report(ctx, QK_LVL_WARNING, QKCMP_UPDATE_INARG, (int64_t)target->namelen, target->name, opname(br->code, buf, ctx),
           fl, fn, fl, fn);
}

void insert_shift(int code, int count, int64_t srcpos, GCMP *ctx) {
    CMPACTST *as = cmpactst(ctx->cs);
    if (!as) return;
    CMPOP *last = as->optail;
    if (last && last->code == 10 && (last->flags & CMPOP_F_SHIFTRESTORE)) {
        droplast(ctx);
        return;
    }
    CMPOP *op = cmpop(0, ctx->cs);
    if (!op) return;
    op->code = (int16_t)code;
    op->nargs = (uint16_t)-1;
    op->shift = (int16_t)count;
    op->srcpos = srcpos;
    op->flags |= CMPOP_F_SHIFTRESTORE;
    cmpexpr_append(op, ctx);
}

void flagarray(CMPSYM *sym, int mark, GCMP *ctx) {
    if (!sym) return;
    bool infunc = cmpexpr_infunc(ctx);
    auto setmark = [&](CMPSYM *s) {
        switch (mark) {
        case 1: s->flag1 |= SYM_F1_DEF; s->flag5 |= SYM_F5_ASSIGNED; break;
        case 2: s->flag1 |= SYM_F1_REF; break;
        case 3: s->flag2 |= SYM_F2_REFX; break;
        case 4:
            if (infunc) break;
            if (s != sym && !(s->flag1 & SYM_F1_RET) && s->ninit == 0) {
                double zero = 0;
                cmpsymr(s, &zero, 1, ctx);
            }
            s->flag1 |= SYM_F1_RET;
            break;
        default: break;
        }
    };
    setmark(sym);
    if (sym->kind == 'a')
        if (auto *a = static_cast<CMPARRAY *>(sym->value); a && a->symlist)
            for (uint64_t i = 0; i < a->n; ++i)
                if (a->symlist[i]) setmark(a->symlist[i]);
}

// ---- the builder ------------------------------------------------------------

int opgen(int code, CMPBUILD *br, GCMP *ctx) {
    CMPSTATE *cs = ctx->cs;
    CMPACTST *as = cmpactst(cs);
    CMPEXPRST *ex = cmpexprst(cs);
    if (!as || !ex) return 0;
    CMPFRAME *f = as->frametop;
    if (!f) return 0;
    as->frametop = f->below;
    f->below = as->framefree;
    as->framefree = f;  // the frame is read below, before anything reuses it
    if (cs->status && *cs->status) return 0;

    if (!code) code = f->code;
    int cls;
    if (code < 0) cls = -1;
    else if (code >= 2000) cls = CMPC_STMTCALL;
    else if (code >= 1000) cls = CMPC_FUNCTION;
    else if (code < CMP_NOPCODES) cls = cmpotbl[code].cls;
    else cls = 0;
    if (cls == 0 || cls == CMPC_SHIFT) {
        set_actstatus(ctx, CMP_ST_SEMANTIC);
        return CMP_ST_SEMANTIC;
    }
    const char *types = code >= 0 && code < CMP_NOPCODES ? cmpotbl[code].types : f->types;

    // Operands: those appended since the frame opened, and for a binary
    // operator, an assignment or an IN test also the left one before it.
    bool left = cls == CMPC_BINARY || cls == CMPC_ASSIGN || cls == CMPC_IN;
    CMPARG *first = left ? f->start : (f->start ? f->start->next : as->arghead);
    int count = (int)(as->argcount - f->opcount) + (cls == CMPC_BINARY ? 1 : 0);
    if (left && !first) {
        internal_error(ctx, "an operator lacks its left operand");
        return CMP_ST_SEMANTIC;
    }
    CmpSmallBuf<CMPSYM *, 8> opsbuf(count > 0 ? static_cast<size_t>(count) : 0);
    {
        CMPARG *a = cls == CMPC_ASSIGN || cls == CMPC_IN ? first->next : first;
        int n = 0;
        for (; a && n <= count; a = a->next, ++n)
            if (n < count) opsbuf[static_cast<size_t>(n)] = a->sym;
        if (n != count) {
            internal_error(ctx, "the operands do not match the operation");
            return CMP_ST_SEMANTIC;
        }
    }
    const std::span<CMPSYM *> ops = opsbuf.span();
    for (size_t k = 0; k < ops.size(); k++)
        if (cmpexpr_textpointerarray(ops[k], code, static_cast<int>(cls == CMPC_ELEMENT ? k : k + 1), ctx))
            return CMP_ST_SEMANTIC;
    if (cls == CMPC_ASSIGN && cmpexpr_textpointerarray(first->sym, code, 0, ctx)) return CMP_ST_SEMANTIC;
    // An object is no value: the operations of the language refuse it.  A
    // call of a user FUNCTION (whose parameter may be a DICTIONARY), a
    // method call, a dictionary's element, a statement (PUT, CALL) and an
    // assignment (which says more) take objects.
    if (cls != CMPC_ASSIGN && cls != CMPC_STMTCALL && cls != CMPC_IN && cls != -1 && !methodcall(f, ctx) &&
        !(cls == CMPC_ELEMENT && !ops.empty() && ops[0] && ops[0]->subtype == CMP_SUB_DNARY))
        for (size_t k = cls == CMPC_ELEMENT ? 1 : 0; k < ops.size(); k++)
            if (objectoperand(ops[k], code, ctx)) return fail(ctx);
    br->code = code;
    br->cls = cls;
    br->count = count;
    br->srcpos = f->srcpos;
    br->widecol = static_cast<uint32_t>(f->widecol);
    char buf[CMP_INSTNAME_LEN + 1];
    CMPOP *op = nullptr;

    switch (cls) {
    case CMPC_UNARY: {
        CMPSYM *v = ops.empty() ? nullptr : ops[0];
        if (!v) {
            internal_error(ctx, "a prefix operator lacks its operand");
            return CMP_ST_SEMANTIC;
        }
        if (code == 24 && v->kind == 'l' && v->type == 'n') {
            CMPSYM *neg = cmpneg(v, ctx);
            if (!neg) return 0;
            first->sym = neg;
            cmpargd(first, count - 1, cs);
            return 0;
        }
        if (!(op = newop(code, 1, ctx))) return 0;
        op->slot[0] = newtemp(ctx);
        op->slot[1] = v;
        cmpargd(first, count - 1, cs);
        break;
    }
    case CMPC_BINARY: {
        if (count != 2) {
            internal_error(ctx, "an operator lacks its operands");
            return CMP_ST_SEMANTIC;
        }
        if (!(op = newop(code, 2, ctx))) return 0;
        if (code == 34) {
            checkVariableAssignment(ctx, ops[0], br);
            op->slot[0] = ops[0];
        } else {
            op->slot[0] = newtemp(ctx);
        }
        op->slot[1] = ops[0];
        op->slot[2] = ops[1];
        cmpargd(first, 1, cs);
        break;
    }
    case CMPC_FUNCTION:
    case CMPC_INTERNAL:
        if (checknarg(f, count, ctx)) return CMP_ST_SEMANTIC;
        if (!(op = newop(code, count, ctx))) return 0;
        op->slot[0] = newtemp(ctx);
        objectcall(op, f, first, count, ctx);
        getfunargs(op, f, first, 1, count, ctx);
        break;
    case CMPC_STMTCALL: {
        if (code != 9 && checknarg(f, count, ctx)) return CMP_ST_SEMANTIC;
        if (code == 8 && !put_items_ok(ops, ctx)) return fail(ctx);
        if (!(op = newop(code, count, ctx))) return 0;
        op->slot[0] = cs->lit_blank;
        getfunargs(op, f, first, 1, count, ctx);
        if (code == 9 && !cmpexpr_infunc(ctx)) ex->usessetop = 1;
        break;
    }
    case CMPC_ELEMENT: {
        if (count < 2) {
            internal_error(ctx, "a subscript lacks its operands");
            return CMP_ST_SEMANTIC;
        }
        if (f->lagshift) {
            cs->lagdepth = f->lagshift;
            insert_shift(11, -f->lagshift, f->srcpos, ctx);
        }
        CMPSYM *arr = ops[0];
        bool target = code != 298 && code != 299;
        bool dict = arr->subtype == CMP_SUB_DNARY;
        CMPSYM *last = ops.back();
        if (target && readonlyarg(arr, code, ctx)) return fail(ctx);
        if (cmpexpr_isarray(last) && !dict) {
            report(ctx, QK_LVL_ERROR, QKCMP_ARRAY2ELEM, (int64_t)last->namelen, last->name, (int64_t)arr->namelen,
                   arr->name);
            return fail(ctx);
        }
        // An element of a C array of pointers is read through and set as a
        // pointer.
        if (cmpexpr_pointerelement(arr, code, target ? last : nullptr, ctx) < 0) return fail(ctx);
        int nsubs = target ? count - 2 : count - 1;
        bool chararr = false;
        if (arr->kind == 'a') {
            auto *a = static_cast<CMPARRAY *>(arr->value);
            if (a && a->ndim > 0 && nsubs > a->ndim) {
                report(ctx, QK_LVL_ERROR, QKCMP_SUBSCRIPT_ERR, (int64_t)arr->namelen, arr->name, (int)a->ndim, nsubs);
                return fail(ctx);
            }
            chararr = arr->type == 'c' || (a && a->type == 'c');
            if (chararr && code == 302) {
                report(ctx, QK_LVL_ERROR, QKCMP_CHAR_ARRAY_SUM, (int64_t)arr->namelen, arr->name);
                return fail(ctx);
            }
        } else if (arr->kind == 'm') {
            auto *m = static_cast<CMPMAT *>(arr->value);
            bool dynamic = !m || m->starmask != 0 || m->ndim == 0;
            if (!dynamic && nsubs > m->ndim) {
                report(ctx, QK_LVL_ERROR, QKCMP_SUBSCRIPT_ERR, (int64_t)arr->namelen, arr->name, (int)m->ndim, nsubs);
                return fail(ctx);
            }
            chararr = arr->type == 'c' || (m && m->eltype == 'c') || cmpexpr_textpointers(arr);
            if (chararr && code == 302) {
                report(ctx, QK_LVL_ERROR, QKCMP_CHAR_ARRAY_SUM, (int64_t)arr->namelen, arr->name);
                return fail(ctx);
            }
        }
        if (chararr) code = target ? 301 : 299;
        br->code = code;
        // A reference holds its result, the array and every subscript; a
        // target the array, the subscripts and the value.  Either way the
        // argument count is one less than the number of slots, so the
        // subscripts of every element operation number nargs - 1.
        if (!(op = newop(code, target ? count - 1 : count, ctx))) return 0;
        br->count = target ? count - 1 : count;
        if (!target) {
            op->slot[0] = newtemp(ctx);
            for (int i = 0; i < count; ++i) op->slot[1 + i] = ops[i];
        } else if (code == 301) {
            op->slot[0] = arr;
            op->slot[1] = last;
            for (int i = 1; i < count - 1; ++i) op->slot[1 + i] = ops[i];
            if (last->kind == 't' && last->type == 'c') {
                int64_t big = last->size;
                if (auto *a = arr->kind == 'a' ? static_cast<CMPARRAY *>(arr->value) : nullptr; a && a->symlist)
                    for (uint64_t i = 0; i < a->n; ++i)
                        if (a->symlist[i] && a->symlist[i]->size > big) big = a->symlist[i]->size;
                last->size = big;
            }
        } else {
            for (int i = 0; i < count; ++i) op->slot[i] = ops[i];
        }
        if (code == 302) {
            if (arr->kind == 'a') flagarray(arr, 4, ctx);
            else if (arr->kind == 'm' && !cmpexpr_infunc(ctx)) arr->flag1 |= SYM_F1_RET;
        }
        if (first) cmpargd(first, count - 1, cs);
        break;
    }
    case CMPC_LAG: {
        int lc = f->lagcount;
        const char *lname = cmpntbl[code].name;
        if (code == 15 || code == 16 || code == 22) {
            if (count != 1) {
                report(ctx, QK_LVL_ERROR, QKCMP_FUNC_1ARG, lname, lc);
                return fail(ctx);
            }
        } else if (code == 68) {
            if (count < 2) {
                report(ctx, QK_LVL_ERROR, QKCMP_FUNC_FEWARGS, lname, 2, lname);
                return fail(ctx);
            }
        } else if (count > 2) {
            report(ctx, QK_LVL_ERROR, QKCMP_FUNC_MAXARGS, lname, 2, lname);
            return fail(ctx);
        }
        if (count < 1) {
            report(ctx, QK_LVL_ERROR, QKCMP_FUNC_FEWARGS, lname, 1, lname);
            return fail(ctx);
        }
        if ((code == 12 || code == 14) && count == 2) code = code == 12 ? 20 : 21;
        br->code = code;
        int nslots = (code == 12 || code == 14) ? 1 : 2;
        if (!(op = newop(code, nslots, ctx))) return 0;
        op->shift = (int16_t)lc;
        op->slot[1] = ops[0];
        if (nslots >= 2) op->slot[2] = count >= 2 ? ops[1] : ops[0];
        if (code == 22) op->nargs = 1;
        op->slot[0] = newtemp(ctx);
        CMPSYM *unshifted = cmpcusf(f, op, ctx);
        if ((code == 15 || code == 16) && unshifted) op->slot[2] = unshifted;
        if (code == 12 && ops[0]->type == 'c') {
            code = 13;
            br->code = 13;
            op->code = 13;
        }
        br->count = nslots == 1 ? 1 : (code == 22 ? 1 : 2);
        cmpargd(first, count - 1, cs);
        break;
    }
    case CMPC_SUBSTRSET:
        if (count < 3) {
            internal_error(ctx, "SUBSTR lacks its operands");
            return CMP_ST_SEMANTIC;
        }
        if (!(op = newop(code, count - 1, ctx))) return 0;
        for (int i = 0; i < count; ++i) op->slot[i] = ops[i];
        br->count = count - 1;
        cmpargd(first, count - 1, cs);
        break;
    case CMPC_ASSIGN: {
        CMPSYM *target = first->sym;
        CMPSYM *value = ops.empty() ? nullptr : ops[0];
        if (!target || !value || count != 1) {
            internal_error(ctx, "an assignment lacks its value");
            return CMP_ST_SEMANTIC;
        }
        CMPOP *lastop = as->optail;
        // a. A dictionary reference writes straight into the target.
        if (lastop && lastop->code == 298 && lastop->slot[1] && lastop->slot[1]->subtype == CMP_SUB_DNARY &&
            lastop->slot[0] == value) {
            lastop->slot[0] = target;
            target->flag1 |= SYM_F1_DEF;
            target->flag5 |= SYM_F5_ASSIGNED;
            cmpargd(first, 1, cs);
            return 0;
        }
        // b. Objects are neither assigned nor assigned from.
        for (const ObjMsg &m : kObj) {
            if (target->subtype == m.sub) {
                report(ctx, QK_LVL_ERROR, m.asres, (int64_t)target->namelen, target->name, opname(code, buf, ctx));
                return fail(ctx);
            }
            if (value->subtype == m.sub) {
                report(ctx, QK_LVL_ERROR, m.asval, (int64_t)value->namelen, value->name, opname(code, buf, ctx));
                return fail(ctx);
            }
        }
        checkVariableAssignment(ctx, target, br);
        // c. A numeric C pointer is given an address (or refused a value).
        if (const int ptr = cmpexpr_pointerassign(target, value, ctx)) {
            if (ptr < 0 || (cmpexpr_isarray(target) && readonlyarg(target, code, ctx))) return fail(ctx);
            code = 66;
            br->code = 66;
            target->flag1 |= SYM_F1_DEF;
            target->flag5 |= SYM_F5_ASSIGNED;
            if (!(op = newop(code, 1, ctx))) return 0;
            op->slot[0] = target;
            op->slot[1] = value;
            cmpargd(first, 1, cs);
            break;
        }
        // d. The last operation writes its result into the target directly.
        if (value->kind == 't' && lastop && lastop->slot[0] == value && !cmpexpr_isarray(target) &&
            !named(target, "_NULL_")) {
            auto writeInto = [&]() {
                target->flag1 |= SYM_F1_DEF;
                target->flag5 |= SYM_F5_ASSIGNED;
                lastop->slot[0] = target;
                first->sym = target;
                cmpargd(first, 1, cs);
                return 0;
            };
            // A new variable assigned the result of a call whose function
            // is not defined yet stays untyped: the definition types it
            // (cmpres_forward).
            if (cmpexpr_untyped(target) && (lastop->flags2 & CMPOP_F2_FORWARD)) {
                target->type = ' ';
                return writeInto();
            }
            // A call whose result takes the type of the value it finds (a
            // dictionary's NEXT and PREV): the value goes into the target
            // as what it is, character or numeric, without a conversion.
            if (!cmpexpr_untyped(target) && (target->type == 'n' || target->type == 'c') && lastop->code < 0) {
                CMPFUNC *f = cmpfun_byid(ctx, -lastop->code);
                if (f && f->result && f->result->type == ' ' && (f->flags2 & CMPFN_F2_INSTALLED)) return writeInto();
            }
            if (cmpexpr_untyped(target) && (value->type == 'n' || value->type == 'c')) {
                target->type = value->type;
                target->subtype = value->type == 'c' ? CMP_SUB_CHAR : CMP_SUB_NUM;
            }
            if (target->type == value->type && target->subtype == value->subtype) {
                if (target->size <= 0) {
                    target->size = value->size;
                    target->maxchars = value->maxchars;
                }
                return writeInto();
            }
        }
        // f. A Move.
        if (named(target, "_NULL_")) {
            report(ctx, QK_LVL_ERROR, QKCMP_LITASSIGN_NULL);
            return fail(ctx);
        }
        // Two structure variables of different structure types.
        if (comp_strc(target, value, nullptr, ctx)) return fail(ctx);
        // Structures and C pointers against program values and each other.
        if (cmpexpr_assignagrees(target, value, ctx)) return fail(ctx);
        // Two structure variables of one type: the value's instance is
        // copied into the target's.
        if (cmpexpr_structcopy(target, value)) {
            code = 67;
            br->code = 67;
        }
        if (cmpexpr_isarray(value) && !cmpexpr_isarray(target)) {
            report(ctx, QK_LVL_ERROR, QKCMP_ARRAY_ASSIGN, (int64_t)value->namelen, value->name);
            return fail(ctx);
        }
        if (!(op = newop(code, 1, ctx))) return 0;
        op->slot[0] = target;
        op->slot[1] = value;
        cmpargd(first, 1, cs);
        break;
    }
    case CMPC_IF: {
        if (count != 3) {
            internal_error(ctx, "IF lacks its operands");
            return CMP_ST_SEMANTIC;
        }
        if (ops[1]->type == 'c' || ops[2]->type == 'c') code = 63;
        br->code = code;
        if (!(op = newop(code, 3, ctx))) return 0;
        op->slot[0] = newtemp(ctx);
        for (int i = 0; i < 3; ++i) op->slot[1 + i] = ops[i];
        cmpargd(first, 2, cs);
        break;
    }
    case CMPC_IN: {
        int n = count + 1;  // the tested value and the list
        if (!(op = newop(code, n, ctx))) return 0;
        op->slot[0] = newtemp(ctx);
        op->slot[1] = first->sym;
        for (int i = 0; i < count; ++i) op->slot[2 + i] = ops[i];
        br->count = n;
        cmpargd(first, count, cs);
        break;
    }
    case -1: {
        if (checknarg(f, count, ctx)) return CMP_ST_SEMANTIC;
        if (!(op = newop(code, count, ctx))) return 0;
        char rl = f->types[0];
        op->slot[0] = (rl == 'N' || rl == 'n' || rl == 'C' || rl == 'c') ? newtemp(ctx) : cs->lit_blank;
        objectcall(op, f, first, count, ctx);
        getfunargs(op, f, first, 1, count, ctx);
        break;
    }
    default:
        set_actstatus(ctx, CMP_ST_SEMANTIC);
        return CMP_ST_SEMANTIC;
    }
    if (!op) return 0;
    if (!op->slot[0]) return 0;  // no temporary: the status word is set
    if (br->code >= 0 && br->code < CMP_NOPCODES) types = cmpotbl[br->code].types;
    outputop(op, types, br, ctx);
    if (op->code >= 56 && op->code <= 59 && !cs->semstatus) build_in_table(op, ctx);
    if (cs->semstatus) set_actstatus(ctx, CMP_ST_SEMANTIC);
    return 0;
}

int cmpexpr_objectvalue(const CMPSYM *s, const char *what, GCMP *ctx) {
    if (!s || s->type != 'o' || !ctx) return 0;
    QKStatus msg = QKCMP_OBJ_ASSIGN;
    for (const ObjMsg &m : kObj)
        if (s->subtype == m.sub) msg = m.asval;
    report(ctx, QK_LVL_ERROR, msg, (int64_t)s->namelen, s->name, what ? what : "");
    return 1;
}

}  // extern "C"
