/*
 * cmpbin.h - a compiled program as a binary entry: typed records that hold
 * every symbol, array, matrix, statement, operation and DO loop of the
 * program graph, symbols referred to by number.  Reading an entry rebuilds
 * the graph in a compile without parsing source again.
 *
 * The records go to and come from a catalog entry through the caller's
 * record channel (CMPBINIO), so that this layer needs no catalog of its
 * own: the compiler module passes the kernel's catalog services, the host
 * and the tests their own.
 *
 * Versions: "V701" a program with its statement texts; "V802" a hidden
 * program (no statement text is stored; a load marks the compile's source
 * hidden).  Any other version text is the oldest layout (8-byte labels,
 * read only).  Hiding is not protection: the entry still holds every
 * symbol and operation.
 *
 * Stored records are not trusted: every record's length is checked against
 * its type, names, counts and literal sizes, every symbol number against
 * the symbols read; a damaged entry is refused with a message naming the
 * record, and the compile status word is set.
 */
#ifndef STORE_CMPBIN_H
#define STORE_CMPBIN_H

#include <stdint.h>

#include "base/cmpstate.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Record types. */
enum {
    CMPBIN_HEADER = 1, CMPBIN_FUNCNAME = 15, CMPBIN_PARAMS = 16, CMPBIN_SYMBOL = 20, CMPBIN_SYMNAME = 21,
    CMPBIN_LITERAL = 22, CMPBIN_INFO = 23, CMPBIN_LABEL = 24, CMPBIN_INITVALS = 25, CMPBIN_FORMAT = 26,
    CMPBIN_ESTIMATE = 27, CMPBIN_ARRAY = 30, CMPBIN_ELEMENTS = 31, CMPBIN_MATRIX = 32, CMPBIN_STMT = 40,
    CMPBIN_STMTTEXT = 41, CMPBIN_QTEXT = 42, CMPBIN_DO = 50, CMPBIN_DOWHILE = 51, CMPBIN_DOUNTIL = 52,
    CMPBIN_DOSPEC = 53, CMPBIN_DOSTART = 54, CMPBIN_DOTO = 55, CMPBIN_DOBY = 56, CMPBIN_OP = 60
};

/* CMPBIN_PARAMS, only in a function body (cmpoutbin_body): the body's
 * parameters in their order, a 32-bit count and then each parameter's
 * symbol number.  The reader of the graph skips it (records of types it
 * does not know are skipped, so older readers take such a body too); the
 * reader of a catalog package's body checks the declaration's arguments
 * against it.  Bodies written before it have no such record. */

#define CMPBIN_HEADER_TEXT "ZUR SYSTEM MODEL FILE"
#define CMPBIN_V701 701
#define CMPBIN_V802 802

/* Results of cmpoutbin. */
#define CMPBIN_W_OK 0
#define CMPBIN_W_NOMEM 421
#define CMPBIN_W_FAILED 430   /* the compile had failed before */
#define CMPBIN_W_WRITE 431    /* a record write failed */
#define CMPBIN_W_REFUSED 432  /* the program holds what an entry cannot keep (reported) */

/* Results of gencmpfun. */
#define CMPBIN_R_OK 0
#define CMPBIN_R_READ 7       /* a record could not be read, or is damaged (reported) */
#define CMPBIN_R_GRAPH 99     /* the program graph could not be rebuilt */

/* The caller's record channel.  write: appends a record; 0, or the
 * channel's status.  read: the next record into a buffer the channel owns
 * (valid until the next read); 0, 1 at the end of the entry, or the
 * channel's status (above 1). */
typedef struct CMPBINIO {
    void *arg;
    int (*write)(void *arg, int type, const void *data, int64_t len);
    int (*read)(void *arg, int *type, const void **data, int64_t *len);
} CMPBINIO;

/* Writes the parsed program of ctx: the header, symbols, array descriptors,
 * statements with their operations and DO loops.  hide: store no statement
 * text (the program is also written hidden when its source is hidden).
 * *version (when given) receives 701 or 802, which the caller records as
 * the entry's version text.  A program the format cannot hold (FUNCTION
 * blocks, objects, structure arrays, more than 65,535 initial values of a
 * symbol ...) is refused with a message before anything is written. */
int cmpoutbin(GCMP *ctx, const CMPBINIO *io, int hide, int *version);

/* Writes the body of the FUNCTION or SUBROUTINE fn of ctx from its own
 * compile state (header statement, arguments, statements), as cmpoutbin
 * writes a program: the records of a CMPSUB entry of a catalog package. */
struct CMPFUNC;
int cmpoutbin_body(GCMP *ctx, struct CMPFUNC *fn, const CMPBINIO *io, int *version);

/* Reads the records after the header (which the caller has read and
 * checked with cmpbin_isheader) into the compile of ctx.  version: 701,
 * 802 or 0 (oldest layout).  what names the entry in messages (may be
 * null).  *nstmts (when given) receives the number of statements read. */
int gencmpfun(GCMP *ctx, const CMPBINIO *io, int version, const char *what, int64_t *nstmts);

/* 1 when a record is the header record. */
int cmpbin_isheader(int type, const void *data, int64_t len);
/* The version number of a 4-character version text: 701, 802 or 0. */
int cmpbin_version(const char *text);

#ifdef __cplusplus
}
#endif

#endif /* STORE_CMPBIN_H */
