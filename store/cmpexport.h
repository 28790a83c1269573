/*
 * cmpexport.h - a compiled program copied out as source: into an item of
 * the kernel's item store ("qkeitem"), straight into another compiler, or
 * into a text file ("qkioe"); and the importer that reads an item store
 * back into a fresh compiler.
 *
 * What travels is source, never generated code: the text of every user
 * function the program references (FUNCSRC), the program's statements list
 * by list (SOURCE), and every symbol with its attributes and initial values
 * (SYMBOLS, XTRAINITVALS), after a small property record (CMP_PROP) that
 * names the format and the session encoding.  doc/export_store.md gives the
 * properties byte by byte.  A statement whose text was not kept is written
 * as text rebuilt from its operations.
 *
 * An encoded function's source is never written, to any destination.  Store
 * and file paths are checked against the lock-down state; the kernel opens
 * them canonicalised, without following a link.
 *
 * Entries answer 0 on success and 1 on failure, after a message to the
 * compiler's error journal.
 */
#ifndef STORE_CMPEXPORT_H
#define STORE_CMPEXPORT_H

#include <stdint.h>

#include "base/cmpstate.h"

#ifdef __cplusplus
#include <string>
#include <string_view>
extern "C" {
#endif

struct QKCMP;

/* Longest store path, in characters. */
#define CMPEXP_PATHMAX 1024
/* The only version text the writer knows; with format 1 it selects the
 * 32-bit initial-value counts. */
#define CMPEXP_VERSION "3.02"
/* Initial values of a symbol that SYMBOLS holds in format 0; the rest go to
 * XTRAINITVALS. */
#define CMPEXP_FMT0_MAXINIT 65535

/* Export request (qkcmp_export, word 190). */
typedef struct CMPEXPREQ {
    int64_t pathlen;        /* store path: bytes of the session encoding */
    const char *path;
    void *itemext;          /* a loaded "qkeitem" and a store opened through it: */
    void *store;            /* used (instead of path) only when both are given */
    int32_t openmode;       /* 0: a store written afresh (14) */
    int32_t functions;      /* write FUNCSRC */
    int32_t symbols;        /* write SYMBOLS and XTRAINITVALS */
    int32_t source;         /* write SOURCE */
    int32_t format;         /* 1: the version text names the format */
    char version[36];       /* NUL-terminated */
} CMPEXPREQ;

/* Item-store export. */
int qkcmp_export(struct QKCMP *obj, CMPEXPREQ *req);
int cmpexpver(GCMP *ctx, CMPEXPREQ *req);
int cmpexport(GCMP *ctx, const char *path, int64_t pathlen, void *itemext, void *store, int functions);
int cmpexpf(GCMP *ctx, const char *path, int64_t pathlen, void *itemext, void *store, int32_t openmode);
int cmpexps(GCMP *ctx, const char *path, int64_t pathlen, void *itemext, void *store, int32_t openmode);
int cmpexpc(GCMP *ctx, const char *path, int64_t pathlen, void *itemext, void *store, int32_t openmode);

/* Copies into another compiler: function source, program statements
 * segment by segment, symbols. */
int cmpfunc2qk(GCMP *ctx, struct QKCMP *target);
int cmpprog2qk(GCMP *ctx, struct QKCMP *target);
int cmpsym2qk(GCMP *ctx, struct QKCMP *target);

/* The functions' and the program's source as a text file, a statement a
 * line (path: bytes of the session encoding). */
int cmpexpfile(GCMP *ctx, const char *path, int64_t pathlen);

/* Import from the item store (path: wide, len characters; or an open
 * extension and store, both given): parts 1 functions, 2 symbols, 4 program
 * source, as bits.  0, or nonzero after a message. */
#define CMPIMP_FUNCS 1
#define CMPIMP_SYMS  2
#define CMPIMP_CODE  4
int qkcmpimport(struct QKCMP *obj, GCMP *ctx, const QKChar *path, int64_t len, void *itemext, void *store,
                int parts);
int qkcmp_import(struct QKCMP *obj, const QKChar *path, int64_t len, void *itemext, void *store);
int qkcmp_import_funcs(struct QKCMP *obj, const QKChar *path, int64_t len, void *itemext, void *store);
int qkcmp_import_syms(struct QKCMP *obj, const QKChar *path, int64_t len, void *itemext, void *store);
int qkcmp_import_code(struct QKCMP *obj, const QKChar *path, int64_t len, void *itemext, void *store);

#ifdef __cplusplus
}  /* extern "C" */

/* The text a statement is exported as, appended to out: its stored text
 * (its label in front), or for a statement without one the text rebuilt
 * from its operations, ending in ";".  false when the stored text cannot
 * be read. */
bool cmpexp_stmttext(GCMP *ctx, CMPSTMT *st, std::string &out);

/* Whether two texts of a statement hold the same characters once blanks,
 * tabs and line ends are left out: the text laid out as written and the
 * text SOURCE holds differ in nothing else.  The export keeps a laid-out
 * text only when it passes, the import refuses one that does not. */
bool cmpexp_sametokens(std::string_view a, std::string_view b);

/* Reports why the item store at path (wide text) could not be opened, for
 * reading or for writing, as an ERROR naming the path and the cause (no
 * such file or folder, a symbolic link, not a regular file, not a store of
 * this kernel or damaged, not writable); status is the store's answer. */
void cmpexp_storeOpenFailed(GCMP *ctx, const char32_t *path, size_t len, bool reading, QKStatus status);
#endif

#endif /* STORE_CMPEXPORT_H */
