/*
 * cmpstr.h - byte strings of explicit length and number/text conversion.
 *
 * Names and source texts in the compiler are byte strings in the session
 * encoding that carry their length beside them and are not NUL-terminated.
 * Lengths are 32-bit.  Where a routine says "length or -1", -1 means the text
 * ends at its terminating NUL; where it says so, a null pointer counts as an
 * empty text.  Blanks are the byte 0x20; comparisons that pad treat the
 * shorter text as if it went on with blanks.
 */
#ifndef BASE_CMPSTR_H
#define BASE_CMPSTR_H

#include <stdint.h>

#include "qknls.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 0-based position of the first occurrence of pat in text, or -1. */
int qkcmp_strndx(const char *text, int len, const char *pat, int patlen);

/* Copies len bytes from src to dst and upper-cases ASCII a-z in the copy. */
void qkcmp_upcase(const char *src, char *dst, int len);

/* 1 when the encoding cei writes the first 128 characters as the bytes of
 * their codes (UTF-8 and the single-byte Latin encodings): bytes below 0x80
 * of its text are then ASCII characters. */
static inline int qkcmp_ceiascii(int32_t cei) {
    return cei == QK_CEI_UTF8 || cei == QK_CEI_KAV || cei == QK_CEI_LATIN1 || cei == QK_CEI_WLATIN1 ||
           cei == QK_CEI_ASCII;
}

/* Copies min(srclen, dstlen) bytes and fills the rest of dst with blanks. */
void qkcmp_stringmove(const char *src, int srclen, char *dst, int dstlen);

/* Length of text without its trailing blanks. */
int qkcmp_zstrip(const char *text, int len);

/* Compares n bytes ignoring ASCII case: upper(a) - upper(b) at the first
 * position where they still differ after upper-casing, else 0. */
int qkcmp_zcompup(const char *a, const char *b, int n);

/* Case-insensitive comparison of blank-padded texts (length or -1).  A
 * difference in the common prefix is returned as qkcmp_zcompup gives it;
 * otherwise the first non-blank byte p (1-based) of the longer text's tail
 * decides: +p when the first text is the longer and the byte is at least a
 * blank, or the second is the longer and the byte is below a blank; else -p.
 * Equal lengths and all-blank tails give 0. */
int qkcmp_zstrcmn(const char *name, int namelen, const char *text, int textlen);

/* Byte-exact comparison of blank-padded texts (length or -1, unsigned bytes):
 * -p or +p at the first differing 1-based position p, 0 when equal. */
int qkcmp_zcompar(const char *a, int alen, const char *b, int blen);

/* 0-based position of the first byte of text not in set, or -1. */
int qkcmp_zstrver(const char *text, int len, const char *set, int setlen);

/* First / last 0-based position of byte in text; -1 when absent, when text
 * is null or when len is negative. */
int qkcmp_zstrpos(const char *text, int len, int byte);
int qkcmp_zstrposlast(const char *text, int len, int byte);

/* Pointer to the first occurrence of byte within len bytes, or null. */
char *qkcmp_strchr(const char *text, int len, int byte);

/* Strips blanks and one level of quoting (' or ") from text.  *len is the
 * length in and the kept length out; returns the first kept byte.  Doubled
 * quotes inside the text are kept as they are. */
const char *qkcmp_dequote(const char *text, int *len);

/* Writes value right-aligned into exactly width bytes (no NUL); 0, or -1 with
 * the width filled with '*' when the digits and sign do not fit. */
int qkcmp_zltos(int64_t value, char *buf, int width);

/* Writes value into |width| bytes (width -15..15; above 15 nothing happens):
 * right-aligned for width >= 0, left-aligned for width < 0, '*'s when it does
 * not fit.  No NUL. */
void qkcmp_ils(int64_t value, int width, char *out);

/* Writes value in decimal (no padding, no NUL); returns the length. */
int qkcmp_zitos(int32_t value, char *out);

/* Parses a 64-bit integer from text.  Returns 0 when digits were read; -1 for
 * an empty text or no digits, -2 for a negative length (nothing written), -3
 * for a refused or dangling sign, -4 on overflow (value 0).  *consumed counts
 * the blanks, sign and digits read; either out pointer may be null. */
int qkcmp_zstol(const char *text, int len, int signs, int *consumed, int64_t *value);

/* Writes prefix, then number right-aligned with leading zeros in
 * max(width, digits) places, then a NUL ("##dbl", 3, width 4 -> ##dbl0003). */
void cmpname(char *out, const char *prefix, int prefixlen, int64_t number, int width);

#ifdef __cplusplus
}
#endif

#endif
