/*
 * efnmodel.h - the external-function model: prototype packages read into
 * memory (package nodes, headers with their missing-value maps and load
 * modules, function, structure and enumeration declarations, constants and
 * type names), the record stream they are read from, and the entries of the
 * rest of external-function support (registration, C text, load modules).
 *
 * One state per compiler context (GCMP.pgm.efnrec), made on first use by
 * qkcmp_protoxml from the QKCMP object's pool; every record of it comes
 * from that pool and dies with it.
 *
 * Record stream: records one after another, each six fields in order:
 * key, type, a third text, name (each a 64-bit length and that many
 * bytes), a number (8-byte double), the value (64-bit length and bytes).
 * The key, type, third text and name hold at most 65, 32, 32 and 128 bytes.
 */
#ifndef EXTERNAL_EFNMODEL_H
#define EXTERNAL_EFNMODEL_H

#include <stddef.h>
#include <stdint.h>

#include "base/cmpstate.h"
#include "cstruct/cmpstruct.h"
#include "external/cmpimc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* C type codes of the descriptors (CMPSTRMEMD.code). */
enum {
    EFN_VOID = 1, EFN_DOUBLE = 2, EFN_CHAR = 3, EFN_SHORT = 4, EFN_INT = 5, EFN_LONG = 6, EFN_STRING = 7,
    EFN_STRUCT = 8, EFN_FLOAT = 9, EFN_DYNAMIC = 10, EFN_OBJECT = 11, EFN_DICTIONARY = 12
};
/* First modifier byte. */
enum {
    EFN_M0_CONST = 0x80, EFN_M0_UNSIGNED = 0x40, EFN_M0_PTR = 0x20, EFN_M0_PTR2 = 0x10, EFN_M0_ARRAY = 0x08,
    EFN_M0_MATRIX = 0x04, EFN_M0_DATE = 0x02
};
/* Second modifier byte. */
enum { EFN_M1_OUTPUT = 0x02 };

/* Missing-value map of a package header. */
enum {
    EFN_MISS_INT = 0x0002, EFN_MISS_SHORT = 0x0004, EFN_MISS_LONG = 0x0008, EFN_MISS_DOUBLE = 0x0010,
    EFN_MISS_PTR = 0x0020, EFN_MISS_UINT = 0x0040, EFN_MISS_USHORT = 0x0080, EFN_MISS_ULONG = 0x0100
};
typedef struct EFNMAP {
    uint32_t flags;
    int16_t shrt;
    uint16_t ushrt;
    int32_t intv;
    uint32_t uintv;
    int32_t pad_;
    int64_t longv;
    uint64_t ulongv;
    double dbl;
} EFNMAP;

typedef struct EFNLINK {
    void *module;           /* loaded module, or null */
    CMPSTRNAME name;
    int16_t nounload;
    int16_t pad_[3];
} EFNLINK;

struct EFNPKG;
typedef struct EFNHDR {
    struct EFNPKG *pkg;
    struct EFNHDR *next;
    char regname[8];        /* first 5 characters of Regname upper-cased, blank-padded */
    int16_t stdcall, version, threadsafe, nosignals, demo;
    int16_t pad_[3];
    int32_t nlinks;
    int32_t pad2_;
    EFNLINK *links;
    EFNMAP map;
} EFNHDR;

typedef struct EFNPKG {
    char kind[8];           /* "_PROTXML" */
    int16_t namelen;
    char name[34];          /* at most 32 characters, NUL-terminated */
    struct EFNPKG *next;
    EFNHDR *first, *last;
    char origin[48];        /* the library's data set ("LIB.DS"), empty for a package handed in as text */
} EFNPKG;

typedef struct EFNARG {
    struct EFNARG *next;
    CMPSTRNAME name;        /* 8 blanks when absent */
    CMPSTRNAME label;       /* 8 blanks when absent */
    CMPSTRMEMD type;
    int32_t value;          /* enumeration constants */
    int32_t pad_;
} EFNARG;

typedef struct EFNLINE {
    struct EFNLINE *next;
    CMPSTRNAME text;
} EFNLINE;

/* Function, structure or enumeration declaration. */
typedef struct EFNDECL {
    struct EFNDECL *next;
    CMPSTRNAME name;
    int32_t count;          /* parameters, members or values */
    int32_t strnum;
    CMPSTRMEMD rtype;       /* functions: the result */
    CMPSTRNAME label;
    EFNARG *args;           /* count entries, linked in order */
    int32_t filled;         /* entries stored so far */
    int32_t nproto;
    CMPSTRNAME *proto;      /* prototype lines (functions), StrText lines (structures) */
    EFNLINE *src, *srclast; /* C source that came with the declaration */
    uint8_t registered;
    uint8_t bridge;
    uint8_t compiled;       /* source compiled in the packages' own unit: addr is its entry */
    uint8_t alike;          /* structures: another package declared it first, alike or not; its
                               C text is left out of the program's unit */
    uint8_t pad_[4];
    EFNHDR *hdr;
    void *func;             /* the function entry registration made (CMPFUNC) */
    void *addr;             /* functions of load modules: the address found */
} EFNDECL;

typedef struct EFNDEFINE {
    struct EFNDEFINE *next;
    CMPSTRNAME name;
    int32_t type;           /* 1 numeric, else text */
    int32_t pad_;
    double num;
    CMPSTRNAME text;
} EFNDEFINE;

typedef struct EFNTYPEDEF {
    struct EFNTYPEDEF *next;
    CMPSTRNAME name;
    int32_t type;
    uint8_t mod[4];
    CMPSTRNAME value;       /* the structure's name for type 8 */
} EFNTYPEDEF;

struct EFNROOM; /* efnstream.cpp */
typedef struct EFNSTATE {
    QKPool *pool;
    EFNDECL *funcs, *funcsfirst;     /* newest first */
    EFNDECL *globals, *globalsfirst; /* _GLOBAL_ declarations, newest first */
    EFNDECL *structs, *structslast;  /* reading order */
    EFNDECL *enums, *enumslast;
    EFNDEFINE *defines, *defineslast;
    EFNTYPEDEF *typedefs, *typedefslast;
    EFNPKG *pkgs, *pkgslast;
    uint8_t quiet, noload, skip, hassource;
    uint8_t pad_[4];
    CMPIMC *imc;                     /* the state's own compile handle */
    void *libs;                      /* EFNRAW list: the record streams read, for exports */
    GCMP *ctx;
    void *poolword;                  /* the pool, read by generated code through a bound name */
    struct EFNROOM *room;            /* where the record streams of its packages are written */
} EFNSTATE;

/* A package's record stream as it was read (EFNSTATE.libs, oldest first):
 * what a program export writes back as its prototype packages. */
typedef struct EFNRAW {
    struct EFNRAW *next;
    int64_t size;
    unsigned char *data;    /* the state's memory: it goes with the state's pool */
} EFNRAW;

/* A record stream in memory. */
typedef struct EFNSTREAM {
    const unsigned char *data;
    int64_t size;
    int64_t pos;
} EFNSTREAM;

/* Reads one package from the stream into the state: 0 (also when the package
 * was read before), 1 for a damaged package (reported), 1016 when memory
 * runs out.  A failed package leaves nothing in the state. */
int efnXmlItem(GCMP *ctx, EFNSTATE *st, const QKChar *name, int64_t namelen, EFNSTREAM *stream);
/* The same for a package of a library's data set origin ("LIB.DS"): packages
 * of one name from different data sets are different packages. */
int efnXmlItemFrom(GCMP *ctx, EFNSTATE *st, const char *origin, const QKChar *name, int64_t namelen,
                   EFNSTREAM *stream);
/* The state of a compiler, made from pool on first use (null pool: the
 * QKCMP object's); null when memory runs out. */
EFNSTATE *efn_state(GCMP *ctx, QKPool *pool);
/* Registers the functions read and not yet registered: 0, or 1-3. */
int cmplib_registerCFuncs(EFNSTATE *st, GCMP *ctx, int all);
/* Registers the structures not registered before (all = 0) as structure
 * types laid out by the C compiler: 0, or 1 when a package's layout does
 * not compile or a structure has no size (those registered before stay).
 * A structure a package registered before is that type when its members
 * are alike; otherwise 2, after an ERROR that names the structure and both
 * packages, with the compile status set. */
int cmplib_registerStructs(EFNSTATE *st, GCMP *ctx, int all);
/* Declares the symbol _NULL_ (a null C pointer) when it does not exist:
 * 0, or 1 with the compile status 1016. */
int cmplib_declareSymbolNull(GCMP *ctx);
/* Writes the kernel-extension declarations (qkExtensionLoad, qksDestroy)
 * into the unit and binds them: 0 or 1.  efn_qkextkernel names the kernel
 * whose extensions they load. */
int efn_qkextlibs(CMPIMC *imc);
void efn_qkextkernel(QKHandle *qk);
/* Compiles the C source of the state's functions once, in a unit of their
 * own ("PROTO"): 0, or 1 after reporting a function that has no source and
 * no module address, or that did not compile. */
int cmpqkg_genCfuncs(GCMP *ctx, void *set);
/* Reports that the structures of a package could not be registered. */
void efn_structfailed(GCMP *ctx, const char *package);
/* Keeps a package's record stream in the state (once, from its pool) for
 * an export of the program (PROTOSRC); nothing when memory runs out. */
void efn_keepstream(EFNSTATE *st, const unsigned char *data, int64_t size);
/* The same without a copy, for a stream written in the state's own memory
 * (efn_buildrecord): 1 kept, 0 not (a stream kept before, or no memory for
 * the record). */
int efn_keepstreamplaced(EFNSTATE *st, const unsigned char *data, int64_t size);
/* The header's missing-value map entry for a C type: 1 when mapped. */
int efn_mapped(const EFNMAP *map, const CMPSTRMEMD *d);
/* Appends one record to a stream buffer being built (for writers and tests):
 * the bytes are appended to *buf, which starts null with *size 0 and is
 * grown by this routine alone (realloc, doubling its room); 0 or 1. */
int efn_streamrecord(unsigned char **buf, int64_t *size, const char *key, const char *type, const char *third,
                     const char *name, double number, const char *value, int64_t valuelen);
/* A record stream being written into its state's room (efnstream.cpp):
 * zero-filled before its first record; set back to zero to drop it (the
 * next stream is written over it). */
typedef struct EFNBUILD {
    unsigned char *data;
    int64_t size;
} EFNBUILD;
/* Appends one record to the stream being built: 0, or 1 when memory runs
 * out (the stream may have moved: read it only through b). */
int efn_buildrecord(EFNSTATE *st, EFNBUILD *b, const char *key, const char *type, const char *third,
                    const char *name, double number, const char *value, int64_t valuelen);
/* Keeps the stream built for exports (efn_keepstreamplaced) and starts the
 * next one after it: 1 kept, 0 not (b is set back to zero either way). */
int efn_buildkeep(EFNSTATE *st, EFNBUILD *b);
/* Loads the module of a link entry (lock-down and PROTOLIBS rules apply):
 * 0, or 1 after reporting. */
int efn_loadModule(GCMP *ctx, EFNSTATE *st, EFNHDR *hdr, EFNLINK *link);
/* The same without a compiler, for a procedure module that defines the
 * job option's reader cmpproto_sysoption (the PROTO step's test): messages
 * go to jnl; quiet leaves out the load notes and hides paths; policy, when
 * not null, is a context whose lock-down options decide (the job's, as for
 * its compiles), else the kernel's lock-down service decides.  0, or 1
 * after reporting (1 also in a build without the job option). */
int efn_linkModule(GCMP *policy, QKJournal *jnl, int quiet, EFNLINK *link);
/* Loads the module file at a path already checked (canonical, inside an
 * admitted directory) without following a symbolic link that took the
 * file's place since: the dlopen handle, or null. */
void *efn_openChecked(const char *path);
/* The entry point of a function without source in its package's modules
 * (kept in the declaration once found), or null. */
void *efn_address(EFNDECL *d);
/* Binds an external function (f->user its declaration) to its package's
 * modules: 0, or 1 when no module holds it or its package header is of
 * Version 0 (the old format, refused with a message naming the package). */
int efnload(struct CMPFUNC *f, GCMP *ctx);
/* Releases the bound load modules (except NoUnload ones) of a state. */
void efnunload(void *state);
/* Ends a state: its modules unloaded, its compile handle freed. */
void efnterm(void *state);
/* The name decorated for the stdcall convention ("f@20": the argument bytes,
 * 8 for pointers, doubles and longs, 4 for int and short, 1 for char) into
 * buf (NUL-terminated); its length.  Packages declared STDCALL look this
 * name up first, then the plain one. */
int64_t efnstd(const EFNDECL *d, char *buf, size_t size);

/* Where the C text of packages goes: the unit of a compile handle, or the
 * text writer of a generated program (add, given: it may hold text back),
 * whose handle imc binds the names.  add answers 0, or 1 when the unit
 * refused the text. */
typedef struct EFNSINK {
    CMPIMC *imc;
    int (*add)(void *owner, const char *text, ptrdiff_t len);
    void *owner;
} EFNSINK;
/* One line of text (a line end follows it): 1 when written, 0 refused. */
int efn_line(const EFNSINK *sink, const char *text, ptrdiff_t len);
/* Binds name to addr in the sink's unit: 1, or 0 refused. */
int efn_bind(const EFNSINK *sink, const char *name, void *addr);
/* The standard declarations package source may use, bound to the C
 * library, with malloc and free over the state's pool: 0, or 1 refused. */
int efn_stdlibs(EFNSTATE *st, const EFNSINK *sink);
/* The packages' constants, enumerations, structures and type names: 0 or 1. */
int efn_packagetypes(EFNSTATE *st, const EFNSINK *sink);
/* The package-level source, oldest package first: 1, or 0 refused. */
int efn_globalsource(EFNSTATE *st, const EFNSINK *sink);
/* A function's prototype under the C name cname, and cname bound to addr:
 * 1, or 0 refused. */
int efn_bound(const EFNSINK *sink, EFNDECL *d, const char *cname, void *addr);

#ifdef __cplusplus
}

#include <string>

/* A name of the model as text (empty when it has none). */
inline std::string efn_text(const CMPSTRNAME &n) {
    return n.text ? std::string(n.text, static_cast<size_t>(n.len)) : std::string();
}
/* efn_line of a whole string: true when written. */
inline bool efn_putline(const EFNSINK &k, const std::string &s) {
    return efn_line(&k, s.c_str(), static_cast<ptrdiff_t>(s.size())) == 1;
}
#endif

#endif /* EXTERNAL_EFNMODEL_H */
