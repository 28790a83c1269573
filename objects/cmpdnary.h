// Dictionary variables: per-thread ordered stores of keyed values.
//
// A dictionary symbol (Type 'o', Subtype 256) owns one node of the
// compiler context's object list; each worker thread's slot holds that
// thread's store.  A key has 1 to 6 parts, numeric or character; every
// key signature (the parts' type letters) has its own "qkbtree" index.
// Character parts ignore case and trailing blanks; numeric parts are the
// double's 8 bytes.  Within an index shorter keys sort first, then bytewise.
#pragma once

#include "runtime/cmprt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A dictionary named name (len bytes): an existing symbol of the name is
 * turned into one when reuse is set.  Null after a message (or when the
 * tree service cannot be loaded). */
CMPSYM *cmpdnary(GCMP *ctx, const char *name, int64_t len, int reuse);
/* Frees a dictionary variable's stores and node. */
void cmpdnaryf(GCMP *ctx, CMPSYM *sym);
/* Purge of all dictionaries of a context. */
void cmpdnary_cleanup(GCMP *ctx);
/* The destination shares the source's store on the thread: 0, or 1 unless
 * both are dictionaries. */
int cmpdnary_copy(CMPSYM *src, CMPSYM *dst, CMPTHREAD *t);
/* Removes all entries of the thread. */
void cmpdnaryclear(CMPSYM *sym, long thread);
/* One more / one less variable slot sharing a thread's store (a store is
 * freed with its last). */
void cmpdnary_hold(void *inst);
void cmpdnary_drop(void *inst);
/* The thread's entry count, or -1 without a store. */
int64_t cmpdnary_count(CMPSYM *sym, long thread);

/* Subscripted assignment and reference, as generated code calls them:
 * 0, or 1 when the value was not stored / could not be looked up. */
int cmpqkg_dins(CMPTHREAD *t, CMPOP *op);
int cmpqkg_dfind(CMPTHREAD *t, CMPOP *op);
/* The same with addresses that generated code found for plain variables
 * (a double or an X_STRING of the running thread), each null when the
 * operand is not one: keyaddr the value of a one-part key, valaddr the value
 * stored. */
int cmpqkg_dins1(CMPTHREAD *t, CMPOP *op, void *keyaddr, void *valaddr);
int cmpqkg_dfind1(CMPTHREAD *t, CMPOP *op, void *keyaddr);

/* Insertion modes. */
enum { CMPD_ASSIGN = 0, CMPD_REF = 1, CMPD_CLONE = 2 };
/* Stores value under the key of the nkeys operands keys: 0 or 1. */
int cmpdnary_insert(CMPSYM *dict, CMPTHREAD *t, CMPSYM *const *keys, int nkeys, CMPSYM *value, int mode);

/* A value found in a dictionary. */
typedef struct CMPDVALUE {
    int32_t found;     /* 0 absent */
    int32_t typecode;  /* 1 numeric, 2 character, -1 dictionary, -2 hash, -3 iterator, -4 object */
    int32_t isarray;
    int32_t pad_;
    CMPSYM *sym;       /* the stored symbol (references, objects) */
    double num;
    const char *text;
    int64_t textlen;
    /* A raw array value (sym null, isarray 1): count elements, numbers or
     * texts of elemlen bytes each, one after another. */
    int64_t count;
    int64_t elemlen;
    const double *nums;
    const char *chars;
    const char *snap;  /* an array snapshot's bytes (CLONE of an array), or null */
    int64_t snaplen;
    const void *raw;   /* a client's raw value (cmpdnaryinv), or null */
    uint64_t rawword, rawflags;
} CMPDVALUE;

/* A value stored without a symbol (results handed in by a library
 * routine): a number, a text, or an array of numbers or of texts.  The
 * dictionary keeps its own copy, freed on replace, REMOVE and CLEAR. */
typedef struct CMPDRAW {
    int32_t typecode;           /* 1 numeric, 2 character */
    int32_t isarray;
    double num;
    const char *text;           /* a character scalar */
    int64_t textlen;
    int64_t count;              /* array elements */
    const double *nums;         /* numeric array */
    const char *const *texts;   /* character array: count texts */
    const int64_t *lens;        /* their lengths */
} CMPDRAW;

/* Stores a raw value under a one-part character key: 0, or 1 when it was
 * not stored (not a dictionary, no store on the thread, out of memory). */
int cmpdnary_putraw(CMPSYM *dict, long thread, const char *key, int64_t keylen, const CMPDRAW *v);

/* Prepares the key of a dictionary subscript (operations 298 "[]" and 300
 * "[]=") in the operation's work word (the program's pool), where CMPDFIND
 * and CMPDINS take it: key operands that are all literals are built once
 * into the key itself; scalar operands with variables among them get the
 * key's signature, so that an access reads only the variables' values into
 * a buffer on its stack.  Other operations, and keys with array or object
 * operands, are left alone. */
void cmpdnary_setuptr(GCMP *ctx, CMPOP *op);

/* Looks the key up: 0 (found or absent, in v), 1 on failure. */
int cmpdnary_lookup(CMPSYM *dict, CMPTHREAD *t, CMPSYM *const *keys, int nkeys, CMPDVALUE *v);
/* Removes the key's entry: 0 removed or absent, 1 failure. */
int cmpdnary_remove(CMPSYM *dict, CMPTHREAD *t, CMPSYM *const *keys, int nkeys);
/* Moves a found value (or its absence) into a result symbol. */
void cmpdnary_setresult(CMPSYM *dict, CMPSYM *result, const CMPDVALUE *v, CMPTHREAD *t, int lag);
/* One iteration step (backwards, restart): the entry reached, or v->found 0
 * at the end of the walk. */
void cmpdnary_iter(CMPSYM *dict, CMPTHREAD *t, int backwards, int restart, CMPDVALUE *v);

/* --- the client interface (module vector slots 261-268, QKCMP words
 * 158-164) ---------------------------------------------------------------- */

/* Creation request: an existing symbol of the name is turned into the
 * dictionary when reuse is set. */
typedef struct CMPDNARYREQ {
    GCMP *ctx;
    const char *name;
    int32_t namelen;
    uint8_t reuse;
} CMPDNARYREQ;

/* A key: 1 to 6 parts, each a double * ('n') or an X_STRING * ('c'), and
 * how a value goes in (CMPD_ASSIGN, CMPD_REF, CMPD_CLONE). */
typedef struct CMPDKEYLIST {
    const void *const *parts;
    const char *types;
    int32_t nparts;
    uint8_t mode;
} CMPDKEYLIST;

/* What a lookup or an iteration step found.  flags on input to
 * cmpdnaryfind: CMPDV_MOVE (the result location holds a result symbol to
 * move the value into); on output: CMPDV_ARRAY, CMPDV_HASSYM,
 * CMPDV_SNAPSHOT.  A raw entry hands back the word and flags it was stored
 * with. */
typedef struct CMPDVALINFO {
    uint64_t word;
    uint64_t flags;
    int32_t typecode;  /* 1 numeric, 2 character, -1 dictionary, -2 hash, -3 iterator, -4 object */
    int32_t pad_;
    CMPSYM *sym;       /* the stored symbol, null for raw entries */
} CMPDVALINFO;

enum { CMPDV_MOVE = 1, CMPDV_ARRAY = 1, CMPDV_HASSYM = 2, CMPDV_SNAPSHOT = 4 };
enum { CMPD_ITER_BACKWARDS = 1, CMPD_ITER_RESTART = 2 };

CMPSYM *cmpdnary_request(const CMPDNARYREQ *req);
void cmpdnary_free(CMPSYM *sym);
/* 0 stored, 1 not.  The value symbol is read on the thread of the running
 * program.  prepared: null, or the prepared key of a subscript operation
 * whose keys are all literals (the operation's work word once
 * cmpdnary_setuptr has run), used instead of the key list. */
int cmpdnaryins(CMPSYM *dict, long thread, const CMPDKEYLIST *keys, CMPSYM *value, void *prepared);
/* Stores a raw value (no symbol) under the key: 0 stored, 1 not. */
int cmpdnaryinv(CMPSYM *dict, long thread, const CMPDKEYLIST *keys, void *value, const CMPDVALINFO *info);
/* 0 found or absent (info left alone when absent), 1 failure.  result: the
 * value's address (null when absent), valid until the thread's next
 * dictionary call; or, with CMPDV_MOVE, *result is the symbol the value is
 * moved into. */
int cmpdnaryfind(CMPSYM *dict, long thread, const CMPDKEYLIST *keys, CMPDVALINFO *info, void **result,
                 void *prepared);
int cmpdnaryrem(CMPSYM *dict, long thread, const CMPDKEYLIST *keys);
/* One step of the thread's walk (CMPD_ITER_*): the value's address, or
 * null at the end. */
void *cmpdnaryiter(CMPSYM *dict, long thread, CMPDVALINFO *info, int flags);

#ifdef __cplusplus
}
#endif
