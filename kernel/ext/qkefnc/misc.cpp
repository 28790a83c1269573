// The rest of the function directory in "qkefnc": FNONMISS and SYMGET.
//  - FNONMISS(x1, x2, ...): the first argument that is not missing; all
//    missing gives the missing value with the missing status.
//  - SYMGET(name): the text of a macro variable of the session (trailing
//    blanks of the name dropped, case not significant); a name that is not
//    set, or is no name, gives a blank result with the invalid-argument
//    status.  Only procedure steps set macro variables, so under `qk run`
//    every name is absent.
#include <string>

#include "kernel/proc/proc.h"
#include "qkefnc_impl.h"

namespace {

using namespace qkefnc;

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
    {"FNONMISS", 0, 2, 0, kNum3, 3, blockEntry(f_fnonmiss)},
    {"SYMGET", QKEFNC_F_CHAR | QKEFNC_F_LEN200, 1, 1, kChar1, 1, blockEntry(f_symget)},
};

}  // namespace

std::span<const qkefnc::FnRow> qkefnc::miscRows() { return kRows; }
