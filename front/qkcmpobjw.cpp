// The QKCMP words of object types (qkcmpobjw.h).
#include "front/qkcmpobjw.h"

extern "C" {

// A null object yields null with no message, since the compiler context that the type is created
// in comes from the object.
CMPOBJTYPE *qkcmp_objdef(QKCMP *obj, const char *name, CMPOBJCTOR ctor, CMPOBJDTOR dtor, void *ctorctx) {
    return obj ? cmpobjtype_create(obj->gcmp, name, ctor, dtor, ctorctx) : nullptr;
}

int qkcmp_objaddmvar(QKCMP *obj, CMPOBJTYPE *type, const CMPSTRDESC *names, const CMPOBJMEMTYPE *descs,
                     const int64_t *sizes, int count) {
    return obj ? cmpobjtype_addmemvars(type, names, descs, sizes, count, obj->gcmp) : 0;
}

void qkcmp_getobjtype(QKCMP *obj, CMPOBJECT *inst, CMPSTRDESC *out) {
    (void)obj;
    // When either pointer is null, the descriptor is left as it was, so a caller that may pass a
    // null instance should preset it.
    if (!inst || !out) return;
    cmpobjtype_gettypename(cmpobj_gettype(inst), out);
    // Both lengths carry the text length: a name of 5 characters gives len 5 and maxlen 5.
    out->maxlen = out->len;
}

void qkcmp_getobjname(QKCMP *obj, CMPOBJECT *inst, CMPSTRDESC *out) {
    (void)obj;
    if (!inst || !out) return;
    cmpobj_getobjname(inst, out);
    out->maxlen = out->len;
}

// Takes the instance context instead of the compiler object, and hands both arguments on
// unchecked.
CMPOBJECT *instf_getobjarg(QKCMP_INST *inst, int index) { return cmpinstgetobjarg(inst, index); }

void *qkcmp_getobjinst(QKCMP *obj, CMPOBJECT *inst, long thread) {
    return obj ? cmpobj_getobjinst(obj->gcmp, inst, thread) : nullptr;
}

CMPOBJECT *qkcmp_getnextobj(QKCMP *obj, CMPOBJINST **cursor, const char *typname, int64_t typlen) {
    // A null object leaves the caller's cursor untouched.
    return obj ? cmpobj_getnextobj(obj->gcmp, cursor, typname, typlen) : nullptr;
}

CMPOBJECT *qkcmp_getobjptr(QKCMP *obj, CMPSYM *sym, long thread) {
    return obj ? cmpobj_getobjptr(obj->gcmp, sym, thread) : nullptr;
}

CMPSYM *qkcmp_objgetmvar(QKCMP *obj, CMPOBJECT *inst, const CMPSTRDESC *member) {
    return obj ? cmpobj_getmvar(obj->gcmp, inst, member) : nullptr;
}

CMPSYM *qkcmp_objcreate(QKCMP *obj, const CMPSTRDESC *objname, const CMPSTRDESC *typname, CMPOBJPARMS *parms) {
    return obj ? cmpobj_create(obj->gcmp, objname, typname, parms) : nullptr;
}

void qkcmp_objfree(QKCMP *obj, CMPSYM *sym) {
    // Only the object is tested here; the symbol goes on as given.
    if (obj) cmpobj_free(obj->gcmp, sym);
}

}  // extern "C"
