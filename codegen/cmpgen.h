/*
 * cmpgen.h - the compiled-program record and the generation driver.
 *
 * cmpgen2 turns a parsed program whose PDV is laid out into callable entry
 * points: it builds the compiled-program record (pools, one CMPTHREAD with
 * its journals per worker thread, the run-time context), opens a compile
 * unit of the kernel's in-memory C compiler "qkcg", has cmpqkg_start write
 * the whole unit (prologue, declarations, one "main_%i" function per program
 * segment) and cmpqkg_final compile it and resolve the entries.  The record
 * hangs off the compiler context (GCMP.program), is allocated once from
 * "ZUR Main" and zeroed for each program; cmpqkg_free releases a program.
 *
 * Every generator writes through this record: straight into the compile
 * unit (cmpqkg_addtext, cmpqkg_addfmt) or through the line buffer, which the
 * statement generators own.  The generator state below holds the fields the
 * generators share; each generator keeps anything else of its own behind its
 * ext pointer (allocated from the record's pool "CMPQKG").
 */
#ifndef CODEGEN_CMPGEN_H
#define CODEGEN_CMPGEN_H

#include "base/cmpgenopts.h"
#include "base/cmpstate.h"
#include "external/cmpimc.h"
#include "front/cmptier.h"
#include "qkcg.h"
#include "runtime/cmphostfn.h"
#include "runtime/cmprt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Library message codes of the generator (message n is 0x80FFC801 + n - 1). */
#define QKCMP_RTERR_EXCEPTION   0x80FFC801u /* Run-time exception occurred */
#define QKCMP_GEN_NOMEM         0x80FFC85Cu /* Unable to allocate %li bytes of memory during code generation. */
#define QKCMP_GEN_NOMEMPOOL     0x80FFC85Du
#define QKCMP_GEN_NOMEMCODEGEN  0x80FFC85Eu
#define QKCMP_GEN_NOJNLLST      0x80FFC85Fu
#define QKCMP_GEN_NOJNLLOG      0x80FFC860u
#define QKCMP_GEN_WRITETOLOG    0x80FFC862u /* %hs */
#define QKCMP_GEN_NOQKGEXT      0x80FFC863u
#define QKCMP_GEN_NOCODEGEN     0x80FFC865u /* Unable to generate code. */
#define QKCMP_GEN_NOQKIOHDL     0x80FFC866u
#define QKCMP_GEN_PARSEERR      0x80FFC867u
#define QKCMP_GEN_GENERR        0x80FFC868u
#define QKCMP_GEN_NOFUNCPTR     0x80FFC869u /* %hs */
#define QKCMP_GEN_NOFUNCPTRSEG  0x80FFC86Au /* %i */
#define QKCMP_GEN_NOFUNCCOMPILE 0x80FFC86Bu
#define QKCMP_GEN_NOLOADQORFUNC 0x80FFC86Eu /* %hs */
#define QKCMP_NOFUNC_INLIB      0x80FFC91Bu
#define QKCMP_UPDV_NOMEMGEN     0x80FFC97Cu
#define QKCMP_MAX_ARGS_ERROR    0x80FFC9C4u /* %.*hS, %i, %i */
/* The parser's argument-count statuses, for calls it could not count. */
#define QKCMP_GEN_FEWARGS       0x80FFC8B0u /* %hs, %i, %hs */
#define QKCMP_GEN_NUMARG        0x80FFC8B8u /* %i, %hs: message 184, the argument must be numeric */
#define QKCMP_GEN_CHARARG       0x80FFC8B9u /* %i, %hs: message 185, the argument must be characters */
#define QKCMP_GEN_MAXARGS       0x80FFC8B1u /* %hs, %i, %hs */

/* Largest argument count of a function call. */
#define CMPQKG_MAXARGS 800

/* PDV numbers the generator knows by name (0-11; 12 and up are user PDVs). */
#define CMPQKG_NPDVS 12

/* Line buffer: text collected before it goes to the compile unit. */
typedef struct CMPQKGLINE {
    char text[256];
    char *textp;            /* = text */
    int32_t fill;
    /* Where the last line that an operation ended without handing the
     * text on ends (cmpg::endline): the text up to there is whole lines
     * that a flush passes on as they are, with no line end of its own.
     * 0 once the text has been handed on. */
    int32_t ended;
    char fmt[256];          /* format scratch: one formatted template */
    int32_t indent;         /* blanks in front of each line */
    int32_t pad1_;
    struct CMPQKGPGM *pgm;  /* back to the record */
} CMPQKGLINE;


/* Working fields of the statement generators. */
typedef struct CMPQKGSTATE {
    int64_t stcounter;      /* statement counter N, 1 at the start of each segment */
    int32_t linkcounter;    /* LINK return points of the program */
    int32_t methodmode;     /* generating a METHOD block */
    CMPSTMT *curstmt;
    CMPOP *curop;
    CMPOP *prevop;
    CMPSYM *stresult;       /* statement result */
    int32_t segment;        /* segment being generated */
    int32_t excmode;        /* exception mode of the statement, 0-3 */
    int32_t excblock;       /* exception block number k */
    int32_t terminated;     /* statement-terminated mark */
    int64_t labeloverride;  /* used instead of N when positive */
    int32_t stend;          /* end-of-statement mark */
    int32_t chunkops;       /* operations in the current text chunk */
    int32_t chunklabel;     /* _TASN_LBL_ counter */
    int32_t shift;          /* static shift offset */
    int32_t voffset;        /* addressing rows through voffset */
    int32_t opform, opclass, oprtcall;
    int32_t pad0_;
    void *stmtext;          /* the statement generators' own area */
    void *pdvext;           /* the PDV and declaration generators' own area */
    void *further[8];
} CMPQKGSTATE;

/* Host-function statistics (gathered while host functions are declared). */
typedef struct CMPQKGHFSTATS {
    uint8_t charuse;        /* a character result buffer is needed */
    uint8_t plainproto;     /* a host function with a plain prototype was declared */
    uint8_t extsource;      /* external C source or prototypes were written */
    uint8_t pad0_[5];
    int64_t moreargs;       /* largest argument slots of a parameter block (fncpar_moreargs) */
    int64_t nums;           /* largest numeric-argument count (fncparNums) */
    int64_t ufcalls;        /* largest number of user-function calls in one statement */
    int64_t dertotal;       /* largest derivative-array total of one statement */
} CMPQKGHFSTATS;

/* Random-number lock record: "RANDLOCK", an 8-byte block, their pool. */
typedef struct CMPRANDLOCK {
    QKLock *lock;
    void *block;
    QKPool *pool;
} CMPRANDLOCK;

/* The compiled-program record (GCMP.program). */
typedef struct CMPQKGPGM {
    QKHandle *qk;
    CMPIMC imc;
    void *dumpfile;         /* QKFile of "qkfileio", open only while compiling */
    void **entries;         /* one code address per program segment (the main entry's moves
                               to the second tier's code in a job step: cmptier_pollstep) */
    int32_t nentries;
    uint8_t framelate;      /* where the entry being written sets its frame (cmpentryframe.h) */
    uint8_t pad0_[3];
    QKPool *pool;           /* "CMPQKG" */
    CMPQKGLINE line;
    CMPQKGSTATE gs;
    CMPQKGCONTEXT rtctx;    /* handed to every entry function; rtctx.pool = "ZUR Runtime Pool" */
    int32_t pdvcount[CMPQKG_NPDVS];
    void *pdv9block;
    void *pdv8block;
    CMPQKGHFSTATS hf;
    uint8_t precise;        /* PRECISE */
    uint8_t check;          /* always 1 */
    uint8_t trace;          /* 0 none, 1 trace hooks, 2 hidden source */
    uint8_t profiling;      /* profiling code for the current segment */
    uint8_t profstate;      /* bit 0 closing profile written, bit 1 wanted */
    uint8_t guard;          /* entry functions run inside a guarded block */
    uint8_t checkedonly;    /* no fast blocks: every statement runs its checked code */
    uint8_t sysrefs;        /* the code names a system variable other than _N_ and _ERROR_
                               (itself or in an array): cmpqkg_notesys */
    int32_t persistcount;   /* persistent pointers per thread */
    int32_t pad2_;
    CMPRANDLOCK *randlock;
    void *fileio;           /* "qkfileio" while the dump file is open */
    CMPERRSITES errsites;   /* the error sites the code names (CMPERRS), in "CMPQKG" */
    void *lazy;             /* the checked copies compiled on first use (cmplazy.cpp) */
    void *litconsts;        /* numeric constants declared by name (cmpgsym.cpp) */
    void *entrytext;        /* std::string: the text of the entry function being written,
                               held back from entryunit until it is whole (cmpprolog.cpp) */
    QKCGUnit *entryunit;
    CMPTIERWATCH steptier;  /* the main entry's runs made one at a time (cmptier_pollstep) */
    int64_t stepruns;       /* how many, since the entries were set */
    void *entrydecls;       /* cmpg::EntryDecls: the numeric locals the prologue of the entry
                               being written declares once its body is known, set while that
                               prologue is written (cmpentrytemps.h) */
    void **tierentries;     /* nentries slots after entries: each entry's code in the second
                               tier, looked up once it is ready (cmptier.cpp) */
    void *further[2];
} CMPQKGPGM;

/* The names of PDVs 0-11 as structures ("PDVN" ...). */
extern const char PDVSTRUCTNAMES[CMPQKG_NPDVS][5];

/* --- cmpgen2.cpp --- */
void cmpgen2(GCMP *ctx, CMPGENOPTS *opts);
int cmpqkg_final(GCMP *ctx, CMPGENOPTS *opts);
void cmpqkg_free(GCMP *ctx);
void clockgettime(CMPCLOCKTIME *t);
double clockdiff(CMPCLOCKTIME *start, CMPCLOCKTIME *end);
/* The compiled-program record of a context, or null. */
CMPQKGPGM *cmpqkg_pgm(GCMP *ctx);
/* Adds text to the record's compile unit (flag 1 adds a line end); 0, or 1
 * with the compile status word set to 1016 when the unit refuses it. */
int cmpqkg_addtext(CMPQKGPGM *pgm, int flag, const char *text, ptrdiff_t len);
int cmpqkg_addfmt(CMPQKGPGM *pgm, int flag, const char *fmt, ...);
/* Writes a generator status (severity 4) to the compiler's error journal. */
void cmpqkg_report(GCMP *ctx, QKStatus code, ...);

/* --- cmpimcpgm.cpp --- */
/* Makes the compile handle of ctx's generated program (in its compiled-
 * program record, from its pool "CMPQKG") with the generation options:
 * 0, or 1 with the compile status word set to 1. */
int cmpimcCreate(GCMP *ctx, const CMPGENOPTS *opts);

/* --- cmperrsite.cpp --- */
/* Adds an error site to the program's table: its number, or -1 when the
 * table cannot grow (the caller then writes the whole CMPERR call). */
int cmpqkg_errsite_add(CMPQKGPGM *pgm, QKStatus code, int voffset, CMPSTMT *st, CMPOP *op, int rslts,
                       int missonly);

/* --- cmpprolog.cpp --- */
int cmpqkg_start(GCMP *ctx);
/* Declares the program's structure types to the compile unit: 0, or 1
 * after a refused declaration (reported). */
int cmpqkg_structtypes(GCMP *ctx);
/* Declares a record from its member table to a compile unit; 0 or a status. */
QKStatus cmpqkg_declstruct(CMPQKGPGM *pgm, const CMPSTRUCTDEF *def);
/* Writes prologue steps 1-10 (types, macros, shared records); 0 or 1. */
int cmpqkg_prologue(CMPQKGPGM *pgm, int profile);
/* Writes the LINKPOP switch and the end of an entry function (steps 23.6-23.11). */
int cmpqkg_mainend(GCMP *ctx, int segment);

/* --- provided by the PDV layout (not here) --- */
/* Thread 0's base address, the per-thread stride and the element count of
 * PDV block n (1-7) of the current layout; 0 when the block exists.  The
 * generator reaches it weakly: without it the blocks are not declared. */
int cmppdv_blockinfo(GCMP *ctx, int pdvno, char **base, int64_t *stride, int64_t *count);

/* --- cmproutines.cpp --- */
void defineQKGroutines(GCMP *ctx);
int cmpqkg_defqorfunc(GCMP *ctx);
CMPHOSTFN *cmpqkg_findqorfunc(const char *name, int flag, GCMP *ctx);
CMPHOSTFN *cmpqkg_insertqorfunc(const char *name, GCMP *ctx);
/* Count of entries of the internal routine table (55). */
int cmpqkg_routinecount(void);

/* --- cmpgextc.cpp --- */
/* Writes the C text of the external functions of the package set (an
 * EFNSTATE) into the program's unit; the compile status word set to 1016
 * when the unit refused text. */
void defineExtFuncs(GCMP *ctx, void *pkgset);

#ifdef __cplusplus
}  /* extern "C" */
static_assert(sizeof(CMPRANDLOCK) == 24);
#endif

#endif /* CODEGEN_CMPGEN_H */
