/*
 * cmppdv.h - the program data vector: layout of the variables into blocks,
 * the run-time routines that address them (CMPADDR and friends), character
 * values (X_STRING), PDV definitions and C names for generated code, the
 * local declarations of generated functions, the operation-list pass and
 * user PDVs.
 *
 * The compile state's PDV fields live in one area (CMPPDVAREA) behind
 * CMPSTATE.pdvext, made zero-filled from "ZUR Main" on first use; every
 * block and table of a layout comes from the pool "CMPPDV", which the next
 * layout, cmppdv_release or the end of the compiler destroys.  A thread's
 * copy of block n starts at base[n] + thread * size[n].
 *
 * Symbol words used here (CMPSYM.pdvwords): [0] the C-name record, [1] the
 * offset of the head word of a lag ring in block 2.
 */
#ifndef CODEGEN_CMPPDV_H
#define CODEGEN_CMPPDV_H

#include "base/cmpstate.h"
#include "runtime/cmppdvaddr.h"
#include "runtime/cmppdvlayout.h"
#include "runtime/cmprt.h"

#ifdef __cplusplus
extern "C" {
#endif

struct CMPQKGPGM;

/* Library message codes of the PDV routines. */
#define QKCMP_RTERR_DUNVMEM     0x80FFC808u /* There is not enough memory available ... */
#define QKCMP_RTERR_INVFUNCARG  0x80FFC80Bu /* An invalid argument is used in the function call */
#define QKCMP_RTERR_ARRBOUNDS   0x80FFC811u /* An ARRAY index is out of bounds */
#define QKCMP_RTERR_ASSNCONST   0x80FFC812u /* Attempt to assign to a constant ARRAY element */
#define QKCMP_GEN_DEFSTRUCT     0x80FFC85Au /* Error declaring PDV as structure for code generation. */
#define QKCMP_UPDV_2MANYMEMS    0x80FFC97Au /* Too many elements added to user defined PDV %hs. */
#define QKCMP_UPDV_NOMEM        0x80FFC97Bu /* Not enough memory to allocate user defined PDV. */
#ifndef QKCMP_UPDV_NOMEMGEN
#define QKCMP_UPDV_NOMEMGEN     0x80FFC97Cu /* Not enough memory to setup PDVs for code generation. */
#endif
#define QKCMP_UPDV_NOSTRUCT     0x80FFC97Du /* Unable to find definition of structure ... */

/* Bytes of an X_STRING record; of an object's slot; slack after each block. */
#define CMP_XSTR_SIZE 56
#define CMP_OBJ_SIZE 160
#define CMP_PDV_SLACK 128
/* Largest value of a fixed-length temporary. */
#define CMP_TEMP_MAXLEN 32767
/* Bucket count of the C-name hash table. */
#define CMP_CNAME_BUCKETS 1013

/* How the lag storage of a plain numeric variable of block 2 advances
 * (codegen/cmplagstore.cpp): its offset in the block, its MaxLag and, for a
 * history ring (runtime/cmplagring.h), the offset of its head word in the
 * block (0: the values lie in the plain order and move). */
typedef struct CMPLAGFAST {
    int64_t offset;
    int64_t head;
    int64_t maxlag;
} CMPLAGFAST;

/* What one segment's own symbols took of blocks 4 and 5 and of the
 * derivative list. */
typedef struct CMPPDVSEG {
    int64_t b4start, b4len, b5start, b5len, dstart, dlen;
} CMPPDVSEG;

/* C-name record of a symbol. */
typedef struct CMPCNAME {
    struct CMPCNAME *next;  /* in its hash bucket */
    int32_t length;         /* of the name (a member's access text follows its NUL) */
    int32_t structlen;      /* member: length of the structure part of the access text */
} CMPCNAME;
/* The record's text (the name, NUL, then a member's access text and NUL)
 * follows the record itself.  Records are carved one after another from
 * blocks of the pool "CMPUserPDV" (CMPPDVAREA.cnamenext): a long statement
 * names 100,000 temporaries, and a pool block per record would add a block
 * header and its size class's rounding to each. */
static inline char *cmpcname_text(const CMPCNAME *r) { return (char *)(r + 1); }

/* Member entry of a PDV definition: the layout of CMPMEMDEF. */
typedef CMPMEMDEF CMPPDVMEM;

/* Name descriptor of a user-PDV member. */
typedef struct CMPUPDVNAME {
    int64_t bufsize;        /* 257 */
    int64_t length;
    char *text;
} CMPUPDVNAME;

/* PDV definition; its first three members form a CMPSTRUCTDEF. */
typedef struct CMPPDVDEF {
    const char *name;
    uint64_t size;
    CMPPDVMEM *members;     /* capacity + 1 entries, the last stays zero */
    int32_t capacity;
    int32_t count;
    int32_t number;
    int32_t pad0_;
    char *base;
    uint8_t system;
    uint8_t pad1_[3];
    int32_t indirect;
    CMPSYM **symbols;
    int32_t allocate;
    int32_t pad2_;
    struct CMPPDVDEF *next;
    CMPUPDVNAME *names;
    char *namebufs;         /* 257 bytes per member */
} CMPPDVDEF;

/* The PDV fields of a compile state. */
typedef struct CMPPDVAREA {
    QKPool *pool;           /* "CMPPDV" */
    char *base[8];          /* blocks 1-7 (index 0 unused) */
    int64_t size[8];
    int64_t nelem[3];       /* element counts of blocks 1 and 2 */
    int64_t nsyms[8];       /* symbols placed in each block */
    int64_t nreset;         /* reset list: thread count x count addresses */
    double **resetlist;
    int64_t ninit;          /* initial-value list */
    CMPSYM **initlist;
    int64_t nder;           /* derivative list, laid out like the reset list */
    double **derlist;
    CMPPDVSEG seg[CMP_NSTLISTS];
    int64_t nlags;          /* lag list, newest first */
    CMPPDVLAG *lags;
    char **thaddr[8];       /* main program: per block one address per thread */
    int64_t nlagresult;     /* lag count of the last layout (qkcmp_pdvnlag) */
    int32_t nthreads;       /* thread count of the layout */
    int32_t pad0_;
    /* user-PDV area */
    QKPool *upool;          /* "CMPUserPDV" */
    CMPCNAME **cnames;      /* ncnamebuckets heads (CMP_CNAME_BUCKETS at first) */
    int64_t ncnames;        /* names entered; the table grows with them */
    uint32_t ncnamebuckets;
    int32_t pad3_;
    char *cnamenext;        /* where the next C-name record goes in the current block */
    int64_t cnameleft;      /* bytes left in that block */
    CMPPDVDEF *syslist;
    CMPPDVDEF *userlist;
    int32_t nuser;          /* count of user PDV definitions */
    int32_t pad1_;
    int64_t usedefs, usenames;
    /* name counters of generated names */
    int32_t litcounter, misscounter, dercounter;
    int32_t pad2_;
    /* The C names "_V___dblN" made (N a number in decimal): bit N of
     * tempbits, ntempbits words of it, for every such name however it was
     * made (cmpcname.cpp).  tempstuck: the bits could not grow once, and
     * stay as many, so that a name past them is looked for in the table. */
    uint64_t *tempbits;
    int64_t ntempbits;
    int32_t tempstuck;
    /* a naming batch is open (cmp_qkgtempbatch); tempfree: in it, 0 not
     * known yet, 1 no symbol has a name of that shape, 2 one may have */
    int32_t tempbatch, tempfree;
    int32_t pad4_;
    /* lag storage of the main program: the plain numeric variables of
     * block 2 (the others stay on the lag list's general path), where the
     * head words of their rings start in block 2, one per ring length, and
     * per head word the place table of its length (runtime/cmplagring.h) */
    CMPLAGFAST *fastlags;
    int64_t nfastlags;
    int64_t ringoff, nrings;
    int64_t **ringplaces;
} CMPPDVAREA;


/* The PDV area of a compile state (made on first use), or null. */
CMPPDVAREA *cmppdv_area(CMPSTATE *cs);
/* The area when it exists, without making it. */
CMPPDVAREA *cmppdv_area_peek(CMPSTATE *cs);

/* --- layout (cmppdv.cpp) --- */
void cmppdv(int extra, void *data, int64_t *nlag, GCMP *ctx);
void pdvmain(int extra, void *data, CMPPDVLAG **freelist, CMPSTATE *cs, QKPool *pool, GCMP *ctx);
void processvar(int extra, CMPPDVLAG **freelist, CMPSYM *sym, CMPSTATE *cs);
void allocvar(int extra, void *data, CMPSYM *sym, CMPSTATE *cs, GCMP *ctx, int64_t nthreads,
              int64_t resetstride, int64_t derstride);
void cmppdv_checksym(CMPSYM *sym, int *block, int *list, CMPSTATE *cs);
int64_t cmppdv_symsize(CMPSYM *sym, CMPSTATE *cs);
void initchar(GCMP *ctx, CMPSYM *sym, char *base, int64_t blocksize, int64_t nthreads);
/* Thread 0's base, the stride and a member capacity (element count for
 * blocks 1 and 2, symbols placed for 3-7) of block n; 0, or 1 when n is
 * not 1-7 or there is no layout. */
int cmppdv_blockinfo(GCMP *ctx, int pdvno, char **base, int64_t *stride, int64_t *count);
int64_t *cmppdv_nlag(GCMP *ctx);
/* Lag rings (codegen/cmplagring.cpp): the layout marks the variables whose
 * history is a ring and places their head words after block 2's variables
 * (before the blocks are allocated), then builds the flat plan of lag
 * updates (after; 1 when it could not be allocated). */
void cmppdv_lagrings(CMPSTATE *cs, CMPPDVAREA *a);
int cmppdv_lagplan(CMPSTATE *cs, CMPPDVAREA *a);
/* Symbol word [3] of a variable whose earlier values form a ring: the
 * offset of its head word in block 2, shared by every ring of its length
 * (0 for any other symbol). */
int64_t cmppdv_laghead(const CMPSYM *sym);
/* Writes the locals of a generated entry function through which it finds
 * the lags of the rings: `qklp_W` (W the head's word in block 2) points
 * into the place table of the ring length at the head, so that lag k lies
 * at place qklp_W[k] (1 <= k <= L).  The heads move only between runs, so
 * a run reads each once. */
void cmppdv_laglocals(GCMP *ctx);
/* Destroys the layout's pool and clears the PDV fields (the program is
 * released or laid out anew). */
void cmppdv_release(GCMP *ctx);
/* Segment symbol list n (0-4) of a compile state, or null. */
CMPLIST *cmppdv_seglist(CMPSTATE *cs, int n);

/* Hooks of other subsystems, referenced weakly (absent: as noted).
 *  cmpder_seglist: the differentiator's segment symbol list n (absent: none);
 *  cmpcus_retainall: 1 when a RETAIN or STATIC statement without variables
 *    was seen (absent: 0);
 *  cmpfunc_subnext: the subroutine record after prev (null: the first) of
 *    the context, filling *out; null at the end (absent: no subroutines). */
typedef struct CMPSUBREF {
    const char *name;
    int64_t namelen;
    int32_t referenced;
    int32_t defined;
    CMPSTATE *cs;           /* its own compile state, or null */
} CMPSUBREF;
CMPLIST *cmpder_seglist(CMPSTATE *cs, int n);
int cmpcus_retainall(CMPSTATE *cs);
void *cmpfunc_subnext(GCMP *ctx, void *prev, CMPSUBREF *out);

/* --- PDV definitions and C names (cmpcname.cpp) --- */
int cmp_pdvinit(GCMP *ctx);
void *cmp_pdvdef(GCMP *ctx, char *base, int64_t size, int64_t capacity, const char *name, int pdvno);
int cmp_pdvmember(GCMP *ctx, CMPPDVDEF *def, const char *decl, int64_t size, int64_t offset, CMPSYM *sym,
                  int complete);
int cmp_pdvdeffinal(GCMP *ctx);
void cmp_pdvdeclare(GCMP *ctx, const uint8_t *pdvbitmap);
const char *cmp_qkgsymname(GCMP *ctx, CMPSYM *sym);
/* Opens (open nonzero) or closes a naming batch of the compile state: the
 * caller adds and removes no symbol while it is open, and cmp_qkgsymname
 * then names the compiler's numeric temporaries without a lookup of each
 * in the symbol table (one walk of the table answers for all of them). */
void cmp_qkgtempbatch(GCMP *ctx, int open);
int cmp_litnameok(CMPSYM *sym);
void cmppdvf(GCMP *ctx);
/* The member access text of a structure member's C name (after its NUL),
 * or null. */
const char *cmp_qkgsymaccess(CMPSYM *sym);

/* --- local declarations (cmplocal.cpp) --- */
/* Method block as the declarations read it: its name and PDV-use bitmap
 * (bit 0x80 >> (n % 8) of byte n / 8) and symbol-set test. */
typedef struct CMPMETHODDECL {
    const char *name;
    int64_t namelen;
    const uint8_t *pdvbitmap;   /* at least 8 bytes */
    int (*hassym)(const struct CMPMETHODDECL *m, CMPSYM *sym);
} CMPMETHODDECL;
/* User-function record as the declarations read it. */
typedef struct CMPFUNCDECL {
    void *record;               /* the function record (its address is written) */
    const char *name;           /* its name (address written) */
    int32_t nargs;
    int32_t getsders;           /* receives derivatives */
} CMPFUNCDECL;
void cmpqkg_syminit(GCMP *ctx);
void cmpqkg_symdef(CMPSYM *sym, GCMP *ctx, struct CMPQKGPGM *pgm, void **pdvdefs);
void cmpqkg_stackvars(GCMP *ctx, struct CMPQKGPGM *pgm, void *func, void *method);
/* Fields of the local declarations that other generators set (the largest
 * host-function argument count, derivative arrays, moving sums, ...). */
typedef struct CMPLOCALSTATE {
    int32_t movsums;        /* moving-sum count */
    int32_t lagvars;        /* lag-variable count */
    uint8_t rtindex;        /* run-time index flag */
    uint8_t guard;          /* guard flag */
    uint8_t exchandler;     /* exception-handler flag (stays set) */
    uint8_t funcders;       /* the function being written declares _funcders[] */
    int32_t counters[2];    /* two counters of other generators */
    int64_t hfmaxargs;      /* largest host-function argument count */
    int64_t dersize;        /* derivative-array size */
    int32_t derptrs;        /* derivative pointer count */
    int32_t hasexeclabels;  /* the program has an execution-label list */
    int64_t nlocaltemps;    /* numeric temporaries declared as C locals */
    int32_t pdv8next, pdv9next; /* running member counters of PDVs 8 and 9 */
    /* Lag generator (cmpglag.cpp): the next vlag_ number and moving sum
     * (raised at a lag's start, lowered at its end, so nested lags differ
     * and later ones reuse them), and the next OFFSET label number (never
     * lowered: labels stay unique in a function). */
    int32_t vlagnext, mavgnext, lagnextlabel, pad1_;
} CMPLOCALSTATE;
CMPLOCALSTATE *cmpqkg_localstate(struct CMPQKGPGM *pgm);

/* --- operation lists (cmpsafeop.cpp) --- */
int cmpqkg_opsinit(GCMP *ctx);
int cmpqkg_initoplist(GCMP *ctx, CMPSTMT *st, CMPOP *list, void **shiftstack, int *setopseen, int *movsums,
                      int *depth);
int cmpqkg_safeop(GCMP *ctx, CMPOP *op);
int cmpqkg_safeoptnext(GCMP *ctx, CMPOP *op);
void opsubcheck(GCMP *ctx, CMPSTMT *st, CMPOP *op);
/* Operation mark: run-time indexing (flags2). */
#define CMPOP_F2_RTINDEX 0x40
/* Shift record of a BSHIFT/FSHIFT pair: kept in CMPOP.work of both
 * operations (never in a symbol slot); a MOVAVG right after the FSHIFT
 * gets it in its extra slot (slot 2).  It is also the link record of the
 * lag generator (cmpglag.cpp): the pair brackets the operations of the
 * variable lag or moving average `after`, whose text the pair writes; a
 * MOVAVG written where it stands gets a record of its own in CMPOP.work. */
typedef struct CMPSHIFTREC {
    struct CMPSHIFTREC *link;
    CMPOP *after;
    struct CMPSHIFTREC *first; /* @MOVAVG: the record of its MOVAVG */
    char *missing;          /* MOVAVG: missing marks, (n + 1) bytes per thread */
    int32_t number;         /* vlag_V or the moving sum M the pair uses */
    int32_t label;          /* OFFSET_ERR / OFFSET_PASTERR label number */
    int32_t raised;         /* the opening raised voffset by the static offset */
    int32_t pad_;
} CMPSHIFTREC;

/* User-function information the back end reads (weak hook of the
 * user-function subsystem; absent: all zero). */
typedef struct CMPFUNCINFO {
    uint8_t externc;        /* declared by a prototype package */
    uint8_t installed;      /* installed function */
    uint8_t hasret;         /* has a return variable */
    uint8_t pad_[5];
    const char *objtype;    /* name of the object type it belongs to, or null */
} CMPFUNCINFO;
int cmpfunc_info(GCMP *ctx, int code, CMPFUNCINFO *out);

/* --- symbol references (cmpgsym.cpp) and subscripts (cmpgsub.cpp) ---
 * Each appends C text to the compiled program's line buffer.  The shift
 * depth is CMPQKGSTATE.voffset (nonzero inside a run-time shift), the
 * static lag offset CMPQKGSTATE.shift. */
void cmpqkg_gsym(CMPSYM *sym, int cur, GCMP *ctx, int form);
void cmpqkg_gsymalias(CMPSYM *sym, int cur, GCMP *ctx, int form);
void cmpqkg_gsymchar(CMPSYM *sym, int direct, GCMP *ctx, int whole);
void cmpqkg_gsymcarray(CMPSYM *sym, int cur, GCMP *ctx);
void cmpqkg_gsymMatStruct(CMPOP *op, CMPSYM *sym, GCMP *ctx);
void cmpqkg_gsymconv(CMPSYM *sym, GCMP *ctx, CMPOP *op);
/* Numeric constants by name.  A constant written into the text as a number
 * costs the C compiler a constant of its own at every place it stands; each
 * numeric literal of the program that the references would write as its
 * text is declared once instead ("static const double qkc_2 = 2.;", its
 * value from the same text) and the references then name it.  Written after
 * the declarations of a unit (both units see it); 0, or 1 when the unit
 * refused text.  cmpqkg_litconstsfree drops the table. */
int cmpqkg_litconsts(GCMP *ctx);
void cmpqkg_litconstsfree(struct CMPQKGPGM *pgm);
/* 1 when the unit declares the literal by name (cmpqkg_litconsts). */
int cmpqkg_litnamed(const struct CMPQKGPGM *pgm, const CMPSYM *sym);
void cmpqkg_gsubscript(CMPOP *op, struct CMPQKGPGM *pgm, GCMP *ctx);
void gen_subscrindexcheck(struct CMPQKGPGM *pgm, CMPOP *op, CMPSYM *arr, CMPSYM **subs, int nsubs, GCMP *ctx);
void cmpqkg_gsymarray(CMPOP *op, CMPSYM *arr, int cur, GCMP *ctx);
/* Notes in CMPQKGPGM.sysrefs a reference to a system variable other than
 * _N_ and _ERROR_, or to an array that holds one. */
void cmpqkg_notesys(GCMP *ctx, const CMPSYM *sym);

/* --- lag storage and PDV copies (cmplagstore.cpp) ---
 * A lagged variable's storage for a thread: MaxLag + 1 values (doubles, or
 * X_STRING entries each followed by its own data), the current one first.
 * The library never advances it by itself: the client calls the update
 * after each observation.  Thread numbers outside the layout do nothing
 * (the save answers null, the restore 1). */
void qkcmpupdatelags(GCMP *ctx, int thread);  /* every lag one place back */
void qkcmpupdatelag1(GCMP *ctx, int thread);  /* only lag 1 := the current value */
void cmpexlg(GCMP *ctx);                      /* the same two for thread 0 */
void cmpexl1(GCMP *ctx);
/* Copies of a thread's blocks 1, 2 and 5 (six words, pool "CMPPDV"). */
typedef struct CMPPDVSAVE {
    char *copy1;
    int64_t size1;
    char *copy2;
    int64_t size2;
    char *copy5;
    int64_t size5;
} CMPPDVSAVE;
/* Save modes: 1 block 1; 2 blocks 2 and 5 (the lags); 3 all three.  Null
 * when memory ran out (status word 1016) or there is no layout. */
CMPPDVSAVE *qkcmpsavepdvs(GCMP *ctx, int thread, int mode);
/* 0 when every saved block was put back; 1, with nothing put back, when a
 * saved block's size differs from the block's present size. */
int qkcmprestorepdvs(GCMP *ctx, CMPPDVSAVE *save, int thread);
void qkcmpfreepdvs(GCMP *ctx, CMPPDVSAVE *save);

/* --- user PDVs (cmpupdv.cpp) --- */
CMPPDVDEF *cmppdvd(GCMP *ctx, char *base, int64_t size, int64_t capacity, const char *name, int allocate,
                   int indirect);
int cmppdve(GCMP *ctx, CMPPDVDEF *def, const char *name, int64_t namelen, const CMPCTYPE *type, int64_t offset);
CMPSYM *cmp_symd(GCMP *ctx, const CMPCTYPE *type, const char *name, int64_t namelen);
int cmp_pdvdone(GCMP *ctx, CMPPDVDEF *def);
void cmp_updvaddrs(GCMP *ctx, CMPTHREAD *t, void *addrs, int rebind, int initflag);
void cmpupdxd(GCMP *ctx, int thread);
void cmppdvb(GCMP *ctx, CMPPDVDEF *def, char *base, CMPSYM *structsym);
char *cmppdvp(CMPPDVDEF *def, int64_t n);
void cmppdvx(GCMP *ctx, CMPSYM *sym, CMPPDVDEF *def, int64_t offset);
void cmppdvm(CMPMAT *mat, CMPPDVDEF *def, CMPSYM *sym, int64_t offset);

/* Definition record of qkcmp_updvdef: the name and its signed length (a
 * negative length asks for an allocated block), the block size and the
 * member capacity. */
typedef struct CMPUPDVREQ {
    const char *name;
    int64_t namelen;
    int64_t size;
    int64_t capacity;
    char *base;
    int32_t indirect;
    int32_t pad_;
} CMPUPDVREQ;

/* QKCMP words of user-PDV blocks and their members. */
struct QKCMP;
void *qkcmp_updvdef(struct QKCMP *obj, CMPUPDVREQ *req);
int qkcmp_updvnvar(struct QKCMP *obj, CMPPDVDEF *def, const char *name, int64_t offset);
int qkcmp_updvcvar(struct QKCMP *obj, CMPPDVDEF *def, const char *name, int64_t length, int64_t offset, int afterdata);

#ifdef __cplusplus
}  /* extern "C" */
static_assert(sizeof(CMPPDVSAVE) == 48);
static_assert(offsetof(CMPPDVDEF, size) == 8 && offsetof(CMPPDVDEF, members) == 16);
static_assert(sizeof(CMPUPDVNAME) == 24);
#endif

#endif /* CODEGEN_CMPPDV_H */
