/*
 * cmplit.h - the literal actions (cmpcusl, action 61) and the initial-value
 * list of a compile state that they fill for the declaration actions.
 *
 * Initial-value list: a growable array of 8-byte words.  Numeric values are
 * doubles, one a word; character values are NUL-terminated texts stored one
 * after another in the array's bytes.  The declaration that reads the list
 * empties it (cmpinitlist_clear) when it has taken the values.
 */
#ifndef FRONT_CMPLIT_H
#define FRONT_CMPLIT_H

#include "base/cmpstate.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CMPINITLIST {
    uint64_t *words;            /* the values ("ZUR Main") */
    int64_t capacity;           /* words the array holds: 8, doubled when full */
    int64_t count;              /* values held */
    int64_t bytes;              /* bytes of the character values, terminators included */
    char type;                  /* 'n', 'c', or 0 while empty */
    uint8_t byflag;             /* a BY value ends the list (range expansion) */
    uint8_t pad_[6];
} CMPINITLIST;

/* State of the literal actions (CMPACTST.litext). */
typedef struct CMPLITST {
    CMPINITLIST init;
    void *submittext;           /* raw SUBMIT block text (wide characters), until used */
    int64_t submitlen;          /* its length in bytes */
    void *further[4];
} CMPLITST;

/* The initial-value list of a compile state, made on first use; null
 * without memory. */
CMPINITLIST *cmpinitlist(CMPSTATE *cs);
/* Empties it (the array is kept for the next list). */
void cmpinitlist_clear(CMPSTATE *cs);

int cmpcusl(const int16_t *shorts, const int16_t *args, GCMP *ctx);

/* SUBMIT INTO: hands the block kept by action 61:13 to the Python object
 * named by the argument list (called by the object-declaration action).
 * Failures set the second status word (2000 or 1016); the kept text is
 * always given back and the argument list emptied. */
void cmpcusm(const int16_t *shorts, const int16_t *args, GCMP *ctx);

/* Services of the object subsystem that cmpcusm uses; weak stand-ins answer
 * "no object type" and "not supported" until it is built.
 *  cmpobj_typename: the type name of an object symbol (NUL-terminated), or
 *    null when the symbol has no object type;
 *  cmp_storeSubmitPy: stores UTF-8 text into the object's instance of
 *    worker thread `thread`; 0 or a status. */
const char *cmpobj_typename(GCMP *ctx, CMPSYM *sym);
QKStatus cmp_storeSubmitPy(GCMP *ctx, CMPSYM *sym, int thread, const char *text, int64_t len);

#ifdef __cplusplus
}
#endif

#endif /* FRONT_CMPLIT_H */
