/*
 * qkhestrine.h - the records of the WHERE-expression extension "hestrine"
 * (libhestrine.so, loaded by name from the module folder).
 *
 * An evaluator instance turns record-filter expressions into a small
 * program that one compiler object of "quelix" compiles, and answers per
 * record whether any of them holds.  The caller tells where each variable
 * lies in its records through a resolver; numeric variables are 8-byte
 * floating-point values at offsets that are multiples of 8, character
 * variables fixed-width text (trailing blanks are part of the value).
 *
 * Calling order: createInstance; optionally define character variables
 * through the compiler object (qkcmp_symdefine) and set the compile
 * switch; addexpr for all but the last expression; setexpr; prepare; eval
 * per record (from any worker thread below the count given at creation,
 * one evaluation per thread at a time); destroyInstance.
 */
#ifndef QKHESTRINE_H
#define QKHESTRINE_H

#include "qkkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Error codes an instance keeps (the first one sticks). */
enum {
    QKHESTRINE_E_NOMEM = -1,    /* an allocation failed */
    QKHESTRINE_E_VARIABLE = -2, /* the resolver does not know a variable, or placed it badly */
    QKHESTRINE_E_PDV = -3,      /* the data layout failed */
    QKHESTRINE_E_GEN = -4,      /* generating or compiling the program failed */
    QKHESTRINE_E_PARSE = -5     /* an expression does not parse, or is more than one expression */
};

/* Where a variable lies in the caller's records (32 bytes, zeroed before
 * the resolver is called). */
typedef struct QKHestrineLocation {
    int32_t offset; /* bytes from the record's start */
    int32_t length; /* bytes: 8 for a number */
    int32_t type;   /* 1 numeric, 2 character */
    int32_t spare;  /* the resolver may fill it; nobody reads it */
    uint8_t pad[16];
} QKHestrineLocation;

/* 0 when the variable is known (loc filled), anything else when not. */
typedef int32_t (*QKHestrineResolver)(void *ctx, const char *name, int16_t len, QKHestrineLocation *loc);

typedef struct QKHestrineInstance QKHestrineInstance;
struct QKHestrineInstance {
    void *state;
    void *cmp;              /* the instance's QKCMP object */
    void *unset2;
    int32_t compileswitch;  /* nonzero before prepare: the C compiler's options 49 = 1 and 42 = 2 */
    int32_t pad3;
    /* Pushes an expression (text of len bytes) without compiling; 0. */
    int32_t (*addexpr)(QKHestrineInstance *in, const char *text, int32_t len, int32_t trace);
    /* Pushes an expression (when given) and compiles all pushed: 0 or -5. */
    int32_t (*setexpr)(QKHestrineInstance *in, const char *text, int32_t len, int32_t trace);
    /* Binds the variables, lays out, generates and compiles: 0 or an error code. */
    int32_t (*prepare)(QKHestrineInstance *in);
    /* 1 when the record satisfies an expression, else 0 (also after an error). */
    int32_t (*eval)(QKHestrineInstance *in, const void *record, int32_t thread);
};

typedef struct QKHestrineInterface {
    QKExtHeader hdr;
    void *value; /* the second argument of the named entry (kept) */
    QKHestrineInstance *(*createInstance)(void *ext, QKJournal *jnl, int32_t nthreads, QKHestrineResolver resolver,
                                          void *ctx);
    void (*destroyInstance)(void *ext, QKHestrineInstance *in);
    int32_t (*selfTest)(void *ext, QKJournal *jnl);
    QKHestrineInstance *(*createInstanceCei)(void *ext, QKJournal *jnl, int32_t nthreads, QKHestrineResolver resolver,
                                             void *ctx, int32_t cei);
} QKHestrineInterface;

#ifdef __cplusplus
}
static_assert(sizeof(QKHestrineLocation) == 32);
static_assert(sizeof(QKHestrineInstance) == 64);
static_assert(sizeof(QKHestrineInterface) == 15 * 8);
#endif

#endif /* QKHESTRINE_H */
