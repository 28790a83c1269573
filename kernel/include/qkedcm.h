/*
 * qkedcm.h - the kernel's data-connection extension "qkedcm": a call-level
 * interface in the shape of ODBC (environment, connection and statement
 * handles, SQL texts, column description, binding, fetch) over one SQLite
 * database file per library folder.
 *
 * A library is a folder; the folder holds one database file, LIBRARY_FILE
 * below, and every data set is one table of it.  Column labels and formats
 * live in a side table of the same file.  The service keeps only its own
 * tables: a column whose declared type is not one it writes (DOUBLE,
 * TIMESTAMP, CHAR(n)) is refused when a query is prepared.
 *
 * Values:
 *  - numbers (C type 6, or 93 for date-times) keep every bit.  SQLite turns a
 *    NaN into NULL and -0.0 into 0.0, so the 28 missing values are stored as
 *    the texts ".", "._", ".A" ... ".Z", and every other double SQLite would
 *    change (-0.0, other NaNs) as an 8-byte BLOB of its bits, most
 *    significant byte first; every other number is a plain REAL.  A NULL
 *    reads back as the missing value ".".
 *  - characters (C type 1) are bytes: stored without their trailing blanks,
 *    never converted, and blank-padded to the bound length on fetch.
 *
 * Connections: the folder is given as connection attribute QKEDCM_ATTR_PATH
 * (wide text) before connect, never inside the connection text; it is
 * canonicalised and must pass the kernel's lock-down check.  The database is
 * opened without following a symbolic link and with a busy timeout.  What
 * a connection in write mode (attribute 101 = 0) changes is one transaction,
 * begun at its first change after connect or after endTran: endTran commits
 * or rolls it back, disconnect commits the one still open.  A connection
 * that stays connected after endTran holds no lock.  A read connection of a
 * folder without a database file sees no tables.
 *
 * SQL: the texts are SQLite's, with identifiers in double quotes.  A SELECT
 * without ORDER BY returns the rows in the order they were written.  CREATE
 * TABLE takes the column types DOUBLE, TIMESTAMP and CHAR(n) (n from 1 to
 * 32767), each optionally followed by LABEL ? and FORMAT ?, whose bound
 * parameters (C type 1) go to the side table.  DROP TABLE also drops the
 * table's side rows.
 *
 * Statuses: 0 success; QKEDCM_NO_DATA at the end of the rows; the failures
 * below.  Failures other than QKEDCM_E_NOTABLE write an "ERROR: " line to
 * the journal of attribute 20000, when one was set.
 */
#ifndef QKEDCM_H
#define QKEDCM_H

#include "qkkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The database file inside a library folder. */
#define QKEDCM_LIBRARY_FILE "qklibrary.sqlite"

/* Statuses. */
#define QKEDCM_SUCCESS_INFO 0x80FFF801u /* success with information (counts as success) */
#define QKEDCM_NO_DATA      0x80FFF804u /* no further row */
#define QKEDCM_E_NOTABLE    0x803FC3C0u /* the table does not exist */
#define QKEDCM_E_SQL        0x803FC3C1u /* the SQL text is refused */
#define QKEDCM_E_NOTADB     0x803FC3C2u /* the library file is not a database */
#define QKEDCM_E_BUSY       0x803FC3C3u /* the library stays locked by another writer */
#define QKEDCM_E_OPEN       0x803FC3C4u /* the library folder or file cannot be opened */
#define QKEDCM_E_SEQUENCE   0x803FC3C5u /* the call does not fit the handle's state */
#define QKEDCM_E_FOREIGN    0x803FC3C6u /* a table this service did not write */
#define QKEDCM_E_DAMAGED    0x803FC3C7u /* a stored value cannot be read back */
#define QKEDCM_E_IO         0x803FC3C8u /* the database refused a read or a write */
#define QKEDCM_E_CHANGED    0x803FC3C9u /* the table's columns changed since the query was described */

/* Connection attributes. */
#define QKEDCM_ATTR_ACCESS_MODE 101   /* value 1: read-only, 0: read and write */
#define QKEDCM_ATTR_CATALOG     109   /* wide text; kept, not used */
#define QKEDCM_ATTR_JOURNAL     20000 /* QKJournal * that receives the messages */
#define QKEDCM_ATTR_PATH        20400 /* wide text: the library folder */
/* Statement attribute (value non-null: on): a query prepared again on a
 * write connection is taken as kept, without locking the file to read the
 * schema version; the version is compared when its first row is fetched.
 * When the schema changed the query is described again: the same columns
 * keep their bindings, other columns answer QKEDCM_E_CHANGED at that fetch
 * (prepare and describe the query again).  Without it a query is always
 * described under the file's current schema at prepare. */
#define QKEDCM_ATTR_FIRSTROW_SCHEMA 20500
/* Statement attribute (value non-null: on): a fetched character value that
 * is not UTF-8 is refused (QKEDCM_E_DAMAGED, an ERROR naming its column and
 * row), for readers whose values become text of a program or a listing.
 * Without it characters are bytes: the program store keeps values cut
 * inside a character across its rows. */
#define QKEDCM_ATTR_TEXT_UTF8 20501
/* Statement attributes 20023, 20115 and 20301 are accepted and change
 * nothing. */

/* SQL type codes (describe) and C type codes (bind). */
#define QKEDCM_SQL_CHAR      1
#define QKEDCM_SQL_DOUBLE    8
#define QKEDCM_SQL_TIMESTAMP 93
#define QKEDCM_C_CHAR        1
#define QKEDCM_C_DOUBLE      6
#define QKEDCM_C_TIMESTAMP   93

/* Column attributes. */
#define QKEDCM_COL_OFFSET 10003 /* numeric: byte offset of the column in the row layout */
#define QKEDCM_COL_LABEL  10004 /* text: the column's label (empty when none) */
#define QKEDCM_COL_FORMAT 10005 /* text: the column's format (empty when none) */

/* endTran. */
#define QKEDCM_COMMIT   0
#define QKEDCM_ROLLBACK 1

typedef struct QKEdcmHandle QKEdcmHandle;

/* Every entry takes the handle it works on first; handles are used by one
 * thread at a time, distinct handles on any threads at once. */
typedef struct QKEdcmInterface {
    QKExtHeader hdr;
    QKStatus (*allocEnv)(void *self, QKEdcmHandle **env);
    QKStatus (*allocConnect)(QKEdcmHandle *env, QKEdcmHandle **dbc);
    QKStatus (*allocStmt)(QKEdcmHandle *dbc, QKEdcmHandle **stmt);
    /* Frees any handle (a connection is disconnected first, committing). */
    QKStatus (*freeHandle)(QKEdcmHandle *handle);
    /* Integer values are passed in value itself; texts as a QKChar pointer
     * with len characters; the journal as the pointer. */
    QKStatus (*setConnectAttr)(QKEdcmHandle *dbc, int32_t attr, const void *value, int64_t len);
    QKStatus (*connect)(QKEdcmHandle *dbc, const QKChar *text, size_t len);
    /* Commits the open transaction of a write connection; a failing commit
     * rolls it back and answers its status. */
    QKStatus (*disconnect)(QKEdcmHandle *dbc);
    /* Commits or rolls back the open transaction of a write connection (a
     * failing commit rolls back and answers its status); the connection's
     * next change begins the next one. */
    QKStatus (*endTran)(QKEdcmHandle *dbc, int how);
    QKStatus (*setStmtAttr)(QKEdcmHandle *stmt, int32_t attr, const void *value, int64_t len);
    QKStatus (*prepare)(QKEdcmHandle *stmt, const QKChar *sql, size_t len);
    QKStatus (*execDirect)(QKEdcmHandle *stmt, const QKChar *sql, size_t len);
    QKStatus (*execute)(QKEdcmHandle *stmt);
    QKStatus (*numResultCols)(QKEdcmHandle *stmt, int16_t *count);
    /* Column col from 1: name (at most room - 1 characters and a NUL), its
     * length, the SQL type and the size in bytes (8 for numbers). */
    QKStatus (*describeCol)(QKEdcmHandle *stmt, uint16_t col, QKChar *name, int16_t room,
                            int16_t *namelen, int16_t *sqltype, uint64_t *size);
    /* Numeric attributes into *number; text attributes as UTF-8 into buf
     * (at most room - 1 bytes and a NUL) with the full length in *len. */
    QKStatus (*colAttribute)(QKEdcmHandle *stmt, uint16_t col, uint16_t field, char *buf,
                             int64_t room, int64_t *len, int64_t *number);
    /* Binds result column col to target (len bytes); the indicator word is
     * not used. */
    QKStatus (*bindCol)(QKEdcmHandle *stmt, uint16_t col, int16_t ctype, void *target, int64_t len,
                        int64_t *indicator);
    /* The next row into the bound targets, or QKEDCM_NO_DATA. */
    QKStatus (*fetch)(QKEdcmHandle *stmt);
    QKStatus (*closeCursor)(QKEdcmHandle *stmt);
    /* Binds parameter i (from 1) as input: C type 6 or 93 reads a double at
     * value; C type 1 reads *lenind bytes at value (buflen when lenind is
     * null).  The value is read when the statement executes. */
    QKStatus (*bindParameter)(QKEdcmHandle *stmt, uint16_t i, int16_t ctype, int16_t sqltype,
                              uint64_t size, void *value, int64_t buflen, int64_t *lenind);
    /* Rows the statement's last execution inserted, updated or deleted into
     * *rows; -1 after a query or before any execution. */
    QKStatus (*rowCount)(QKEdcmHandle *stmt, int64_t *rows);
    /* Makes the statement a result set describing table (len characters):
     * a first row with INDEX_NAME blank, ORDINAL_POSITION 0 and in
     * CARDINALITY the table's row count when ensure is non-zero (a count of
     * the rows), else missing; then, for each index made by CREATE INDEX,
     * one row per indexed column in index order: INDEX_NAME CHAR(128),
     * ORDINAL_POSITION (from 1), COLUMN_NAME CHAR(32), CARDINALITY
     * missing.  Rows are fetched as for a query; QKEDCM_E_NOTABLE when the
     * table does not exist. */
    QKStatus (*statistics)(QKEdcmHandle *stmt, const QKChar *table, size_t len, int32_t ensure);
} QKEdcmInterface;

void *qkedcmCreateExtension(QKHandle *h, QKJournal *jnl);

#ifdef __cplusplus
}
#endif

#endif /* QKEDCM_H */
