/*
 * cmpoptstmt.h - the statement optimiser of derivative code.
 *
 * cmp_optstmt simplifies the operation chain of a derivative statement: a
 * first part and an optional second part that follows it in the same chain.
 * Per part, passes repeat while one changes something: literal folding,
 * sign rules (0 - x, x / -1, -1 * x become -x), copy propagation (and an
 * assignment of a temporary the operation before computes for it alone
 * folded into that operation), propagation of negations and reciprocals
 * into the operations that use them, and, in the first pass, common
 * subexpressions (the same code on the same operands, a sum or product
 * also in the other order) found through a hash of the operands' names.  A part
 * marked optimised is only entered into the hash, so that a later part can
 * reuse its results.
 *
 * The structure list names runs of operations (first..last) that must stay
 * where they are: a rewrite never reaches from one run into another, an
 * operation that is a run's only one is never removed, and a removed first
 * or last operation moves the run's bound.  Temporaries whose operation is
 * removed may be named outside the chain (the caller's records): the held
 * and rename hooks let the caller keep those records right.
 */
#ifndef BASE_CMPOPTSTMT_H
#define BASE_CMPOPTSTMT_H

#include "base/cmpstate.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A run of operations that must stay in place. */
typedef struct CMPOPTLOOP {
    struct CMPOPTLOOP *next;
    CMPOP *first;
    CMPOP *last;
} CMPOPTLOOP;

/* Bit of CMPDERSTMT.flags: the part is optimised (only hashed). */
#define CMPOPT_DONE 0x80

/* A derivative statement: its chain first..end, a second part whose first
 * operation follows end in the chain, the structure list and the flags.
 * held answers whether the caller's records name r (its operation is then
 * kept unless r's uses are replaced by another symbol); rename makes those
 * records name s instead of r.  Either hook may be null. */
typedef struct CMPDERSTMT {
    CMPOP *first;
    CMPOP *end;
    struct CMPDERSTMT *second;
    CMPOPTLOOP *loops;
    uint8_t flags;
    uint8_t pad_[7];
    int (*held)(void *user, CMPSYM *r);
    void (*rename)(void *user, CMPSYM *r, CMPSYM *s);
    void *user;
} CMPDERSTMT;

/* The optimiser's work record ("ZUR Program", zero-filled). */
typedef struct CMPOPTWORK {
    CMPOPTLOOP *loops;      /* structure list of the statement being optimised */
    CMPOP **buckets;
    int32_t nbuckets;
    int32_t shift;          /* shift total */
    int8_t direction;       /* 1 after a BSHIFT of flag 0x10, -1 after an FSHIFT */
    uint8_t pad_[7];
    QKPool *pool;           /* the pool the record and the buckets came from */
    void *scratch;          /* the optimiser's own position and symbol tables, kept for the next call */
} CMPOPTWORK;

/* Optimises st and its second part; makes *work on first use (no memory:
 * message 0x80FFC94E, nothing rewritten).  Nothing happens once the
 * compile status word is set. */
void cmp_optstmt(CMPDERSTMT *st, GCMP *ctx, CMPOPTWORK **work);
/* Gives the bucket array and the record back. */
void cmp_optfree(GCMP *ctx, CMPOPTWORK *work);

#ifdef __cplusplus
}
#endif

#endif /* BASE_CMPOPTSTMT_H */
