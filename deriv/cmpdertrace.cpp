// The memory trace of differentiation (MEMTRACE): the lines the drivers
// write at their trace points and the differentiation counter of the
// memory report.  Lines go out only where a report hook is installed (the
// compiler module's build); the library's build writes nothing.
//
// The derivative records that outlive a request live in "CMPDerTemp" of
// each compile state (the program's and every function body's); the
// differentiation counter of the program's compile state is the bytes
// those pools hold now.  A request keeps its short-lived records in its
// work record, not in a pool of its own, so no line reports one.
#include <cstdio>

#include "base/cmpreport.h"
#include "deriv/cmpderwork.h"
#include "front/cmpdecl.h"

namespace der {

namespace {

CMPSTATE *program(GCMP *ctx) { return ctx->outer ? ctx->outer : ctx->cs; }

int64_t heldby(CMPSTATE *cs) {
    State *st = cs ? state(cs, false) : nullptr;
    return st ? cmp_poolbytes(st->temp) : 0;
}

}  // namespace

bool memtraceon(GCMP *ctx) {
    const CMPOPTSW *o = ctx && ctx->cs ? cmpoptsw(program(ctx)) : nullptr;
    return o && o->memtrace;
}

void memtrace(GCMP *ctx, const char *text) {
    if (!memtraceon(ctx)) return;
    CMPSTATE *cs = program(ctx);
    int64_t bytes = heldby(cs);
    if (CMPFUNCTAB *t = cmpfun_table(ctx))
        for (int id = 1; id <= t->count && id < t->idcap; id++)
            if (t->ids[id] && t->ids[id]->body && t->ids[id]->body != cs) bytes += heldby(t->ids[id]->body);
    cs->memuse[CMPMU_DER] = bytes;
    cmp_memtrace(cs, text, 1);
}

void memtrace_release(GCMP *ctx, CMPSTATE *cs, const CMPFUNC *f) {
    if (!memtraceon(ctx)) return;
    const long long bytes = static_cast<long long>(heldby(cs));
    char text[CMP_NAME_MAX + 128];
    if (f)
        std::snprintf(text, sizeof text, "MEMTRACE: Freeing long-term temporary derivative pool for function '%.*s': %lld.",
                      static_cast<int>(f->namelen), f->name, bytes);
    else
        std::snprintf(text, sizeof text, "MEMTRACE: Freeing long-term temporary derivative pool: %lld.", bytes);
    cmp_memtrace(program(ctx), text, 0);
    // The counter is refreshed only at trace points: with MEMTRACE turned
    // on after the request it never counted these bytes.
    int64_t &counter = program(ctx)->memuse[CMPMU_DER];
    counter = counter > bytes ? counter - bytes : 0;
}

}  // namespace der
