// The rest of the function directory in "qkefnc": CONSTANT, FNONMISS and
// SYMGET.
//  - CONSTANT(name [, parameter]): a mathematical or machine constant by
//    name (case and surrounding blanks not significant): E, PI, EULER;
//    EXACTINT [, bytes] the largest integer a double of that many bytes
//    (3 to 8, default 8) holds exactly; BIG, SMALL and MACEPS, the largest
//    and smallest positive doubles and the machine epsilon, with LOGBIG,
//    LOGSMALL, LOGMACEPS [, base] (natural logarithms without a base) and
//    SQRTBIG, SQRTSMALL, SQRTMACEPS.  An unknown name, a parameter given to
//    a constant that takes none or one outside its range gives the missing
//    value with the invalid-argument status.
//  - FNONMISS(x1, x2, ...): the first argument that is not missing; all
//    missing gives the missing value with the missing status.
//  - SYMGET(name): the text of a macro variable of the session (trailing
//    blanks of the name dropped, case not significant); a name that is not
//    set, or is no name, gives a blank result with the invalid-argument
//    status.  Only procedure steps set macro variables, so under `qk run`
//    every name is absent.
#include <cfloat>
#include <cmath>
#include <string>

#include "kernel/proc/proc.h"
#include "qkefnc_impl.h"

namespace {

using namespace qkefnc;

// The names of CONSTANT and what each takes as its parameter.
enum class Param { none, bytes, base };
struct Constant {
    const char *name;
    double value;
    Param param;
};
const Constant kConstants[] = {
    {"E", M_E, Param::none},
    {"PI", M_PI, Param::none},
    {"EULER", 0.57721566490153286061, Param::none},
    {"EXACTINT", 9007199254740992.0, Param::bytes},
    {"BIG", DBL_MAX, Param::none},
    {"LOGBIG", std::log(DBL_MAX), Param::base},
    {"SQRTBIG", std::sqrt(DBL_MAX), Param::none},
    {"SMALL", DBL_MIN, Param::none},
    {"LOGSMALL", std::log(DBL_MIN), Param::base},
    {"SQRTSMALL", std::sqrt(DBL_MIN), Param::none},
    {"MACEPS", DBL_EPSILON, Param::none},
    {"LOGMACEPS", std::log(DBL_EPSILON), Param::base},
    {"SQRTMACEPS", std::sqrt(DBL_EPSILON), Param::none},
};

QKStatus f_constant(void *pv, void *r_, void *) {
    auto *r = static_cast<double *>(r_);
    auto *p = static_cast<Par *>(pv);
    if (!p || !r || argc(p) < 1 || argc(p) > 2) return failnum(r, QKEFNC_RC_INVARG);
    std::string_view name = text(p, 1);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    const Constant *c = nullptr;
    for (const Constant &k : kConstants) {
        const size_t n = std::strlen(k.name);
        bool same = name.size() == n;
        for (size_t i = 0; same && i < n; i++) same = (name[i] & ~0x20) == k.name[i];
        if (same) c = &k;
    }
    if (!c) return failnum(r, QKEFNC_RC_ARG(1));
    if (argc(p) == 1) {
        *r = c->value;
        return 0;
    }
    const double x = num(p, 2);
    if (ismiss(x)) return failnum(r, QKEFNC_RC_MISSING);
    if (c->param == Param::bytes) {
        // A double of k bytes keeps 8k - 11 bits of its fraction.
        if (x < 3 || x > 8 || x != std::trunc(x)) return failnum(r, QKEFNC_RC_ARG(2));
        *r = std::ldexp(1.0, static_cast<int>(8 * x - 11));
        return 0;
    }
    if (c->param == Param::base) {
        if (!(x > 0) || x == 1 || std::isinf(x)) return failnum(r, QKEFNC_RC_ARG(2));
        *r = c->value / std::log(x);
        return 0;
    }
    return failnum(r, QKEFNC_RC_ARG(2));
}

QKStatus f_fnonmiss(void *pv, void *r_, void *) {
    auto *r = static_cast<double *>(r_);
    auto *p = static_cast<Par *>(pv);
    if (!p || !r) return failnum(r, QKEFNC_RC_INVARG);
    for (long i = 1; i <= argc(p); i++) {
        const double x = num(p, i);
        if (!ismiss(x)) {
            *r = x;
            return 0;
        }
    }
    return failnum(r, QKEFNC_RC_MISSING);
}

QKStatus f_symget(void *pv, void *r_, void *) {
    auto *r = static_cast<XStr *>(r_);
    auto *p = static_cast<Par *>(pv);
    std::string value;
    if (!p || argc(p) < 1 || !qkk::procMacroValue(text(p, 1), &value)) return failtext(r, QKEFNC_RC_INVARG);
    return setresult(r, value);
}

const FnRow kRows[] = {
    {"CONSTANT", 0, 1, 2, kCharNum, 2, blockEntry<f_constant>()},
    {"FNONMISS", 0, 2, 0, kNum3, 3, blockEntry<f_fnonmiss>()},
    {"SYMGET", QKEFNC_F_CHAR | QKEFNC_F_LEN200, 1, 1, kChar1, 1, blockEntry<f_symget>()},
};

}  // namespace

std::span<const qkefnc::FnRow> qkefnc::miscRows() { return kRows; }
