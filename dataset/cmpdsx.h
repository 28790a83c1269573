/*
 * cmpdsx.h - the data-set access layer: reads and writes one data set (a
 * table of a library's database) one row at a time through the kernel's
 * data-connection extension "qkedcm".
 *
 * A caller zero-fills a CMPDSX, fills its descriptor part (library, member,
 * column table, key, path list, flags) and opens it in one of four modes;
 * the open hands back a new handle whose descriptor part is a copy and whose
 * state part belongs to the layer.  Rows pass through a row buffer whose
 * column places the layer sets up: a number is an 8-byte double, a character
 * value exactly its length in bytes, blank-padded.
 *
 * Where the library lives: a descriptor with a path list uses its folders
 * (reads take the first folder holding the data set, writes the last
 * folder); otherwise the library name is a libref that the kernel's registry
 * resolves (numbered service 18); a blank library or "WORK" is the session's
 * own WORK folder.  No SQL is built from outside text: identifiers are
 * quoted, the key is a bound parameter, member names are
 * [A-Za-z_][A-Za-z0-9_]{0,31} and librefs at most 8 characters.
 *
 * Writing handles keep everything they write in one transaction, committed
 * by cmpdsx_close unless a write failed or cmpdsx_abandon was called, so a
 * failed store leaves the library as it was.  An update or append open of a
 * missing data set creates it; only a missing table counts as missing, any
 * other failure fails the open.
 *
 * A series of opens (a step's) can share its connections: a descriptor
 * that names a keeper (cmpdsx_keepStart) takes the connection the keeper
 * holds for its folder and thread, or makes one; its close ends the
 * transaction as always and gives the connection back instead of closing
 * it.  The library's database is then opened and its schema read once per
 * series, not once per open, and a query the series runs again is not
 * prepared again.  A kept connection is a write connection (a read through
 * it of a folder without a library file makes an empty one); it holds no
 * transaction and no lock between opens.
 *
 * Keys: a descriptor with a key column and a key selects, on a read, the
 * rows whose key column holds the key; an update open first deletes them,
 * so that what it writes replaces them.  Keys are upper-cased at the open,
 * and a handle asking for the key index (keyindex) writes its key column
 * upper-cased and leaves an index on it, through which keyed reads and
 * deletes find their rows without scanning the table.  Rows are read in
 * the order they were written, or in the order of the sort columns of a
 * read that gives them.
 *
 * Per data set the library keeps a side row (table "qk$datasets"): the
 * data-set type given when it was created, its row count, the rows
 * deleted since it was last compacted, and flags.  A writing handle that
 * deleted rows and has sort columns compacts the data set at its close
 * when the deleted rows are more than a quarter of the rows: the rows are
 * written again in sort order.  A data set flagged CMPDSX_FLAG_REWRITE
 * (a compaction was due but the handle had no sort columns) is written
 * again in row order at its next update open.  Both happen inside the
 * handle's transaction.
 *
 * Results: the opens answer the handle or null with the status
 * out-parameter 0 (opened), -1 (the data set does not exist), -2 (the
 * data set is of another type than the one asked for, or locked by
 * another process) or -3 (any other failure); row calls 0, -3 when the
 * layer refuses, or the service's status; CMPDSX_END (0x80FFF804) at the
 * end of the rows.  Messages go to the descriptor's journal at level 4
 * when one is given.
 */
#ifndef DATASET_CMPDSX_H
#define DATASET_CMPDSX_H

#include <stdint.h>

#include "qkedcm.h"
#include "qkkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CMPDSX_FAIL (-3)
#define CMPDSX_NOTFOUND (-1)
#define CMPDSX_INUSE (-2)
/* The library file cannot be read (locked by another process, damaged, a
 * journal it cannot roll back): the data connection reported why. */
#define CMPDSX_UNREADABLE (-4)
#define CMPDSX_END  ((int)0x80FFF804u)

/* Open modes. */
#define CMPDSX_READ   1
#define CMPDSX_OUTPUT 2  /* the table is dropped and created */
#define CMPDSX_UPDATE 4  /* rows added; created when missing */
#define CMPDSX_APPEND 32 /* as update, the query's columns not bound */

/* Column types. */
#define CMPDSX_CHAR     1
#define CMPDSX_NUMERIC  8
#define CMPDSX_DATETIME 93

/* Flags of a data set's side row. */
#define CMPDSX_FLAG_REWRITE 0x800

#define CMPDSX_MAX_MEMBER 32
#define CMPDSX_MAX_LIBREF 8
#define CMPDSX_MAX_PATH   1024

/* One column of a column table (an array of them, in column order). */
typedef struct CMPDSXCOL {
    const char *name;   /* NUL-terminated */
    int32_t length;     /* bytes of a character value; 8 for numbers */
    int16_t colnum;     /* filled when the layer builds the table */
    int16_t pad_;
    int32_t type;       /* CMPDSX_CHAR, CMPDSX_NUMERIC, CMPDSX_DATETIME */
    int32_t pad2_;
    const char *label;  /* used when the table is created, or null */
    const char *format; /* used when the table is created, or null */
    void *unused[2];
} CMPDSXCOL;

/* A library path list: count folders, each a byte text with its length. */
typedef struct CMPLIBPATH {
    int32_t length;
    char path[CMPDSX_MAX_PATH];
} CMPLIBPATH;

typedef struct CMPLIBPATHS {
    int32_t count;
    CMPLIBPATH *paths;
} CMPLIBPATHS;

/* A string descriptor: capacity, current length, text. */
typedef struct CMPSTRD {
    int64_t maxlen;
    int64_t len;
    char *text;
} CMPSTRD;

typedef struct CMPDSXKEEP CMPDSXKEEP;
typedef struct CMPDSXKEPT CMPDSXKEPT;

typedef struct CMPDSX {
    /* ---- descriptor part (the caller's) ---- */
    char *libname;          /* 8 characters, blank-padded; points at libbuf after an open */
    int64_t libnamelen;     /* 8 */
    char libbuf[64];
    int16_t memlen;
    char member[CMPDSX_MAX_MEMBER]; /* not NUL-terminated */
    int16_t dslabellen;     /* not used by the layer */
    char dslabel[256];
    char memtype[8];        /* data-set type, blank-padded; blank or NUL for none: kept when
                             * the data set is created, compared at the other opens */
    CMPLIBPATHS *paths;     /* or null */
    int64_t keycap, keylen;
    char *key;              /* the key value for the key column */
    int16_t keycol;         /* column number of the key column, -1 for none */
    int32_t keyindex;       /* non-zero: keep an index on the key column */
    int16_t *sortlist;      /* columns (0-based) that order reads and compaction */
    int64_t sortcount;
    CMPDSXCOL *cols;
    int32_t ncols;
    uint8_t callerbinds;    /* the caller places the columns, then selectVariables */
    QKPool *pool;           /* or null: the layer makes its own pool */
    uint8_t fromdata;       /* a read takes the column table from the data set */
    QKJournal *jnl;         /* messages, or null */
    int32_t sharelock;      /* kept for the callers; SQLite locks the file itself */
    CMPDSXKEEP *keep;       /* the connections of a series, or null */
    uint8_t textutf8;       /* a read refuses a character value that is not UTF-8 (the
                             * values go into a program's variables) */

    /* ---- state part (the layer's) ---- */
    int32_t mode;
    int32_t nresult;        /* columns the query returns */
    int64_t nobs;
    int64_t curobs;
    QKPool *usepool;
    char *row;
    int64_t rowlen;
    char **places;          /* per column: where its value lives */
    uint8_t *found;         /* per column */
    char *where;            /* a caller's WHERE text (UTF-8), or null */
    int64_t keycopycap, keycopylen;
    char *keycopy;
    QKEdcmInterface *ext;
    QKEdcmHandle *env, *dbc, *stmt;
    int32_t bound;
    uint8_t ownpool;
    uint8_t failed;
    uint8_t builtcols;      /* the column table and its names are the layer's */
    uint8_t abandoned;      /* roll back at close */
    QKEdcmHandle *insert;   /* the prepared INSERT of a writing handle */
    int64_t *paramlen;      /* per column: bytes bound for a character value */
    char *folder;           /* the library folder in use (UTF-8) */
    CMPDSXKEPT *kept;       /* the keeper's connection in use, or null */
    uint8_t inorder;        /* the table's columns are the column table's, in order */
    uint8_t keyindexed;     /* the table has an index on the key column */
    int64_t deleted;        /* rows deleted through this handle */
    int64_t written;        /* rows written through this handle */
    struct CMPDSXCOND *conds; /* the WHERE conditions of a read, or null */
    int32_t nconds, condcap;
    struct CMPDSXIDXDEF *saved; /* index definitions kept by cmpdsx_saveIndexDef */
    int32_t nsaved;
    int32_t *byname;        /* column positions in name order (tables above 128 columns) */
    uint8_t pending;        /* a read's open fetched: 1 the first row (in place), 2 the end */
} CMPDSX;

/* An index of a data set: its name (without the data set's prefix), flags
 * (0), the number of columns and their 1-based numbers in the column table. */
typedef struct CMPDSXIDXDEF {
    char name[CMPDSX_MAX_MEMBER + 1];
    int16_t namelen;
    int16_t flags;
    int32_t nvars;
    int32_t *vars;
} CMPDSXIDXDEF;

/* Opening.  Each answers a new handle or null after a failure (already
 * reported); *status (when given) is -3 on failure and 0 on success.  The
 * WHERE text of a read is a NUL-terminated SQL condition from the library
 * itself, never from outside text. */
CMPDSX *cmpdsx_openReadOnly(CMPDSX *desc, int *status, const char *where);
CMPDSX *cmpdsx_openOutput(CMPDSX *desc);
CMPDSX *cmpdsx_openUpdate(CMPDSX *desc, int *status);
CMPDSX *cmpdsx_openAppend(CMPDSX *desc, int *status);
CMPDSX *openDataset(CMPDSX *desc, int mode, int *status, const char *where);

/* WHERE texts (of the open and of cmpdsx_setWhere) take only these forms,
 * each turned into SQL whose values are bound, never pasted:
 *     [also] COND [and COND]...
 *     COND:  NAME eq "value"  |  upcase(NAME) eq "value"  |  NAME = 'value'
 * NAME a column name (bare or in double quotes), eq or = alike, a value
 * between double or single quotes (the quote doubled inside it); upcase()
 * compares the upper-cased column.  Any other text is refused with a
 * message.  Keywords are not case-sensitive. */
/* Adds the conditions of text (len bytes; negative: up to the NUL) to
 * those of a read handle; reading starts again at the first row they
 * select (with restart or not: the query runs again either way).  0; 1
 * without a data set or for a writing handle; -3 when the text is refused
 * or the query fails (reported). */
int cmpdsx_setWhere(CMPDSX *dsx, const char *text, int64_t len, int restart);
/* The handle's key becomes key: the WHERE conditions are dropped and only
 * the rows of that key are read, from the first.  0, 1 without a data set
 * or key column, -3 when the key is longer than the key column or the
 * query fails. */
int cmpdsx_setKey(CMPDSX *dsx, const CMPSTRD *key);

/* Rows. */
int cmpdsx_selectVariables(CMPDSX *dsx);
int cmpdsx_readRecord(CMPDSX *dsx);
int cmpdsx_writeRecord(CMPDSX *dsx);
void cmpdsx_resetRecord(CMPDSX *dsx, int copykey);
int cmpdsx_rewind(CMPDSX *dsx);
int cmpdsx_hasLogicalNobs(CMPDSX *dsx, int rewind);
int cmpdsx_setAddr(CMPDSX *dsx, int col, void *buffer);
/* Removes the rows of the key column whose value is the handle's key
 * (upper-cased), so that what is written next replaces them: 0 or -3. */
int cmpdsx_deleteKey(CMPDSX *dsx);
/* Deletes the rows whose key lies in [lo, hi) (byte order): the rows of
 * every key that begins with one prefix.  0, or CMPDSX_FAIL. */
int cmpdsx_deleteKeyRange(CMPDSX *dsx, const char *lo, int64_t lolen, const char *hi, int64_t hilen);
/* Keeps an index "MEMBER.suffix" over n columns of a writing handle's
 * table (made in its transaction when missing), so that reads selecting by
 * those columns do not scan the table.  0, or CMPDSX_FAIL (the handle then
 * keeps nothing). */
int cmpdsx_ensureIndex(CMPDSX *dsx, const char *suffix, const int16_t *cols, int n);

/* Indexes of a writing handle's data set, changed inside its transaction.
 * Index names are the layer's: a one-column index is named like its
 * column, a composite one "IDX", the member (at most 29 characters) and
 * the column names, cut at 32; the library file holds them as
 * "MEMBER.NAME" (SQLite's index names are one name space per file). */
/* The index on exactly these columns (1-based numbers in the column
 * table, in this order), else a new one; a name another index of the data
 * set bears gets eight random characters at its end.  0 and the name in
 * *out (when given), or -3 (reported). */
int cmpdsx_findIndex(CMPDSX *dsx, int nvars, const int32_t *vars, int32_t flags, CMPDSXIDXDEF *out);
/* Drops the index of that name (layer name), or every index when name is
 * null.  0, or -3. */
int cmpdsx_dropIndex(CMPDSX *dsx, const char *name);
/* Keeps the definitions of the data set's indexes in the handle (any
 * handle); 0, 1 when they cannot be listed, -3 without a data set. */
int cmpdsx_saveIndexDef(CMPDSX *dsx);
/* Creates each kept definition that the data set lacks (writing handles).
 * 0, or -3 (the failures reported). */
int cmpdsx_restoreIndexDef(CMPDSX *dsx);
/* Copies every value of src into dst: 1 when their column tables differ
 * in count, type or length, else 0. */
int cmpdsx_copyRecord(CMPDSX *src, CMPDSX *dst);
/* Rows deleted through the handle. */
int64_t cmpdsx_getDeleted(CMPDSX *dsx);

/* Closing: frees everything; a writing handle commits what it wrote unless a
 * write failed or the handle was abandoned.  Answers 0, or -3 when the rows
 * were not kept (the library is then as it was).  Null is ignored. */
int cmpdsx_close(CMPDSX *dsx);
/* Closing that keeps nothing a writing handle wrote (a data set it created
 * is gone again), so that a writer failing half-way leaves no partial data
 * set; a read handle is closed.  Answers 0.  Null is ignored. */
int cmpdsx_delete(CMPDSX *dsx);
/* Marks a writing handle so that close rolls back everything it wrote. */
void cmpdsx_abandon(CMPDSX *dsx);

/* A keeper of connections for a series of writing opens, or null when
 * memory is short (the opens then connect on their own).  After
 * cmpdsx_keepEnd no open may name it; handles still open with one of its
 * connections close it themselves. */
CMPDSXKEEP *cmpdsx_keepStart(void);
/* A keeper of read-only connections for a series of reading opens (the
 * libraries a step's set-up reads): each library's database is opened and
 * its schema read once for the series.  Writing opens that name it connect
 * on their own.  Ended as cmpdsx_keepStart's. */
CMPDSXKEEP *cmpdsx_keepStartReads(void);
/* Closes the connections kept idle and frees the keeper.  Null is ignored. */
void cmpdsx_keepEnd(CMPDSXKEEP *keep);

/* Names: "LIB.MEMBER" or "MEMBER" (library WORK).  0, or 1 when the member
 * part is longer than 32 bytes or the library part longer than 8. */
int cmpdsx_setDSName(CMPDSX *desc, const char *name, int64_t len);
/* 1 when the data set can be opened for reading, 0 when it cannot (it is
 * not there, its name or library is not valid), -1 when its library file
 * cannot be read: it may be there, and a caller that goes on to read it
 * meets the failure (a list of libraries never drops such a library as
 * though it held nothing). */
int cmpdsx_exists(const char *name, int64_t len);
/* The same through a keeper's connections (null: its own). */
int cmpdsx_existsKept(const char *name, int64_t len, CMPDSXKEEP *keep);
/* Whether the data set can be opened for reading, with the reason when it
 * cannot: 0 it can, CMPDSX_NOTFOUND the library holds no such data set,
 * another CMPDSX_* status after the cause (a file that is not a database,
 * a damaged page, a missing library) was written to jnl. */
int cmpdsx_readable(const char *name, int64_t len, QKJournal *jnl);
/* How many of the n columns (by name) the data set lacks: 0 when it has
 * them all; -1 when it cannot be opened for reading (the cause written to
 * jnl).  A caller that needs a whole layout names the data set once for
 * it, where opening it with that layout writes a line per column. */
int cmpdsx_lacksColumns(const char *name, int64_t len, const CMPDSXCOL *cols, int32_t n, QKJournal *jnl);

/* Accessors. */
int64_t cmpdsx_getRowLength(CMPDSX *dsx);
char *cmpdsx_getRowBuffer(CMPDSX *dsx);
int64_t cmpdsx_getOffset(CMPDSX *dsx, int col);
void *cmpdsx_getAddr(CMPDSX *dsx, int col);
void cmpdsx_getVarstringAddr(CMPDSX *dsx, int col, CMPSTRD *out);
int32_t cmpdsx_getOpnMode(CMPDSX *dsx);
int32_t cmpdsx_getRecInfoL(CMPDSX *dsx);
CMPDSXCOL *cmpdsx_getRecInfo(CMPDSX *dsx);
int64_t cmpdsx_getCurObs(CMPDSX *dsx);
int64_t cmpdsx_getNobs(CMPDSX *dsx);
char *cmpdsx_getLibname(CMPDSX *dsx);
const char *cmpdsx_getDatasetName(CMPDSX *dsx, int16_t *len);
void cmpdsx_getKey(CMPDSX *dsx, CMPSTRD *out);
const char *cmpdsx_getDatasetType(CMPDSX *dsx);
QKJournal *cmpdsx_getJournal(CMPDSX *dsx);

#ifdef __cplusplus
}
#endif

#endif /* DATASET_CMPDSX_H */
