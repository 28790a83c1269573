/*
 * cmpcust.h - the grammar actions: the dispatcher qkcmpcust, the state the
 * actions share through the compile state (CMPACTST, cs->actext), the
 * argument list, DO control records and the entry of every action routine.
 *
 * qkcmpcust routes each action code to its routine (table in cmpcust.cpp).
 * Routines take (action shorts, args, context) unless their prototype below
 * says otherwise; "shorts" is the engine's sequence code, count, arguments
 * and "args" points at the arguments (args[0] is a0), with shorts[1] their
 * count.  A routine reports an error to ctx->errjnl and then sets either
 * cs->semstatus (1, 1016, 2000) or the parse record's action status
 * (cmpparserec(cs)->actstatus, 2000 or 1016); the callback stops the parse.
 *
 * Statement-node members the actions fill beyond cmpnode.h's named ones are
 * reached through the CMPSTMT_* accessors below.
 */
#ifndef FRONT_CMPCUST_H
#define FRONT_CMPCUST_H

#include "base/cmpdorec.h"
#include "base/cmpframe.h"
#include "base/cmpstate.h"
#include "front/cmpparse.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Longest first-token keyword kept for a statement. */
#define CMP_KEYWORD_MAX 12
/* Longest pending name of the variable-list action: the symbol table's own
 * limit, so that every name an action keeps can also be looked up. */
#define CMP_PNAME_MAX CMP_NAME_MAX

/* Client hooks of the actions. */
typedef CMPSYM *(*CMPSYMHOOK)(const char *name, int64_t len, int kind, int type, GCMP *ctx);
typedef void (*CMPSTMTHOOK)(int n, const int16_t *args, GCMP *ctx);

/* State shared by the grammar actions (cs->actext, "ZUR Main", made by
 * cmpactst on first use and kept for the compile state's life).  Groups are
 * owned by the routines named; a routine with more state hangs it off its
 * own extension pointer. */
typedef struct CMPACTST {
    /* dispatcher */
    CMPACTREC *curtok;          /* action record of the running action */
    CMPSTMTHOOK stmthook;       /* action 59, unset in this library */
    CMPSYMHOOK symhook;         /* symbol lookup of the variable and operand actions; null: the library's own */
    int32_t pad0_;
    int32_t segvalue;           /* further value of action 63 */
    uint8_t allowfuncs;         /* FUNCTION and SUBROUTINE definitions allowed */
    uint8_t pad1_[7];

    /* argument list (cmparga, cmpargd, cmpargc): operands of expressions and
     * the symbols a declaration collects */
    CMPARG *arghead, *argtail;
    int64_t argcount;
    CMPARG *listpos;            /* tail saved by 62:13 */
    CMPARG *listpos2;           /* tail saved by 62:16 */
    CMPARG *arg2head, *arg2tail, *arg2free; /* second argument list (expressions) */
    int64_t arg2count;

    /* the current statement's operation chain and the frame stack (expressions) */
    CMPOP *ophead, *optail;
    CMPFRAME *frametop, *framefree;

    /* statement actions */
    char keyword[CMP_KEYWORD_MAX + 1]; /* first token of the statement */
    uint8_t assignstmt;         /* the statement is an assignment */
    char listreq;               /* required type of a variable list: 'n' */
    char listtype;              /* list type: ' ', 'n' or 'c' */
    uint8_t listthird;          /* third setting: 1 */
    uint8_t procmarkset;        /* a __PROCINSERT__ marker was seen */
    CMPSTMT *procmark;          /* the last statement when it was seen */
    CMPSTMT *modelstmt;         /* current TEST, RESTRICT, BOUNDS or ESTIMATE */
    char pname[CMP_PNAME_MAX + 1]; /* pending name of the variable-list action */
    int32_t pnamelen;
    int64_t pnamepos;
    int64_t ntest, nrestrict, nest; /* counters of generated names */
    void *valfield[8];          /* value fields of model statements */
    int32_t curvalfield;
    uint8_t outputstmt;         /* the program has an OUTPUT statement */
    uint8_t pad3_[3];
    CMPSTMT *endedstmt;         /* the statement action 42 ended last */

    /* extension records of the other action groups */
    void *exprext;              /* expressions and the operation builder */
    void *declext;              /* declarations and attributes */
    void *doext;                /* DO, options and lags */
    void *litext;               /* literals and initial values */
    void *funcext;              /* FUNCTION, SUBROUTINE, METHOD */
    void *further[16];
} CMPACTST;

/* The actions' state of a compile state, made on first use; null when it
 * cannot be allocated (the compile status word is then 1016).  Every action
 * asks for it, several times a term of an expression: the state once made
 * is found inline. */
CMPACTST *cmpactst_make(CMPSTATE *cs);
static inline CMPACTST *cmpactst(CMPSTATE *cs) {
    return cs && cs->actext ? (CMPACTST *)cs->actext : cmpactst_make(cs);
}

/* Extra members of a statement node kept by the actions. */
#define CMPSTMT_VALUE(st)   (*(CMPSYM **)&(st)->further[0])  /* value of IF, SELECT, WHEN, CALL ... */
#define CMPSTMT_QTEXT(st)   (*(char **)&(st)->further[1])    /* quoted text (action 43) */
#define CMPSTMT_QTEXTLEN(st) (*(int64_t *)&(st)->further[2]) /* its length */
/* Bits of st->flags4 set by the actions. */
#define CMPST_F4_QTEXT 0x80         /* quoted text present */
#define CMPST_F4_LOG   0x02         /* FILE LOG: PUT output goes to the log */
#define CMPST_F4_RETURN 0x10        /* RETURN with a value */
#define CMPST_F4_GEN   0x01         /* generated assignment of a model statement */

/* Message codes of the dispatcher and the statement actions. */
#define QKCMP_INV_MINVAL        0x80FFC9B5u
#define QKCMP_INV_RANGE         0x80FFC9B4u
#define QKCMP_QS_TOOLONG        0x80FFC898u
#define QKCMP_INVALID_STRING    0x80FFC897u
#define QKCMP_FILE_WARN         0x80FFC89Cu
#define QKCMP_NO_SUBRS          0x80FFC8DDu

/* Dispatcher. */
void qkcmpcust(QKCMP *obj, QKParseGrammar *ctl, CMPACTREC *rec, const int16_t *shorts);

/* The error of an action whose routine is not built in yet: reports
 * "<what> not available in this build of the compiler." ("Expressions are")
 * and sets the second status word to 2000, which stops the parse. */
void cmpcus_notavail(GCMP *ctx, const char *what);

/* Statement actions (front/cmpcusstmt.cpp). */
int cmpcuss(const int16_t *shorts, const int16_t *args, GCMP *ctx);
int cmpstend(const int16_t *shorts, const int16_t *args, GCMP *ctx);
int cmpcusv(const int16_t *shorts, const int16_t *args, GCMP *ctx);
int addvarrange(CMPSYM *first, CMPSYM *last, int type, const char *text, GCMP *ctx);
int32_t cmparga(CMPSYM *sym, CMPSTATE *cs);
void cmpargd(CMPARG *pos, int64_t n, CMPSTATE *cs);
CMPARG *cmpargc(CMPSTATE *cs);
CMPDOREC *cmpdo(GCMP *ctx);
CMPDOITER *cmpdoi(CMPSTATE *cs);

/* Routines of the other action groups, each in the file of its concern. */
int cmpcuso(const int16_t *shorts, const int16_t *args, GCMP *ctx);          /* 48-53 expressions */
int cmpcus1(const int16_t *args, GCMP *ctx);                                 /* 54 arrays */
int cmpcus2(const int16_t *shorts, const int16_t *args, GCMP *ctx);          /* 55 attributes */
int cmpcus3(const int16_t *shorts, const int16_t *args, GCMP *ctx);          /* 58, 78 symbol lists */
int cmpcus4(const int16_t *shorts, const int16_t *args, CMPACTREC *rec, GCMP *ctx); /* 60 options */
int cmpcus5(const int16_t *args, GCMP *ctx);                                 /* 45 DO parts */
int cmpcusl(const int16_t *shorts, const int16_t *args, GCMP *ctx);          /* 61 literals */
int cmpcusg(const int16_t *shorts, const int16_t *args, GCMP *ctx);          /* 66 FUNCTION, SUBROUTINE */
int cmpcush(const int16_t *shorts, const int16_t *args, GCMP *ctx);          /* 67 packages */
int cmpstrc(CMPACTREC *rec, const int16_t *shorts, GCMP *ctx);               /* 68, 69 STRUCT, C */
int custmeth(const int16_t *shorts, const int16_t *args, GCMP *ctx);         /* 70, 71 METHOD */
int cmpcushash(const int16_t *shorts, const int16_t *args, GCMP *ctx);       /* 72 HASH, HITER */
int cmpcusobj(const int16_t *shorts, const int16_t *args, GCMP *ctx);        /* 74 OBJECT */
int cmpcusd(const int16_t *shorts, const int16_t *args, GCMP *ctx);          /* 75 DICTIONARY */

#ifdef __cplusplus
}
#endif

#endif /* FRONT_CMPCUST_H */
