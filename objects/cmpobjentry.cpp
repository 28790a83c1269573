// The entry points of object types that the compiler module's vector and
// the QKCMP words hand to clients: each forwards to the object layer
// (cmpobj.h) unchanged.
#include "objects/cmpobjentry.h"

extern "C" {

// Gives C callers one-line entries to the object layer: define a type, add member variables to it,
// create an object of it, then fetch its instance for a thread and ask that instance for members
// or names. The entries keep no state of their own and return what the layer returns. Only the two
// name queries check their pointers first.
CMPOBJTYPE *cmpobjdef(GCMP *ctx, const char *name, CMPOBJCTOR ctor, CMPOBJDTOR dtor, void *ctorctx) {
    return cmpobjtype_create(ctx, name, ctor, dtor, ctorctx);
}

int cmpobjmvars(CMPOBJTYPE *type, const CMPSTRDESC *names, const CMPOBJMEMTYPE *descs, const int64_t *sizes,
                int count, GCMP *ctx) {
    return cmpobjtype_addmemvars(type, names, descs, sizes, count, ctx);
}

CMPSYM *cmpobject(GCMP *ctx, const CMPSTRDESC *objname, const CMPSTRDESC *typname, CMPOBJPARMS *parms) {
    return cmpobj_create(ctx, objname, typname, parms);
}

void cmpobjectf(GCMP *ctx, CMPSYM *sym) { cmpobj_free(ctx, sym); }

CMPOBJECT *cmpobjgetobjptr(GCMP *ctx, CMPSYM *sym, long thread) { return cmpobj_getobjptr(ctx, sym, thread); }

CMPSYM *cmpobjgetmvar(GCMP *ctx, const CMPOBJECT *inst, const CMPSTRDESC *member) {
    return cmpobj_getmvar(ctx, inst, member);
}

int64_t cmpinstgetobjtype(const CMPOBJECT *inst, CMPSTRDESC *out) {
    // On a null argument the descriptor is not written, so a caller must test the length before
    // reading it.
    if (!inst || !out) return 0;
    return cmpobj_getobjtypename(inst, out);
}

int64_t cmpinstgetobjname(const CMPOBJECT *inst, CMPSTRDESC *out) {
    if (!inst || !out) return 0;
    return cmpobj_getobjname(inst, out);
}

CMPOBJECT *cmpinstgetobjinst(GCMP *ctx, CMPSYM *sym, long thread) { return cmpobj_getobjptr(ctx, sym, thread); }

CMPOBJECT *cmpinstgetnextobj(GCMP *ctx, CMPOBJINST **cursor, const char *typname, int64_t typlen) {
    return cmpobj_getnextobj(ctx, cursor, typname, typlen);
}

}  // extern "C"
