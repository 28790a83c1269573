/*
 * cmprunval.h - run-time callbacks of the compiler module: the system
 * values of a worker thread by number, and numeric arrays handed out of a
 * thread's storage and back.
 */
#ifndef MODULES_MORVANE_CMPRUNVAL_H
#define MODULES_MORVANE_CMPRUNVAL_H

#include <stdint.h>

#include "runtime/cmprt.h"

struct CMPFNCH;

#ifdef __cplusplus
extern "C" {
#endif

/* Array descriptor: kind letter, element count, dimensions, multipliers and
 * one location per element (room: the locations the descriptor holds). */
typedef struct CMPARRDESC {
    char kind;
    char pad_[3];
    int32_t ndim;
    int64_t count;
    int64_t dim[6];
    int64_t mult[5];
    double **elems;
    int64_t room;
} CMPARRDESC;

/* Value number 1-8 of a thread's system values (thread 0 or below: the
 * base record); 2 and 3 without a location read 0; any other number reads
 * the missing value. */
double cmprun_getptr(GCMP *ctx, int thread, int number);
void cmprun_setptr(GCMP *ctx, int thread, int number, double value);
/* A numeric array's element locations in the thread (null: thread 0). */
CMPARRDESC *cmprun_getarray(GCMP *ctx, CMPTHREAD *t, CMPARRDESC *desc, CMPSYM *sym);
/* The values at the descriptor's locations back into the thread's elements,
 * at most as many as the array has and the descriptor holds. */
void cmprun_putarray(void *unused, CMPTHREAD *t, const CMPARRDESC *desc, CMPSYM *sym);
/* 1 when argument n (from 1) of the function behind a call handle is an
 * output argument (OUTARGS), else 0 (also for n outside the parameters). */
int cmprun_isoutarg(struct CMPFNCH *call, int n);

#ifdef __cplusplus
}
#endif

#endif /* MODULES_MORVANE_CMPRUNVAL_H */
