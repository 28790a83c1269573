/*
 * cmpops.h - the operation vocabulary: what every operation code 0-386 is
 * called, how the generator writes it and how many arguments each built-in
 * function takes.
 *
 * The numbering is shared by the parser actions, dataflow, differentiation,
 * the generator, the run-time routines, listings, export and the stored XML
 * statement records: it is part of the stored format and never changes.
 * Codes outside 0-386 are user functions (negative: index into the context's
 * user-function table) and installed functions (1000 and up).
 */
#ifndef BASE_CMPOPS_H
#define BASE_CMPOPS_H

#include <stdint.h>

#include "base/cmpnode.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CMP_NOPCODES 387       /* built-in operation codes 0..386 */
#define CMP_NFUNCS 176         /* rows of the built-in function table */
#define CMP_NONAME "**error**" /* name of a code without an operation */
#define CMP_FN_NOMAX 255       /* cmpftbl maximum: no upper bound */
#define CMP_INSTNAME_LEN 16    /* bytes of an installed function's name */

/* Operation forms (how the generator writes an operation). */
enum CMPOPFORM {
    CMPF_NONE = 0, CMPF_LAGLIKE = 1, CMPF_STMTCALL = 2, CMPF_UNARY = 3, CMPF_NUMBIN = 4,
    CMPF_CTON = 5, CMPF_CHARBIN = 6, CMPF_NTOC = 7, CMPF_SUBSTR = 8, CMPF_ARRAY = 9,
    CMPF_RANDOM = 10, CMPF_PUTSTMT = 11, CMPF_PUTFUNC = 12, CMPF_BOUND = 13, CMPF_CALL = 14,
    CMPF_INSTALLED2 = 15, CMPF_USERFUNC = 16, CMPF_MATH = 17
};

/* Operation classes (the family an operation belongs to). */
enum CMPOPCLASS {
    CMPC_NONE = 0, CMPC_UNARY = 1, CMPC_BINARY = 2, CMPC_FUNCTION = 4, CMPC_STMTCALL = 5,
    CMPC_ELEMENT = 6, CMPC_LAG = 7, CMPC_SUBSTRSET = 8, CMPC_ASSIGN = 9, CMPC_SHIFT = 10,
    CMPC_INTERNAL = 11, CMPC_IF = 12, CMPC_IN = 13
};

/* Name table row: a code column nothing reads and the NUL-padded name. */
typedef struct CMPNTBL {
    int32_t code;
    char name[12];
} CMPNTBL;

/* Attribute table row, parallel to cmpntbl. */
typedef struct CMPOTBL {
    int16_t form;     /* CMPOPFORM */
    int16_t cls;      /* CMPOPCLASS */
    char types[4];    /* result, operands 1-3: n c a s i f or blank */
    int16_t host;     /* 1: generated as a call of the host function of its name */
    int16_t safe;     /* 0: never counted as a safe operation */
    uint8_t assigns;  /* 0: the result is not stored */
    uint8_t rtcall;   /* 1: calls the run time (FP sync is written before it) */
    uint8_t libflag;  /* 0 for the math functions with a direct form */
    uint8_t reserved; /* 0 */
} CMPOTBL;

/* Built-in function row: code, minimum and maximum argument counts. */
typedef struct CMPFTBL {
    int16_t code;
    int16_t min;
    int16_t max;
} CMPFTBL;

#ifdef __cplusplus
static_assert(sizeof(CMPNTBL) == 16 && sizeof(CMPOTBL) == 16 && sizeof(CMPFTBL) == 6,
              "operation table rows are fixed-size");
#endif

extern const CMPNTBL cmpntbl[CMP_NOPCODES];
extern const CMPOTBL cmpotbl[CMP_NOPCODES];
extern const CMPFTBL cmpftbl[CMP_NFUNCS];

/* The attribute row of a built-in code, or null outside 0-386. */
const CMPOTBL *cmpoattr(int code);

/* Form and class of any code: the table's for 0-386; for other codes the
 * synthetic values (form 16 negative, 14 for 1000-1999, 15 from 2000; class
 * 4); codes 387-999 name no operation and give 0. */
int cmpopform(int code);
int cmpopclass(int code);

/* Display name of a code.  Negative: the user function at index -code of
 * the context's user-function table; 0-386 the table name; 387-999
 * CMP_NONAME; 1000 and up the installed function's 16-byte name, copied into
 * buf (at least 17 bytes) and NUL-terminated.  Only that case writes buf.
 * A name that cannot be found is CMP_NONAME. */
const char *cmponam(int code, char *buf, GCMP *ctx);

/* Operand slots an operation node of code needs for nargs arguments: one
 * more for code 22, codes outside 0-999, and codes of form 14, 15 or 10 or
 * class 13; nargs otherwise. */
int cmpopn(int code, int nargs);

/* Table hooks kept for callers; they do nothing. */
void cmptbl1(void);
void cmptbl2(void);

/* Name providers of the function tables that other subsystems own.  Each is
 * a weak reference here: until its owner links one in, cmponam answers
 * CMP_NONAME for that range.
 *  cmp_userfuncname: NUL-terminated name of user function `index` (>= 1) of
 *    the context, or null when the slot is empty;
 *  cmp_instfuncname: the 16-byte name of the installed function with that
 *    code, or null when none has it. */
const char *cmp_userfuncname(GCMP *ctx, int index);
const char *cmp_instfuncname(GCMP *ctx, int code);

#ifdef __cplusplus
}
#endif

#endif /* BASE_CMPOPS_H */
