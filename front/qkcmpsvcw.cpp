// QKCMP words that switch on services of neighbouring subsystems: the
// predefined Python object type (word 193) and the interactive debugger
// (words 194-196).
//
// Each service is reached only when its subsystem is linked into this
// build; otherwise the word answers QKCMP_E_NOTAVAIL and changes nothing.
// The debugger switch matters to the generator: with it on, every
// statement calls the debugger's run-time routines, so it is never turned
// on in a build that cannot bind them (the program would not compile).
#include "front/qkcmpobj.h"
#include "front/quelix.h"

extern "C" {
// The Python object type's installer and the debugger's statement routine,
// present only in builds that link those subsystems.
int cmppy(GCMP *ctx) __attribute__((weak));
void cmpqkg_debug(void) __attribute__((weak));
int cmpdbgenable(CMPSTATE *cs, const char *name, int len) __attribute__((weak));
int cmpdbg_enabled(CMPSTATE *cs) __attribute__((weak));

int qkcmp_python(QKCMP *obj) {
    GCMP *ctx = obj ? obj->gcmp : nullptr;
    if (!cmppy) return static_cast<int>(QKCMP_E_NOTAVAIL);
    return cmppy(ctx);
}

// 1 when the debugger is switched on and knows where to connect (a host
// and a port); else 0.
int qkcmp_debuggerenabled(QKCMP *obj) {
    CMPSTATE *cs = obj && obj->gcmp ? obj->gcmp->cs : nullptr;
    return cs && cmpdbg_enabled ? cmpdbg_enabled(cs) : 0;
}

// Switches the debugger on: 0, 1 without a compile state, QKCMP_E_NOTAVAIL
// when this build has no debugger.
int qkcmp_enabledebugger(QKCMP *obj) {
    CMPSTATE *cs = obj && obj->gcmp ? obj->gcmp->cs : nullptr;
    if (!cs) return 1;
    if (!cmpqkg_debug || !cmpdbgenable) return static_cast<int>(QKCMP_E_NOTAVAIL);
    return cmpdbgenable(cs, nullptr, 0);
}

// The display name is not used: the same as qkcmp_enabledebugger.
int qkcmp_debuggersetdisplayname(QKCMP *obj, ...) { return qkcmp_enabledebugger(obj); }

}  // extern "C"
