/*
 * cmpdecl.h - the declaration, attribute, DO and option actions: ARRAY and
 * matrix declarations (cmpcus1, action 54), attribute statements (cmpcus2,
 * 55), symbol lists (cmpcus3, 58 and 78), the parts of a DO statement
 * (cmpcus5, 45), option keywords (cmpcus4, 60) and the lag bracket
 * (cmpcusb, cmpcusf).
 *
 * Their state hangs off the actions' state: CMPDECLST at CMPACTST.declext
 * (front/cmpcusdecl.cpp) and CMPDOEXT at CMPACTST.doext
 * (front/cmpcusdo.cpp), each made zeroed from "ZUR Main" on first use and
 * kept for the compile state's life.
 */
#ifndef FRONT_CMPDECL_H
#define FRONT_CMPDECL_H

#include "base/cmpoptsw.h"
#include "base/cmpstate.h"
#include "front/cmpcust.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Message codes of the declaration actions. */
#define QKCMP_INVALID_REDEFINE      0x80FFC87Cu
#define QKCMP_ARRAY_REDEF           0x80FFC87Du
#define QKCMP_INVALID_DIMS          0x80FFC87Eu
#define QKCMP_ARRAY_TOO_BIG         0x80FFC87Fu
#define QKCMP_STMT_NOEFEFECT        0x80FFC88Cu
#define QKCMP_REDEFINE_TYPE         0x80FFC88Du
#define QKCMP_FORMAT_BADTYPE        0x80FFC88Eu
#define QKCMP_INIT_BADTYPE          0x80FFC88Fu
#define QKCMP_LIST_NOARRS           0x80FFC890u
#define QKCMP_STMT_BADARGS          0x80FFC891u
#define QKCMP_SYM_BADDECLARE        0x80FFC893u
#define QKCMP_INVALID_SUBSCRIPT_ARR 0x80FFC89Eu
#define QKCMP_OF_ARRAY_ERROR        0x80FFC9C5u
#define QKCMP_VARCHAR_RANGE         0x80FFC9D0u
#define QKCMP_VARCHAR_SIZE          0x80FFC9D1u

/* Largest element count of an array: 2^53. */
#define CMP_ARRAY_MAXN 9007199254740992ULL
/* Pending length of VARCHAR(*). */
#define CMP_VARCHAR_ANY 2147483647

/* Attributes collected by an attribute statement, applied by setattrib. */
typedef struct CMPPENDATTR {
    char type;                  /* ' ', 'n' or 'c' */
    uint8_t retain;             /* 0 none, 1 RETAIN or STATIC, 3 after a STATIC list */
    uint8_t keep, drop;
    uint8_t fmtreset;           /* FORMAT statement: a list without format removes formats */
    uint8_t pad0_[1];
    uint16_t subtype;           /* 1 numeric, 64 character, 128 VARCHAR */
    int64_t length;             /* 0 none; CMP_VARCHAR_ANY for VARCHAR(*) */
    char *format;               /* pending format text ("ZUR Main"), or null */
    char *label;                /* pending label ("ZUR Main"), or null */
    int32_t labellen;
    int32_t pad1_;
} CMPPENDATTR;

/* State of the declaration actions (CMPACTST.declext). */
typedef struct CMPDECLST {
    CMPSYM *curarray;           /* the array or matrix the ARRAY actions work on */
    uint8_t redecl;             /* the ARRAY statement names an existing array */
    uint8_t nosyms;             /* the current array has no element variables */
    uint8_t stardim;            /* a dimension was given as "*" */
    uint8_t failed;             /* the current ARRAY statement failed */
    uint8_t symmetric;          /* SYMMETRIC was given */
    uint8_t formatstmt;         /* the statement is a FORMAT statement */
    uint8_t pad1_[2];
    int64_t named;              /* symbols the attribute statement applied to so far */
    int32_t dimcounter;         /* next dimension compared on a redeclaration */
    int64_t tempcount;          /* numbers the "arraytemp" arrays */
    CMPSYM *temparray;          /* the open "{...}" constant list */
    int64_t tempstart;          /* collected symbols before it opened */
    CMPPENDATTR pend;
    int64_t defnumlen;          /* LENGTH DEFAULT=: 0 until given (then 2..16) */
    char *defformat;            /* FORMAT DEFAULT= text, or null */
    uint8_t retainall;          /* RETAIN or STATIC named no variables */
    uint8_t pad0_[7];
    int64_t changes;            /* changes of symbol roles and initial values */
    void *further[4];
} CMPDECLST;

/* State of the DO, option and lag actions (CMPACTST.doext). */
typedef struct CMPDOEXT {
    CMPOPTSW opt;
    int32_t maxlagdepth;        /* largest lag depth reached */
    int32_t pad_;
    void *further[4];
} CMPDOEXT;

/* The two states of a compile state, made on first use; null without memory. */
CMPDECLST *cmpdeclst(CMPSTATE *cs);
CMPDOEXT *cmpdoext(CMPSTATE *cs);

/* The length a numeric symbol without length receives: LENGTH DEFAULT=, or
 * the compile state's default width. */
int64_t cmpdecl_numlen(CMPSTATE *cs);

/* Applies the pending attributes of the current statement to one symbol. */
void setattrib(CMPSYM *sym, GCMP *ctx, int resetformat);
/* Makes room for n more elements of elsize bytes in field entry fld (its
 * first two bytes become 3 and 15, its count and capacity describe an array
 * at its text pointer); the address of the first new element, or null after
 * reporting (compile status word 1). */
void *cmpsetl(CMPFIELD *fld, int64_t n, int64_t elsize, GCMP *ctx);

#ifdef __cplusplus
}
#endif

#endif /* FRONT_CMPDECL_H */
