// The run-time side of OUTPUT statements compiled for a procedure step: the
// step's output routine kept in the compiler context, and the routine
// OUTPUT that generated code calls once per executed OUTPUT statement.
#include "runtime/cmpoutput.h"

#include "base/cmpstate.h"

extern "C" {

void cmprun_setoutput(GCMP *ctx, CMPOUTPUTFN fn) {
    if (ctx) ctx->further[CMPOUTPUT_GCMP_SLOT] = reinterpret_cast<void *>(fn);
}

CMPOUTPUTFN cmprun_outputfn(GCMP *ctx) {
    return ctx ? reinterpret_cast<CMPOUTPUTFN>(ctx->further[CMPOUTPUT_GCMP_SLOT]) : nullptr;
}

int cmpqkg_output(CMPTHREAD *t, CMPSTMT *st) {
    GCMP *ctx = t && t->ctx ? t->ctx->gcmp : nullptr;
    CMPOUTPUTFN fn = cmprun_outputfn(ctx);
    return fn ? fn(ctx, t, st) : 0;
}

}  // extern "C"
