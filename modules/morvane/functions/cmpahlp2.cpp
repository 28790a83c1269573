// The pointer functions ISNULL, SETNULL, STRUCTINDEX, PTR2DBL and DBL2PTR of
// the module's build, and the installer of every built-in function its
// compilers start with.
//
// The set-up check is the library's (special/cmpstrptr.cpp): it refuses
// STRUCTINDEX, PTR2DBL and DBL2PTR while the host is locked down, since
// they turn numbers into addresses and addresses into numbers.  The run
// routine does all five; STRUCTINDEX refuses an index beyond the element
// count of a pointer to an array of known extent.
#include "modules/morvane/functions/cmparrayio.h"
#include "modules/morvane/step/cmpbridgetab.h"
#include "modules/morvane/functions/cmprunmacro.h"

#include "special/cmpspecial.h"

extern "C" {

int cmpchlp2(QKCMP_INST *inst) { return qkcmp_chlp(inst); }

int cmpahlp2(GCMP *ctx) { return cmpahlp_with(ctx, cmpchlp2); }

int mcn_installall(GCMP *ctx) {
    if (int st = cmpinstall_allx(ctx, cmpinstall_arrayio)) return st;
    if (int st = cmpbridge_install(ctx)) return st;
    // The session functions come after the library's special functions
    // (ASSERT among them).
    if (int st = cmpinstall_runmacro(ctx)) return st;
    return cmpahlp2(ctx);
}

}  // extern "C"
