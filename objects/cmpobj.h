// Generic object types and their variables.
//
// A client (or the library, for its own types) registers an object type:
// a name, a constructor and destructor of the native object, member
// variables and methods.  A program declares variables of the type
// (DECLARE OBJECT name(type)); each variable owns one instance per worker
// thread in its node of the context's object list, and one symbol per
// member, named "object.member".  Methods are installed functions named
// "type:method"; every call goes through genericObjFunc, which hands the
// method the calling thread's instance.
#pragma once

#include "base/cmpfuncrec.h"
#include "runtime/cmprt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Symbol subtype of a generic object (Type 'o'). */
#define CMPOBJ_SUBTYPE 2048
/* Longest type name or object name, in bytes. */
#define CMPOBJ_NAME_MAX 256
/* Room for a method's full name "type:method" with its terminating zero. */
#define CMPOBJ_FUNCNAME_ROOM 260

/* Member type codes (0 marks an empty slot; other codes are numeric). */
enum { CMPOBJ_MT_EMPTY = 0, CMPOBJ_MT_CHAR = 3, CMPOBJ_MT_CHAR2 = 7, CMPOBJ_MT_OBJECT = 11, CMPOBJ_MT_DNARY = 12 };
/* Member flags: one- and two-dimensional arrays. */
enum { CMPOBJ_MF_ARRAY1 = 8, CMPOBJ_MF_ARRAY2 = 4 };

struct CMPOBJECT;

/* The construction parameters of a declaration with arguments. */
typedef struct CMPOBJPARMS {
    void *qkcmp;
    int32_t nargs;
    int32_t pad_;
    CMPSYM **args;
} CMPOBJPARMS;

/* Constructor: 0, or the compile status to set.  Destructor: frees the
 * native object of an instance. */
typedef int (*CMPOBJCTOR)(void *ctorctx, struct CMPOBJECT *inst, CMPOBJPARMS *parms);
typedef void (*CMPOBJDTOR)(struct CMPOBJECT *inst);

/* A member as a client describes it (three words): type code and flags,
 * the two dimensions, the nested object's type name. */
typedef struct CMPOBJMEMTYPE {
    int32_t ctype;
    uint8_t flags;
    uint8_t pad_[3];
    int32_t dim1;
    int32_t dim2;
    const CMPSTRDESC *typname;
} CMPOBJMEMTYPE;

/* A member of a registered type. */
typedef struct CMPOBJMEMBER {
    int64_t namecap;
    int64_t namelen;
    char *name;
    int32_t ctype;
    uint8_t flags;
    uint8_t pad_[3];
    int32_t dim1;
    int32_t dim2;
    const CMPSTRDESC *callertype;
    int64_t size;
    CMPSTRDESC nested;
} CMPOBJMEMBER;

typedef struct CMPOBJTYPE {
    char name[CMPOBJ_NAME_MAX + 4];
    int32_t namelen;
    struct CMPOBJTYPE *next;
    void *ctorctx;
    CMPOBJCTOR ctor;
    CMPOBJDTOR dtor;
    CMPOBJMEMBER *members;
    int32_t nmembers;
} CMPOBJTYPE;

/* One thread's instance of an object variable. */
typedef struct CMPOBJECT {
    void *data;      /* the native object; null once destroyed */
    int32_t thread;
    int32_t refs;    /* variables (of this thread slot) sharing the record */
    char name[CMPOBJ_NAME_MAX + 4];
    int32_t namelen;
    CMPOBJTYPE *type;
    CMPSYM *sym;
    CMPSYM **members; /* one per member slot, shared by the threads */
} CMPOBJECT;

/* Registry. */
CMPOBJTYPE *cmpobjtype_create(GCMP *ctx, const char *name, CMPOBJCTOR ctor, CMPOBJDTOR dtor, void *ctorctx);
int cmpobjtype_addmemvars(CMPOBJTYPE *type, const CMPSTRDESC *names, const CMPOBJMEMTYPE *descs,
                          const int64_t *sizes, int count, GCMP *ctx);
CMPOBJTYPE *cmpobjtype_find(GCMP *ctx, const CMPSTRDESC *name);
int64_t cmpobjtype_gettypename(const CMPOBJTYPE *type, CMPSTRDESC *out);
int64_t cmpobj_getobjtypename(const CMPOBJECT *inst, CMPSTRDESC *out);
CMPOBJTYPE *cmpobj_gettype(const CMPOBJECT *inst);

/* Variables and instances. */
CMPSYM *cmpobj_create(GCMP *ctx, const CMPSTRDESC *objname, const CMPSTRDESC *typname, CMPOBJPARMS *parms);
/* Frees the record when no variable refers to it any more; the native
 * object goes with it. */
void cmpobj_destroy(GCMP *ctx, CMPOBJECT *inst);
void cmpobj_free(GCMP *ctx, CMPSYM *sym);
void cmpobj_cleanup(GCMP *ctx);
int cmpobj_copy(CMPSYM *src, CMPSYM *dst, CMPTHREAD *t);
/* The object symbol of "object.method" (NUL-terminated, split at its last
 * '.') when the object is a generic object whose thread-0 instance is of
 * the type named exactly "python"; *method and *mlen (when given) receive
 * the text after the '.'.  Null otherwise.  For clients: the library calls
 * Python methods through the functions of its type. */
CMPSYM *cmpobj_isPyfunc(GCMP *ctx, const char *name, const char **method, int64_t *mlen);

/* Accessors. */
int64_t cmpobj_getobjname(const CMPOBJECT *inst, CMPSTRDESC *out);
CMPOBJECT *cmpobj_getobjptr(GCMP *ctx, CMPSYM *sym, long thread);
void *cmpobj_getobjinst(GCMP *ctx, const CMPOBJECT *inst, long thread);
CMPOBJECT *cmpobj_getnextobj(GCMP *ctx, CMPOBJINST **cursor, const char *typname, int64_t typlen);
CMPSYM *cmpobj_getmvar(GCMP *ctx, const CMPOBJECT *inst, const CMPSTRDESC *member);
CMPOBJECT *cmpinstgetobjarg(QKCMP_INST *inst, int index);

/* Methods. */
int cmpobjtype_getfuncname(void *type, const char *method, char *out, int64_t room);
CMPFUNC *cmpobjtype_findfunc(GCMP *ctx, const char *method, int64_t mlen, CMPOBJTYPE *type);
void *cmpobj_findobjfunc(GCMP *ctx, const char *meth, int64_t mlen, const char *var, int64_t vlen);
int genericObjFunc(QKCMP_INST *inst);
int genericDestroy(QKCMP_INST *inst);

#ifdef __cplusplus
}
#endif
