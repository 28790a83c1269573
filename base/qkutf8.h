/*
 * qkutf8.h - the UTF-8 string library: character sizes and counts, cutting
 * at character boundaries, blank-padded copies, trimming, case-insensitive
 * comparison and normalisation of UTF-8 text in place; UTF-8 <-> CESU-8 and
 * Modified UTF-8; one-character converters between UTF-8, UTF-16 and UTF-32
 * in either byte order with two drivers that chain them; the forwarders of
 * the kernel's UTF-8 locale object; and the integer helpers max, min, lmax,
 * lmin.
 *
 * Statuses: 0; 0x803FE807 the output room ran out (what was written is still
 * counted); 0x803FE808 at least one invalid sequence was replaced by U+FFFD
 * (the output is complete); 0x803FE814 the input ends inside a sequence.
 * Replacement never stops a conversion; lack of room or a cut last sequence
 * does.  Routines that only step through text (the lead-byte table) do not
 * validate.
 */
#ifndef BASE_QKUTF8_H
#define BASE_QKUTF8_H

#include "base/client/qkclient.h"
#include "qknls.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Sizes and counts ---------------------------------------------------- */
int utf8_len(const char *lead);                     /* 1-6 from the lead-byte table; 0 for null */
int64_t UTF8_SLEN(const char *s);                   /* characters of a NUL-terminated text */
int64_t UTF8_SLENB(const char *s, int64_t len);
int64_t UTF8_BLEN(const char *s);
/* Leading bytes holding whole characters; 0 when the last character's lead
 * byte is not valid. */
int64_t UTF8_BLENB(const char *s, int64_t len);
int qkzsu8CharSize(const char *s, unsigned char *valid);
const char *qkzsu8NextChar(const char *s);
int64_t qkzsu8NumChars(const char *s, int64_t len);
/* Bytes taken by `nchars` characters; stops at a NUL byte. */
int64_t qkzsu8ByteLength(const char *s, int64_t nchars);
void qkzsu8Lengths(const char *s, int64_t *chars, int64_t *bytes);
int64_t GET_UTF8_LEN_FROM_QKCHAR(const QKChar *t, int64_t count);

/* ---- Copies, trimming, comparison ---------------------------------------- */
int64_t qkzsu8Copy(const char *s, int64_t len, char *buf, int64_t room);
/* Bytes of the len bytes at s that fit in room without cutting a character. */
int64_t qkzsu8Fit(const char *s, int64_t len, int64_t room);
int64_t qkzsu8CopyText(const char *s, int64_t len, int64_t unused, char *buf, int64_t room);
int64_t qkzsu8StripBlanks(const char *s, int64_t len, int mode);
int qkzsu8Compare(const char *a, int64_t alen, const char *b, int64_t blen);
int qkzsu8CompareText(const char *a, int64_t alen, const char *b, int64_t blen, int64_t unused);
/* -2/2 real difference, -1/1 only case differs, 0 equal; trailing blanks never count. */
int qkzsu8NormCompare(const char *a, int64_t alen, const char *b, int64_t blen);
int qkzsu8NormCompareText(const char *a, int64_t alen, const char *b, int64_t blen, int64_t unused);
int qkzsu8NormEqual(const char *a, int64_t alen, const char *b, int64_t blen);
int qkzsu8NormEqualText(const char *a, int64_t alen, const char *b, int64_t blen, int64_t unused);
/* 1 for a combining character (U+200C, U+200D, categories Mn Mc Me); 0
 * without a national-language service. */
int qkzsu8IsCombining(const char *s);
int _QKZSU8IsFunct(const char *s, int (*test)(QKChar));

/* ---- Normalisation (the service's normaliser, made on first use) -------- */
QKStatus qkzsu8ICUNormalize(int form, const char *in, size_t inlen, char *out, size_t room,
                            size_t *written, uint32_t flags);
int qkzsu8ICUNormCompare(const char *a, size_t alen, const char *b, size_t blen, uint32_t options,
                         QKStatus *status);
int qkzsu8ICUNormEqual(const char *a, size_t alen, const char *b, size_t blen, uint32_t options,
                       QKStatus *status);

/* ---- UTF-8 locale forwarders (arguments passed on unchanged) ------------ */
QKStatus qkzsu8ToDouble(QKU8Locale *l, const char *t, size_t len, double *out, size_t *end);
QKStatus qkzsu8DoubleFormat(QKU8Locale *l, double v, int digits, uint32_t flags, char *buf,
                            size_t room, size_t *written);
QKStatus qkzsu8IntfastFormat(QKU8Locale *l, int_fast64_t v, uint32_t flags, char *buf, size_t room, size_t *written);
QKStatus qkzsu8IntmaxFormat(QKU8Locale *l, intmax_t v, uint32_t flags, char *buf, size_t room, size_t *written);
QKStatus qkzsu8UintfastFormat(QKU8Locale *l, uint_fast64_t v, uint32_t flags, char *buf, size_t room, size_t *written);
QKStatus qkzsu8UintmaxFormat(QKU8Locale *l, uintmax_t v, uint32_t flags, char *buf, size_t room, size_t *written);
QKStatus qkzsu8ToIntfast(QKU8Locale *l, const char *t, size_t len, int_fast64_t *out, size_t *end);
QKStatus qkzsu8ToIntmax(QKU8Locale *l, const char *t, size_t len, intmax_t *out, size_t *end);
QKStatus qkzsu8ToUintfast(QKU8Locale *l, const char *t, size_t len, uint_fast64_t *out, size_t *end);
QKStatus qkzsu8ToUintmax(QKU8Locale *l, const char *t, size_t len, uintmax_t *out, size_t *end);
QKStatus qkzsu8IntFormat(QKU8Locale *l, int v, uint32_t flags, char *buf, size_t room, size_t *written);
QKStatus qkzsu8UIntFormat(QKU8Locale *l, unsigned v, uint32_t flags, char *buf, size_t room, size_t *written);
QKStatus qkzsu8ToInt(QKU8Locale *l, const char *t, size_t len, int *out, size_t *end);
QKStatus qkzsu8ToUInt(QKU8Locale *l, const char *t, size_t len, unsigned *out, size_t *end);
QKStatus qkzsu8LongFormat(QKU8Locale *l, long v, uint32_t flags, char *buf, size_t room, size_t *written);
QKStatus qkzsu8ULongFormat(QKU8Locale *l, unsigned long v, uint32_t flags, char *buf, size_t room, size_t *written);
QKStatus qkzsu8ToLong(QKU8Locale *l, const char *t, size_t len, long *out, size_t *end);
QKStatus qkzsu8ToULong(QKU8Locale *l, const char *t, size_t len, unsigned long *out, size_t *end);
QKStatus qkzsu8DatetimeFormat(QKU8Locale *l, double v, uint32_t flags, char *buf, size_t room, size_t *written);
QKStatus qkzsu8DateFormat(QKU8Locale *l, double v, uint32_t flags, char *buf, size_t room, size_t *written);
QKStatus qkzsu8TimeFormat(QKU8Locale *l, double v, uint32_t flags, char *buf, size_t room, size_t *written);
QKStatus qkzsu8ToDatetime(QKU8Locale *l, const char *t, size_t len, double *out, size_t *end);
QKStatus qkzsu8ToDate(QKU8Locale *l, const char *t, size_t len, double *out, size_t *end);
QKStatus qkzsu8ToTime(QKU8Locale *l, const char *t, size_t len, double *out, size_t *end);

/* ---- CESU-8 and Modified UTF-8 -------------------------------------------
 * flags bit 0: Modified UTF-8 (NUL as C0 80); bit 2 without bit 0: Basic
 * Multilingual Plane only (supplementary characters become U+FFFD). */
QKStatus qkzsu8Encode(const char *in, size_t len, char *out, size_t room, size_t *written, uint32_t flags);
QKStatus qkzsu8Decode(const char *in, size_t len, char *out, size_t room, size_t *written, uint32_t flags);

/* ---- One-character converters --------------------------------------------
 * Readers: (input, bytes left, code point out, bytes used out).
 * Writers: (code point, output, room in bytes, bytes written out). */
typedef QKStatus (*QKUtfReader)(const unsigned char *in, size_t left, uint32_t *cp, size_t *used);
typedef QKStatus (*QKUtfWriter)(uint32_t cp, unsigned char *out, size_t room, size_t *written);

QKStatus UTF8_UTF32(const unsigned char *in, size_t left, uint32_t *cp, size_t *used);
/* units[0] and, for a character from U+10000, units[1] (units[0] is then a
 * high surrogate). */
QKStatus UTF8_UTF16(const unsigned char *in, size_t left, uint16_t *units, size_t *used);
QKStatus UTF32_UTF8(uint32_t cp, unsigned char *out, size_t room, size_t *written);
QKStatus UTF16_UTF8(uint32_t unit, unsigned char *out, size_t room, size_t *written);
QKStatus COPY_UTF32(uint32_t cp, unsigned char *out, size_t room, size_t *written);      /* big-endian */
QKStatus COPY_UTF32_SWAP(uint32_t cp, unsigned char *out, size_t room, size_t *written); /* little-endian */
QKStatus COPY_UTF32b(const unsigned char *in, size_t left, uint32_t *cp, size_t *used);      /* big-endian */
QKStatus COPY_UTF32b_SWAP(const unsigned char *in, size_t left, uint32_t *cp, size_t *used); /* machine */
QKStatus UTF32_UTF16(uint32_t cp, unsigned char *out, size_t room, size_t *written);       /* LE, no pairs */
QKStatus UTF32_UTF16_SWAP(uint32_t cp, unsigned char *out, size_t room, size_t *written);  /* BE, no pairs */
QKStatus UTF32_UTF16s(uint32_t cp, unsigned char *out, size_t room, size_t *written);      /* LE units */
QKStatus UTF32_UTF16s_SWAP(uint32_t cp, unsigned char *out, size_t room, size_t *written); /* BE units */
QKStatus UTF16_UTF32(const unsigned char *in, size_t left, uint32_t *cp, size_t *used);      /* BE units */
QKStatus UTF16_UTF32_SWAP(const unsigned char *in, size_t left, uint32_t *cp, size_t *used); /* LE units */
QKStatus BYTE_UTF16_UTF32(const unsigned char *in, size_t left, uint32_t *cp, size_t *used);      /* BE */
QKStatus BYTE_UTF16_UTF32_SWAP(const unsigned char *in, size_t left, uint32_t *cp, size_t *used); /* LE */
QKStatus Byte2DWord(const unsigned char *in, size_t left, uint32_t *cp, size_t *used);       /* LE */
QKStatus Byte2DWord_swap(const unsigned char *in, size_t left, uint32_t *cp, size_t *used);  /* BE */
QKStatus Byte2Word(const unsigned char *in, size_t left, uint32_t *cp, size_t *used);        /* LE */
QKStatus Byte2Word_swap(const unsigned char *in, size_t left, uint32_t *cp, size_t *used);   /* BE */
QKStatus COPY_UTF(const unsigned char *in, size_t len, unsigned char *out, size_t room, size_t *copied);
int isLegalUTF8(const unsigned char *s, int len, int *pos);

/* ---- Drivers ------------------------------------------------------------- */
QKStatus ConvertToUTF32(const unsigned char *in, size_t inlen, unsigned char *out, size_t room,
                        size_t *written, QKUtfReader reader, QKUtfWriter writer);
QKStatus ConvertFromUTF32(const unsigned char *in, size_t inlen, unsigned char *out, size_t room,
                          size_t *written, QKUtfWriter writer, QKUtfReader reader);

/* ---- Integer helpers ------------------------------------------------------ */
int max(int a, int b);
int min(int a, int b);
int64_t lmax(int64_t a, int64_t b);
int64_t lmin(int64_t a, int64_t b);

#ifdef __cplusplus
}
#endif

#endif /* BASE_QKUTF8_H */
