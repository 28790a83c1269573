/*
 * cmpexi.h - run start: the initial state of one thread's part of the
 * program data vector before a compiled program runs on that thread
 * (numeric variables missing or 0, character variables blank, initial
 * values, matrices and structures, primed lag storage, the system
 * variables _N_, _ERROR_, _LIST_, _I_, and an empty missing-value tally).
 *
 * Run start writes values only, and only the storage of its thread.  It
 * reads the PDV layout through the layout's accessors (runtime/cmppdvlayout.h:
 * block bases and strides, the block-1 count, the lagged-numeric rows, the
 * initial-value and lag lists).
 */
#ifndef RUNTIME_CMPEXI_H
#define RUNTIME_CMPEXI_H

#include "runtime/cmprt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Run-start arguments (six 32-bit words, read only). */
typedef struct CMPEXIARGS {
    int32_t reset;      /* full start */
    int32_t zeroinit;   /* numeric variables without initial value start at 0 */
    int32_t randreset;  /* option byte 1 */
    int32_t skipbit;    /* symbols with this flag bit are left alone; negative: none */
    int32_t lagonly;    /* only Lag-marked symbols of the initialisation list */
    int32_t callmode;   /* option byte 2 */
} CMPEXIARGS;

struct QKCMP;
void qkcmp_exi(struct QKCMP *obj, int thread, CMPEXIARGS *args);
void qkcmpexi(GCMP *ctx, int thread, const CMPEXIARGS *args);
void cmpexi(int reset, int zeroinit, int randreset, GCMP *ctx);
void cmpexi2(int reset, int zeroinit, int randreset, GCMP *ctx, int skipbit, int lagonly);
void cmpexi3(GCMP *ctx, const CMPEXIARGS *args);
void init_pdv3(CMPSTATE *cs, CMPTHREAD *t, const CMPEXIARGS *args, double v);

#ifdef __cplusplus
}  /* extern "C" */
static_assert(sizeof(CMPEXIARGS) == 24);
#endif

#endif /* RUNTIME_CMPEXI_H */
