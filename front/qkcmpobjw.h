/*
 * qkcmpobjw.h - the QKCMP words of object types: registration of a type
 * and its members, and the accessors clients reach object variables,
 * instances and members through.
 */
#ifndef FRONT_QKCMPOBJW_H
#define FRONT_QKCMPOBJW_H

#include "front/qkcmpobj.h"
#include "objects/cmpobj.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A new type (null after a message). */
CMPOBJTYPE *qkcmp_objdef(QKCMP *obj, const char *name, CMPOBJCTOR ctor, CMPOBJDTOR dtor, void *ctorctx);
/* Adds members: 0, or 1 after a message. */
int qkcmp_objaddmvar(QKCMP *obj, CMPOBJTYPE *type, const CMPSTRDESC *names, const CMPOBJMEMTYPE *descs,
                     const int64_t *sizes, int count);
/* The type name resp. the variable name of an instance (length twice and
 * the text); nothing for a null instance or descriptor. */
void qkcmp_getobjtype(QKCMP *obj, CMPOBJECT *inst, CMPSTRDESC *out);
void qkcmp_getobjname(QKCMP *obj, CMPOBJECT *inst, CMPSTRDESC *out);
CMPOBJECT *instf_getobjarg(QKCMP_INST *inst, int index);
void *qkcmp_getobjinst(QKCMP *obj, CMPOBJECT *inst, long thread);
CMPOBJECT *qkcmp_getnextobj(QKCMP *obj, CMPOBJINST **cursor, const char *typname, int64_t typlen);
CMPOBJECT *qkcmp_getobjptr(QKCMP *obj, CMPSYM *sym, long thread);
CMPSYM *qkcmp_objgetmvar(QKCMP *obj, CMPOBJECT *inst, const CMPSTRDESC *member);
/* An object variable of a registered type, made as a declaration makes it
 * (null after a message); and its release (the native objects go with the
 * last variable that shares them). */
CMPSYM *qkcmp_objcreate(QKCMP *obj, const CMPSTRDESC *objname, const CMPSTRDESC *typname, CMPOBJPARMS *parms);
void qkcmp_objfree(QKCMP *obj, CMPSYM *sym);

#ifdef __cplusplus
}
#endif

#endif /* FRONT_QKCMPOBJW_H */
