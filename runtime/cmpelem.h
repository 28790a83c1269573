/*
 * cmpelem.h - element access routines of arrays and matrices that take a
 * ready-made request: an element operation code (298-323), the subscript
 * values, the value cell and the array or matrix record.
 *
 * cmpsub serves arrays of variables for every element code; cmpmat2 their
 * read, store and add codes; cmpmatn, cmpmatc, cmpmats and cmpmatt are the
 * element-access routines a matrix record carries (numeric, fixed-length
 * character, packed symmetric, laid over a C structure member).  A bad
 * subscript is reported through CMPERR and the value cell becomes missing.
 */
#ifndef RUNTIME_CMPELEM_H
#define RUNTIME_CMPELEM_H

#include "runtime/cmprt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Member access of a matrix laid over a C structure member (cmpmatt). */
typedef struct CMPMATTREF {
    char *data;          /* the structure's C data */
    int64_t offset;      /* member offset */
    int16_t ctype;       /* 2 double, 4 short, 5 int, 6 long, 9 float */
    uint8_t mod0, mod1;  /* Mod0 0x10: follow a pointer; 0x08: array in place.  Mod1 0x40: one more pointer */
    uint8_t isunsigned;
    uint8_t pad_[3];
    CMPMAT *mat;         /* dimensions */
} CMPMATTREF;

/* One element request. */
typedef struct CMPELEMREQ {
    CMPOP *op;           /* source operation (for the error report) */
    int16_t code;        /* 298-323 */
    int16_t nsubs;       /* subscript count */
    int16_t lag;         /* cmpsub: 0 current value, else the lag */
    int16_t pad_;
    void *value;         /* double, or X_STRING for codes 299 and 301 and cmpmatc */
    void *rec;           /* CMPARRAY (cmpsub, cmpmat2), CMPMAT, or CMPMATTREF (cmpmatt) */
    const double *subs[6];
} CMPELEMREQ;

void cmpsub(CMPELEMREQ *r, CMPTHREAD *t);
void cmpmat2(CMPELEMREQ *r, CMPTHREAD *t);
void cmpmatn(CMPELEMREQ *r, CMPTHREAD *t);
void cmpmatc(CMPELEMREQ *r, CMPTHREAD *t);
void cmpmats(CMPELEMREQ *r, CMPTHREAD *t);
void cmpmatt(CMPELEMREQ *r, CMPTHREAD *t);

/* Position (from 1) of the element the subscripts address, or 0 when a
 * subscript is missing or out of its bound. */
uint64_t cmpelem_pos(const double *const *subs, int nsubs, const uint64_t *dim, int ndim, const uint64_t *mult,
                     uint64_t n);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* RUNTIME_CMPELEM_H */
