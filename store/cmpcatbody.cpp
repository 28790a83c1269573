// Bodies of catalog-package functions (cmpcatbody.h).
#include "store/cmpcatbody.h"

#include <cstring>
#include <string>

#include "base/cmpmem.h"
#include "base/cmpsym.h"
#include "runtime/cmpsubprog.h"

extern "C" int cmplib_readbody(GCMP *ctx, CMPFUNC *fn, const CMPBINIO *io, int version, const char *what,
                               const char *const *argnames, int64_t nargs) {
    CMPFUNCTAB *t = ctx ? cmpfun_table(ctx) : nullptr;
    if (!t || !fn || !io || !ctx->cs) return CMPBIN_R_GRAPH;
    CMPSTATE *prog = ctx->cs, *outer = ctx->outer;
    const int32_t subflag = ctx->subflag;
    CMPFUNC *defining = t->defining;
    if (!fn->body) {
        if (cmpsbps(ctx) != 0) return CMPBIN_R_GRAPH;
        fn->body = ctx->cs;
    } else {
        ctx->outer = prog;
        ctx->cs = fn->body;
        ctx->subflag = 1;
    }
    t->defining = fn;
    // The body's RETURN statements assign its own result variable.
    if (!(fn->flags1 & CMPFN_F1_NORETURN)) {
        const std::string r = "_" + std::string(fn->name, static_cast<size_t>(fn->namelen)) + "_";
        const bool text = fn->rtype == 'c';
        fn->result = cmpsymdx(r.c_str(), static_cast<int64_t>(r.size()), 'v', text ? 'c' : 'n', text ? 64 : 1, ctx);
    }
    int rc = gencmpfun(ctx, io, version, what, nullptr);
    if (rc == CMPBIN_R_OK && argnames) {
        fn->params = CMPLIST{};
        for (int64_t i = 0; i < nargs && rc == CMPBIN_R_OK; i++) {
            CMPSYM *s = argnames[i] ? cmpsymfind(ctx, argnames[i], static_cast<int64_t>(std::strlen(argnames[i])), 0)
                                    : nullptr;
            if (!s) rc = CMPBIN_R_GRAPH;
            else cmplst(&fn->params, s, ctx);
        }
    }
    cmpsbpp(ctx);
    ctx->cs = prog;
    ctx->outer = outer;
    ctx->subflag = subflag;
    t->defining = defining;
    if (rc == CMPBIN_R_OK && fn->body && (fn->body->errflag || fn->body->semstatus)) rc = CMPBIN_R_GRAPH;
    return rc;
}
