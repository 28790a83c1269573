// The compile handle of a generated program: loaded from the program's pool
// and set up with the generation options (contract in codegen/cmpgen.h).
#include "codegen/cmpgen.h"

extern "C" int cmpimcCreate(GCMP *ctx, const CMPGENOPTS *opts) {
    CMPQKGPGM *pgm = cmpqkg_pgm(ctx);
    auto fail = [&] {
        if (ctx && ctx->cs && ctx->cs->status) *ctx->cs->status = 1;
        return 1;
    };
    if (!pgm) return fail();
    if (cmpimcOpen(&pgm->imc, pgm->pool, ctx->errjnl) != 0) return fail();
    QKCGInterface *cg = pgm->imc.cg;
    QKCGUnit *u = pgm->imc.unit;
    if (opts) {
        if (opts->opt49) cg->setOption(u, 49, 1);
        if (opts->opt48) cg->setOption(u, 48, 1);
        if (opts->flags & 1) cg->setOption(u, 42, 2);
    }
    if (ctx->optbits & 0x20) {  // DUMPQKGCODE
        cg->setOption(u, 49, 1);
        cg->setOption(u, 42, 2);
    }
    cg->setOption(u, 51, 4);
    cg->setOption(u, 53, 127);
    cg->setOption(u, 44, 93);
    return 0;
}
