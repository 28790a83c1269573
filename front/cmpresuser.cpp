// Binding calls of user FUNCTIONs and SUBROUTINEs: resolve_user matches
// every actual argument of a call (an operation with a negative code)
// against the callee's declared argument, converts between numeric and
// character values where the callee expects the other type, marks the
// actuals used or assigned as the callee's OUTARGS imply, and types the
// call's result.  Also cmp_curfunc_name, the name of the body being
// compiled, which the assignment checks read, and the agreement of the two
// sides of an assignment that involves C structures or C pointers.
#include <cstring>
#include <string>
#include <strings.h>

#include "base/client/qkclient.h"
#include "base/cmpops.h"
#include "cstruct/cmpstruct.h"
#include "front/cmpcast.h"
#include "front/cmpcust.h"
#include "front/cmpexpr.h"
#include "runtime/cmpfunc.h"
#include "runtime/cmphostcall.h"
#include "runtime/cmpinst.h"
#include "runtime/cmppdvlayout.h"
#include "runtime/cmpsubprog.h"

#define QKCMP_FUNCARG_NUM        QKCMP_MSGNO(184)
#define QKCMP_FUNCARG_CHAR       QKCMP_MSGNO(185)
#define QKCMP_FUNCARG_NUM_ARRAY  QKCMP_MSGNO(186)
#define QKCMP_FUNCARG_CHAR_ARRAY QKCMP_MSGNO(187)
#define QKCMP_FUNCARG_ARRAY2     QKCMP_MSGNO(199)
#define QKCMP_FUNCARG_VARARG     QKCMP_MSGNO(200)
#define QKCMP_FUNCARG_LIT        QKCMP_MSGNO(201)
#define QKCMP_UPDATE_INARG_ARRAY QKCMP_MSGNO(162)
#define QKCMP_MAX_ARGS_ERROR     QKCMP_MSGNO(452)
#define QKCMP_INCOMPAT_TYPES2    QKCMP_MSGNO(242)
#define QKCMP_INCOMPAT_TYPES3    QKCMP_MSGNO(243)
#define QKCMP_PTR_ERR            QKCMP_MSGNO(216)
#define QKCMP_PTR_ERR2           QKCMP_MSGNO(217)

namespace {

constexpr int kMaxArgs = 800;

template <class... A>
void report(GCMP *ctx, int level, QKStatus code, A... a) {
    if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, level, code, a...);
}

void fail(GCMP *ctx) {
    if (ctx->cs) ctx->cs->semstatus = CMP_ST_FAIL;
}

bool isarray(const CMPSYM *s) { return s && (s->kind == 'a' || s->kind == 'm'); }

#define QKCMP_FUNCARG_HASH       QKCMP_MSGNO(188)
#define QKCMP_FUNCARG_HASHITER   QKCMP_MSGNO(189)
#define QKCMP_FUNCARG_NOHASH     QKCMP_MSGNO(190)
#define QKCMP_FUNCARG_NOHASHITER QKCMP_MSGNO(191)
#define QKCMP_FUNCARG_DNARY      QKCMP_MSGNO(192)
#define QKCMP_FUNCARG_NODNARY    QKCMP_MSGNO(193)
#define QKCMP_FUNCARG_ARRAY1     QKCMP_MSGNO(198)
#define QKCMP_FUNCARG_OBJ        QKCMP_MSGNO(422)
#define QKCMP_FUNCARG_OBJTYPE    QKCMP_MSGNO(423)

// What an argument or parameter is, for the message of an OBJECT passed to
// a parameter that takes no object (the one pairing the kind checks below
// leave open).
const char *objectword(const CMPSYM *s) {
    if (s->kind != 'o') return "not an object";
    switch (s->subtype) {
    case 256: return "a DICTIONARY";
    case 512: return "a HASH object";
    case 1024: return "a HITER object";
    default: return "an OBJECT";
    }
}

void objectrefused(GCMP *ctx, const CMPFUNC *f, int i, const CMPSYM *d, const CMPSYM *a) {
    if (!ctx->errjnl) return;
    static const QKChar fmt[] = U"%1zArgument %d of '%.*hS' is %s but its parameter '%.*hS' is %s.";
    const char *have = objectword(a), *want = objectword(d);
    QKChar h[24] = {}, w[24] = {};
    for (size_t k = 0; have[k] && k < 23; k++) h[k] = static_cast<unsigned char>(have[k]);
    for (size_t k = 0; want[k] && k < 23; k++) w[k] = static_cast<unsigned char>(want[k]);
    qklMessageToJnl(ctx->errjnl, QK_LVL_ERROR, fmt, sizeof fmt / sizeof fmt[0] - 1, i, f->namelen, f->name, h,
                    static_cast<int64_t>(d->namelen), d->name, w);
}

// The kinds of object of argument i: the declared cast dc against the
// actual ac (HASH, HITER, OBJECT and its type, DICTIONARY, in that order).
// -1 after reporting the first that fails; 1 when both are objects that
// agree; 0 when neither is an object.
int objectkinds(GCMP *ctx, const CMPFUNC *f, int i, const CMPCAST &dc, const CMPCAST &ac) {
    auto refuse = [&](QKStatus code) {
        report(ctx, QK_LVL_ERROR, code, i, f->name);
        return -1;
    };
    const bool dhash = dc.kind & CMPCAST_K_HASH, ahash = ac.kind & CMPCAST_K_HASH;
    if (dhash && !ahash) return refuse(QKCMP_FUNCARG_HASH);
    if (ahash && !dhash) return refuse(QKCMP_FUNCARG_NOHASH);
    const bool diter = dc.kind & CMPCAST_K_HITER, aiter = ac.kind & CMPCAST_K_HITER;
    if (diter && !aiter) return refuse(QKCMP_FUNCARG_HASHITER);
    if (aiter && !diter) return refuse(QKCMP_FUNCARG_NOHASHITER);
    if (dc.code == CMPCAST_OBJECT && ac.code != CMPCAST_OBJECT) return refuse(QKCMP_FUNCARG_OBJ);
    if (dc.code == CMPCAST_OBJECT && dc.tname && dc.tnamelen > 0 &&
        (ac.tnamelen != dc.tnamelen || !ac.tname ||
         strncasecmp(ac.tname, dc.tname, static_cast<size_t>(dc.tnamelen)) != 0)) {
        report(ctx, QK_LVL_ERROR, QKCMP_FUNCARG_OBJTYPE, i, f->name, dc.tnamelen, dc.tname);
        return -1;
    }
    if (dc.code != CMPCAST_DICTIONARY && ac.code == CMPCAST_DICTIONARY) return refuse(QKCMP_FUNCARG_NODNARY);
    if (dc.code == CMPCAST_DICTIONARY && ac.code != CMPCAST_DICTIONARY) return refuse(QKCMP_FUNCARG_DNARY);
    return dc.code == CMPCAST_OBJECT || dc.code == CMPCAST_DICTIONARY ? 1 : 0;
}

// Marks every element of an array, or the symbol itself.
void markall(CMPSYM *s, bool assigned) {
    auto mark = [&](CMPSYM *e) {
        if (!e) return;
        if (assigned) {
            e->flag1 |= SYM_F1_DEF;
            e->flag5 |= SYM_F5_ASSIGNED;
        } else {
            e->flag1 |= SYM_F1_REF;
        }
    };
    mark(s);
    if (s && s->kind == 'a' && s->value) {
        auto *a = static_cast<CMPARRAY *>(s->value);
        for (uint64_t i = 0; a->symlist && i < a->n; i++) mark(a->symlist[i]);
    }
}

bool plainvar(const CMPSYM *s) {
    return s && s->kind == 'v' && !(s->flag1 & (SYM_F1_DEF | SYM_F1_REF | SYM_F1_PROC | SYM_F1_DATA)) &&
           !(s->flag3 & SYM_F3_STRUCT);
}

// A parameter declared with extents takes an array at least that large:
// every extent declared (not "*"), the rule the call applies to an array
// whose extents come with it (cmpqkg_argextents).  A dynamic matrix passes
// here: its extents are known only at run time.  True after reporting.
bool dimensions(GCMP *ctx, const CMPFUNC *f, int i, const CMPSYM *d, const CMPSYM *a) {
    const auto *dm = d->kind == 'm' ? static_cast<const CMPMAT *>(d->value) : nullptr;
    if (!dm || dm->ndim == 0) return false;
    int64_t andim = 0;
    const uint64_t *adim = nullptr;
    if (a->kind == 'a' && a->value) {
        const auto *arr = static_cast<const CMPARRAY *>(a->value);
        andim = arr->ndim;
        adim = arr->dim;
    } else if (a->kind == 'm' && a->value) {
        const auto *m = static_cast<const CMPMAT *>(a->value);
        if (m->type == 'd' || m->type == 'x' || m->starmask) return false;
        andim = m->ndim;
        adim = m->dim;
    }
    if (!adim || andim == 0) return false;
    uint64_t bound = 0;
    const QKStatus code = cmpqkg_argextents(dm, andim, adim, &bound);
    if (code == 0) return false;
    report(ctx, QK_LVL_ERROR, code, i, f->namelen, f->name, static_cast<int>(bound));
    return true;
}

// The structure type of a structure variable, or null.
const CMPSTRTYPE *structtype(const CMPSYM *s) {
    if (!s || s->kind != 'a' || !(s->flag3 & SYM_F3_STRUCT) || !s->value) return nullptr;
    return static_cast<const CMPSTRTYPE *>(static_cast<const CMPARRAY *>(s->value)->structtype);
}

// A structure variable that is its own instance (not a member of another
// structure, which may be a pointer or an array of structures).
bool wholestruct(const CMPSYM *s) {
    const auto *link = s->info ? static_cast<const CMPSTRLINK *>(s->info->structlink) : nullptr;
    return link && link->base == s;
}

// One structure: a variable's own instance or one embedded by value in
// another structure variable.
bool singlestruct(const CMPSYM *s) { return wholestruct(s) || (cmpstr_inlinestruct(s, 1) && structtype(s)); }

bool samename(const CMPSTRNAME &a, const CMPSTRNAME &b) {
    // C names: ASCII letters, digits and underscores.
    return a.len == b.len && a.text && b.text && strncasecmp(a.text, b.text, static_cast<size_t>(a.len)) == 0;
}

}  // namespace

extern "C" {

int comp_strc(const CMPSYM *sym, const CMPSYM *other, const CMPSTRMEMD *cast, GCMP *ctx) {
    const CMPSTRTYPE *mine = structtype(sym);
    const CMPSTRTYPE *theirs = other ? structtype(other) : nullptr;
    const CMPSTRNAME *want = theirs ? &theirs->name : !other && cast && cast->code == 8 ? cast->sname : nullptr;
    if (!mine || !want || samename(mine->name, *want)) return 0;
    report(ctx, QK_LVL_ERROR, QKCMP_INCOMPAT_TYPES2, mine->name.len, mine->name.text, want->len, want->text);
    fail(ctx);
    return 1;
}

int cmpexpr_structarray(const CMPSYM *s) {
    const auto *link = s && s->info ? static_cast<const CMPSTRLINK *>(s->info->structlink) : nullptr;
    const CMPSTRMEMD *t = link ? link->ctype : nullptr;
    return structtype(s) && t && t->code == 8 && ((t->flags[0] & 0x0C) || (t->flags[1] & 0x40)) ? 1 : 0;
}

int cmpexpr_structcopy(const CMPSYM *target, const CMPSYM *value) {
    const CMPSTRTYPE *to = structtype(target), *from = structtype(value);
    return to && from && samename(to->name, from->name) && singlestruct(target) &&
                   (singlestruct(value) || cmpexpr_structarray(value))
               ? 1
               : 0;
}

namespace {

// The C type record of a symbol that lives in a C structure: a member's
// declared type, or (C type 8) a structure variable's own type; null for a
// program variable.  Numeric array members are ordinary matrices over the
// C storage (no structure mark) but keep their record.
const CMPSTRMEMD *ctypeof(const CMPSYM *s) {
    const auto *link = s && s->info ? static_cast<const CMPSTRLINK *>(s->info->structlink) : nullptr;
    return link ? link->ctype : nullptr;
}

bool structured(const CMPSYM *s) { return s && ((s->flag3 & SYM_F3_STRUCT) || ctypeof(s)); }

// A C value that an assignment moves as an address: a pointer, an array or
// a structure.  A scalar member moves its value (converted between C types).
bool addressed(const CMPSYM *s) {
    const CMPSTRMEMD *t = ctypeof(s);
    return t && (t->code == 8 || (t->flags[0] & 0x3C) || (t->flags[1] & 0x40) || isarray(s));
}

bool charcode(int32_t code) { return code == 3 || code == 7; }

// The C type's name as the messages print it before " *".
std::string ctypename(const CMPSTRMEMD *t) {
    static const char *const kNames[] = {"", "void", "double", "char", "short", "int", "long", "char", "struct", "float"};
    std::string n = t && t->code >= 0 && t->code <= 9 ? kNames[t->code] : "";
    if (t && t->code == 8 && t->sname && t->sname->text) n += " " + std::string(t->sname->text, static_cast<size_t>(t->sname->len));
    return n;
}

// Refuses a C value of another C type than the target's ('x is of type
// "double *" and y is of type "int *"'), failing the compile.
void ptrerr(GCMP *ctx, const CMPSYM *target, const std::string &ttype, const CMPSYM *value, const std::string &vtype) {
    report(ctx, QK_LVL_ERROR, QKCMP_PTR_ERR, static_cast<int64_t>(target->namelen), target->name,
           static_cast<int64_t>(ttype.size()), ttype.c_str(), static_cast<int64_t>(value->namelen), value->name,
           static_cast<int64_t>(vtype.size()), vtype.c_str());
    fail(ctx);
}

}  // namespace

int cmpexpr_assignagrees(const CMPSYM *target, const CMPSYM *value, GCMP *ctx) {
    if (!target || !value || !ctx) return 0;
    const bool ts = structured(target), vs = structured(value);
    // A single structure and a program value.
    if (singlestruct(target) && !vs && value->kind != 't') {
        report(ctx, QK_LVL_ERROR, QKCMP_VAR2STRUCT, static_cast<int64_t>(value->namelen), value->name,
               static_cast<int64_t>(target->namelen), target->name);
        fail(ctx);
        return 1;
    }
    if (singlestruct(value) && !ts) {
        report(ctx, QK_LVL_ERROR, QKCMP_STRUCT2VAR, static_cast<int64_t>(value->namelen), value->name,
               static_cast<int64_t>(target->namelen), target->name);
        fail(ctx);
        return 1;
    }
    const CMPSTRMEMD *tt = ctypeof(target), *vt = ctypeof(value);
    // Two C values moved as addresses: of one C type.
    if (ts && vs && tt && vt && (addressed(target) || addressed(value)) && tt->code != vt->code) {
        ptrerr(ctx, target, ctypename(tt), value, ctypename(vt));
        return 1;
    }
    // A program array given the address of C values: C doubles, no further
    // pointer between.
    if (isarray(target) && !ts && vs && vt) {
        if (vt->code == 2 && (vt->flags[0] & 0x10)) {
            report(ctx, QK_LVL_ERROR, QKCMP_PTR_ERR2, static_cast<int64_t>(value->namelen), value->name);
            fail(ctx);
            return 1;
        }
        if (vt->code != 2) {
            ptrerr(ctx, target, "double", value, ctypename(vt));
            return 1;
        }
    }
    // A C pointer given a program array: doubles for a numeric array, char
    // for a character one, through one pointer.
    if (isarray(value) && !vs && ts && tt) {
        const bool chr = value->type == 'c';
        if (chr ? !charcode(tt->code) : tt->code != 2) {
            ptrerr(ctx, target, ctypename(tt), value, chr ? "char" : "double");
            return 1;
        }
        if ((tt->flags[0] & 0x0C) || ((tt->flags[0] & 0x10) && !charcode(tt->code))) {
            report(ctx, QK_LVL_ERROR, QKCMP_INCOMPAT_TYPES3, static_cast<int64_t>(target->namelen), target->name);
            fail(ctx);
            return 1;
        }
    }
    return 0;
}

namespace {

// A C pointer to numbers: a scalar member with a pointer mark, not a C
// array, of a numeric C type (char * is a text, void * is _NULL_'s).
const CMPSTRMEMD *numericpointer(const CMPSYM *s) {
    const CMPSTRMEMD *t = ctypeof(s);
    if (!t || s->kind != 'v' || s->type != 'n' || !(t->flags[0] & 0x20) || (t->flags[0] & 0x08)) return nullptr;
    return cmpstr_numericcode(t->code) ? t : nullptr;
}

// A C text pointer: a character member with one pointer mark (char *) or
// two (char **), not a C array.
const CMPSTRMEMD *textpointer(const CMPSYM *s) {
    const CMPSTRMEMD *t = ctypeof(s);
    if (!t || s->kind != 'v' || s->type != 'c' || !charcode(t->code) || !(t->flags[0] & 0x20) || (t->flags[0] & 0x08))
        return nullptr;
    return t;
}

int refuse(GCMP *ctx, QKStatus code) {
    report(ctx, QK_LVL_ERROR, code);
    fail(ctx);
    return -1;
}

// What no pointer can be set to, refused with its message: a constant or
// _NULL_ (a pointer is set only from storage it can point at) and an
// expression (its value lives in a temporary).  1 after refusing, else 0.
int unpointable(const CMPSYM *value, GCMP *ctx) {
    const bool constant = value->kind == 'l' || (value->namelen == 6 && strncasecmp(value->name, "_NULL_", 6) == 0);
    if (!constant && value->kind != 't') return 0;
    refuse(ctx, constant ? QKCMP_PROMOTE_SCALAR_CONST : QKCMP_PROMOTE_PTR);
    return 1;
}

// Between two C text pointers of which one is a char **: the pointer is
// set (cc = c takes c's address, c = cc what cc points at, cc = cc2 the
// pointer cc2 holds).  Between two char * the text is copied, and a text
// or program value given to a char ** is stored where it points.
int textpointerassign(const CMPSTRMEMD *tt, const CMPSYM *value, GCMP *ctx) {
    const CMPSTRMEMD *vt = textpointer(value);
    if (!vt) return 0;
    const int lt = cmpstr_pointerlevels(tt), lv = cmpstr_pointerlevels(vt);
    if (lt == 1 && lv == 1) return 0;
    if (lv < lt - 1 || lv > lt + 1) return refuse(ctx, QKCMP_PROMOTE_SCALAR_PTR);
    return 1;
}

// A program character array (over variables of their own, or a matrix of
// texts: _TEMPORARY_, / NOSYMBOLS): it takes the texts of a C array of text
// pointers element by element.
bool textsarray(const CMPSYM *s) {
    if (!s || s->type != 'c' || structured(s)) return false;
    if (s->kind == 'm') return s->subtype == 64;
    const auto *d = s->kind == 'a' ? static_cast<const CMPARRAY *>(s->value) : nullptr;
    if (!d || !d->symlist || d->n == 0) return false;
    for (uint64_t i = 0; i < d->n; i++)
        if (!d->symlist[i] || d->symlist[i]->type != 'c' || d->symlist[i]->kind != 'v') return false;
    return true;
}

// Refuses a whole C array of text pointers where its elements' texts are
// not what the operation takes; -1.
int textpointersrefused(const CMPSYM *s, GCMP *ctx) {
    if (ctx->errjnl) {
        static const QKChar kFmt[] =
            U"%1z%.*hS is an array of C text pointers: use one element at a time (%.*hS[1]). As a whole it can only "
            U"be copied into a character array, listed by PUT or given to a %hs parameter.";
        const char *param = cmpstr_textpointerpointerarray(ctypeof(s)) ? "char ***" : "char **";
        qklMessageToJnl(ctx->errjnl, QK_LVL_ERROR, kFmt, sizeof kFmt / sizeof kFmt[0] - 1,
                        static_cast<int64_t>(s->namelen), s->name, static_cast<int64_t>(s->namelen), s->name, param);
    }
    fail(ctx);
    return -1;
}

}  // namespace

int cmpexpr_fixedmatrix(const CMPSYM *s) {
    const auto *m = s && s->kind == 'm' && s->type == 'n' && !ctypeof(s) ? static_cast<const CMPMAT *>(s->value) : nullptr;
    return m && m->type == 'n' && !m->starmask && s->pdv != PDV_STACKFNC && s->pdv < PDV_USER;
}

int cmpexpr_pointerassign(const CMPSYM *target, const CMPSYM *value, GCMP *ctx) {
    if (!target || !value || !ctx) return 0;
    // The texts of a C array of text pointers, copied into a program
    // character array element by element; a C char ** pointed at the
    // array's first element, as C's cc = names (the program then reads
    // names[1] through it, and C reads and sets the elements through it).
    if (cmpexpr_textpointers(value)) {
        const CMPSTRMEMD *tc = textpointer(target);
        if (tc && cmpstr_pointerlevels(tc) == 2 && !cmpstr_textpointerpointerarray(ctypeof(value))) return 1;
        return textsarray(target) ? 1 : textpointersrefused(value, ctx);
    }
    // A program array given what a C pointer points at (a pointer to C
    // doubles, through one pointer: the element count is the array's) or
    // the elements of a C array of doubles (as many as both have).
    if (isarray(target) && !structured(target)) {
        const bool carray = value->kind == 'm' && ctypeof(value) && (ctypeof(value)->flags[0] & 0x08);
        if (target->kind != 'a' || target->type != 'n' || !(numericpointer(value) || carray)) return 0;
        return cmpexpr_assignagrees(target, value, ctx) ? -1 : 1;
    }
    if (const CMPSTRMEMD *tc = textpointer(target)) return textpointerassign(tc, value, ctx);
    const CMPSTRMEMD *tt = numericpointer(target);
    if (!tt) return 0;
    if (isarray(value)) {
        // A numeric program array, a program matrix whose storage stays
        // where it is or a C array of doubles (their first element's
        // address), for a double pointer; a C array of pointers (its first
        // element's address, as C's pp = pa) for a pointer to pointer of
        // its C type.
        const CMPSTRMEMD *vt = ctypeof(value);
        if (value->type != 'n' || (!vt && value->kind != 'a' && !cmpexpr_fixedmatrix(value))) return 0;
        if (cmpexpr_assignagrees(target, value, ctx)) return -1;
        const bool pointers = vt && cmpstr_pointerarray(vt) && vt->code == tt->code && cmpstr_pointerlevels(tt) == 2;
        if (vt && !pointers &&
            (vt->code != 2 || tt->code != 2 || cmpstr_pointerarray(vt) ||
             cmpstr_pointerlevels(vt) != cmpstr_pointerlevels(tt))) {
            report(ctx, QK_LVL_ERROR, QKCMP_INCOMPAT_TYPES3, static_cast<int64_t>(target->namelen), target->name);
            fail(ctx);
            return -1;
        }
        return 1;
    }
    if (unpointable(value, ctx)) return -1;
    const CMPSTRMEMD *vt = ctypeof(value);
    if (!vt) {
        // A program variable: its value is a double, kept in the thread's
        // data vector (or the running FUNCTION's frame, as long-lived as a
        // pointer declared there).
        if (value->type != 'n' || tt->code != 2 || cmpstr_pointerlevels(tt) != 1) return refuse(ctx, QKCMP_PROMOTE_SCALAR_PTR);
        return 1;
    }
    if (value->kind != 'v' || (vt->flags[0] & 0x08)) return 0;
    if (vt->code != tt->code) {
        ptrerr(ctx, target, ctypename(tt), value, ctypename(vt));
        return -1;
    }
    const int lt = cmpstr_pointerlevels(tt), lv = cmpstr_pointerlevels(vt);
    if (lv < lt - 1 || lv > lt + 1) return refuse(ctx, QKCMP_PROMOTE_SCALAR_PTR);
    return 1;
}

namespace {

// An element of a C array of pointers to text pointers (char **cc[3]) set
// (code 300): from a C char * (its address) or a C char ** (the pointer it
// holds); a text has no C pointer of its own to be pointed at.
int textpointerelement(const CMPSTRMEMD *t, const CMPSYM *arr, int code, const CMPSYM *value, GCMP *ctx) {
    if (code != 300) return 0;
    if (!value) return refuse(ctx, QKCMP_PROMOTE_PTR);
    if (unpointable(value, ctx)) return -1;
    const CMPSTRMEMD *vt = ctypeof(value);
    if (vt && !charcode(vt->code) && value->kind == 'v' && (vt->flags[0] & 0x20)) {
        ptrerr(ctx, arr, ctypename(t), value, ctypename(vt));
        return -1;
    }
    const CMPSTRMEMD *tp = textpointer(value);
    if (!tp || cmpstr_pointerlevels(tp) > 2) return refuse(ctx, QKCMP_PROMOTE_SCALAR_PTR);
    return 1;
}

}  // namespace

int cmpexpr_pointerelement(const CMPSYM *arr, int code, const CMPSYM *value, GCMP *ctx) {
    const CMPSTRMEMD *t = ctypeof(arr);
    if (arr && ctx && arr->kind == 'm' && cmpstr_textpointerpointerarray(t))
        return textpointerelement(t, arr, code, value, ctx);
    const bool twice = cmpstr_pointerpointerarray(t);
    if (!arr || !ctx || arr->kind != 'm' || !(cmpstr_pointerarray(t) || twice)) return 0;
    if (code == 298) return 1;
    if (code != 300 || !value) return refuse(ctx, QKCMP_PROMOTE_PTR);
    if (unpointable(value, ctx)) return -1;
    const CMPSTRMEMD *vt = ctypeof(value);
    // A program variable is a double: a pointer to pointer cannot point at
    // it, as a single one cannot.
    if (!vt) return value->type == 'n' && t->code == 2 && !isarray(value) && !twice ? 1 : refuse(ctx, QKCMP_PROMOTE_SCALAR_PTR);
    if (vt->code != t->code) {
        ptrerr(ctx, arr, ctypename(t), value, ctypename(vt));
        return -1;
    }
    // An element holds one pointer (a pointer to pointer for double
    // **pp[3]): a C value with one pointer level less gives its address, one
    // with as many the address it holds.
    const int lv = cmpstr_pointerlevels(vt), le = twice ? 2 : 1;
    if (value->kind != 'v' || value->type != 'n' || (vt->flags[0] & 0x0C) || lv > le || lv < le - 1)
        return refuse(ctx, QKCMP_PROMOTE_SCALAR_PTR);
    return 1;
}

int cmpexpr_textpointers(const CMPSYM *s) { return s && s->kind == 'm' && cmpstr_textpointerarray(ctypeof(s)); }

int cmpexpr_textpointerarray(const CMPSYM *s, int code, int argno, GCMP *ctx) {
    if (!ctx || !cmpstr_textpointerarray(ctypeof(s))) return 0;
    // Its elements are read and set one by one, PUT lists their texts, an
    // assignment copies them into a character array (cmpexpr_pointerassign
    // checks the target); C takes the array itself for a parameter of an
    // external function with a pointer more than its elements (char ** for
    // char *names[3], char *** for char **cc[3]).
    if (cmpexpr_textpointers(s) && argno == 0 && code >= 298 && code <= 301) return 0;
    if (cmpexpr_textpointers(s) && argno == 1 && (code == 1 || code == 8)) return 0;
    const CMPFUNC *f = code < 0 && cmpexpr_textpointers(s) ? cmpfun_byid(ctx, -code) : nullptr;
    if (f && (f->flags2 & CMPFN_F2_EXTERNC) && f->argdescs && argno >= 1 && argno <= static_cast<int>(f->params.count)) {
        const CMPSTRMEMD &d = static_cast<const CMPSTRMEMD *>(f->argdescs)[argno - 1];
        if ((d.code == 3 || d.code == 7) && (d.flags[0] & 0x38) == 0x30 &&
            cmpstr_pointerlevels(&d) == cmpstr_pointerlevels(ctypeof(s)))
            return 0;
    }
    textpointersrefused(s, ctx);
    return 1;
}

namespace {

// A member of a C structure, whose own C type record stands for it.
const CMPSTRMEMD *cmember(const CMPSYM *a) {
    if (a->kind == 'a' || !(a->flag3 & SYM_F3_STRUCT) || !a->info) return nullptr;
    const auto *link = static_cast<const CMPSTRLINK *>(a->info->structlink);
    return link && link->base != a ? link->ctype : nullptr;
}

// The declared cast of a parameter: its prototype's C type (an external C
// function), else get_cast of the declared symbol, with what an installed
// function's descriptor adds (passed by pointer; a dynamic C type, which
// takes an array of either type).
void declaredcast(const CMPSYM *d, const QKCMP_INSTARG *idesc, const CMPSTRMEMD *edesc, const CMPSYM *a, CMPCAST *out) {
    if (edesc) {
        cmpcast_fromctype(edesc, out);
        return;
    }
    get_cast(d, out);
    // An installed function's set-up checks what it is given by pointer: a
    // constant is as good as a variable there.
    if (idesc && (idesc->flags & QKCMP_IA_POINTER)) out->flags |= CMPCAST_POINTER, out->kind |= CMPCAST_K_BYVALUE;
    if (idesc && idesc->ctype == QKCMP_CT_DYNAMIC && isarray(a)) out->code = 10;
}

// The actual cast: a structure variable is a structure of its type, a
// member of one has its own C type record, anything else get_cast_actual.
void actualcast(const CMPSYM *a, GCMP *ctx, CMPCAST *out) {
    if (const CMPSTRTYPE *st = structtype(a)) {
        std::memset(out, 0, sizeof *out);
        out->code = 8;
        out->tname = st->name.text;
        out->tnamelen = st->name.len;
        return;
    }
    if (const CMPSTRMEMD *t = cmember(a)) {
        // An array of the C type is an array here when the program sees
        // one: a char array member is one text.
        cmpcast_fromctype(t, out);
        out->flags = isarray(a) ? out->flags | CMPCAST_ARRAY : out->flags & ~CMPCAST_ARRAY;
        return;
    }
    if (cmpexpr_textpointers(a)) {
        cmpcast_fromctype(ctypeof(a), out);  // a C array of text pointers
        return;
    }
    // A C array of numbers of another type than double (EXTERNC int ia[3],
    // a structure's member): an array of its C type.
    if (a->kind == 'm' && a->type == 'n' && cmpstr_typedarray(ctypeof(a))) {
        cmpcast_fromctype(ctypeof(a), out);
        out->flags |= CMPCAST_ARRAY;
        return;
    }
    get_cast_actual(a, out, ctx);
}

}  // namespace

const char *cmp_curfunc_name(GCMP *ctx, int64_t *len) {
    *len = 0;
    if (!ctx || !cmpsbp_open(ctx)) return nullptr;
    auto *t = static_cast<CMPFUNCTAB *>(ctx->funcs);
    CMPFUNC *f = t ? t->defining : nullptr;
    if (!f) return nullptr;
    *len = f->namelen;
    return f->name;
}

int resolve_user(CMPOP *op, CMPBUILD *br, GCMP *ctx) {
    CMPFUNC *f = op ? cmpfun_byid(ctx, -op->code) : nullptr;
    if (!f) return 'n';
    const int nargs = op->nargs;
    const int nparams = static_cast<int>(f->params.count);
    const bool installed = (f->flags2 & CMPFN_F2_INSTALLED) != 0;
    // An installed function's VARARGS declare the minimum: what follows is
    // its own to read, not the vector of a last parameter.
    const bool varargs = (f->flags2 & CMPFN_F2_VARARGS) != 0 && !installed;
    if (nargs > kMaxArgs) {
        report(ctx, QK_LVL_ERROR, QKCMP_MAX_ARGS_ERROR, f->namelen, f->name, nargs, kMaxArgs);
        fail(ctx);
        return 'n';
    }
    int64_t curlen = 0;
    const char *curname = cmp_curfunc_name(ctx, &curlen);
    // 1. The most variable arguments a call of a VARARGS function gives its
    // last parameter (one declared with all its extents takes no more).
    if (varargs && nparams > 0 && nargs >= nparams) {
        const auto *last = static_cast<const CMPSYM *>(f->params.items[nparams - 1]);
        const auto *lm = last && last->kind == 'm' ? static_cast<const CMPMAT *>(last->value) : nullptr;
        const bool fixed = lm && lm->ndim > 0 && lm->dim[0] > 0 && !lm->starmask;
        const CMPSYM *a = op->slot[nargs];
        int64_t count = nargs - nparams + 1;
        if (nargs == nparams && a && isarray(a)) {
            const auto *am = a->kind == 'm' ? static_cast<const CMPMAT *>(a->value) : nullptr;
            const auto *aa = a->kind == 'a' ? static_cast<const CMPARRAY *>(a->value) : nullptr;
            count = am ? static_cast<int64_t>(am->n) : aa ? static_cast<int64_t>(aa->n) : count;
        }
        if (!fixed && count > f->varargmax) f->varargmax = static_cast<int32_t>(count > INT32_MAX ? INT32_MAX : count);
    }
    for (int i = 1; i <= nargs; i++) {
        CMPSYM *a = op->slot[i];
        if (!a) continue;
        // The variable part of a VARARGS call: numeric values for the last
        // parameter's vector.
        const bool tail = varargs && i >= nparams;
        CMPSYM *d = i <= nparams ? static_cast<CMPSYM *>(f->params.items[i - 1]) : nullptr;
        if (tail) d = nparams > 0 ? static_cast<CMPSYM *>(f->params.items[nparams - 1]) : nullptr;
        if (!d) {
            markall(a, false);
            continue;
        }
        // 2-4. Objects: the declared argument's kind (an installed one's
        // object type from its descriptor) against the actual's.
        if (!tail) {
            CMPCAST dc, ac;
            get_cast(d, &dc);
            get_cast_actual(a, &ac, ctx);
            const auto *odesc = installed && f->argdescs && i <= nparams
                                    ? static_cast<const QKCMP_INSTARG *>(f->argdescs) + (i - 1)
                                    : nullptr;
            if (odesc && odesc->ctype == QKCMP_CT_OBJECT && odesc->objtypename) {
                dc.tname = odesc->objtypename->text;
                dc.tnamelen = odesc->objtypename->len;
            }
            const int kinds = objectkinds(ctx, f, i, dc, ac);
            if (kinds < 0) {
                fail(ctx);
                continue;
            }
            // An OBJECT given to a parameter that takes none.
            if (kinds == 0 && a->kind == 'o') {
                objectrefused(ctx, f, i, d, a);
                fail(ctx);
                continue;
            }
            if (kinds > 0 && !installed) continue;
        }
        const bool out = (d->flag3 & SYM_F3_OUTARGS) != 0;
        const bool externc = (f->flags2 & CMPFN_F2_EXTERNC) != 0;
        const auto *idesc = installed && f->argdescs && i <= nparams ? static_cast<const QKCMP_INSTARG *>(f->argdescs) + (i - 1)
                                                                    : nullptr;
        const auto *edesc = externc && f->argdescs && i <= nparams ? static_cast<const CMPSTRMEMD *>(f->argdescs) + (i - 1)
                                                                  : nullptr;
        CMPCAST dc, ac;
        declaredcast(d, idesc, edesc, a, &dc);
        actualcast(a, ctx, &ac);
        const bool dchar = charcode(dc.code) && !tail;
        const bool dynamic = dc.code == 10;
        const bool structural = structtype(a) || cmember(a);
        // 5. A character actual for a non-character declaration: converted
        // to a number (with a note), also in the VARARGS tail (a number of
        // the last parameter's vector), except for an external C function
        // (its C types are the program's to meet), a structure and an
        // array.
        if (charcode(ac.code) && !dchar && !dynamic) {
            if (externc || structural || (ac.flags & CMPCAST_ARRAY)) {
                report(ctx, QK_LVL_ERROR, ac.flags & CMPCAST_ARRAY ? QKCMP_FUNCARG_NUM_ARRAY : QKCMP_FUNCARG_NUM, i, f->name);
                fail(ctx);
                continue;
            }
            char_to_num(&op->slot[i], i, op->code, br->srcpos, ctx);
            a = op->slot[i];
            actualcast(a, ctx, &ac);
        } else if (dchar && cmpstr_numericcode(ac.code)) {
            // 6. A numeric actual for a character declaration: a variable
            // nothing has typed yet becomes character.
            if (plainvar(a) && (a->type == ' ' || a->type == 'n')) {
                a->type = 'c';
                a->subtype = 64;
                if (a->size <= 0) a->size = 8;
                actualcast(a, ctx, &ac);
            } else if (externc || structural || (ac.flags & CMPCAST_ARRAY)) {
                report(ctx, QK_LVL_ERROR, ac.flags & CMPCAST_ARRAY ? QKCMP_FUNCARG_CHAR_ARRAY : QKCMP_FUNCARG_CHAR, i,
                       f->name);
                fail(ctx);
                continue;
            } else {
                num_to_char(&op->slot[i], i, op->code, br->srcpos, ctx);
                a = op->slot[i];
                actualcast(a, ctx, &ac);
            }
        }
        if (ctx->cs->status && *ctx->cs->status) return 'n';
        // 8. Arrays and OUTARGS (a dynamic declaration takes any actual).
        const bool darray = (dc.flags & CMPCAST_ARRAY) && !tail, aarray = ac.flags & CMPCAST_ARRAY;
        if (!dynamic && !tail) {
            // a. A scalar for an array.
            if (darray && !aarray) {
                report(ctx, QK_LVL_ERROR, QKCMP_FUNCARG_VARARG, i, f->namelen, f->name);
                fail(ctx);
                continue;
            }
            // b. A structure cannot be what a pointer the callee sets is
            // made to point at.
            if (out && (dc.flags & CMPCAST_ASSIGNPTR) && structtype(a)) {
                report(ctx, QK_LVL_ERROR, QKCMP_FUNCARG_ARRAY1, i, f->namelen, f->name);
                fail(ctx);
                continue;
            }
            // c. An array for a declaration passed by value.  A character
            // declaration's pointer is its one text: it takes an array when
            // it is an array itself or a pointer to texts (char **).  An
            // installed function's argument passed by pointer takes an array
            // as it is: the function's set-up checks it.
            const bool takesarray =
                dc.flags & (dchar && !idesc ? CMPCAST_ARRAY | CMPCAST_ASSIGNPTR : CMPCAST_ARRAY | CMPCAST_POINTER);
            if (aarray && !takesarray) {
                report(ctx, QK_LVL_ERROR, QKCMP_FUNCARG_ARRAY2, i, f->namelen, f->name);
                fail(ctx);
                continue;
            }
        }
        // d. OUTARGS: what the callee changes must be a variable it may
        // change.
        if (out) {
            if (a->kind == 'l') {
                report(ctx, QK_LVL_ERROR, QKCMP_FUNCARG_LIT, i, f->namelen, f->name);
                fail(ctx);
                continue;
            }
            // Not while a library function is compiled, nor in a context
            // attached to a QKCMP object.
            if (curname && (a->flag6 & SYM_F6_READONLY) && !ctx->owner && !cmp_libfunc_compiling(ctx)) {
                char buf[64];
                const char *opn = cmponam(op->code, buf, ctx);
                if (isarray(a)) {
                    report(ctx, QK_LVL_ERROR, QKCMP_UPDATE_INARG_ARRAY, static_cast<int64_t>(a->namelen), a->name, opn,
                           curlen, curname, curlen, curname);
                    fail(ctx);
                    continue;
                }
                report(ctx, QK_LVL_WARNING, QKCMP_UPDATE_INARG, static_cast<int64_t>(a->namelen), a->name, opn, curlen,
                       curname, curlen, curname);
            }
        }
        // 9. Type agreement; beyond the first two extents of the casts, a
        // parameter declared in the program is measured in every further
        // dimension it declares.
        if (!cmpcast_agrees(ctx, f, i, &dc, &ac, a, tail) ||
            (darray && aarray && !edesc && !dynamic && dimensions(ctx, f, i, d, a))) {
            fail(ctx);
            continue;
        }
        // 7. Marks; an untyped variable takes the declared type.
        if (a->type == ' ' && !isarray(a) && a->kind != 'o') {
            a->type = 'n';
            a->subtype = 1;
        }
        if (a->type == 'n' && a->size <= 0 && a->kind != 'l') a->size = 8;
        if (a->type == 'c' && a->size <= 0 && a->kind != 'l') a->size = 8;
        if (out) markall(a, true);
        if (!out || (d->flag1 & SYM_F1_REF)) markall(a, false);
    }
    // The set-up routine of an installed function sees every call site once,
    // when its arguments passed the checks above.
    if (installed && !(ctx->cs && ctx->cs->semstatus) && cmpinst_setup(f, ctx->cs ? ctx->cs->curstmt : nullptr, op, ctx) != 0) {
        fail(ctx);
        return f->result && !(f->flags1 & CMPFN_F1_NORETURN) && f->result->type == 'c' ? 'c' : 'n';
    }
    // 10. The result.
    CMPSYM *r = op->slot[0];
    if (!f->result || (f->flags1 & CMPFN_F1_NORETURN)) return 's';
    const char letter = f->result->type == 'c' ? 'c' : 'n';
    // A temporary result is left as it is: the operation builder gives a
    // character call a character temporary of its own, while this one may
    // hold a number in another statement.
    if (r && letter == 'c' && r->kind != 't' && r->size <= 0) r->size = f->result->size > 0 ? f->result->size : 32;
    return letter;
}

}  // extern "C"
