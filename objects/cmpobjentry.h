// Entry points of object types for the compiler module's vector and the
// QKCMP words (each forwards to cmpobj.h).
#pragma once

#include "objects/cmpobj.h"

#ifdef __cplusplus
extern "C" {
#endif

CMPOBJTYPE *cmpobjdef(GCMP *ctx, const char *name, CMPOBJCTOR ctor, CMPOBJDTOR dtor, void *ctorctx);
int cmpobjmvars(CMPOBJTYPE *type, const CMPSTRDESC *names, const CMPOBJMEMTYPE *descs, const int64_t *sizes,
                int count, GCMP *ctx);
CMPSYM *cmpobject(GCMP *ctx, const CMPSTRDESC *objname, const CMPSTRDESC *typname, CMPOBJPARMS *parms);
void cmpobjectf(GCMP *ctx, CMPSYM *sym);
CMPOBJECT *cmpobjgetobjptr(GCMP *ctx, CMPSYM *sym, long thread);
CMPSYM *cmpobjgetmvar(GCMP *ctx, const CMPOBJECT *inst, const CMPSTRDESC *member);
/* The type name, resp. the variable name, of an instance: its length, 0
 * for a null instance or descriptor. */
int64_t cmpinstgetobjtype(const CMPOBJECT *inst, CMPSTRDESC *out);
int64_t cmpinstgetobjname(const CMPOBJECT *inst, CMPSTRDESC *out);
CMPOBJECT *cmpinstgetobjinst(GCMP *ctx, CMPSYM *sym, long thread);
CMPOBJECT *cmpinstgetnextobj(GCMP *ctx, CMPOBJINST **cursor, const char *typname, int64_t typlen);

#ifdef __cplusplus
}
#endif
