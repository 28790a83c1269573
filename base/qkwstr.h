/*
 * qkwstr.h - byte and wide primitives, wide-string operations, character
 * classes, and conversions between byte text in a kernel encoding and
 * QKChar text.
 *
 * Wide strings are (pointer, length in characters).  Case and class routines
 * ask the kernel's national-language service for characters outside ASCII
 * when the bound kernel has one, and use the built-in tables otherwise
 * (base/qkwtables.h).  Everything works on caller memory and may run on any
 * thread.
 */
#ifndef BASE_QKWSTR_H
#define BASE_QKWSTR_H

#include "base/client/qkclient.h"
#include "qknls.h"

#ifdef __cplusplus
extern "C" {
#endif

struct X_STRING;

/* Statuses of the score-model message group used by the conversions. */
#define QK_E_LANGNOMEM   0x91FFF001u /* "Insufficient memory for QOR language object." */
#define QK_E_TRANSCODE   0x91FFF021u /* "Unable to transcode character metadata information." */

/* ---- Byte and wide primitives ------------------------------------------ */
size_t skStrLen(const char *s);                       /* 0 for null */
size_t skStrTLen(const QKChar *s);                    /* 0 for null */
void skStrCpy(const char *src, char *dst);            /* null src: empty dst; null dst: nothing */
void skStrTCpy(const QKChar *src, QKChar *dst);
void skStrUp(char *s, size_t len);                    /* ASCII a-z to A-Z in place */
void skStrLow(char *s, size_t len);
void skMemSet(void *p, int value, size_t count);
void skMemTSet(QKChar *p, QKChar value, size_t count);
int skMemNot(int value, const void *p, size_t len);   /* 1 when every byte is value (also len 0) */
int skMemTNot(QKChar value, const QKChar *p, size_t count);
int skMemCmp(const void *a, const void *b, size_t len);        /* -1, 0, 1 (unsigned bytes) */
int skWMemCmp(const QKChar *a, const QKChar *b, size_t count); /* -1, 0, 1 (signed 32-bit) */
void skMemCpy(const void *src, void *dst, size_t len);          /* must not overlap */
void skMemSCpy(const void *src, void *dst, size_t len);         /* may overlap */
void *skMemDup(const void *p, size_t len, QKPool *pool);        /* null on null input or no memory */
int64_t skMemScan(const void *p, size_t len, int value);        /* -1 when none or null */
int64_t skMemNScan(const void *p, size_t len, int value);       /* -1 when none, null or len 0 */
int64_t skMemTNScan(const QKChar *p, size_t count, QKChar value);
int skMissArray(const double *v, size_t count);                 /* 1 when any is a NaN */
QKStatus skUnsup(void);                                         /* 0x803FC004 */

/* ---- Wide-string routines (lengths in characters, positions from 0) ---- */
int64_t qkzspos(const QKChar *t, int64_t len, QKChar c);
int64_t qkzsndx(const QKChar *t, int64_t len, const QKChar *pat, int64_t patlen);
int qkzsCompare(const QKChar *a, int64_t alen, const QKChar *b, int64_t blen);
int qkzsCompareNorm(const QKChar *a, int64_t alen, const QKChar *b, int64_t blen);
int qkzseqn(const QKChar *a, int64_t alen, const QKChar *b, int64_t blen);
/* -2/2 a real difference, -1/1 only case differs (first exact difference), 0 equal;
 * trailing blanks never count. */
int qkzsncmp(const QKChar *a, int64_t alen, const QKChar *b, int64_t blen);
int64_t qkzsStripBlanks(const QKChar *t, int64_t len, int mode);
int64_t qkzstrp(const QKChar *t, int64_t len);
/* Moves the text of a field of `width` characters to the left ('L'), right
 * ('R') or centre ('C'), in place; stores its length and new start. */
void qkzsjls(QKChar *t, int64_t width, int mode, int64_t *len, int64_t *start);
void qkzstlo(QKChar *t, int64_t count);
void qkzstup(QKChar *t, int64_t count);
int64_t qkzstmin(QKChar *t, int64_t count); /* last character written, -1 for count 0 */
int64_t qkzstmax(QKChar *t, int64_t count);

/* One-character case mapping through the built-in tables (U+0000-U+FFFF;
 * other characters unchanged). */
QKChar qkzTableLower(QKChar c);
QKChar qkzTableUpper(QKChar c);

/* ---- Character classes: 1 or 0 ------------------------------------------ */
int qknlsisdigit(QKChar c);
int qknlsislower(QKChar c);
int qknlsisupper(QKChar c);
int qknlsisalpha(QKChar c);
int qknlsisalnum(QKChar c);
int qknlsisprint(QKChar c);
int qknlsisgraph(QKChar c);
int qknlsispunct(QKChar c);
int qknlsiscntrl(QKChar c);
int qknlsisxdigit(QKChar c);
int qknlsisspace(QKChar c);

/* Loads "qknlsudb" into the service's slot when it is not there yet. */
void qkzNlsLoadUdb(QKNls *nls);

/* ---- Conversions between byte text and QKChar text ---------------------- */
QKStatus CharToQKChar(QKStrHandle *sh, const char *bytes, size_t len, QKChar *buf, size_t room,
                      size_t *bytesWritten);
QKStatus makeQKCharName2(QKPool *pool, const char *bytes, size_t len, QKStrHandle *sh,
                         QKChar **text, size_t *textlen);
QKStatus makeQKCharName(QKPool *pool, const struct X_STRING *value, QKStrHandle *sh, QKChar **text,
                        size_t *textlen);
QKStatus fromQKChar(QKNls *nls, QKStrHandle *sh, QKPool *pool, const QKChar *text, size_t count,
                    char **bytes, size_t *byteslen);
QKStatus QKCharToUTF8(QKNls *nls, const QKChar *text, size_t count, char *buf, size_t room,
                      size_t *written);
int32_t getNLScei(QKNls *nls, const QKChar *name, size_t len);

#ifdef __cplusplus
}
#endif

#endif /* BASE_QKWSTR_H */
