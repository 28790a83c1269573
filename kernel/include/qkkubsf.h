/*
 * qkkubsf.h - the kernel's scoring service "qkkubsf": Python source compiled
 * into modules and its functions called with arguments and typed outputs.
 *
 * The service is a module extension (lib/libqkkubsf.so) over the embedded
 * CPython of the system (libpython3): it is opened only when a client loads
 * it by name, so a process that never asks for it never maps Python.  One
 * interpreter serves the process; it is started the first time the service
 * is initialised, without signal handlers, and never finalized (a later
 * initialise reuses it).  Terminating the service drops its user and module
 * contexts.  Every operation that runs Python holds the interpreter lock:
 * calls from several threads are safe and run one at a time.
 *
 * A module context is a module namespace of its own (per object and
 * thread); publish compiles and runs the source in it.  A function of the
 * module is callable when the first line of its docstring is
 * "Output: a[, b...]": its inputs are its positional parameters, its outputs
 * the names listed; it returns one value, or a tuple (or list) of as many
 * values as outputs, in that order.
 *
 * Inputs: a number goes in as a float (the missing value, any NaN, as None),
 * numbers as a list of floats, a text as str (UTF-8), texts as a list of str.
 * Outputs (type codes): str 0, list/tuple of str 1, int 4 (beyond 64 bits an
 * error), float 6, list/tuple of numbers 7 (None elements missing), bool 8,
 * datetime.datetime 10 and datetime.date 12 (milliseconds from 1960-01-01),
 * None: missing; anything else -1.  An error's message is the last line of
 * the exception ("ValueError: text"); a compile error adds its line.
 */
#ifndef QKKUBSF_H
#define QKKUBSF_H

#include "qkkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QKKUB_E_PYTHON   0x803FC500u /* the interpreter could not be started */
#define QKKUB_E_ARG      0x803FC501u /* bad argument index or value */
#define QKKUB_E_UTF8     0x803FC502u /* a text is not valid UTF-8 */
#define QKKUB_E_EXEC     0x803FC503u /* the function raised an exception */
#define QKKUB_E_NOFUNC   0x803FC504u /* no function of that name in the module */
#define QKKUB_E_NOSIG    0x803FC505u /* the function has no "Output:" line */
#define QKKUB_E_TYPE     0x803FC506u /* the output is not of the type asked for */

/* Output type codes. */
enum {
    QKKUB_T_TEXT = 0, QKKUB_T_TEXTS = 1, QKKUB_T_INT64 = 4, QKKUB_T_DOUBLE = 6, QKKUB_T_DOUBLES = 7,
    QKKUB_T_BYTE = 8, QKKUB_T_DATETIME = 10, QKKUB_T_DATE = 12, QKKUB_T_OTHER = -1
};

typedef struct QKKubUser QKKubUser;
typedef struct QKKubModule QKKubModule;
typedef struct QKKubArgs QKKubArgs;

/* A parameter of a function signature (32 bytes). */
typedef struct QKKubParm {
    const char *name;
    int64_t rest_[3];
} QKKubParm;

/* A function signature (24 bytes): inputs first, then outputs in parms. */
typedef struct QKKubSig {
    const char *name;
    int32_t nin;
    int32_t nout;
    QKKubParm *parms;
} QKKubSig;

/* The functions of a published module (owned by the module context). */
typedef struct QKKubFuncList {
    uint8_t head_[20];
    int32_t count;
    QKKubSig *sigs;
} QKKubFuncList;

/* Start parameters (104 bytes, zero except the journal, the thread count
 * and the word 20 at offset 20). */
typedef struct QKKubStart {
    int64_t w0;
    QKJournal *jnl;
    int32_t nthreads;
    int32_t twenty;
    uint8_t rest_[80];
} QKKubStart;

typedef struct QKKubInterface {
    QKExtHeader hdr;
    QKStatus (*initialise)(void *self, QKJournal *jnl, const QKKubStart *start);
    void (*terminate)(void *self, QKJournal *jnl);
    QKKubUser *(*createUser)(void *self, QKJournal *jnl, const char *name, int32_t size);
    void (*destroyUser)(void *self, QKJournal *jnl, QKKubUser *u);
    QKKubModule *(*createModule)(void *self, QKJournal *jnl, QKKubUser *u, int32_t kind, const char *name,
                                 int64_t zero);
    /* The revision (1 or more), or 0 when the source did not compile or run. */
    int32_t (*publish)(void *self, QKJournal *jnl, QKKubModule *m, const char *source, const char *name);
    QKStatus (*compileMessages)(void *self, QKJournal *jnl, QKKubModule *m, char ***texts, int32_t *count);
    void (*freeCompileMessages)(void *self, QKJournal *jnl, QKKubModule *m, char **texts, int32_t count);
    QKKubFuncList *(*functionList)(void *self, QKJournal *jnl, QKKubModule *m);
    /* QKKUB_E_NOFUNC: no such function; QKKUB_E_NOSIG: one without "Output:". */
    QKStatus (*createArgs)(void *self, QKKubModule *m, int32_t revision, const char *fname, QKKubArgs **out,
                           int64_t zero);
    QKStatus (*setNumber)(void *self, QKKubArgs *a, int32_t index, double value);
    QKStatus (*setNumbers)(void *self, QKKubArgs *a, int32_t index, const double *values, int64_t count);
    QKStatus (*setText)(void *self, QKKubArgs *a, int32_t index, const char *text);
    QKStatus (*setTexts)(void *self, QKKubArgs *a, int32_t index, const char *const *texts, int64_t count);
    QKStatus (*execute)(void *self, QKKubArgs *a);
    QKStatus (*execMessages)(void *self, QKKubArgs *a, char ***texts, int32_t *count);
    void (*freeExecMessages)(void *self, QKKubArgs *a, char **texts, int32_t count);
    /* Output parameters are indexed after the inputs (nin .. nin+nout-1). */
    QKStatus (*outputMissing)(void *self, QKKubArgs *a, int32_t index, uint8_t *missing);
    QKStatus (*outputType)(void *self, QKKubArgs *a, int32_t index, int32_t *code);
    QKStatus (*getText)(void *self, QKKubArgs *a, int32_t index, const char **text, int64_t *len);
    QKStatus (*getTexts)(void *self, QKKubArgs *a, int32_t index, const char *const **texts,
                         const int64_t **lens, int64_t *count);
    QKStatus (*getInt64)(void *self, QKKubArgs *a, int32_t index, int64_t *value);
    QKStatus (*getDouble)(void *self, QKKubArgs *a, int32_t index, double *value);
    QKStatus (*getDoubles)(void *self, QKKubArgs *a, int32_t index, const double **values, int64_t *count);
    QKStatus (*getByte)(void *self, QKKubArgs *a, int32_t index, uint8_t *value);
    void (*freeArgs)(void *self, QKKubArgs *a);
} QKKubInterface;

#ifdef __cplusplus
}
#endif

#endif /* QKKUBSF_H */
