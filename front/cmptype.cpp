// Operand typer: checks the operands of a new operation node against the
// operation's type letters, infers the types of new variables, converts
// between numeric and character values, decides the type and length of the
// result, and chains the node to the statement.
#include <cmath>
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/client/qkclient.h"
#include "base/cmpgraph.h"
#include "base/cmpname.h"
#include "base/cmpops.h"
#include "base/cmpsmallbuf.h"
#include "base/cmpstr.h"
#include "base/cmpsym.h"
#include "front/cmpexpr.h"
#include "qknls.h"
#include "runtime/cmpfunc.h"
#include "runtime/cmpctext.h"

namespace {

constexpr int64_t kFixedMax = 32767;
constexpr int64_t kVaryMax = 2147483647;
constexpr double kRoundUp = 1.1368683772161608e-13;  // lets 4.9999999999999 count as 5

template <class... A>
void report(GCMP *ctx, int level, QKStatus code, A... a) {
    if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, level, code, a...);
}

void error_stop(GCMP *ctx) { ctx->cs->semstatus = CMP_ST_FAIL; }

bool is_cmp_exempt(int code) { return (code >= 36 && code <= 47) || code == 56 || code == 57 || (code >= 26 && code <= 29); }

bool isvar(const CMPSYM *s) { return s && s->kind == 'v'; }
bool isnumlit(const CMPSYM *s) { return s && s->kind == 'l' && s->type == 'n' && s->value; }
double litval(const CMPSYM *s) { return *static_cast<const double *>(s->value); }
// Neither assigned nor a variable of a data set (whose type is the data
// set's): a comparison with a character literal may still make it one.
bool unassigned(const CMPSYM *s) { return !(s->flag1 & (SYM_F1_DEF | SYM_F1_DATA)); }
bool structured(const CMPSYM *s) { return (s->flag3 & SYM_F3_STRUCT) != 0; }

void mark_assigned(CMPSYM *s) {
    s->flag1 |= SYM_F1_DEF;
    s->flag5 |= SYM_F5_ASSIGNED;
}

void set_char(CMPSYM *s) {
    s->type = 'c';
    if (s->subtype != CMP_SUB_CHAR && s->subtype != CMP_SUB_VCHAR) s->subtype = CMP_SUB_CHAR;
}

void set_num(CMPSYM *s) {
    s->type = 'n';
    s->subtype = CMP_SUB_NUM;
}

const char *opname(int code, char *buf, GCMP *ctx) { return cmponam(code, buf, ctx); }

CMPARRAY *arrayof(const CMPSYM *s) { return s && s->kind == 'a' ? static_cast<CMPARRAY *>(s->value) : nullptr; }

// The element an all-literal subscript list names, or null.
CMPSYM *literal_element(CMPSYM *arr, CMPSYM *const *subs, int nsubs) {
    CMPARRAY *a = arrayof(arr);
    if (!a || !a->symlist || nsubs <= 0) return nullptr;
    int64_t index = 0;
    int use = a->ndim > 0 && nsubs > a->ndim ? a->ndim : nsubs;
    for (int k = 0; k < use; ++k) {
        if (!isnumlit(subs[k])) return nullptr;
        double v = litval(subs[k]);
        if (std::isnan(v)) return nullptr;
        int64_t s = (int64_t)v;
        int64_t d = k < 5 ? (int64_t)a->mult[k] : 0;
        index = d ? (s - 1) * d + index : index + s;
    }
    if (index < 1 || (uint64_t)index > a->n) return nullptr;
    return a->symlist[index - 1];
}

void mark_whole(CMPSYM *arr, uint8_t f1, uint8_t f2, bool assign) {
    arr->flag1 |= f1;
    arr->flag2 |= f2;
    if (assign) arr->flag5 |= SYM_F5_ASSIGNED;
    if (CMPARRAY *a = arrayof(arr); a && a->symlist) {
        for (uint64_t i = 0; i < a->n; ++i)
            if (CMPSYM *e = a->symlist[i]) {
                e->flag1 |= f1;
                e->flag2 |= f2;
                if (assign) e->flag5 |= SYM_F5_ASSIGNED;
            }
    }
}

int64_t length_of(const CMPSYM *s, GCMP *ctx, bool fixedresult) {
    if (!s) return 0;
    int64_t n = s->size;
    if (s->kind == 't' && s->subtype == CMP_SUB_VCHAR && fixedresult && ctx->charwidth > 1) n /= ctx->charwidth;
    return n;
}

// Length of the largest element of a character array.
int64_t element_length(const CMPSYM *arr) {
    // An element of a C array of text pointers reads as much as a char *
    // member holds.
    if (cmpexpr_textpointers(arr)) return CMP_CTEXT_MAX;
    int64_t best = arr->size;
    if (CMPARRAY *a = arrayof(arr)) {
        if (a->elemlen > best) best = a->elemlen;
        if (a->symlist)
            for (uint64_t i = 0; i < a->n; ++i)
                if (a->symlist[i] && a->symlist[i]->size > best) best = a->symlist[i]->size;
    }
    return best;
}

// The width of a format or informat literal: the one the format check
// recorded, else the digits before the dot of its text (BEST12., $CHAR5.;
// the digits of the name $N8601 are not a width).
int64_t fmt_width(const CMPSYM *s) {
    if (!s) return 0;
    if (s->info && CMP_FMTINFO(s->info)->width > 0) return CMP_FMTINFO(s->info)->width;
    const char *t = s->info && s->info->format ? s->info->format : s->name;
    if (!t) return 0;
    const char *dot = std::strrchr(t, '.');
    if (!dot) return 0;
    const char *p = dot;
    while (p > t && p[-1] >= '0' && p[-1] <= '9') --p;
    if (p == dot) return 0;
    if (p - t >= 2 && qkcmp_zcompup(p - 2, "$N", 2) == 0 && dot - p >= 4 && std::strncmp(p, "8601", 4) == 0)
        p += 4;  // $N8601w.
    int64_t w = 0;
    for (; p < dot && w < 100000; ++p) w = w * 10 + (*p - '0');
    return w;
}

// The integer part of a numeric literal, held within +-2^53 before it is
// converted (a literal such as 1e300 must not overflow the conversion).
int64_t trunc_lit(const CMPSYM *s) {
    constexpr double kWholeMax = 9007199254740992.0;
    const double v = std::trunc(litval(s) + kRoundUp);
    return (int64_t)(v > kWholeMax ? kWholeMax : v < -kWholeMax ? -kWholeMax : v);
}

// The most bytes that n consecutive characters of a character literal take
// in the session encoding (n for a single-byte session or an all-ASCII
// literal); n when the symbol is not a character literal.  A SUBSTR of a
// literal counts characters, and its result must hold them whole.
int64_t piece_bytes(const CMPSYM *s, int64_t n, GCMP *ctx) {
    auto *h = static_cast<QKStrHandle *>(ctx->strh);
    if (!s || s->kind != 'l' || s->type != 'c' || !s->value || n <= 0 || !h || h->encClass == 0 || !h->charOffset)
        return n;
    const auto *x = static_cast<const X_STRING *>(s->value);
    if (!x->data || x->curlen <= n) return n;
    const auto len = static_cast<size_t>(x->curlen);
    // Byte offsets of the character starts, then the widest window of n.
    std::vector<size_t> at{0};
    for (size_t i = 0; i < len;) {
        size_t step = h->charOffset(h, x->data + i, len - i, 1);
        i += step ? step : len - i;
        at.push_back(i);
    }
    const size_t chars = at.size() - 1, w = static_cast<size_t>(n);
    if (w >= chars) return static_cast<int64_t>(len);
    size_t most = 0;
    for (size_t k = 0; k + w <= chars; ++k) most = std::max(most, at[k + w] - at[k]);
    return static_cast<int64_t>(most);
}

int64_t result_length(CMPOP *op, int count, bool varying, GCMP *ctx) {
    int code = op->code;
    auto arg = [&](int k) { return k <= count ? op->slot[k] : nullptr; };
    int64_t L = 0;
    switch (code) {
    case 232: L = 1; break;
    case 233:
        L = 200;
        if (count >= 3 && isnumlit(arg(3)) && !std::isnan(litval(arg(3)))) {
            int64_t q = trunc_lit(arg(3));
            if (q >= 1 && q <= 200) L = q;
        }
        break;
    case 240: L = 200; break;
    case 244: {
        L = length_of(arg(1), ctx, !varying);
        if (!varying && L > kFixedMax) L = kFixedMax;
        if (count >= 3 && isnumlit(arg(3)) && litval(arg(3)) > 0) {
            int64_t n = trunc_lit(arg(3));
            // The length counts characters: the piece of a character literal
            // is given the bytes its n characters may take.
            if (n < L) L = piece_bytes(arg(1), n, ctx);
        } else if (count == 2 && isnumlit(arg(2)) && litval(arg(2)) > 0) {
            int64_t q = trunc_lit(arg(2));
            if (q <= L) L = L + 1 - q;
        }
        break;
    }
    case 249: L = 8; break;
    case 284: case 285: case 288: case 289: case 291: case 292: L = 20; break;
    case 286: case 293: L = 2; break;
    case 299: {
        CMPSYM *a = arg(1);
        L = a ? element_length(a) : 0;
        break;
    }
    case 338: {
        CMPSYM *f = arg(2);
        L = fmt_width(f);
        if (L <= 0) {
            if (f && f->info && f->info->format && qkcmp_zcompup(f->info->format, "$N8601", 6) == 0) {
                L = arg(1) && arg(1)->size > 0 ? arg(1)->size : 8;
                if (!varying && L > kFixedMax) L = kFixedMax;
            } else {
                L = 50;
            }
        }
        break;
    }
    case 339: L = fmt_width(arg(2)); if (L <= 0) L = 12; break;
    case 35: {
        int64_t a = arg(1) ? arg(1)->size : 0, b = arg(2) ? arg(2)->size : 0;
        int bpc = ctx->charwidth > 0 ? ctx->charwidth : 1;
        if (arg(1) && arg(1)->kind == 't' && arg(1)->subtype == CMP_SUB_VCHAR) a /= bpc;
        if (arg(2) && arg(2)->kind == 't' && arg(2)->subtype == CMP_SUB_VCHAR) b /= bpc;
        L = a + b;
        if (!varying && L > kFixedMax) L = kFixedMax;
        break;
    }
    case 63: {
        int64_t a = arg(2) ? arg(2)->size : 0, b = arg(3) ? arg(3)->size : 0;
        L = a > b ? a : b;
        break;
    }
    default:
        if (code < 0) {
            // A user function returns a value of its declared length.
            CMPFUNC *f = cmpfun_byid(ctx, -code);
            L = f && f->result && f->result->size > 0 ? f->result->size : 0;
        } else if (const int64_t fixed = code >= 1000 ? cmpfun_hostcharlen(ctx, code) : 0; fixed > 0) {
            // A host function whose result has a length of its own (the
            // concatenations, REPEAT, SCAN: 200) is not cut to its first
            // argument's.
            L = fixed;
        } else if (count == 0) {
            L = 40;
        } else {
            L = length_of(arg(1), ctx, !varying);
        }
        break;
    }
    if (L <= 0) L = op->slot[0] && op->slot[0]->size > 0 ? op->slot[0]->size : 8;
    return L;
}

// Gives a character symbol without length the length of its value.
void size_char(CMPSYM *s, int64_t L, GCMP *ctx) {
    if (s->size > 0) return;
    if (s->subtype == CMP_SUB_VCHAR) {
        int64_t bpc = ctx->charwidth > 0 ? ctx->charwidth : 1;
        if (L >= kVaryMax || L >= kVaryMax / bpc) {
            s->size = kVaryMax;
            s->maxchars = kVaryMax / bpc;
        } else {
            s->maxchars = L;
            s->size = L * bpc;
        }
    } else {
        s->size = s->maxchars = L < kFixedMax ? L : kFixedMax;
    }
}

// An operand the numeric operand letter takes as it is: a number, no array,
// not the _NULL_ name.
bool plain_number(const CMPSYM *s) {
    return s && s->type == 'n' && !cmpexpr_isarray(s) && !(s->namelen == 6 && qkcmp_zcompup(s->name, "_NULL_", 6) == 0);
}

// A binary operation of two numbers with a numeric result in a fresh
// numeric temporary, by far the commonest node (a long sum is one per
// term): no operand is converted, no type is inferred but a new variable's
// (which is numeric already), no character form applies.  The operation
// codes that the steps of outputop treat apart are left to them.
bool numeric_binary(const CMPOP *op, const char t3[4], int cls, int count) {
    const int code = op->code;
    if (cls != CMPC_BINARY || count != 2 || t3[0] != 'n' || t3[1] != 'n' || t3[2] != 'n') return false;
    if (code == 34 || code == 66 || code == 67 || code == 249 || code == 265 || code == 338 || code == 339 ||
        (code >= 298 && code <= 302) || (op->flags2 & CMPOP_F2_FORWARD))
        return false;
    const CMPSYM *r = op->slot[0];
    return r && r->type == 'n' && !cmpexpr_isarray(r) && r->kind != 'o' && r->subtype < CMP_SUB_HASH &&
           plain_number(op->slot[1]) && plain_number(op->slot[2]);
}

}  // namespace

extern "C" {

__attribute__((weak)) int resolve_user(CMPOP *, CMPBUILD *, GCMP *) { return 'n'; }

void cmpexpr_append(CMPOP *op, GCMP *ctx) {
    CMPACTST *as = cmpactst(ctx->cs);
    if (!as || !op) return;
    op->next = nullptr;
    if (as->optail) as->optail->next = op;
    else as->ophead = op;
    as->optail = op;
}

CMPOP *cmpexpr_move(int code, CMPSYM *target, CMPSYM *value, int64_t srcpos, GCMP *ctx) {
    CMPSTATE *cs = ctx->cs;
    CMPOP *op = cmpop(cmpopn(code, 1), cs);
    if (!op) return nullptr;
    op->code = (int16_t)code;
    op->srcpos = srcpos;
    op->nargs = 1;
    op->shift = (int16_t)cs->lagdepth;
    op->slot[0] = target;
    op->slot[1] = value;
    if (target) mark_assigned(target);
    if (value) value->flag1 |= SYM_F1_REF;
    return op;
}

void chain(CMPOP *op, GCMP *ctx) {
    CMPACTST *as = cmpactst(ctx->cs);
    if (!as || !op) return;
    cmpexpr_append(op, ctx);
    if (as->argtail) as->argtail->sym = op->slot[0];
}

void char_to_num(CMPSYM **slot, int argno, int code, int64_t srcpos, GCMP *ctx) {
    CMPSYM *t = cmptemp(ctx);
    CMPOP *mv = t ? cmpexpr_move(4, t, *slot, srcpos, ctx) : nullptr;
    if (!mv) return;
    cmpexpr_append(mv, ctx);
    *slot = t;
    if (cmpexpr_notes(ctx)) {
        char buf[CMP_INSTNAME_LEN + 1];
        report(ctx, QK_LVL_NOTE, QKCMP_CHAR2NUM, argno, opname(code, buf, ctx));
    }
}

// True when the value in s was last written by a call of a user function
// not defined yet: whether converting it is news is known only once the
// function's type is (cmpres_forward writes the note then).
int cmpexpr_forwardresult(const CMPSYM *s, GCMP *ctx) {
    CMPACTST *as = cmpactst(ctx->cs);
    const CMPOP *writer = nullptr;
    for (const CMPOP *o = as ? as->ophead : nullptr; o; o = o->next)
        if (o->nslots >= 1 && o->slot[0] == s) writer = o;
    return writer && (writer->flags2 & CMPOP_F2_FORWARD) ? 1 : 0;
}

void num_to_char(CMPSYM **slot, int argno, int code, int64_t srcpos, GCMP *ctx) {
    const bool forward = cmpexpr_forwardresult(*slot, ctx);
    CMPSYM *t = cmpctmp(12, 0, ctx);
    CMPOP *mv = t ? cmpexpr_move(3, t, *slot, srcpos, ctx) : nullptr;
    if (!mv) return;
    cmpexpr_append(mv, ctx);
    *slot = t;
    if (cmpexpr_notes(ctx) && !forward) {
        char buf[CMP_INSTNAME_LEN + 1];
        report(ctx, QK_LVL_NOTE, QKCMP_NUM2CHAR, argno, opname(code, buf, ctx));
    }
}

void outputop(CMPOP *op, const char *types, CMPBUILD *br, GCMP *ctx) {
    CMPSTATE *cs = ctx->cs;
    if (!op || cs->semstatus || (cs->status && *cs->status)) return;
    CMPACTST *as = cmpactst(cs);
    CMPEXPRST *ex = cmpexprst(cs);
    if (!as || !ex) return;
    char nbuf[CMP_INSTNAME_LEN + 1];
    op->code = (int16_t)br->code;
    op->srcpos = br->srcpos;
    op->widecol = br->widecol;
    if (br->cls != CMPC_LAG) op->shift = (int16_t)cs->lagdepth;
    const int cls = br->cls;
    const int count = br->count;
    const bool assignstmt = as->assignstmt != 0;
    char t3[4] = {' ', ' ', ' ', ' '};
    if (types) std::memcpy(t3, types, 4);

    // What steps 2 to 8 below come to for the commonest node.
    if (numeric_binary(op, t3, cls, count)) {
        const int64_t width = cs->defwidth > 0 ? cs->defwidth : 8;
        for (int k = 1; k <= 2; ++k) {
            CMPSYM *s = op->slot[k];
            if (!assignstmt) s->flag2 |= SYM_F2_REFX;
            // f. A new variable takes the type its first use expects.
            if (isvar(s) && !(s->flag1 & (SYM_F1_REF | SYM_F1_DEF | SYM_F1_PROC | SYM_F1_DATA))) set_num(s);
            s->flag1 |= SYM_F1_REF;
            if (s->size <= 0 && s->kind != 'l') s->size = width;
        }
        if (op->code >= 36 && op->code <= 59) ex->keptcmp = op->slot[2];
        CMPSYM *r = op->slot[0];
        if (cmpexpr_untyped(r)) set_num(r);
        mark_assigned(r);
        if (!assignstmt) r->flag2 |= SYM_F2_REFX;
        if (r->size <= 0) r->size = width;
        return chain(op, ctx);
    }

    // 2. An array as result.
    CMPSYM *r = op->slot[0];
    int code = op->code;
    if (r && cmpexpr_isarray(r)) {
        bool target = cls == CMPC_ELEMENT && code != 298 && code != 299;
        if (code != 66 && code != 67 && !target) {
            report(ctx, QK_LVL_ERROR, QKCMP_ARRAYOP_RESULT, (int64_t)r->namelen, r->name, opname(code, nbuf, ctx));
            return error_stop(ctx);
        }
        // A structure copy assigns every member of the target.
        if (code == 67) mark_whole(r, SYM_F1_DEF, assignstmt ? 0 : SYM_F2_REFX, true);
        if (target) {
            int first = code == 301 ? 2 : 1;
            int nsubs = count - 1;  // the value is not a subscript
            CMPSYM *e = literal_element(r, &op->slot[first], nsubs);
            if (e) {
                mark_assigned(e);
                if (!assignstmt) e->flag2 |= SYM_F2_REFX;
            } else {
                mark_whole(r, SYM_F1_DEF, assignstmt ? 0 : SYM_F2_REFX, true);
            }
        }
    }

    // 4. User routines type their own operands.
    char rletter = t3[0];
    bool userfn = code < 0;
    if (userfn) {
        // A function not defined yet has no parameters to type the call
        // by: a call of the program is typed again once it is (a call
        // inside a FUNCTION body keeps its parse's typing).
        CMPFUNC *f = cmpfun_byid(ctx, -code);
        if (f && !(f->flags1 & CMPFN_F1_DEFINED) && !(f->flags2 & CMPFN_F2_INSTALLED)) {
            if (cmpexpr_infunc(ctx)) {
                op->flags2 |= CMPOP_F2_UNTYPED;
            } else {
                op->flags2 |= CMPOP_F2_FORWARD;
                f->flags1 |= CMPFN_F1_CALLEDBEFORE;
            }
        }
        rletter = (char)resolve_user(op, br, ctx);
    }

    int nchar = 0;
    if (!userfn) {
        // Operands that no earlier operation or statement has used: only
        // these may still become character in step 6.  Code built for an
        // earlier use reads a variable as a number (a host function's
        // argument, a DO bound, a subscript...); typing it character
        // afterwards would leave that code reading a character value as a
        // number.
        CmpSmallBuf<bool, 8> unused(static_cast<size_t>(count > 0 ? count : 0) + 1);
        for (int k = 1; k <= count; ++k)
            if (CMPSYM *s = op->slot[k]) unused[static_cast<size_t>(k)] = !(s->flag1 & SYM_F1_REF);
        // 5. Operands.
        for (int k = 1; k <= count; ++k) {
            CMPSYM *s = op->slot[k];
            if (!s) continue;
            char want = t3[k < 3 ? k : 3];
            if (code == 66) want = s->type;
            if (code == 265 && k == 4) want = 'c';
            if (s->namelen == 6 && qkcmp_zcompup(s->name, "_NULL_", 6) == 0) {
                report(ctx, QK_LVL_ERROR, QKCMP_ILLEGAL_NULL);
                return error_stop(ctx);
            }
            if (!assignstmt) s->flag2 |= SYM_F2_REFX;
            if (cmpexpr_isarray(s)) {
                // A host routine (codes 1000 on) and the PUT function (339)
                // read each argument as one value: their "number or text"
                // letter admits no array.
                const bool anyarg = want == ' ' && code < 1000 && code != 339;
                if (!(code == 8 || cls == CMPC_ELEMENT || code == 66 || code == 67 || want == 'a' || anyarg)) {
                    report(ctx, QK_LVL_ERROR, QKCMP_ARRAY_ARG, (int64_t)s->namelen, s->name, opname(code, nbuf, ctx));
                    return error_stop(ctx);
                }
                CMPSYM *e = (code == 298 || code == 299) && k == 1 ? literal_element(s, &op->slot[2], count - 1) : nullptr;
                if (e) e->flag1 |= SYM_F1_REF;
                else mark_whole(s, SYM_F1_REF, 0, false);
            } else if (want == 'a') {
                report(ctx, QK_LVL_ERROR, QKCMP_FUNCARG_ARRAY, k, opname(code, nbuf, ctx));
                return error_stop(ctx);
            }
            if (want == 'N' || want == 'C' || want == 'B') {
                if (cls == CMPC_STMTCALL) {
                    if (!isvar(s)) {
                        report(ctx, QK_LVL_ERROR, QKCMP_FUNCARG_VAR, k, opname(code, nbuf, ctx));
                        return error_stop(ctx);
                    }
                    if (!(s->flag1 & (SYM_F1_REF | SYM_F1_DEF)) && s->type == ' ') {
                        if (want == 'N') set_num(s);
                        else if (want == 'C') set_char(s);
                    }
                    if (want == 'N' && s->type == 'c') {
                        report(ctx, QK_LVL_ERROR, QKCMP_FUNCARG_NUM, k, opname(code, nbuf, ctx));
                        return error_stop(ctx);
                    }
                    if (want == 'C' && s->type == 'n') {
                        report(ctx, QK_LVL_ERROR, QKCMP_FUNCARG_CHAR, k, opname(code, nbuf, ctx));
                        return error_stop(ctx);
                    }
                    mark_assigned(s);
                    want = ' ';
                } else {
                    if (!isvar(s)) {
                        report(ctx, QK_LVL_ERROR, QKCMP_FUNCARG_VAR2, k, opname(code, nbuf, ctx));
                        return error_stop(ctx);
                    }
                    want = want == 'N' ? 'n' : want == 'C' ? 'c' : ' ';
                }
            }
            // f. A new variable takes the type its first use expects.
            if (isvar(s) && !(s->flag1 & (SYM_F1_REF | SYM_F1_DEF | SYM_F1_PROC | SYM_F1_DATA)) &&
                (s->type == ' ' || s->type == 'n') && (want == 'n' || want == 'c')) {
                if (want == 'c') set_char(s);
                else set_num(s);
            }
            if (code == 249 && k == count) want = 'c';
            // h. Conversions.
            // A dictionary's key parts and stored values keep their types.
            bool dictkey = (code == 298 && k >= 2 && op->slot[1] && op->slot[1]->subtype == CMP_SUB_DNARY) ||
                           (code == 300 && k >= 1 && op->slot[0] && op->slot[0]->subtype == CMP_SUB_DNARY);
            if (!is_cmp_exempt(code) && (want == 'n' || want == 'c') && (s->type == 'n' || s->type == 'c') &&
                s->type != want && !dictkey && !cmpexpr_isarray(s)) {
                if (want == 'n') char_to_num(&op->slot[k], k, code, br->srcpos, ctx);
                else num_to_char(&op->slot[k], k, code, br->srcpos, ctx);
                if (cs->status && *cs->status) return;
                s = op->slot[k];
            }
            // i.
            s->flag1 |= SYM_F1_REF;
            if (s->type == ' ' && s->kind != 's' && s->kind != 'f' && s->kind != 'i' && !cmpexpr_isarray(s)) {
                if (code == 1 && k == 1 && r && r->type == 'c') set_char(s);
                else set_num(s);
            }
            if (s->size <= 0 && (s->type == 'n' || s->type == 'c') && s->kind != 'l')
                s->size = s->type == 'n' ? (cs->defwidth > 0 ? cs->defwidth : 8) : 8;
            if (s->type == 'c' && s->kind != 's' && s->kind != 'f' && s->kind != 'i') ++nchar;
        }

        // 6. Character forms.
        if (nchar > 0) {
            bool isrel = (code >= 36 && code <= 41) || code == 56 || code == 57 || code == 26 || code == 27;
            if (cls == CMPC_ASSIGN && code != 66 && code != 67 && op->slot[1] && op->slot[1]->type == 'c') {
                code = 2;
            } else if (code == 12) {
                code = 13;
            } else if (isrel && nchar < count) {
                bool charlit = false;
                for (int k = 1; k <= count; ++k)
                    if (op->slot[k] && op->slot[k]->kind == 'l' && op->slot[k]->type == 'c') charlit = true;
                if (charlit) {
                    for (int k = 1; k <= count; ++k) {
                        CMPSYM *s = op->slot[k];
                        if (isvar(s) && (s->flag2 & SYM_F2_REFX) && unassigned(s) && !structured(s) &&
                            unused[static_cast<size_t>(k)] && (s->type == ' ' || s->type == 'n')) {
                            set_char(s);
                            if (s->size <= 0) s->size = 8;
                        }
                    }
                    nchar = 0;
                    for (int k = 1; k <= count; ++k)
                        if (op->slot[k] && op->slot[k]->type == 'c') ++nchar;
                }
                if (nchar > 0 && nchar < count) {
                    CMPSYM *a = op->slot[1], *b = count >= 2 ? op->slot[2] : nullptr;
                    CMPSYM *num = a && a->type != 'c' ? a : b;
                    CMPSYM *other = num == a ? b : a;
                    const bool numunused = num && unused[num == a ? 1 : 2];
                    if (num && other && other->type == 'c' && isvar(num) && unassigned(num) && !structured(num) &&
                        numunused) {
                        set_char(num);
                        if (num->size <= 0) num->size = 8;
                        if (code != 26 && code != 27) code = code >= 56 ? code + 2 : code + 6;
                        // The other operands follow the character form.
                        for (int k = 1; k <= count; ++k)
                            if (op->slot[k] && op->slot[k]->type == 'n')
                                num_to_char(&op->slot[k], k, code, br->srcpos, ctx);
                    } else {
                        for (int k = 1; k <= count; ++k)
                            if (op->slot[k] && op->slot[k]->type == 'c')
                                char_to_num(&op->slot[k], k, code, br->srcpos, ctx);
                    }
                } else if (nchar == count) {
                    if (code == 26 || code == 27) code += 2;
                    else code = code >= 56 ? code + 2 : code + 6;
                }
            } else if (isrel && nchar == count) {
                if (code == 26 || code == 27) code += 2;
                else code = code >= 56 ? code + 2 : code + 6;
            }
            op->code = (int16_t)code;
            if (code != br->code && code >= 0 && code < CMP_NOPCODES) rletter = cmpotbl[code].types[0];
        }
        if (code == 338) {
            CMPSYM *f = count >= 2 ? op->slot[2] : nullptr;
            const char *nm = f && f->info && f->info->format ? f->info->format : (f ? f->name : "");
            rletter = std::strchr(nm, '$') ? 'c' : 'n';
        }
        if (code >= 36 && code <= 59 && count >= 2) ex->keptcmp = op->slot[2];
    }
    if (cs->semstatus || (cs->status && *cs->status)) return;

    // 8. The result.
    r = op->slot[0];
    if (rletter == 's' || !r) return chain(op, ctx);
    // A new variable assigned the result of a call whose function is not
    // defined yet stays untyped: the definition types it (cmpres_forward).
    const bool forwardcall = (op->flags2 & CMPOP_F2_FORWARD) != 0;
    if (r->kind == 'v' && cmpexpr_untyped(r) &&
        (forwardcall || (cls == CMPC_ASSIGN && op->slot[1] && cmpexpr_forwardresult(op->slot[1], ctx)))) {
        r->type = ' ';
        mark_assigned(r);
        if (!assignstmt) r->flag2 |= SYM_F2_REFX;
        return chain(op, ctx);
    }
    if (cmpexpr_untyped(r) && !cmpexpr_isarray(r)) {
        if (rletter == 'c') set_char(r);
        else if (rletter == 'n') set_num(r);
    }
    mark_assigned(r);
    if (!assignstmt) r->flag2 |= SYM_F2_REFX;
    if (r->kind == 'o' || r->subtype >= CMP_SUB_HASH) return chain(op, ctx);

    // A C text pointer set (66) moves an address, not a value.
    if (op->code == 66 && r->type == 'c') return chain(op, ctx);
    bool move = cls == CMPC_ASSIGN;
    if (rletter == 'n' || rletter == 'N') {
        if (r->type == 'c' && !cmpexpr_isarray(r)) {
            if (r->size <= 0) r->size = r->maxchars = 8;
            if (move) {
                op->code = 3;
                chain(op, ctx);
            } else {
                CMPSYM *t = cmptemp(ctx);
                if (!t) return;
                op->slot[0] = t;
                mark_assigned(t);
                chain(op, ctx);
                CMPOP *mv = cmpexpr_move(3, r, t, br->srcpos, ctx);
                if (!mv) return;
                chain(mv, ctx);
            }
            // Converting a call's number is news only once the function is
            // known to return one (cmpres_forward).
            const bool forward = (op->flags2 & CMPOP_F2_FORWARD) || (move && cmpexpr_forwardresult(op->slot[1], ctx));
            if (cmpexpr_notes(ctx) && !forward) report(ctx, QK_LVL_NOTE, QKCMP_NUM2CHAR2);
            return;
        }
        if (r->size <= 0) r->size = cs->defwidth > 0 ? cs->defwidth : 8;
        if (op->code == 34) {
            bool had = (r->flag1 & SYM_F1_RET) != 0;
            if (r->ninit == 0) {
                if (r->type == 'c') cmpsymr(r, "0", 1, ctx);
                else {
                    double zero = 0;
                    cmpsymr(r, &zero, 1, ctx);
                }
            }
            r->flag1 |= SYM_F1_RET;
            if (cmpexpr_infunc(ctx) && !had) r->flag1 &= (uint8_t)~SYM_F1_RET;
        }
        return chain(op, ctx);
    }
    if (rletter == 'c' || rletter == 'C') {
        bool varying = false;
        for (int k = 1; k <= count; ++k)
            if (op->slot[k] && op->slot[k]->type == 'c' && op->slot[k]->subtype == CMP_SUB_VCHAR) varying = true;
        int64_t L = result_length(op, count, varying, ctx);
        if (r->kind == 't') {
            CMPSYM *t = cmpctmp(L, varying, ctx);
            if (!t) return;
            op->slot[0] = t;
            mark_assigned(t);
            return chain(op, ctx);
        }
        if (r->type == 'n' && !cmpexpr_isarray(r)) {
            if (move) {
                op->code = 4;
                chain(op, ctx);
            } else {
                CMPSYM *t = cmpctmp(L, varying, ctx);
                if (!t) return;
                op->slot[0] = t;
                mark_assigned(t);
                chain(op, ctx);
                CMPOP *mv = cmpexpr_move(4, r, t, br->srcpos, ctx);
                if (!mv) return;
                chain(mv, ctx);
            }
            if (cmpexpr_notes(ctx)) report(ctx, QK_LVL_NOTE, QKCMP_CHAR2NUM2);
            return;
        }
        if (!cmpexpr_isarray(r)) {
            set_char(r);
            size_char(r, L, ctx);
        }
        return chain(op, ctx);
    }
    chain(op, ctx);
}

}  // extern "C"
