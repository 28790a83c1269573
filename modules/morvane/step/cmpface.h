/*
 * cmpface.h - the function interface record of a compiler context: twelve
 * words through which code outside the context installs built-in
 * functions, finds and calls the context's compiled functions, asks for
 * their derivatives, locates symbol values and prepares the program.  The
 * step's set-up registers the record with the library's task list (the
 * library hands it out by the context: getCmpFncFace) and fills it;
 * cmpctx_term empties it.  Each entry forwards to the library's routine.
 *
 * Word 0 holds the output object the kernel gives the record (39/318); the
 * record's journal is made on it and writes where it writes.
 */
#ifndef MODULES_MORVANE_CMPFACE_H
#define MODULES_MORVANE_CMPFACE_H

#include <stdint.h>

#include "base/cmpstate.h"
#include "front/cmpfnc.h"
#include "runtime/cmpinst.h"
#include "qkeparse.h"
#include "qkhostvec.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CMPQKFACE {
    QKHostOutput *outobj;    /* 0: the kernel output object obtained for the record */
    QKJournal *jnl;          /* 1: journal "CMPQkFace" */
    GCMP *ctx;               /* 2: the owning compiler context */
    int (*install)(const char *, int, const QKCMP_INSTARG *, const QKCMP_INSTARG *, void *, void *, void *, int,
                   GCMP *);  /* 3: cmpinst */
    char *(*symaddr[3])(CMPSYM *, CMPTHREAD *, int); /* 4-6: cmp_pdvaddr */
    CMPFNCH *(*findfunc)(GCMP *, const char *, int64_t);          /* 7: cmpfnc */
    int (*callnum)(GCMP *, CMPTHREAD *, CMPFNCH *, double *, double *); /* 8: cmpface_callnum */
    int (*callchar)(GCMP *, CMPTHREAD *, CMPFNCH *, X_STRING *, struct QKCMP *); /* 9: cmpfncc */
    int (*deriv)(GCMP *, CMPFNCH *, int);                         /* 10: cmpfncd */
    int (*prepare)(GCMP *, void *, void *, int);                  /* 11: layout, code and start-up */
} CMPQKFACE;

/* Fills the record (the context's own, made by the step's set-up): its
 * address, or null when the journal could not be made (entries unset). */
CMPQKFACE *cmpface_init(GCMP *ctx);
/* Releases the journal and the output object and clears their words. */
void cmpface_term(GCMP *ctx);
/* The context's record, or null. */
CMPQKFACE *cmpface_of(GCMP *ctx);
/* Word 8: calls the function of h on thread t (null: the first block's)
 * with a numeric result, as cmpfncn does; a function with derivatives
 * (result arguments) first gets ders, the caller's derivative array, in
 * its parameter block's entry after the thread record (the entry after the
 * last argument's).  The function's status. */
int cmpface_callnum(GCMP *ctx, CMPTHREAD *t, CMPFNCH *h, double *result, double *ders);
/* The grammar record a parser of the module is made with: the library's
 * statement grammar in a record of the module's memory (flags 0x2004), or
 * null with the step's return code set to 1016 when there is no room.  The
 * first three arguments are not read; mem is the memory argument. */
QKParseGrammar *cmpgram_new(void *a, void *b, void *c, void *mem);
/* Gives back a record cmpgram_new made (null: nothing). */
void cmpgram_free(QKParseGrammar *rec);
/* 1 when rec holds the library's statement grammar (a record cmpgram_new
 * made, or a copy of one), else 0. */
int cmpgram_isstatements(const QKParseGrammar *rec);
/* Word 11: the program laid out, generated and started; the compile
 * status word (0 when well). */
int cmpface_prepare(GCMP *ctx, void *unused1, void *unused2, int flags);

#ifdef __cplusplus
static_assert(sizeof(CMPQKFACE) == 12 * 8, "twelve words");
}
#endif

#endif /* MODULES_MORVANE_CMPFACE_H */
