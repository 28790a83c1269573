/*
 * cmpfuncrec.h - the records of a compiler's function table (GCMP.funcs):
 * the function entry, its derivative cache, the host-function node and the
 * table itself.  The table's routines are in runtime/cmpfunc.h; the end of
 * parse (base/cmppare.cpp) resolves the entries through these records.
 */
#ifndef BASE_CMPFUNCREC_H
#define BASE_CMPFUNCREC_H

#include "base/cmpstate.h"

#ifdef __cplusplus
extern "C" {
#endif

/* String descriptor: maximum length, length, text. */
typedef struct CMPSTRDESC {
    int64_t maxlen;
    int64_t len;
    char *text;
} CMPSTRDESC;

/* The head of a stored package record (package records of the function
 * libraries begin with these two words): what qualified names match. */
typedef struct CMPLIBHEAD {
    char *pkgname;
    int64_t pkgnamelen;
} CMPLIBHEAD;

/* Function entry (zero-filled, "ZUR Main" or the caller's pool). */
typedef struct CMPFUNC {
    struct CMPFUNC *next;       /* function table list, newest first */
    struct CMPFUNC *chain;      /* next in the same hash bucket */
    struct CMPFUNC *pkgnext;    /* next function of the same stored package */
    int64_t nameroom;           /* bytes allocated for name (length + 1) */
    int64_t namelen;
    char *name;                 /* NUL-terminated, case of the latest definition */
    CMPSTRDESC label;           /* label of its prototype row */
    CMPLIBHEAD *librec;         /* package record of a stored function, or null */
    int64_t work;               /* cleared on redefinition */
    char group[32];
    uint8_t encoded;            /* its stored rows were encoded */
    uint8_t stored;             /* 1 while the body still lies in its package */
    char rtype;                 /* result type: n c o, blank dynamic */
    uint8_t flags1;             /* CMPFN_F1_* */
    uint8_t flags2;             /* CMPFN_F2_* */
    uint8_t flags3;             /* CMPFN_F3_* */
    int16_t rlen;               /* result length: 1 numeric, the character length, 0 dynamic */
    CMPLIST params;             /* parameter symbols */
    CMPSYM *result;             /* "_NAME_", null for a subroutine */
    void *argdescs;             /* installed functions: one descriptor per parameter */
    void *resultdesc;           /* installed and external C functions: result descriptor */
    int32_t id;                 /* position in the id table, from 1 */
    int32_t nders;              /* derivative count (length of _ders) */
    CMPSTATE *body;             /* the function's own compile state */
    void *pass[2];              /* working words of the passes (cmpfuni clears) */
    int64_t protopos;           /* prototype row in its package data set */
    void *derreqs;              /* chain of derivative cache entries (CMPFNDER), nders of them */
    uint8_t derwanted[2];       /* derivative set s requested: byte (s-1)/8, bit 0x80 >> (s-1)%8 */
    uint8_t derdone[2];         /* the body was differentiated for set s (same bits) */
    int32_t varargmax;          /* VARARGS: the most variable arguments a call has given */
    void *setup;                /* installed: set-up routine */
    void *run;                  /* installed: run routine */
    void *user;                 /* installed: user word */
    void *insttemplate;         /* installed: QKCMP_INST made at installation */
    void *objtype;              /* owning object type of a method, or null */
    void *homepkg;              /* package record current when the entry was made */
    char *pkgname;              /* source package name (no library record) */
    int64_t pkgnamelen;
    /* the generator and the call interface */
    char *cident;               /* C identifier */
    int32_t offsetfn;           /* offset function number */
    uint32_t refwide;           /* the true column beside refpos (base/cmpcolumn.h) */
    void *entry;                /* compiled entry point: int (*)(FNCPAR *, void *result) */
    void *callhandle;
    void *charpars;             /* per-thread character parameter records */
    int64_t refpos;             /* place of its first call in the user's text (line * 256 + column), 0 none */
    int64_t defpos;             /* place of its FUNCTION or SUBROUTINE statement, 0 none */
    void *further[8];
} CMPFUNC;

/* Derivative cache entry of a user FUNCTION: the derivative of of (its
 * return variable, or for a set above 1 a derivative symbol of the set
 * below) with respect to its parameter arg, held by der once the body was
 * differentiated for the set (the zero literal when it is zero).  The
 * chain hangs off the function record (derreqs, nders entries); id is the
 * entry's position, the index of its value in the derivative array the
 * caller hands the function. */
typedef struct CMPFNDER {
    CMPSYM *of;
    CMPSYM *arg;
    CMPSYM *der;
    int32_t id;
    int32_t set;
    struct CMPFNDER *next;
} CMPFNDER;
enum {
    CMPFN_F1_DEFINED = 0x80, CMPFN_F1_REFERENCED = 0x40, CMPFN_F1_NORETURN = 0x20,
    CMPFN_F1_COPIED = 0x08, CMPFN_F1_DELETE = 0x02,
    CMPFN_F1_CALLEDBEFORE = 0x10, /* called before its definition: those calls are typed when it ends */
    CMPFN_F2_COMPLETE = 0x80, CMPFN_F2_EXTERNC = 0x40, CMPFN_F2_SOURCEARGS = 0x20,
    CMPFN_F2_VARARGS = 0x10, CMPFN_F2_INSTALLED = 0x08, CMPFN_F2_PLAINID = 0x04,
    CMPFN_F2_METADATA = 0x02, /* a scoring function read from the metadata repository */
    CMPFN_F2_METADATA_ALL = 0x01, /* the same, from a load of all its mining results */
    CMPFN_F3_RECURSIVE = 0x10, CMPFN_F3_STACKVARY = 0x04,
    CMPFN_F3_CATALOG = 0x02, /* declared by a catalog package the compile read, not by the program's text */
    CMPFN_F3_FASTTWIN = 0x01 /* the generator writes a fast twin of it (codegen/cmpgfastfn.cpp) */
};

/* Host function node of the parse (program pool of the main state). */
typedef struct CMPHOSTNODE {
    struct CMPHOSTNODE *next;
    void *spare;
    int16_t code;               /* 1001 + n function, 2001 + n CALL routine */
    int16_t minargs;
    int16_t maxargs;
    char types[4];              /* result, then arguments 1-3 */
    char name[38];              /* NUL-padded; matched on its first 16 bytes */
    uint8_t flags;              /* 0x02 varying character result, 0x10 varying arguments */
    char pad_[3];
    int64_t charlen;            /* 200, 1, 20 or 0 */
} CMPHOSTNODE;

/* The function table of a compiler (GCMP.funcs). */
#define CMPFN_BUCKETS 101
typedef struct CMPFUNCTAB {
    int32_t count;              /* entries made; the id of the newest */
    int32_t idcap;
    CMPFUNC *head;              /* newest first */
    CMPFUNC *bucket[CMPFN_BUCKETS];
    CMPFUNC *defining;          /* FUNCTION or SUBROUTINE block open */
    CMPFUNC *loading;           /* stored body being read */
    CMPFUNC **ids;              /* by id; ids[0] unused */
    CMPHOSTNODE *hosthead;      /* host functions, newest first */
    int32_t nhost;
    int32_t pad_;
    void *further[4];
} CMPFUNCTAB;

#ifdef __cplusplus
}  /* extern "C" */
static_assert(sizeof(CMPSTRDESC) == 24);
static_assert(sizeof(CMPFNDER) == 40 && offsetof(CMPFNDER, id) == 24 && offsetof(CMPFNDER, next) == 32);
static_assert(sizeof(CMPHOSTNODE) == 80 && offsetof(CMPHOSTNODE, name) == 26);
#endif

#endif /* BASE_CMPFUNCREC_H */
