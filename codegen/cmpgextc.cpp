// The C text of a program's external functions, written into its compile
// unit through the generator's writer (which may hold text back): the
// standard declarations and the packages' types, the functions of LINK
// modules that package source calls, the package-level source, the bridge
// routine, and each referenced function's prototype with its source, or
// bound to the address where the packages' own unit or a module has it.
// The text itself is external/efntext.cpp's; this file says where it goes
// and gives the functions their C names.
#include <string>

#include "codegen/cmpgen.h"
#include "codegen/cmpgfunc.h"
#include "external/efnbridge.h"
#include "external/efnmodel.h"
#include "runtime/cmpfunc.h"

namespace {

int addline(void *owner, const char *text, ptrdiff_t len) {
    return cmpqkg_addtext(static_cast<CMPQKGPGM *>(owner), 1, text, len);
}

}  // namespace

extern "C" void defineExtFuncs(GCMP *ctx, void *set) {
    auto *st = static_cast<EFNSTATE *>(set);
    CMPQKGPGM *p = cmpqkg_pgm(ctx);
    if (!st || !p || !p->imc.cg) return;
    auto fail = [&](int32_t v) {
        if (ctx->cs && ctx->cs->status) *ctx->cs->status = v;
    };
    bool any = st->hassource || st->defines || st->enums || st->typedefs || st->structs;
    for (EFNDECL *d = st->funcs; d && !any; d = d->next)
        if (d->func && (static_cast<CMPFUNC *>(d->func)->flags1 & CMPFN_F1_REFERENCED)) any = true;
    if (!any) return;
    const EFNSINK k{&p->imc, addline, p};
    efn_qkextkernel(p->qk);
    if (efn_stdlibs(st, &k) || efn_qkextlibs(&p->imc) || efn_packagetypes(st, &k)) return fail(1016);
    p->hf.extsource = 1;
    // Package source may call the functions of its LINK modules by their
    // own names (the PROTO step's compile test bound them so): each one
    // found is declared under its name and bound to its address before any
    // source comes.
    if (st->hassource)
        for (EFNDECL *d = st->funcs; d; d = d->next) {
            if (d->src || d->bridge || d->nproto == 0 || d->name.len == 0 || !d->hdr) continue;
            void *addr = efn_address(d);
            if (!addr) continue;
            if (!efn_putline(k, "")) return fail(1016);
            for (int32_t i = 0; i < d->nproto; i++)
                if (!efn_putline(k, efn_text(d->proto[i]))) return fail(1016);
            if (!efn_bind(&k, efn_text(d->name).c_str(), addr)) return fail(1016);
        }
    if (!efn_globalsource(st, &k)) return fail(1016);
    // Bridged functions run in the bridge process: their calls go through
    // the bridge routine.
    for (EFNDECL *d = st->funcs; d; d = d->next) {
        auto *f = static_cast<CMPFUNC *>(d->func);
        if (!f || !d->bridge || !(f->flags1 & CMPFN_F1_REFERENCED)) continue;
        if (!efn_putline(k, "int efnBridgeCall(void*,void*,void*,int,void*,void**);") ||
            !efn_bind(&k, "efnBridgeCall", reinterpret_cast<void *>(&efnBridgeCall)))
            return fail(1016);
        break;
    }
    for (EFNDECL *d = st->funcs; d; d = d->next) {
        auto *f = static_cast<CMPFUNC *>(d->func);
        if (!f || d->name.len == 0 || d->bridge || d->nproto == 0) continue;
        if (d->src && d->compiled && d->addr) {
            // Compiled in the packages' own unit (cmpqkg_genCfuncs): bound.
            if (!(f->flags1 & CMPFN_F1_REFERENCED)) continue;
            cmpqkg_funcname(ctx, f);
            if (!f->cident || !efn_bound(&k, d, f->cident, d->addr)) return fail(1016);
            continue;
        }
        if (d->src) {
            // Source in the unit: the function keeps its own C name.
            if (!f->cident) f->cident = d->name.text;
            if (!efn_putline(k, "")) return fail(1016);
            for (int32_t i = 0; i < d->nproto; i++)
                if (!efn_putline(k, efn_text(d->proto[i]))) return fail(1016);
            for (EFNLINE *l = d->src; l; l = l->next)
                if (!efn_putline(k, efn_text(l->text))) return fail(1016);
            if (!efn_putline(k, "\n")) return fail(1016);
            continue;
        }
        if (!(f->flags1 & CMPFN_F1_REFERENCED)) continue;
        void *addr = efn_address(d);
        // Without an address the function keeps no C name: its calls report it.
        if (!addr) continue;
        cmpqkg_funcname(ctx, f);
        if (!f->cident || !efn_bound(&k, d, f->cident, addr)) return fail(1016);
    }
}
