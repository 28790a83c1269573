// cmpresextc.cpp - type agreement of the arguments of external C functions
// (contract in front/cmpresextc.h, which the resolver of calls includes: the
// check lives here, beside the prototype model it reads).
//
// An external function's parameter has the C type its prototype declares;
// the program's actual has the type of a program value (a double, a
// character string, or an array of either), or, for a structure variable or
// a member of one, its own C type.  They are compared in this order, the
// first disagreement reported:
//   1. element types of arrays: an array actual (or an array parameter) of
//      another C type is not converted element by element;
//   2. two character types agree (char and char * alike);
//   3. a constant cannot stand for a pointer to a pointer, nor for any other
//      pointer the function reads through;
//   4. a structure variable must be of the declared structure type, a member
//      of the declared C type (with the same date convention); a pointer
//      member (_NULL_ among them) goes to any pointer that is no array;
//   5. a structure parameter takes nothing but a structure.
#include "front/cmpresextc.h"

#include <cstring>
#include <string_view>

#include "base/client/qkclient.h"
#include "external/efnmodel.h"
#include "front/cmpexpr.h"

#define QKCMP_AUTOCONV_ARRAY     QKCMP_MSGNO(204)
#define QKCMP_DPTR_PROMOTE       QKCMP_MSGNO(205)
#define QKCMP_FUNCARG_CONST      QKCMP_MSGNO(206)
#define QKCMP_FUNCARG_ERR        QKCMP_MSGNO(207)
#define QKCMP_FUNCARG_EXCEL      QKCMP_MSGNO(208)
#define QKCMP_FUNCARG_ERR3       QKCMP_MSGNO(213)
#define QKCMP_FUNCARG_ERRSTRUCT  QKCMP_MSGNO(214)

namespace {

// The names messages print for C type codes; "char *" prints as "char".
constexpr std::string_view kTypes[] = {"",       "void",  "double", "char",    "short",  "int",       "long",
                                       "char *", "struct", "float", "dynamic", "object", "dictionary"};

std::string_view typeName(int code) {
    if (code < 0 || code >= static_cast<int>(sizeof kTypes / sizeof kTypes[0])) return "";
    return code == EFN_STRING ? std::string_view("char") : kTypes[code];
}

template <class... A>
bool refuse(GCMP *ctx, QKStatus code, A... a) {
    if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, code, a...);
    return false;
}

bool isCharacter(int code) { return code == EFN_CHAR || code == EFN_STRING; }

// The structure type of a structure variable, or null.
const CMPSTRTYPE *structOf(const CMPSYM *a) {
    if (a->kind != 'a' || !(a->flag3 & SYM_F3_STRUCT) || !a->value) return nullptr;
    return static_cast<const CMPSTRTYPE *>(static_cast<const CMPARRAY *>(a->value)->structtype);
}

// The C type of a member of a structure, or null.
const CMPSTRMEMD *memberType(const CMPSYM *a) {
    if (a->kind == 'a' || !(a->flag3 & SYM_F3_STRUCT) || !a->info) return nullptr;
    const auto *link = static_cast<const CMPSTRLINK *>(a->info->structlink);
    return link && link->base != a ? link->ctype : nullptr;
}

}  // namespace

bool cmpres_externArgAgrees(GCMP *ctx, const CMPFUNC *f, int i, const CMPSTRMEMD &d, const CMPSYM *a, bool tail) {
    if (!ctx || !f || !a || d.code == EFN_DYNAMIC) return true;
    const int64_t fl = f->namelen;
    const CMPSTRTYPE *stype = structOf(a);
    const CMPSTRMEMD *member = memberType(a);
    // The actual's C type: its own record for a structure or a member, else
    // a double or a character string (as a C array of text pointers holds).
    const bool texts = a->type == 'c' || cmpexpr_textpointers(a);
    const int acode = stype ? EFN_STRUCT : member ? member->code : texts ? EFN_CHAR : EFN_DOUBLE;
    const bool aarray = stype ? false : member ? (member->flags[0] & EFN_M0_ARRAY) != 0 : a->kind == 'a' || a->kind == 'm';
    const bool darray = (d.flags[0] & EFN_M0_ARRAY) != 0;
    const bool same = acode == d.code || (isCharacter(acode) && isCharacter(d.code));
    // 1.
    if (!same && (aarray || darray)) {
        const std::string_view dn = typeName(d.code), an = typeName(acode);
        return refuse(ctx, QKCMP_AUTOCONV_ARRAY, i, static_cast<int64_t>(dn.size()), dn.data(),
                      static_cast<int64_t>(an.size()), an.data());
    }
    // 2.
    if (isCharacter(acode) && isCharacter(d.code)) return true;
    const bool dpointer = (d.flags[0] & (EFN_M0_PTR | EFN_M0_ARRAY)) != 0;
    // 3.
    if (a->kind == 'l' && (d.flags[0] & EFN_M0_PTR2)) return refuse(ctx, QKCMP_DPTR_PROMOTE, i, fl, f->name);
    if (a->kind == 'l' && dpointer && !tail) return refuse(ctx, QKCMP_FUNCARG_CONST, i, fl, f->name);
    // 4.
    if (member) {
        if ((member->flags[0] & EFN_M0_PTR) && !(member->flags[0] & EFN_M0_ARRAY) && dpointer && !darray) return true;
        if (member->code == d.code) {
            if ((member->flags[0] & EFN_M0_DATE) != (d.flags[0] & EFN_M0_DATE))
                return refuse(ctx, QKCMP_FUNCARG_EXCEL, i, fl, f->name);
        } else {
            const std::string_view dn = typeName(d.code), an = typeName(member->code);
            return refuse(ctx, QKCMP_FUNCARG_ERR, i, fl, f->name, static_cast<int64_t>(dn.size()), dn.data(),
                          static_cast<int64_t>(an.size()), an.data());
        }
    }
    if (stype) {
        if (d.code == EFN_STRUCT) {
            const CMPSTRNAME *want = d.sname;
            if (want && want->text && stype->name.len == want->len &&
                std::memcmp(stype->name.text, want->text, static_cast<size_t>(want->len)) == 0)
                return true;
            return refuse(ctx, QKCMP_FUNCARG_ERRSTRUCT, i, fl, f->name, static_cast<int64_t>(a->namelen), a->name,
                          stype->name.len, stype->name.text, want ? want->len : int64_t{0}, want && want->text ? want->text : "");
        }
        const std::string_view dn = typeName(d.code), an = typeName(EFN_STRUCT);
        return refuse(ctx, QKCMP_FUNCARG_ERR, i, fl, f->name, static_cast<int64_t>(dn.size()), dn.data(),
                      static_cast<int64_t>(an.size()), an.data());
    }
    // 5.
    if (d.code == EFN_STRUCT) {
        const std::string_view an = typeName(acode);
        const CMPSTRNAME *want = d.sname;
        return refuse(ctx, QKCMP_FUNCARG_ERR3, i, fl, f->name, static_cast<int64_t>(a->namelen), a->name,
                      static_cast<int64_t>(an.size()), an.data(), want ? want->len : int64_t{0},
                      want && want->text ? want->text : "");
    }
    return true;
}
