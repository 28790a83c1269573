/*
 * cmpxvp.h - variable passing: the program's variables described to the
 * kernel's data-set services as a variable list (one definition per
 * variable or matrix element: name, type, length, label, format), each
 * bound to the place where its value lives, so that a procedure writes a
 * data set's observations straight from the program (cmpxvp.cpp).
 *
 * Plain form: the places are thread 0's values of this module's
 * compilation.  Exchange form: each variable is bound to a slot of an
 * exchange area the caller owns, and the caller's descriptor records, per
 * worker thread, where that variable's value lives in each thread.
 */
#ifndef MODULES_MORVANE_CMPXVP_H
#define MODULES_MORVANE_CMPXVP_H

#include <stdint.h>

#include "base/cmpnode.h"

#ifdef __cplusplus
extern "C" {
#endif

struct QKCMP;

/* A list of symbols given by a caller. */
typedef struct CMPXVPSYMS {
    int32_t count;
    int32_t pad_;
    CMPSYM **syms;
} CMPXVPSYMS;

/* A pass list: the kernel's variable list being filled. */
typedef struct CMPXVPLIST {
    void *list;         /* the kernel's variable list */
    void *ds;           /* the data set it is made for */
    int32_t capacity;
    int32_t count;
    GCMP *ctx;
} CMPXVPLIST;

/* Exchange-area descriptor (the caller's, sized by the caller for the
 * counted variables): entry k's value lives at data + the offset it was
 * bound at; threads[t][k] is its place in worker thread t. */
enum { CMPXVP_NUM = 1, CMPXVP_CHAR = 64, CMPXVP_VARYING = 128 };
typedef struct CMPXVPX {
    char *data;             /* the exchange area */
    void ***threads;        /* one table per thread */
    int32_t offset;         /* next free byte of the area */
    int32_t count;          /* entries made */
    int32_t allthreads;     /* 1: every worker thread, and _THREADID_ is always passed */
    int32_t pad_;
    int16_t *types;         /* per entry: CMPXVP_NUM, _CHAR or _VARYING */
    int32_t nvarying;       /* varying-length entries made */
    int32_t pad2_;
    char **varydata;        /* per varying entry: its text slot in the area */
    char **varylen;         /* per varying entry: its 4-byte length slot in the area */
    int32_t *elements;      /* per entry of a matrix element: the matrix's element count */
    void **handles;         /* per entry: the symbol */
} CMPXVPX;

/* Slot 82: a valid data-set variable name from text (len -1: NUL-ended, at
 * most 256) leaving room for suffix digits; out is 33 bytes; *len becomes
 * the name's length.  Messages 167/320 (replaced characters) and 167/321
 * (cut). */
void cmpxvp_name(const char *text, int suffix, int64_t *len, char *out, GCMP *ctx);
/* Slot 159: the same for a symbol's name, each message at most once per
 * symbol, a changed name kept for the next call. */
void cmpxvp_name2(const char *text, int suffix, int64_t *len, char *out, GCMP *ctx, CMPSYM *sym);
/* Slot 78: the number of data-set variables a symbol gives. */
int64_t cmpxvp_symok(const CMPSYM *sym, int all);
/* Slot 153: a pass list for capacity variables of ds, or null (reported). */
CMPXVPLIST *cmpxvp_newrec(GCMP *ctx, void *ds, int32_t capacity, void **handle, intptr_t b, intptr_t c, intptr_t d);
/* Slot 154: ends the kernel's list and frees the pass list. */
void cmpxvp_freerec(CMPXVPLIST *p);
/* Slot 77: adds one symbol (plain form): 0 or a status. */
int64_t cmpxvpd(CMPXVPLIST *p, CMPSYM *sym, int all);
/* Slot 155: adds the listed symbols (plain form). */
int64_t cmpxvpd_list(CMPXVPLIST *p, const CMPXVPSYMS *list, int all);
/* Slot 156: adds one variable the caller describes; name and label are the
 * library's three-word string descriptors. */
int cmpxvp1(CMPXVPLIST *p, const void *name, const void *label, int type, int64_t length, void *place,
            const char *format);
/* Slot 76: passes the variables of the compilation (or the listed ones) to
 * ds into a new list whose handle goes to *slot (an older one there is
 * dropped): 0; 1 when the compile status is set or there is no data set; 99
 * when the list cannot be made (compile status set to 1); -1 when there is
 * nothing to pass. */
int cmpout_setup(void *ds, void **slot, const CMPXVPSYMS *list, GCMP *ctx);
/* Slots 256-258: the exchange forms of slots 76, 77 and 155. */
int cmpxvpd_threadid(void *ds, void **slot, const CMPXVPSYMS *list, GCMP *ctx, struct QKCMP *obj, CMPXVPX *x);
int64_t cmpxvpd_get(CMPXVPLIST *p, CMPSYM *sym, int all, struct QKCMP *obj, CMPXVPX *x);
int64_t cmpxvpd_set(CMPXVPLIST *p, const CMPXVPSYMS *list, int all, struct QKCMP *obj, CMPXVPX *x);

#ifdef __cplusplus
}
#endif

#endif /* MODULES_MORVANE_CMPXVP_H */
