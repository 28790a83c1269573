/*
 * cmpfmt.h - formats of a compiler: the set-up of the kernel's format
 * service "qkefmt" for a compiler context, the reading of format texts such
 * as BEST12. or $CHAR8., loading formats by name, and formatting that many
 * worker threads may do at once with one shared format record.
 *
 * The compiler context keeps its format members in one record (CMPFMTCTX)
 * held in GCMP.further[CMPFMT_GCMP_SLOT]; cmpfmt_qkinit makes it and
 * cmpfmt_qkfree gives it back.  Format records belong to the service and are
 * only read while formatting; each call works in a caller-owned work record.
 */
#ifndef RUNTIME_CMPFMT_H
#define RUNTIME_CMPFMT_H

#include <stddef.h>
#include <stdint.h>

#include "base/cmpstate.h"
#include "qkefmt.h"
#include "qkkernel.h"
#include "qknls.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The word of GCMP.further that holds the compiler's CMPFMTCTX. */
#define CMPFMT_GCMP_SLOT 15

#define QKCMP_FMT_LOCALE 0x80FFC878u /* "Unable to create QKNLS Locale." */
#define QKCMP_FMT_LOAD   0x80FFC879u /* "Unable to load QKFormat Extension." */
#define QKCMP_FMT_BEST   0x80FFC87Au /* "Unable to load QKFormat for BEST." */

/* Format members of a compiler context. */
typedef struct CMPFMTCTX {
    QKLocale locale;          /* the locale handle (its name in locname) */
    char locname[64];
    QKEfmtInterface *ext;     /* the "qkefmt" extension */
    QKFmtService *svc;        /* the format service bound to the locale */
    const QKFormat *best;     /* the default numeric format BEST */
    QKNumber *number;         /* the locale's number reader (null: C reader) */
    const void *fmtxml;       /* descriptor of the in-memory format document (qkcmp_setfmtxml) */
} CMPFMTCTX;

/* Format attribute record filled by qkcmpfmt. */
typedef struct CMPFMTATTR {
    const char *spec;         /* the specification as given; null when none */
    int32_t spare;            /* cleared when no format is given */
    int16_t width;            /* -1 for a character format without width */
    int16_t pad_;
    const QKFormat *format;   /* the loaded format */
    uint8_t noformat;         /* 1 when no format is given */
    uint8_t pad2_;
    int16_t decimals;
    int32_t pad3_;
} CMPFMTATTR;

/* The loaded format a symbol's information record keeps as its format
 * object (CMPSYMI.fmtobj): made by cmpfmt when a format text is read, so
 * run-time routines reach the format record without reading the text again.
 * The record lives in the compile state's main pool; its release entry gives
 * it back there. */
#define CMPFMT_REF_TAG 0x464D5452u /* "RTMF" */
typedef struct CMPFMTREF {
    CMPFMTOBJ obj;            /* release entry, first so the record is a CMPFMTOBJ */
    uint32_t tag;             /* CMPFMT_REF_TAG: tells this record from other format objects */
    int16_t width;            /* clamped width (-1: character format without width) */
    int16_t decimals;         /* clamped decimals */
    const QKFormat *format;   /* null after a failed reading */
} CMPFMTREF;

/* The compiler's format members, or null before cmpfmt_qkinit. */
CMPFMTCTX *cmpfmt_ctx(GCMP *ctx);

/* Sets formats up for a compiler: locale (wide name, or null for "en_US"),
 * the extension, the service and BEST.  0, or 1 after a failure (reported
 * to the error journal except when the service cannot be made). */
int cmpfmt_qkinit(GCMP *ctx, void *locname, int32_t len, int64_t *ignored);

/* Releases the default format, the service, the extension and the locale. */
void cmpfmt_qkfree(GCMP *ctx);

/* Loads a format ('i': informat) by its wide name, upper-casing the name in
 * place; null when unknown or formats are not set up. */
const QKFormat *cmpfmt_loadTheFormat(GCMP *ctx, QKChar *name, size_t len, int kind);

/* Reads a specification and loads its format: 0, or 1 when the name cannot
 * be converted or the format cannot be loaded.  rec may be null. */
int qkcmpfmt(GCMP *ctx, CMPFMTATTR *rec, const char *spec, int kind);

/* The parser's check of a format text: fills the width, decimals and
 * character mark of the information record's format details. */
int cmpfmt(GCMP *ctx, int kind, CMPSYMI *info, const char *text, void *unused);

/* The format record, width and decimals of a symbol's information record:
 * from its format object when cmpfmt made one, else by reading its format
 * name again.  0 and *fmt null when the record names no format or the format
 * cannot be loaded.  Safe on worker threads (the service is only read). */
int cmpfmt_ofinfo(GCMP *ctx, const CMPSYMI *info, const QKFormat **fmt, int *width, int *decimals);

/* Formats one value with a shared format record through the caller's work
 * record; the written length comes back through *written. */
QKStatus cmpfmt_FormatThreadSafe(const QKFormat *fmt, QKFmtWork *work, const void *value, int width,
                                 int decimals, int valsize, char *out, int room, int flag, QKLocale *locale,
                                 int *written, QKJournal *jnl);

/* A number in the default format (BEST) in width w, right-aligned, into out
 * (room bytes, at least w).  0 on success; the formatter's status else. */
QKStatus cmpfmt_best(GCMP *ctx, double v, int width, char *out, int room, int *written);

/* Reads a number from bytes of the session encoding with the locale's
 * number reader (the whole text must be the number, blanks aside). */
QKStatus cmpfmt_readnum(GCMP *ctx, const char *text, size_t len, double *out);

/* Format details in a symbol information record: the area16 bytes of a
 * format or informat literal hold its width and decimals (0: not given). */
typedef struct CMPFMTINFO {
    int32_t width;
    int32_t decimals;
    int32_t character;          /* the name begins with "$" */
    int32_t pad_;
} CMPFMTINFO;
#define CMP_FMTINFO(info) ((CMPFMTINFO *)(void *)(info)->area16)

#ifdef __cplusplus
}
static_assert(sizeof(CMPFMTATTR) == 32, "format attribute record");
static_assert(offsetof(CMPFMTREF, obj) == 0, "a format reference is a format object");
static_assert(sizeof(CMPFMTINFO) == 16, "format details fill the information record's area16");
#endif

#endif /* RUNTIME_CMPFMT_H */
