// Expression actions (48-53): operands, operator frames, function names and
// the value checks of conditions and WHEN values.
#include <cstring>

#include "base/client/qkclient.h"
#include "base/cmpgraph.h"
#include "base/cmpiede.h"
#include "base/cmpmem.h"
#include "base/cmpname.h"
#include "base/cmpops.h"
#include "base/cmppare.h"
#include "base/cmpstr.h"
#include "base/cmpsym.h"
#include "base/qkwstr.h"
#include "front/cmpexpr.h"

namespace {

// Built-in function directory: every function of the vocabulary a program
// may call by name, with its row in cmpftbl.  Sorted, so that the names of
// one initial letter form one group (at most 24 of them: D has 24).
struct BuiltinEntry {
    char name[12];
    int32_t index;
};
constexpr BuiltinEntry kBuiltins[] = {
    {"ABS", 0},
    {"ARCOS", 2},
    {"ARSIN", 3},
    {"ATAN", 1},
    {"BETAINV", 5},
    {"BYTE", 4},
    {"CEIL", 6},
    {"CINV", 8},
    {"COLLATE", 9},
    {"COMPOUND", 10},
    {"COMPRESS", 11},
    {"COS", 7},
    {"COSH", 12},
    {"CSS", 13},
    {"CV", 14},
    {"DACCDB", 17},
    {"DACCDBSL", 18},
    {"DACCSL", 19},
    {"DACCSYD", 20},
    {"DACCTAB", 21},
    {"DATE", 22},
    {"DATEJUL", 23},
    {"DATEPART", 24},
    {"DATETIME", 25},
    {"DAY", 15},
    {"DEPDB", 26},
    {"DEPDBSL", 27},
    {"DEPSL", 28},
    {"DEPSYD", 29},
    {"DEPTAB", 30},
    {"DHMS", 16},
    {"DIGAMMA", 31},
    {"DIM", 32},
    {"DIM1", 33},
    {"DIM2", 34},
    {"DIM3", 35},
    {"DIM4", 36},
    {"DIM5", 37},
    {"DIM6", 38},
    {"ERF", 40},
    {"ERFC", 41},
    {"EXP", 39},
    {"FINV", 43},
    {"FIPNAME", 45},
    {"FIPNAMEL", 46},
    {"FIPSTATE", 47},
    {"FLOOR", 42},
    {"FNONMISS", 48},
    {"FUZZ", 44},
    {"GAMINV", 49},
    {"GAMMA", 50},
    {"GETDER", 51},
    {"HBOUND", 54},
    {"HBOUND1", 55},
    {"HBOUND2", 56},
    {"HBOUND3", 57},
    {"HBOUND4", 58},
    {"HBOUND5", 59},
    {"HBOUND6", 60},
    {"HMS", 52},
    {"HOUR", 53},
    {"INDEX", 61},
    {"INDEXC", 66},
    {"INPUT", 62},
    {"INT", 63},
    {"INTRR", 67},
    {"IRR", 68},
    {"JULDATE", 69},
    {"KURTOSIS", 70},
    {"LBOUND", 77},
    {"LBOUND1", 78},
    {"LBOUND2", 79},
    {"LBOUND3", 80},
    {"LBOUND4", 81},
    {"LBOUND5", 82},
    {"LBOUND6", 83},
    {"LEFT", 73},
    {"LENGTH", 72},
    {"LGAMMA", 74},
    {"LOG", 71},
    {"LOG10", 75},
    {"LOG2", 76},
    {"MAX", 84},
    {"MDY", 86},
    {"MEAN", 89},
    {"MIN", 85},
    {"MINUTE", 88},
    {"MOD", 90},
    {"MONTH", 87},
    {"MORT", 91},
    {"N", 93},
    {"NETPV", 95},
    {"NMISS", 94},
    {"NORMAL", 92},
    {"NPV", 96},
    {"POISSON", 102},
    {"PROBBETA", 103},
    {"PROBBNML", 104},
    {"PROBCHI", 105},
    {"PROBF", 100},
    {"PROBGAM", 106},
    {"PROBHYPR", 107},
    {"PROBIT", 99},
    {"PROBNEGB", 108},
    {"PROBNORM", 98},
    {"PROBT", 101},
    {"PUT", 97},
    {"QTR", 109},
    {"RANBIN", 118},
    {"RANCAU", 119},
    {"RANEXP", 120},
    {"RANGAM", 121},
    {"RANGE", 116},
    {"RANK", 115},
    {"RANNOR", 110},
    {"RANPOI", 122},
    {"RANQ", 123},
    {"RANTBL", 124},
    {"RANTRI", 125},
    {"RANUNI", 111},
    {"REPEAT", 113},
    {"REVERSE", 117},
    {"RIGHT", 112},
    {"ROUND", 114},
    {"SAVING", 131},
    {"SECOND", 132},
    {"SETDER", 142},
    {"SIGN", 133},
    {"SIGNUM", 134},
    {"SIN", 129},
    {"SINH", 135},
    {"SKEWNESS", 136},
    {"SQRT", 126},
    {"STD", 137},
    {"STDERR", 138},
    {"STFIPS", 139},
    {"STNAME", 140},
    {"STNAMEL", 141},
    {"SUBSTR", 127},
    {"SUM", 130},
    {"TAN", 143},
    {"TANH", 148},
    {"TIME", 145},
    {"TIMEPART", 144},
    {"TINV", 149},
    {"TODAY", 150},
    {"TRANSLATE", 147},
    {"TRIM", 146},
    {"TRUNC", 151},
    {"UNIFORM", 152},
    {"UPCASE", 153},
    {"USS", 154},
    {"VAR", 156},
    {"VERIFY", 155},
    {"WEEKDAY", 157},
    {"XRANBIN", 160},
    {"XRANCAU", 161},
    {"XRANEXP", 162},
    {"XRANGAM", 163},
    {"XRANNOR", 158},
    {"XRANPOI", 164},
    {"XRANQ", 165},
    {"XRANTBL", 166},
    {"XRANTRI", 167},
    {"XRANUNI", 159},
    {"YEAR", 169},
    {"YYQ", 168},
    {"ZERODER", 175},
    {"ZEROMISS", 174},
    {"ZIPFIPS", 170},
    {"ZIPNAME", 171},
    {"ZIPNAMEL", 172},
    {"ZIPSTATE", 173},
};
constexpr int kNumBuiltins = sizeof kBuiltins / sizeof kBuiltins[0];
static_assert(kNumBuiltins == 173, "the directory holds 173 names");
constexpr int kGroupMax = 24;     // entries tried in one letter group
constexpr int kBuiltinNameMax = 9;

constexpr int kFramesPerBlock = 16;

// Lag-function prefixes and their lag codes.
struct LagPrefix {
    const char *prefix;
    int len;
    int code;
};
constexpr LagPrefix kLagPrefixes[] = {
    {"MOVAVG", 6, 22}, {"ZLAG", 4, 14}, {"ZDIF", 4, 16}, {"XLAG", 4, 68}, {"LAG", 3, 12}, {"DIF", 3, 15},
};

template <class... A>
void report(GCMP *ctx, int level, QKStatus code, A... a) {
    if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, level, code, a...);
}

void set_actstatus(GCMP *ctx, int st) {
    if (CMPPARSEREC *pr = cmpparserec(ctx->cs)) pr->actstatus = (int16_t)st;
}

CMPSYM *curvalue(CMPACTST *as) { return as->argtail ? as->argtail->sym : nullptr; }

void setcurvalue(CMPACTST *as, CMPSYM *s) {
    if (as->argtail) as->argtail->sym = s;
}

// Takes a frame from the free list (refilled with a block of 16 from the
// parse pool), zeroed and pushed on the frame stack.
CMPFRAME *pushframe(CMPACTST *as, GCMP *ctx) {
    CMPSTATE *cs = ctx->cs;
    CMPFRAME *f = as->framefree;
    if (f) {
        as->framefree = f->below;
    } else {
        auto *blk = static_cast<CMPFRAME *>(
            cmpalloc(cs, cs->parsepool, sizeof(CMPFRAME) * kFramesPerBlock, QK_ZEROFILL, CMPMU_OTHER));
        if (!blk) return nullptr;
        for (int i = 0; i < kFramesPerBlock - 1; ++i) {
            blk[i].below = as->framefree;
            as->framefree = &blk[i];
        }
        f = &blk[kFramesPerBlock - 1];
    }
    std::memset(f, 0, sizeof *f);
    f->below = as->frametop;
    as->frametop = f;
    CMPACTREC *tok = as->curtok;
    f->srcpos = tok ? cmp_tokpos(tok) : 257;
    f->widecol = tok ? static_cast<int32_t>(cmp_tokwide(tok)) : 0;
    f->start = as->argtail;
    f->opcount = (int32_t)as->argcount;
    return f;
}

bool isdict(const CMPSYM *s) { return s && s->subtype == CMP_SUB_DNARY; }

// A character condition inside a dictionary subscript stays character: the
// key of a dictionary may be a text.
bool dict_subscript(CMPACTST *as) {
    CMPFRAME *f = as->frametop;
    if (!f) return false;
    CMPARG *first = f->start ? f->start->next : as->arghead;
    if (f->code == 298) {
        for (CMPARG *a = first; a; a = a->next)
            if (isdict(a->sym)) return true;
        return false;
    }
    if (f->code == 300) return (first && isdict(first->sym)) || (as->listpos && isdict(as->listpos->sym));
    return false;
}

// Appends Move N<=C of the current value into a numeric temporary that
// becomes the current value.  False when memory ran out.
bool convert_current_to_num(CMPACTST *as, int64_t srcpos, GCMP *ctx) {
    CMPSYM *t = cmptemp(ctx);
    if (!t) return false;
    CMPOP *op = cmpexpr_move(4, t, curvalue(as), srcpos, ctx);
    if (!op) return false;
    cmpexpr_append(op, ctx);
    setcurvalue(as, t);
    t->flag1 |= SYM_F1_DEF;
    if (cmpexpr_notes(ctx)) report(ctx, QK_LVL_NOTE, QKCMP_CHAR2NUM2);
    return true;
}

// A fresh temporary of the type and length of s, other than the two given
// (the statement's numeric temporaries start again from the first, so the
// next one may be the very temporary that holds a SELECT value).
CMPSYM *fresh_like(const CMPSYM *s, const CMPSYM *avoid1, const CMPSYM *avoid2, GCMP *ctx) {
    if (s->type == 'c') return cmpctmp(s->size > 0 ? s->size : 8, s->subtype == CMP_SUB_VCHAR, ctx);
    CMPSYM *t = cmptemp(ctx);
    while (t && (t == avoid1 || t == avoid2)) t = cmptemp(ctx);
    return t;
}

int value_complete(CMPACTST *as, int argc, const int16_t *args, GCMP *ctx) {
    CMPSTATE *cs = ctx->cs;
    CMPSYM *v = curvalue(as);
    if (!v) return 0;
    if (v->type == ' ' && v->kind != 'l' && !cmpexpr_forwardresult(v, ctx)) {
        v->type = 'n';
        v->subtype = CMP_SUB_NUM;
        v->size = cs->defwidth > 0 ? cs->defwidth : 8;
    }
    // The statement reads the value as it is typed now: a variable is used
    // here, so a later comparison with a character value cannot make it
    // character (the operand typer leaves used variables as they are).
    if (v->kind == 'v') v->flag1 |= SYM_F1_REF;
    if (argc < 1) return 0;
    int64_t srcpos = as->curtok ? cmp_tokpos(as->curtok) : 257;
    const uint32_t widecol = as->curtok ? cmp_tokwide(as->curtok) : 0;
    if (args[0] == 1) {
        if (cmpexpr_isarray(v)) {
            report(ctx, QK_LVL_ERROR, QKCMP_ARRAYOP_EXPRESSION, (int64_t)v->namelen, v->name);
            cmpexpr_fail(ctx);
            return CMP_ST_SEMANTIC;
        }
        if (v->type == 'c' && !dict_subscript(as)) convert_current_to_num(as, srcpos, ctx);
        return 0;
    }
    if (args[0] != 2) return 0;

    // The value of a WHEN: compared with the value of its SELECT.
    CMPBLOCKEXT *bx = cmpblockext(cs);
    CMPBLOCK *blk = bx ? bx->cur : nullptr;
    if (!blk || !blk->isselect || !blk->opener) {
        report(ctx, QK_LVL_ERROR, QKCMP_WHEN_NOSELECT);
        cmpexpr_fail(ctx);
        return CMP_ST_SEMANTIC;
    }
    CMPSYM *sel = CMPSTMT_VALUE(blk->opener);
    if (!sel) {
        if (v->type == 'c') convert_current_to_num(as, srcpos, ctx);
        return 0;
    }
    CMPSYM *wv = v;
    if (sel->kind == 't') {
        // The WHEN expression may reuse the temporary that holds the
        // selection value: save it first and put it back before comparing.
        CMPSYM *keep = fresh_like(sel, sel, wv, ctx);
        CMPOP *save = keep ? cmpexpr_move(sel->type == 'c' ? 2 : 1, keep, sel, srcpos, ctx) : nullptr;
        if (!save) return CMP_ST_NOMEM;
        save->next = as->ophead;
        as->ophead = save;
        if (!as->optail) as->optail = save;
        if (wv == sel) {
            CMPSYM *copy = fresh_like(wv, sel, keep, ctx);
            CMPOP *mv = copy ? cmpexpr_move(wv->type == 'c' ? 2 : 1, copy, wv, srcpos, ctx) : nullptr;
            if (!mv) return CMP_ST_NOMEM;
            cmpexpr_append(mv, ctx);
            wv = copy;
        }
        CMPOP *back = cmpexpr_move(sel->type == 'c' ? 2 : 1, sel, keep, srcpos, ctx);
        if (!back) return CMP_ST_NOMEM;
        cmpexpr_append(back, ctx);
    }
    char st = sel->type == 'c' ? 'c' : 'n';
    char wt = wv->type == 'c' ? 'c' : 'n';
    if (st != wt) {
        CMPSYM *t = st == 'c' ? cmpctmp(sel->size > 0 ? sel->size : 8, 0, ctx) : fresh_like(sel, sel, wv, ctx);
        CMPOP *mv = t ? cmpexpr_move(st == 'c' ? 3 : 4, t, wv, srcpos, ctx) : nullptr;
        if (!mv) return CMP_ST_NOMEM;
        cmpexpr_append(mv, ctx);
        if (cmpexpr_notes(ctx)) report(ctx, QK_LVL_NOTE, st == 'c' ? QKCMP_NUM2CHAR2 : QKCMP_CHAR2NUM2);
        wv = t;
    }
    CMPSYM *r = cmptemp(ctx);
    while (r && (r == sel || r == wv)) r = cmptemp(ctx);
    CMPOP *cmp = r ? cmpop(cmpopn(st == 'c' ? 44 : 38, 2), cs) : nullptr;
    if (!cmp) return CMP_ST_NOMEM;
    cmp->code = st == 'c' ? 44 : 38;
    cmp->srcpos = srcpos;
    cmp->widecol = widecol;
    cmp->nargs = 2;
    cmp->shift = (int16_t)cs->lagdepth;
    cmp->slot[0] = r;
    cmp->slot[1] = sel;
    cmp->slot[2] = wv;
    r->flag1 |= SYM_F1_DEF;
    sel->flag1 |= SYM_F1_REF;
    wv->flag1 |= SYM_F1_REF;
    cmpexpr_append(cmp, ctx);
    setcurvalue(as, r);
    return 0;
}

// Upper-cases the pending name into the compile state's name buffer.
int pending_name_upper(CMPACTST *as, CMPSTATE *cs) {
    int len = as->pnamelen;
    if (len > CMP_NAME_MAX) len = CMP_NAME_MAX;
    std::memcpy(cs->namebuf, as->pname, (size_t)len);
    cs->namebuf[len] = 0;
    skStrUp(cs->namebuf, (size_t)len);
    return len;
}

bool all_digits(const char *s, int n) {
    for (int i = 0; i < n; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

void from_directory(CMPFRAME *f, int idx) {
    int code = cmpftbl[idx].code;
    if (code == 200) code = 205;  // NORMAL is RANNOR
    f->code = (int16_t)code;
    f->minargs = cmpftbl[idx].min;
    f->maxargs = cmpftbl[idx].max;
}

char *copy_name(const char *name, int len, GCMP *ctx) {
    CMPSTATE *cs = ctx->cs;
    char *p = static_cast<char *>(cmpalloc(cs, cs->parsepool, (size_t)len + 1, 0, CMPMU_NAME));
    if (!p) return nullptr;
    std::memcpy(p, name, (size_t)len);
    p[len] = 0;
    return p;
}

// An element read inside LAG, DIF, ZLAG or MOVAVG is read that many
// observations back: which element is only known at run time, so every
// element variable of the array keeps that much history, as a variable
// lagged under its own name does; a numeric matrix keeps that many earlier
// copies of its elements.
void lag_elements(CMPSYM *arr, int depth) {
    if (arr->kind == 'm') {
        if (depth > arr->maxlag) arr->maxlag = (int16_t)depth;
        arr->sclass = 'l';
        return;
    }
    if (arr->kind != 'a') return;
    auto *d = static_cast<CMPARRAY *>(arr->value);
    if (!d || !d->symlist) return;
    for (uint64_t i = 0; i < d->n; i++)
        if (CMPSYM *e = d->symlist[i]; e && e->kind == 'v' && depth > e->maxlag) e->maxlag = (int16_t)depth;
}

int call_or_reference(CMPACTST *as, int argc, const int16_t *args, GCMP *ctx) {
    CMPSTATE *cs = ctx->cs;
    CMPFRAME *f = pushframe(as, ctx);
    if (!f) return CMP_ST_NOMEM;
    int sub = args[0];
    int a1 = argc >= 2 ? args[1] : 0;
    if (sub == 0) {
        f->code = (int16_t)a1;
        f->minargs = 0;
        f->maxargs = CMP_FN_NOMAX;
        return a1;
    }
    if (sub == 1) {
        CMPSYM *s = nullptr;
        if (as->pnamelen > 0) {
            s = as->symhook ? as->symhook(as->pname, as->pnamelen, 'v', ' ', ctx) : nullptr;
            if (!s) s = cmpsyms(as->pname, as->pnamelen, ctx);
        }
        if (!s || !(cmpexpr_isarray(s) || isdict(s))) {
            report(ctx, QK_LVL_ERROR, QKCMP_INVALID_SUBSCRIPT, (int64_t)as->pnamelen, as->pname);
            set_actstatus(ctx, CMP_ST_SEMANTIC);
            return CMP_ST_SEMANTIC;
        }
        // An array of structures: an element is a structure, which no
        // operation of an expression takes (STRUCTINDEX points a structure
        // variable at one).
        if (cmpexpr_structarray(s)) {
            report(ctx, QK_LVL_ERROR, QKCMP_STRUCT_SUBSCRIPT);
            set_actstatus(ctx, CMP_ST_SEMANTIC);
            return CMP_ST_SEMANTIC;
        }
        if (cmparga(s, cs) != 0) return CMP_ST_NOMEM;
        f->code = (int16_t)a1;
        if (cs->lagdepth > 0 && s->kind == 'm' && s->type == 'c') {
            // A character matrix keeps no history of its elements: a lagged
            // read would give the current value.
            if (ctx->errjnl) {
                static const QKChar kFmt[] =
                    U"%1zLAG, DIF, ZLAG and MOVAVG cannot read an element of the character matrix %.*hS, which keeps "
                    U"no earlier values: assign the element to a variable and use the function on that variable.";
                qklMessageToJnl(ctx->errjnl, QK_LVL_ERROR, kFmt, sizeof kFmt / sizeof kFmt[0] - 1,
                                (int64_t)s->namelen, s->name);
            }
            set_actstatus(ctx, CMP_ST_SEMANTIC);
            return CMP_ST_SEMANTIC;
        }
        if (cs->lagdepth > 0) lag_elements(s, cs->lagdepth);
        if (cs->lagdepth != 0) {
            // The subscripts are not lagged: suspend the pending shift.
            f->lagshift = cs->lagdepth;
            CMPOP *b = cmpop(0, cs);
            if (!b) return CMP_ST_NOMEM;
            b->code = 10;
            b->nargs = (uint16_t)-1;
            b->shift = (int16_t)-cs->lagdepth;
            b->flags |= CMPOP_F_SHIFTRESTORE;
            b->srcpos = f->srcpos;
            b->widecol = static_cast<uint32_t>(f->widecol);
            b->work = as->optail;
            cmpexpr_append(b, ctx);
            f->bshift = b;
            cs->lagdepth = 0;
        }
        return 0;
    }
    if (sub == 2) {
        int len = pending_name_upper(as, cs);
        const char *name = cs->namebuf;
        bool infunc = cmpexpr_infunc(ctx) && !cmp_libfunc_compiling(ctx);
        for (const LagPrefix &lp : kLagPrefixes) {
            if (len < lp.len || std::memcmp(name, lp.prefix, (size_t)lp.len) != 0) continue;
            if (infunc) {
                report(ctx, QK_LVL_ERROR, QKCMP_FUNC_LAG);
                set_actstatus(ctx, CMP_ST_SEMANTIC);
                return CMP_ST_SEMANTIC;
            }
            if (all_digits(name + lp.len, len - lp.len)) {
                cmpcusb(f, lp.code, ctx);
                return 0;
            }
        }
        if (len <= kBuiltinNameMax && name[0] != '_') {
            int idx = cmpbuiltin_index(name, len);
            if (idx >= 0) {
                from_directory(f, idx);
                return 0;
            }
        }
        if (cmpflib(name, 0, len, f, ctx) != 0) {
            set_actstatus(ctx, CMP_ST_SEMANTIC);
            return CMP_ST_SEMANTIC;
        }
        f->name = copy_name(name, len, ctx);
        return 0;
    }
    if (sub == 3) {
        int len = pending_name_upper(as, cs);
        const char *name = cs->namebuf;
        if (len == 5 && std::memcmp(name, "SETOP", 5) == 0) {
            f->code = 9;
            return 0;
        }
        if (len <= kBuiltinNameMax && name[0] != '_') {
            int idx = cmpbuiltin_index(name, len);
            if (idx >= 0) from_directory(f, idx);
        }
        if (cmpflib(name, 1, len, f, ctx) != 0) {
            set_actstatus(ctx, CMP_ST_SEMANTIC);
            return CMP_ST_SEMANTIC;
        }
        f->name = copy_name(name, len, ctx);
        return 0;
    }
    return 0;
}

// The warning for a variable named like a method of the hash object or
// dictionary its prefix names (h.find used without parentheses).
void method_name_warning(const char *name, int len, GCMP *ctx) {
    if (len <= 4) return;
    int dot = qkcmp_zstrposlast(name, len, '.');
    if (dot <= 0 || len - dot - 1 > 10) return;
    CMPSYM *obj = cmpsyms(name, dot, ctx);
    if (!obj) return;
    char suffix[16];
    int sl = len - dot - 1;
    std::memcpy(suffix, name + dot + 1, (size_t)sl);
    suffix[sl] = 0;
    skStrUp(suffix, (size_t)sl);
    if ((obj->subtype == CMP_SUB_HASH || obj->subtype == CMP_SUB_HITER) && is_hashfunc(ctx, suffix, sl, nullptr))
        report(ctx, QK_LVL_WARNING, QKCMP_SYM_HASHFUNC, (int64_t)len, name);
    else if (obj->subtype == CMP_SUB_DNARY && is_dnaryfunc(ctx, suffix, sl, nullptr))
        report(ctx, QK_LVL_WARNING, QKCMP_SYM_DNARYFUNC, (int64_t)len, name);
}

int operand_name(CMPACTST *as, GCMP *ctx) {
    CMPSTATE *cs = ctx->cs;
    const char *name = as->pname;
    int len = as->pnamelen;
    if (len <= 0) return 0;
    method_name_warning(name, len, ctx);
    CMPSYM *s;
    s = as->symhook ? as->symhook(name, len, 'v', ' ', ctx) : nullptr;
    if (!s) s = cmpsymoperand(name, len, ctx);
    if (!s) {
        set_actstatus(ctx, CMP_ST_NOMEM);
        return CMP_ST_NOMEM;
    }
    return cmparga(s, cs);
}

}  // namespace

extern "C" {

// ---- helpers shared by the expression files --------------------------------

__attribute__((weak)) int cmp_libfunc_compiling(GCMP *) { return 0; }

int cmpexpr_infunc(GCMP *ctx) { return ctx->subflag != 0 || (ctx->outer && ctx->outer != ctx->cs); }

int cmpexpr_notes(GCMP *ctx) { return !cmp_libfunc_compiling(ctx); }

void cmpexpr_fail(GCMP *ctx) {
    ctx->cs->semstatus = CMP_ST_FAIL;
    set_actstatus(ctx, CMP_ST_SEMANTIC);
}

CMPEXPRST *cmpexprst_make(CMPSTATE *cs) {
    CMPACTST *as = cmpactst(cs);
    if (!as) return nullptr;
    if (!as->exprext)
        as->exprext = cmpalloc(cs, cs->mainpool, sizeof(CMPEXPRST), QK_ZEROFILL, CMPMU_OTHER);
    return static_cast<CMPEXPRST *>(as->exprext);
}

int cmpbuiltin_index(const char *name, int len) {
    if (!name || len <= 0 || len > kBuiltinNameMax) return -1;
    int tried = 0;
    for (const BuiltinEntry &e : kBuiltins) {
        if (e.name[0] != name[0]) continue;
        if (++tried > kGroupMax) break;
        if (std::strncmp(e.name, name, (size_t)len) == 0 && e.name[len] == 0) return e.index;
    }
    return -1;
}

int cmpbuiltin_count(void) { return kNumBuiltins; }

// The function binder of the function services.  Until they are built no
// user FUNCTION, installed or host-library function exists: every name that
// is not built in is unknown.
__attribute__((weak)) int cmpflib(const char *name, int callflag, int64_t len, CMPFRAME *f, GCMP *ctx) {
    (void)callflag, (void)f;
    if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_PARSE_FUNCNOTFOUND, len, name);
    ctx->cs->errflag = 1;
    return 1;
}

__attribute__((weak)) int is_hashfunc(GCMP *, const char *, int64_t, int *) { return 0; }
__attribute__((weak)) int is_dnaryfunc(GCMP *, const char *, int64_t, int *) { return 0; }

int cmpcuso(const int16_t *shorts, const int16_t *args, GCMP *ctx) {
    CMPSTATE *cs = ctx->cs;
    CMPACTST *as = cmpactst(cs);
    if (!as || !cmpexprst(cs)) return CMP_ST_NOMEM;
    int code = shorts[0];
    int argc = shorts[1] > 0 ? shorts[1] : 0;

    switch (code) {
    case 48: {
        while (CMPFRAME *f = as->frametop) {
            as->frametop = f->below;
            f->below = as->framefree;
            as->framefree = f;
        }
        as->ophead = as->optail = nullptr;
        cs->lagdepth = 0;
        if (argc >= 1 && args[0] != 0) return 0;
        // A new statement: its numeric temporaries start again from the
        // first, so statements share them.
        cs->ntemppos = nullptr;
        for (CMPARG *a = as->arg2head; a;) {
            CMPARG *next = a->next;
            a->next = as->arg2free;
            as->arg2free = a;
            a = next;
        }
        as->arg2head = as->arg2tail = nullptr;
        as->arg2count = 0;
        as->listpos = nullptr;
        return 0;
    }
    case 49: return value_complete(as, argc, args, ctx);
    case 50:
        if (argc >= 1) {
            if (as->argtail) as->argtail->mark = args[0];
            return 0;
        }
        return operand_name(as, ctx);
    case 51: {
        CMPFRAME *f = pushframe(as, ctx);
        if (!f) return CMP_ST_NOMEM;
        f->code = argc >= 1 ? args[0] : 0;
        if (argc >= 2) {
            CMPEXPRST *ex = cmpexprst(cs);
            if (ex->keptcmp) cmparga(ex->keptcmp, cs);
        }
        return 0;
    }
    case 52:
        if (argc < 1) return 0;
        return call_or_reference(as, argc, args, ctx);
    case 53: {
        if (cs->semstatus) return 0;
        int sub = argc >= 1 ? args[0] : 0;
        if (sub == 0) {
            CMPBUILD br{};
            return opgen(argc >= 2 ? args[1] : 0, &br, ctx);
        }
        if (sub == 1) {
            while (CMPFRAME *f = as->frametop) {
                if (f->skip > 0) {
                    f->skip--;
                    break;
                }
                int c = f->code;
                if (c < 0 || c >= CMP_NOPCODES) break;
                if (cmpotbl[c].cls != CMPC_UNARY && c != 23 && c != 26 && c != 27) break;
                CMPBUILD br{};
                opgen(0, &br, ctx);
                if (cs->semstatus || (cs->status && *cs->status)) break;
            }
            return 0;
        }
        if (sub == 2 && as->frametop) as->frametop->skip++;
        return 0;
    }
    default: return 0;
    }
}

}  // extern "C"
