// HASH objects and their HITER iterators.
//
// A HASH variable keys a table by the values of program variables (its key
// elements, DEFINEKEY) and carries the values of others (its data elements,
// DEFINEDATA); DEFINEDONE closes the definition and makes the table, an
// ordered associative array of "qkeaa" whose keys order element by element
// (numbers numerically, texts bytewise).  A HITER walks a HASH through a
// "qkeai" iterator.  Each worker thread has its own instance of every HASH
// and HITER variable; the declaration makes them all at parse time.
#pragma once

#include "runtime/cmprt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What DECLARE HASH / HITER collected. */
typedef struct CMPHASHDECL {
    int32_t kind;      /* 1 HASH, 2 HITER */
    int32_t ordering;  /* 1 ascending, -1 descending, 0 none */
    int32_t dup;       /* 0 none, 1 REPLACE, 255 ERROR */
    int32_t hashexp;
    char dataset[257]; /* cut at its first '(' */
    char hashname[257];
} CMPHASHDECL;

/* Makes a HASH variable: 0, or a compile status after a message. */
int hashobj_create(GCMP *ctx, const char *name, int64_t len, const CMPHASHDECL *decl);
/* Makes a HITER variable over the HASH hash: 0, or a compile status. */
int hashiter_create(GCMP *ctx, const char *name, int64_t len, CMPSYM *hash);
/* Purge of every HASH and HITER variable of a context. */
void hashobj_cleanup(GCMP *ctx);
/* A FUNCTION/SUBROUTINE parameter declared HASH or HITER: the symbol
 * becomes the object with placeholder instances, which a call replaces by
 * the caller's (0, or 1016 / 3000 as for the declarations). */
int hashobj_param(GCMP *ctx, CMPSYM *sym);
int hashiter_param(GCMP *ctx, CMPSYM *sym);
/* Copies the HASH (HITER) variable src into dst for the thread of t: dst's
 * slot shares src's instance and gives up its own.  0; 1 when either is
 * null or not a HASH (HITER), nothing changed. */
int hashobj_copy(CMPSYM *src, CMPSYM *dst, CMPTHREAD *t);
int hashiter_copy(CMPSYM *src, CMPSYM *dst, CMPTHREAD *t);
/* One more / one less variable slot sharing an instance. */
void hashobj_hold(void *inst);
void hashobj_drop(void *inst);
void hashiter_hold(void *inst);
void hashiter_drop(void *inst);

#ifdef __cplusplus
}
#endif
