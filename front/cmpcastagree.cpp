// cmpcastagree.cpp - type agreement of an actual argument with the declared
// one when a call of a user FUNCTION, SUBROUTINE, installed or external C
// function is bound (cmpcast_agrees, cmpcast.h), from the two casts: the
// declared cast (a prototype's parameter, else get_cast of the declared
// symbol) and the actual one (a structure's or member's own C type record,
// else get_cast_actual).  They are compared in this order, the first
// disagreement reported:
//   1. element types of arrays: an array of another C type (either side)
//      is not converted element by element;
//   2. two character types agree (char and char * alike);
//   3. a constant can stand neither for a pointer level the callee assigns
//      through (a variable can: the callee may point it elsewhere) nor for
//      a pointer it reads through;
//   4. a structure variable or member: _NULL_ goes to any pointer that is
//      no array; otherwise the C types must be equal, with the same date
//      convention;
//   5. an array: the actual's first extent at least the declared one, and
//      its second when one is declared (an extent declared "*" takes any; a
//      matrix whose extents are known only at run time passes);
//   6. a structure parameter takes a structure variable of its own type
//      (the name's exact bytes) and nothing else.
// A dynamic declaration takes any actual: the callee's set-up checks it.
#include "front/cmpcast.h"

#include <cstring>
#include <strings.h>

#include "base/client/qkclient.h"
#include "front/cmpexpr.h"
#include "runtime/cmphostcall.h"

#define QKCMP_AUTOCONV_ARRAY    QKCMP_MSGNO(204)
#define QKCMP_DPTR_PROMOTE      QKCMP_MSGNO(205)
#define QKCMP_FUNCARG_CONST     QKCMP_MSGNO(206)
#define QKCMP_FUNCARG_ERR       QKCMP_MSGNO(207)
#define QKCMP_FUNCARG_EXCEL     QKCMP_MSGNO(208)
#define QKCMP_FUNCARG_ERR3      QKCMP_MSGNO(213)
#define QKCMP_FUNCARG_ERRSTRUCT QKCMP_MSGNO(214)

namespace {

constexpr int32_t kUnsized = 2147483647;  // a matrix with no elements yet
constexpr int32_t kStruct = 8, kDynamic = 10;

template <class... A>
int refuse(GCMP *ctx, QKStatus code, A... a) {
    if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, code, a...);
    return 0;
}

bool charcode(int32_t code) { return code == 3 || code == 7; }

// The structure type of a structure variable, or null.
const CMPSTRTYPE *structOf(const CMPSYM *a) {
    if (a->kind != 'a' || !(a->flag3 & SYM_F3_STRUCT) || !a->value) return nullptr;
    return static_cast<const CMPSTRTYPE *>(static_cast<const CMPARRAY *>(a->value)->structtype);
}

// A member of a C structure (its own C type record stands for it).
bool member(const CMPSYM *a) {
    if (a->kind == 'a' || !(a->flag3 & SYM_F3_STRUCT) || !a->info) return false;
    const auto *link = static_cast<const CMPSTRLINK *>(a->info->structlink);
    return link && link->base != a && link->ctype;
}

bool isNull(const CMPSYM *a) { return a->namelen == 6 && strncasecmp(a->name, "_NULL_", 6) == 0; }

}  // namespace

extern "C" {

void cmpcast_fromctype(const CMPSTRMEMD *t, CMPCAST *out) {
    std::memset(out, 0, sizeof *out);
    if (!t) return;
    out->code = t->code;
    out->dim1 = t->dim1;
    out->dim2 = t->dim2;
    if (t->sname && t->sname->text) {
        out->tname = t->sname->text;
        out->tnamelen = t->sname->len;
    }
    out->flags = t->flags[0] & (CMPCAST_POINTER | CMPCAST_ASSIGNPTR | CMPCAST_ARRAY | CMPCAST_DATE);
    if (t->flags[0] & 0x04) out->flags |= CMPCAST_ARRAY;  // a C matrix (two extents) is an array
}

int cmpcast_agrees(GCMP *ctx, const CMPFUNC *f, int i, const CMPCAST *dc, const CMPCAST *ac, const CMPSYM *a,
                   int tail) {
    if (!ctx || !f || !dc || !ac || !a || dc->code == kDynamic || ac->code == kDynamic) return 1;
    const int64_t fl = f->namelen;
    const bool darray = dc->flags & CMPCAST_ARRAY, aarray = ac->flags & CMPCAST_ARRAY;
    const bool same = dc->code == ac->code || (charcode(dc->code) && charcode(ac->code));
    int64_t dn = 0, an = 0;
    const char *dname = cmpcast_typename(dc->code, &dn), *aname = cmpcast_typename(ac->code, &an);
    // 1.
    if (!same && (darray || aarray)) return refuse(ctx, QKCMP_AUTOCONV_ARRAY, i, dn, dname, an, aname);
    // 2.
    if (charcode(dc->code) && charcode(ac->code)) return 1;
    // 3.
    if ((dc->flags & CMPCAST_ASSIGNPTR) && (ac->flags & CMPCAST_LITERAL))
        return refuse(ctx, QKCMP_DPTR_PROMOTE, i, fl, f->name);
    if ((dc->flags & (CMPCAST_POINTER | CMPCAST_ARRAY)) && !(dc->kind & CMPCAST_K_BYVALUE) && !tail &&
        (ac->flags & CMPCAST_LITERAL))
        return refuse(ctx, QKCMP_FUNCARG_CONST, i, fl, f->name);
    // 4.
    const CMPSTRTYPE *stype = structOf(a);
    if (stype || member(a)) {
        if (isNull(a) && (dc->flags & CMPCAST_POINTER) && !darray) return 1;
        if (!same) return refuse(ctx, QKCMP_FUNCARG_ERR, i, fl, f->name, dn, dname, an, aname);
        if ((dc->flags ^ ac->flags) & CMPCAST_DATE) return refuse(ctx, QKCMP_FUNCARG_EXCEL, i, fl, f->name);
    }
    // 5.
    if (darray && aarray && !tail && ac->dim1 != kUnsized) {
        if (dc->dim1 > 0 && ac->dim1 < dc->dim1)
            return refuse(ctx, QKCMP_FUNCARG_DIM1, i, fl, f->name, static_cast<int>(dc->dim1));
        if (dc->dim2 > 0 && ac->dim2 <= 0) return refuse(ctx, QKCMP_FUNCARG_ARRDIM, i, fl, f->name, 2);
        if (dc->dim2 > 0 && ac->dim2 < dc->dim2)
            return refuse(ctx, QKCMP_FUNCARG_DIM2, i, fl, f->name, static_cast<int>(dc->dim2));
    }
    // 6.
    if (dc->code == kStruct) {
        const int64_t wl = dc->tname ? dc->tnamelen : 0;
        const char *want = dc->tname ? dc->tname : "";
        if (!stype) return refuse(ctx, QKCMP_FUNCARG_ERR3, i, fl, f->name, static_cast<int64_t>(a->namelen), a->name, an, aname, wl, want);
        if (stype->name.len != wl || !stype->name.text || std::memcmp(stype->name.text, want, static_cast<size_t>(wl)) != 0)
            return refuse(ctx, QKCMP_FUNCARG_ERRSTRUCT, i, fl, f->name, static_cast<int64_t>(a->namelen), a->name,
                          stype->name.len, stype->name.text, wl, want);
    }
    return 1;
}

}  // extern "C"
