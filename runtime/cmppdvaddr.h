/*
 * cmppdvaddr.h - the run-time routines that address a thread's program data
 * vector (codegen/cmpaddr.cpp): a variable's value, array elements,
 * matrices, structures and their members; and the character values
 * (X_STRING) they grow and copy (codegen/cmpxstr.cpp).  Generated code and
 * the run-time library call them; codegen/cmppdv.h has the layout they read.
 */
#ifndef RUNTIME_CMPPDVADDR_H
#define RUNTIME_CMPPDVADDR_H

#include <stddef.h>

#include "base/cmpstate.h"
#include "runtime/cmprt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* --- addresses (cmpaddr.cpp) --- */
char *cmp_pdvaddr(CMPSYM *sym, CMPTHREAD *thread, int lag);
char *cmppdva(CMPSYM *sym, CMPTHREAD *thread, int lag);
/* A structure member's (an EXTERNC variable's) working value, where
 * cmp_pdvaddr gives it, written into the member's C storage: after a
 * routine stored an output of a call there.  Nothing for other symbols. */
void cmppdv_memberout(CMPSYM *sym, CMPTHREAD *thread);
/* The same store checked as an assignment checks it: 0 stored (and for
 * every symbol that is no member), else what cmppdv_sput answers (1 missing
 * for a C type without a missing value, 2 out of the C type's range, 3 a
 * null pointer on the way), the C storage left as it was. */
int cmppdv_memberstore(CMPSYM *sym, CMPTHREAD *thread);
/* cmp_pdvaddr's place of an element of an array of variables, a plain
 * variable of a fixed block found at its offset in the thread's copy of the
 * block without the layout's checks of the thread (a running thread's
 * own): what a call that copies every element in and out pays apiece. */
char *cmppdv_elemaddr(CMPSYM *sym, CMPTHREAD *thread);
CMPMAT *cmp_pdvmtrx(CMPSYM *sym, CMPTHREAD *thread, int lag);
double *cmppdv_sub(CMPTHREAD *thread, CMPSYM *sym, int lag, unsigned long index);
int cmppdv_subl(CMPTHREAD *thread, CMPSTMT *st, CMPOP *op, CMPSYM *sym, unsigned long index);
unsigned long cmppdv_mati(CMPTHREAD *thread, CMPSYM *sym, CMPSTMT *st, CMPOP *op);
/* The same element without a report: CMPERR_NOELEM when a subscript is out of range. */
unsigned long cmppdv_matiquiet(CMPTHREAD *thread, CMPSYM *sym, CMPOP *op);
unsigned long cmppdv_mats(CMPTHREAD *thread, CMPSYM *sym, CMPSTMT *st, CMPOP *op);
double cmppdv_dim(CMPTHREAD *thread, CMPSTMT *st, CMPOP *op);
double *cmppdv_carray(CMPTHREAD *thread, CMPSTMT *st, CMPOP *op, int lag, double *data, CMPSYM *sym,
                      int direction);
char *cmppdv_sync(CMPSYM *sym, CMPTHREAD *thread, double *value, int direction);
char *cmppdvs(CMPSYM *sym, CMPTHREAD *thread, double *value, int direction);
uint64_t cmppdv_length(CMPTHREAD *thread, CMPSYM *sym);
/* The exchange buffers of an array handed to C code: the numeric one
 * (thread count x n doubles) in CMPARRAY.instblock, the character pointer
 * table (thread count x n pointers) in CMPARRAY.further1; made by the
 * generator of the call from the compiled program's pool. */
void cast_array(CMPTHREAD *thread, CMPSYM *sym, char *carray, double *values, int64_t count, int direction);
char *cmppdv_strctaddr(CMPSYM *sym, CMPTHREAD *thread);
/* 1 when a structure lies in its slot itself (one held in a user PDV's
 * block, or an array of them), so that the address cmppdv_strctaddr gives
 * for it is the structure's, not a pointer to be set; else 0. */
int cmppdv_structinslot(const CMPSYM *sym);
/* Stores a value into a numeric structure member (CMPSTRUCTPUT): 0 stored;
 * 1 missing and the C type has no missing value; 2 outside the C type's
 * range after truncation toward zero; 3 a null pointer on the way.  The
 * member is left as it was unless 0. */
int cmppdv_sput(CMPSYM *sym, CMPTHREAD *thread, double value);
/* The same for one element of a member that is a C array of numbers
 * (CMPSTRUCTELEMPUT), the element given by its address: 0, 1 or 2 as
 * above, 3 for no element. */
int cmppdv_seput(CMPSYM *sym, void *element, double value);
/* The address of a member in a thread's instance; its value stored (the
 * value is given back) and read (missing when a pointer on the way is
 * null). */
char *cmpsta(CMPSYM *sym, CMPTHREAD *thread);
double cmpstst(CMPSYM *sym, double value);
double cmpgtst(CMPSYM *sym);

/* C type record of a structure member and the missing-value mapping. */
typedef struct CMPCTYPE {
    int32_t code;           /* 2 double, 3 char, 4 short, 5 int, 6 long, 7 char *, 8 struct, 9 float */
    uint8_t mod[4];         /* mod[0]: 0x02 date, 0x08 inline array, 0x10, 0x20 pointers, 0x40 unsigned;
                               mod[2]: 0x01 a third pointer level */
    int32_t dim1, dim2;     /* dim1: bytes of an inline character array */
} CMPCTYPE;
typedef struct CMPMISSMAP {
    uint16_t flags;         /* double 0x10, short 0x04, ushort 0x80, int 0x02, uint 0x40, long 0x08, ulong 0x100 */
    uint16_t pad_[3];
    double repl[7];         /* short, int, long, double, ushort, uint, ulong */
} CMPMISSMAP;
/* Member descriptor kept in a structure member's information record. */
typedef struct CMPSTRUCTMEM {
    CMPSYM *base;           /* the structure's own symbol */
    int64_t *offset;        /* first word: the member's byte offset */
    CMPCTYPE *ctype;
    CMPMISSMAP *map;        /* or null: nothing mapped */
} CMPSTRUCTMEM;
int cmppdv_isMappedMiss(const CMPMISSMAP *map, const CMPCTYPE *type);
void cmppdv_scval(char *place, const CMPCTYPE *type, const CMPMISSMAP *map, double value);
double cmppdv_gcval(const char *place, const CMPCTYPE *type, const CMPMISSMAP *map, int64_t index);

/* --- character values (cmpxstr.cpp) --- */
void cmppdv_growString(CMPTHREAD *thread, X_STRING *x, CMPSYM *sym, int64_t length);
void cmppdv_c2xstr(CMPTHREAD *thread, const char *text, X_STRING *x, CMPSYM *sym, int inplace);
void cmppdv_xstrcpy(CMPTHREAD *thread, X_STRING *src, X_STRING *dst, CMPSYM *sym);
void cmppdv_xstralloc(CMPTHREAD *thread, X_STRING *src, X_STRING *dst, char *borrowed, CMPSYM *sym);
void cmppdv_xstrrel(CMPTHREAD *thread, X_STRING *x, char *data, int length, CMPSYM *sym);
/* Bytes of the longest prefix of text[0..len) of at most max bytes that
 * ends on a character boundary of the handle's encoding. */
size_t cmppdv_boundedlen(void *smh, const char *text, size_t len, size_t max);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* RUNTIME_CMPPDVADDR_H */
