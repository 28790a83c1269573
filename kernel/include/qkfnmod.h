/*
 * qkfnmod.h - function modules: procedure modules of kind 1 that register
 * CALL routines with the kernel's function library ("qkefnc").
 *
 * The library loads the module (lib<name>.so) at the first lookup of one of
 * the routine names it serves from that module, and calls the module's
 * handler once with a non-zero action and a QKFnSetRequest: the handler
 * puts its callables in a block of its own (count words), registers them
 * through 0/77 hostCallbacksRegister(table, block, count, ...), and answers
 * the count and the block.  The library binds a routine to its
 * callable by registration position.
 *
 * A callable is called as callable(QKFnCall *, argument list) and answers
 * 0 once it has fetched its arguments, or the argument service's status.
 * It reaches its arguments through sub-table 242:
 *
 *   242/16 hostArgsGet(call, list, int min, int max, int32_t *count,
 *                      then per position: int kind, void *place1, void *place2)
 *          kind 1 character input: place1 receives const char *, place2 int32_t length
 *                 (both places null: a character output, nothing delivered)
 *          kind 3 numeric input and output: place1 receives int32_t, place2 a byte,
 *                 non-zero when the value is missing
 *          kind 4 numeric output: nothing delivered
 *          0, or QK_E_INVALIDARG (a count outside min..max, an argument of the
 *          other type than its kind)
 *   242/24 hostArgSetNumber(call, int64_t index, double value, int flags)
 *   242/25 hostArgSetText(call, int64_t index, const char *text, int64_t length)
 *          index = position + 1; a position the caller did not pass, a
 *          constant or an argument of the other type is left alone (0).
 */
#ifndef QKFNMOD_H
#define QKFNMOD_H

#include <stdint.h>

#include "qkkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The environment of one call: a 200-byte message area the callable may
 * render a message into. */
typedef struct QKFnCallEnv {
    char message[200];
} QKFnCallEnv;

typedef struct QKFnCall {
    void *params;        /* the caller's parameter block (the library's FNCPAR) */
    QKFnCallEnv *env;
} QKFnCall;

typedef int (*QKFnCallable)(QKFnCall *call, void *list);

/* What a function module's handler fills when asked to register. */
typedef struct QKFnSetRequest {
    int32_t status;      /* the registration's status, 0 when it succeeded */
    int32_t count;       /* number of callables */
    void **block;        /* the callables in registration order */
} QKFnSetRequest;

#define QKFN_ARG_CHAR   1
#define QKFN_ARG_NUMIO  3
#define QKFN_ARG_NUMOUT 4

#ifdef __cplusplus
}
#endif

#endif /* QKFNMOD_H */
