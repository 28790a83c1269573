/*
 * cmphostfn.h - the host-function entry: a function of the kernel's
 * function library that a program calls, declared by the generator
 * (codegen/cmproutines.cpp) and called through its descriptor at run time
 * (runtime/cmphostcall.cpp).
 */
#ifndef RUNTIME_CMPHOSTFN_H
#define RUNTIME_CMPHOSTFN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Host function entry (80 bytes, "ZUR Main"; the context's list, newest first). */
typedef struct CMPHOSTFN {
    struct CMPHOSTFN *next;
    void *desc;             /* descriptor from the kernel's function library */
    int16_t opcode;
    uint8_t flags;          /* CMPHF_* */
    uint8_t pad0_[5];
    char name[56];          /* upper-cased, NUL-terminated */
} CMPHOSTFN;
enum { CMPHF_DECLARED = 0x80, CMPHF_GENERIC = 0x40, CMPHF_PARBLOCK = 0x20, CMPHF_F10 = 0x10, CMPHF_F02 = 0x02 };

/* A routine of a table of host-call routines, and the record that selects
 * one of them by its index (qkcmpqkg_tfunc). */
typedef int32_t (*CMPTFUNC)(void *first, void *second);
typedef struct CMPTFUNCREC {
    int32_t index;          /* entry of the table */
    int32_t pad_;
} CMPTFUNCREC;
/* Calls the table's routine the record selects with the two arguments and
 * returns its result; a null record, table or entry answers 0x803FC004
 * (nothing to call). */
int32_t qkcmpqkg_tfunc(const CMPTFUNCREC *rec, const CMPTFUNC *table, void *first, void *second);

#ifdef __cplusplus
}  /* extern "C" */
static_assert(sizeof(CMPHOSTFN) == 80);
#endif

#endif /* RUNTIME_CMPHOSTFN_H */
