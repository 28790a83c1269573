/*
 * cmpobjcall.h - the record a method call on an object variable
 * (obj.METHOD(...)) keeps in its operation's slot after the last argument:
 * the object's symbol and the keyword marks of the arguments as written
 * (1 ALL:, 2 KEY:, 3 DATA:, 0 none).  The operation builder makes it in the
 * program pool; the methods' set-up and run routines read it.
 */
#ifndef BASE_CMPOBJCALL_H
#define BASE_CMPOBJCALL_H

#include "base/cmpnode.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CMPOBJCALL {
    CMPSYM *obj;
    int32_t nargs;
    int32_t marked;     /* non-zero when any argument has a mark */
    int32_t kinds[1];   /* nargs marks (at least one slot) */
} CMPOBJCALL;

#define CMPOBJCALL_SIZE(n) (offsetof(CMPOBJCALL, kinds) + sizeof(int32_t) * (size_t)((n) > 0 ? (n) : 1))

/* The record of a call operation, or null. */
static inline CMPOBJCALL *cmpobjcall(const CMPOP *op) {
    if (!op || op->nslots < (uint32_t)op->nargs + 1) return 0;
    return (CMPOBJCALL *)(void *)op->slot[op->nargs + 1];
}

#ifdef __cplusplus
}
#endif

#endif /* BASE_CMPOBJCALL_H */
