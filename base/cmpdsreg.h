/*
 * cmpdsreg.h - data sets a client registers for the worker threads
 * (qkcmp_addfileh) and READ_ARRAY reads: the file-handle entry that holds a
 * registration, and what the client hands over in it.
 *
 * A registration carries a record handle, a value the handle's methods
 * receive back, the data set's two-level name and its column list.  The
 * record handle begins with its method table: method 1 answers a question
 * about the data set (0: the record length in bytes; 1: the number of
 * records) and method 9 copies record r (from 0) into a buffer of the
 * record length; both return 0 on success.  A column-list entry gives a
 * column's type (1 numeric, other values not numeric), its name as wide
 * text with its length in characters, the next entry, and the byte offset
 * of its value within a record (a numeric value is a double there).
 *
 * The registrations and everything they point at belong to the client and
 * must outlive the runs; each worker thread reads only its own.
 */
#ifndef BASE_CMPDSREG_H
#define BASE_CMPDSREG_H

#include <stdint.h>

#include "qkkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Per-thread file-handle entry (the parse state's file-handle table holds
 * one per worker thread; more are chained after it). */
typedef struct CMPFILEH {
    struct CMPFILEH *next;
    void *handle;            /* a CMPRECHANDLE for READ_ARRAY */
    intptr_t value;          /* handed back to the handle's methods */
    char libref[8];          /* blank-padded */
    char member[32];         /* blank-padded */
    void *extra;             /* the column list (CMPCOLENTRY) */
    void *cfh;               /* compiled-file handle */
} CMPFILEH;

enum { CMPREC_ASK_LENGTH = 0, CMPREC_ASK_COUNT = 1 };

struct CMPRECHANDLE;
typedef struct CMPRECMETHODS {
    int (*ask)(struct CMPRECHANDLE *h, intptr_t value, int question, int64_t *answer); /* method 1 */
    void *reserved[7];                                                                  /* methods 2-8 */
    int (*read)(struct CMPRECHANDLE *h, intptr_t value, int64_t record, void *buffer);  /* method 9 */
} CMPRECMETHODS;

typedef struct CMPRECHANDLE {
    const CMPRECMETHODS *methods;
} CMPRECHANDLE;

enum { CMPCOL_NUMERIC = 1 };

typedef struct CMPCOLENTRY {
    int32_t type;
    int32_t pad_;
    const QKChar *name;
    int64_t namelen;         /* characters */
    struct CMPCOLENTRY *next;
    int64_t offset;          /* bytes into a record */
} CMPCOLENTRY;

/* A table a client registers with qkcmp_addcmpfileh (the entry's cfh): a
 * HASH object whose DATASET names it loads its rows from it.  Rows of a
 * block follow each other at the row length; a column's value lies at its
 * offset in a row (a numeric value is a double there, a character value
 * its length in bytes of text).  The client keeps it valid during the runs. */
typedef struct CMPREGCOLUMN {
    int32_t type;                     /* CMPCOL_NUMERIC, else character */
    int32_t pad_;
    const QKChar *name;
    int64_t namelen;                  /* characters */
    int64_t length;                   /* bytes */
    int64_t offset;                   /* bytes into a row */
    const struct CMPREGCOLUMN *next;
} CMPREGCOLUMN;

typedef struct CMPREGBLOCK {
    const void *rows;                 /* the first row */
    int64_t count;                    /* rows */
    const struct CMPREGBLOCK *next;
} CMPREGBLOCK;

typedef struct CMPREGTABLE {
    int64_t rowlength;                /* bytes */
    const CMPREGCOLUMN *columns;
    const CMPREGBLOCK *blocks;
} CMPREGTABLE;

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* BASE_CMPDSREG_H */
