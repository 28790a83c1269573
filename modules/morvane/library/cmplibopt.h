/*
 * cmplibopt.h - CMPLIB= function-library lists of the compiler module.
 *
 * A list text names data sets (LIB.MEMBER, or MEMBER in WORK), numbered
 * ranges of them (work.f1-work.f3), the built-in keywords _TRACE_,
 * _DISPLAYLOC_, _ORS_, _LOADEXTERNC_ with their _NO_ forms, and user
 * keywords (_NAME_, removed again by _NO_NAME_).  Parentheses and double
 * quotes count as blanks; blanks around '-' are dropped, so the two sides of
 * a range stay one item.  The caller's text is never written to: the items
 * are cut from a copy.
 *
 * Two parsers share the item rules: cmplibopt_parsetext fills a library
 * options record (keyword flags, user keywords, data-set names) and, when
 * given a list record and a pool, the list of data sets that exist with
 * their librefs; cmplibopt_parse reads the kernel option CMPLIB and always
 * ends its list with the libref WORK.
 *
 * A range holds at most 256 members (x1-x256 is allowed, x1-x257 refused
 * with message 166/125).  Messages of group 166: 683 an item that does not
 * begin like a name; 123 range prefixes differ; 124 the range runs
 * backwards; 125 too many members; 126 a side without digits.
 */
#ifndef MODULES_MORVANE_CMPLIBOPT_H
#define MODULES_MORVANE_CMPLIBOPT_H

#include <stdint.h>

#include "base/cmpstate.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The most members one range may name. */
#define CMPLIB_RANGE_MAX 256
/* Longest data-set item kept in a list entry. */
#define CMPLIB_ITEM_MAX 44

/* Data-set entry: the item as written (at most 44 bytes), its length, the
 * next entry.  Its layout is the library's list node (QKCMPLIBNODE). */
typedef struct CMPLIBDSENT {
    char item[CMPLIB_ITEM_MAX];
    int32_t len;
    struct CMPLIBDSENT *next;
} CMPLIBDSENT;

/* Physical path of a libref: inline for paths of up to 259 bytes. */
typedef struct CMPLIBREFPATH {
    char *path;
    char inl[260];
    int32_t len;
} CMPLIBREFPATH;

/* Libref entry: the text (inline when shorter than 64 bytes), its paths. */
typedef struct CMPLIBREF {
    char *text;
    int32_t len;
    int32_t npaths;
    CMPLIBREFPATH *paths;
    struct CMPLIBREF *next;
    char inl[64];
} CMPLIBREF;

/* Library list record (zeroed, from the caller's pool). */
typedef struct CMPLIBLIST {
    CMPLIBDSENT *head;
    CMPLIBDSENT *tail;
    int32_t count;
    int32_t pad_;
    CMPLIBREF *librefs;
} CMPLIBLIST;

/* User keyword: a name between underscores. */
typedef struct CMPLIBKW {
    int32_t len;
    int32_t len2;
    char *name;
    struct CMPLIBKW *next;
    char inl[32];
} CMPLIBKW;

/* Library name registered with a context: libref blank-padded to 8, the
 * member (a data set or a catalog) and, for a three-level name, the
 * package. */
typedef struct CMPLIBDSNAME {
    char libref[8];
    char member[33];
    uint8_t pad_[3];
    int32_t memberlen;
    struct CMPLIBDSNAME *next;
    char package[33];
    uint8_t pad2_[3];
    int32_t packagelen;
} CMPLIBDSNAME;

/* Library options record of a global library container. */
typedef struct CMPLIBOPTS {
    GCMP *ctx;              /* the compiler context that uses it, or null */
    void *libs;             /* the libraries read from it */
    QKPool *pool;           /* where its entries live */
    uint8_t trace;          /* _TRACE_ */
    uint8_t displayloc;     /* _DISPLAYLOC_ */
    uint8_t ors;            /* _ORS_ */
    uint8_t noloadexternc;  /* _NOLOADEXTERNC_ */
    uint8_t pad_[4];
    CMPLIBKW *userkw;       /* newest first */
    CMPLIBDSNAME *dsnames;  /* in list order */
} CMPLIBOPTS;

#ifdef __cplusplus
static_assert(sizeof(CMPLIBDSENT) == 56 && offsetof(CMPLIBDSENT, len) == 44 && offsetof(CMPLIBDSENT, next) == 48,
              "a data-set entry is laid out as the library's list node");
static_assert(offsetof(CMPLIBOPTS, trace) == 24 && offsetof(CMPLIBOPTS, userkw) == 32);
static_assert(offsetof(CMPLIBLIST, librefs) == 24);
#endif

/* Parses a list text into opts (may be null) and, with list and pool, into
 * the list record.  0; 1016 when memory runs out; or the status of the first
 * item that failed (a range message's number, or a data set that cannot be
 * opened: 1). */
int cmplibopt_parsetext(CMPLIBOPTS *opts, const char *text, int64_t len, CMPLIBLIST *list, QKPool *pool);

/* The CMPLIB option as a list record from pool, ending with the libref WORK
 * (an empty option gives WORK alone).  Null when the option cannot be read,
 * the record cannot be allocated, or the copy of the text fails (then 1016
 * goes into the compile status word of opts' context when there is one). */
CMPLIBLIST *cmplibopt_parse(CMPLIBOPTS *opts, QKPool *pool);

/* As cmplibopt_parse for a given list text. */
CMPLIBLIST *cmplibopt_parsefrom(CMPLIBOPTS *opts, const char *text, int64_t len, QKPool *pool);

/* Expands the numbered range lo-hi (each side a prefix and trailing
 * digits, the prefixes equal but for case) into its members in rising
 * order, each the prefix and the number zero-padded to as many digits as
 * lo has, and calls each for every one.  0; the number of the message
 * issued (with text as its argument) when the range is refused (126, 123,
 * 124, 125: at most CMPLIB_RANGE_MAX members); or each's first nonzero
 * answer, which ends the expansion. */
typedef int (*CMPLIBRANGEFN)(void *arg, const char *name, int64_t len);
int cmplib_range(const char *lo, int64_t lolen, const char *hi, int64_t hilen, const char *text, int64_t textlen,
                 CMPLIBRANGEFN each, void *arg);

/* Adds a libref to the list unless it is there (exact bytes): 0, 1016, or 1
 * when the assigned library has an empty path. */
int cmplib_addlibref(const char *libref, int64_t len, CMPLIBLIST *list, QKPool *pool);

/* Expands an assigned libref into its library's physical paths, as
 * cmplib_addlibref does, into the path record of ctx's step (the librefs
 * of CMPSTEP_LIBPATHS; each libref once); GENERIC is off during the scan.
 * 0; 1016 when memory runs out.  A libref without an assignment is kept
 * without paths. */
int cmplib_physpaths(const char *libref, int64_t len, GCMP *ctx);

/* Frees a record made from its own pool (opts->pool) with its user
 * keywords and library names. */
void cmplibopt_free(CMPLIBOPTS *opts);

/* 1 when a user keyword of that name is in the record's list. */
int cmplib_haskeyword(const CMPLIBOPTS *opts, const char *name, int64_t len);
/* Reads the CMPMODEL option and hands the storage mode to the store layer
 * (cmpxml_setGlobalOption): 1 CATALOG, 2 XML, 3 both (any other value or
 * none).  Returns the mode. */
int cmplib_setmode(void);
/* 1 when the catalog LIB.CATALOG holds the FUNDCL entry of the package of
 * the three-level name LIB.CATALOG.PACKAGE (a catalog package), else 0. */
int cmplib_catpkg_exists(const char *name, int64_t len);
/* An INLIB= name that is no function library: 0 when it names a prototype
 * catalog (one with entries of type DOVA32), else message 166/685 and 1. */
int cmplib_dova32(const char *name, int64_t len);

#ifdef __cplusplus
}
#endif

#endif /* MODULES_MORVANE_CMPLIBOPT_H */
