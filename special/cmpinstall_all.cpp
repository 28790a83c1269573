// The special functions every compiler starts with, installed in a fixed
// order when the compiler is set up.  An installer whose subsystem is not
// linked into this build is skipped; the first installer that fails stops
// the installation and its status fails the set-up.
#include "special/cmpspecial.h"

extern "C" {
int cmpinstall_solve(GCMP *ctx) __attribute__((weak));
int cmpinstall_dynarray(GCMP *ctx) __attribute__((weak));
int cmpinstall_invcdf(GCMP *ctx) __attribute__((weak));
int cmpinstall_limmoment(GCMP *ctx) __attribute__((weak));
int hashobj_install(GCMP *ctx) __attribute__((weak));
int cmpdnary_install(GCMP *ctx) __attribute__((weak));
int cmpinstall_assert(GCMP *ctx) __attribute__((weak));
int install_qkmatfuncs(GCMP *ctx) __attribute__((weak));
int cmpinstall_score_object(GCMP *ctx) __attribute__((weak));

int cmpinstall_all(GCMP *ctx) { return cmpinstall_allx(ctx, cmpadsi); }

int cmpinstall_allx(GCMP *ctx, int (*arrayio)(GCMP *)) {
    using Installer = int (*)(GCMP *);
    const Installer order[] = {cmpinstall_solve,    cmpinstall_callsubr, cmpinstall_dynarray, cmpinstall_invcdf,
                               cmpinstall_limmoment, cmpinstall_vname,   hashobj_install,     cmpdnary_install,
                               arrayio,             cmpinstall_assert,   install_qkmatfuncs,  cmpinstall_score_object};
    for (Installer install : order) {
        if (!install) continue;
        if (int st = install(ctx)) return st;
    }
    return 0;
}

}  // extern "C"
