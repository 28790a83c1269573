// The compiled program as its runner reads it (contract in
// front/cmpcompiled.h): answers from the compiled-program record and the
// PDV layout, which stay the generator's.
#include "front/cmpcompiled.h"

#include <cstring>

#include "codegen/cmpgen.h"
#include "codegen/cmppdv.h"

extern "C" {

// Lookups on a compiled program, each starting from the record cmpqkg_pgm gives and answering null
// or 0 when that record or the part needed is absent. A bad segment only leaves *entry null; the
// thread record is still returned. cmppdv_zeroders instead works from the PDV area and writes
// zeros into one thread's storage.
CMPTHREAD *cmpqkg_runthread(GCMP *ctx, int thread, int segment, void **entry) {
    const CMPQKGPGM *pgm = cmpqkg_pgm(ctx);
    if (entry) *entry = nullptr;
    if (!pgm || !pgm->rtctx.threads || thread < 0 || thread >= pgm->rtctx.nthreads) return nullptr;
    if (entry && pgm->entries && segment >= 0 && segment < pgm->nentries) *entry = pgm->entries[segment];
    return &pgm->rtctx.threads[thread];
}

int cmpqkg_compiled(GCMP *ctx) {
    const CMPQKGPGM *pgm = cmpqkg_pgm(ctx);
    return pgm && pgm->imc.image && pgm->rtctx.threads ? 1 : 0;
}

void *cmpqkg_image(GCMP *ctx) {
    const CMPQKGPGM *pgm = cmpqkg_pgm(ctx);
    return pgm ? pgm->imc.image : nullptr;
}

void *cmpqkg_imagesym(GCMP *ctx, const char *name) {
    const CMPQKGPGM *pgm = cmpqkg_pgm(ctx);
    if (!pgm || !pgm->imc.cg || !pgm->imc.image || !name) return nullptr;
    return pgm->imc.cg->findSymbol(pgm->imc.image, name);
}

void *cmpqkg_pgmalloc(GCMP *ctx, size_t size) {
    const CMPQKGPGM *pgm = cmpqkg_pgm(ctx);
    // The block comes from the program's own pool, zero-filled.
    return pgm && pgm->pool ? pgm->pool->alloc(pgm->pool, size, QK_ZEROFILL) : nullptr;
}

int cmpqkg_namessysvalues(GCMP *ctx) {
    const CMPQKGPGM *pgm = cmpqkg_pgm(ctx);
    return pgm && pgm->sysrefs ? 1 : 0;
}

void cmppdv_zeroders(CMPSTATE *cs, int thread, int segment) {
    const CMPPDVAREA *a = cs ? cmppdv_area_peek(cs) : nullptr;
    if (!a || thread < 0 || thread >= a->nthreads) return;
    // A segment out of range falls back to segment 0, whereas a bad thread has already returned.
    const CMPPDVSEG &g = a->seg[segment >= 0 && segment < CMP_NSTLISTS ? segment : 0];
    if (g.dlen > 0 && a->derlist && cs->lit_0) {
        const double *zero = static_cast<const double *>(cs->lit_0->value);
        // Each thread owns a row of nder pointers: with nder 10, thread 2 and dstart 3 start at
        // slot 23. The cast widens the product before it can overflow an int.
        double *const *d = a->derlist + static_cast<int64_t>(thread) * a->nder + g.dstart;
        // Slots may be null or point at the shared literal zero, which is not written.
        for (int64_t i = 0; i < g.dlen; i++)
            if (d[i] && d[i] != zero) *d[i] = 0;
    }
    if (g.b4len > 0 && a->thaddr[4] && a->thaddr[4][thread])
        std::memset(a->thaddr[4][thread] + g.b4start, 0, static_cast<size_t>(g.b4len));
}

}  // extern "C"
