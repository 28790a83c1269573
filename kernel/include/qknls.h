/*
 * qknls.h - the kernel's national-language service: encodings and their
 * transcoders, string-manipulation handles, number readers and writers of a
 * locale, the UTF-8 locale object, one-character case mapping and
 * classification, and UTF-8 normalisation.
 *
 * The kernel handle's `nls` member points to one QKNls record (null when the
 * kernel has none).  Every entry is called with the record (or the object)
 * first.  Objects the service hands out (transcoders, string handles, number
 * objects, UTF-8 locales, normalisers) are kernel objects: two words the
 * caller does not touch, then the release entry.
 *
 * Thread safety: every entry may be called from several threads at once.
 * A transcoder or string handle may be shared between threads; number objects
 * and UTF-8 locale objects are owned by the service (their release entry does
 * nothing) and live as long as the service.
 *
 * Wide text is QKChar (UTF-32 in machine order).  Byte texts given to the
 * UTF-8 locale object are UTF-8.  Lengths of wide text count characters, of
 * byte text bytes, unless an entry says otherwise.
 */
#ifndef QKNLS_H
#define QKNLS_H

#include "qkkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Statuses of the service (besides QK_E_ROOM, QK_E_BADUTF8, QK_E_CUTUTF8). */
#define QK_E_NOTNUMBER   0x803FE810u /* the text is not a number */
#define QK_E_NUMRANGE    0x803FE811u /* the number does not fit the result type */
#define QK_E_BADENCODING 0x803FE820u /* unknown encoding id or name */
#define QK_E_NOSESSIONCEI 0x803FE830u /* no session encoding set: read QKNLS.RLX_SESSION_CEI */

/* Encoding ids (CEI) the service knows.  encodingId() maps names to these. */
#define QK_CEI_UTF8    20 /* "UTF-8": the default (session) encoding */
#define QK_CEI_KAV     62 /* "KAV": the encoding of the system's own byte texts (UTF-8) */
#define QK_CEI_LATIN1  29 /* "LATIN1", "ISO-8859-1" */
#define QK_CEI_WLATIN1 30 /* "WLATIN1", "WINDOWS-1252" */
#define QK_CEI_ASCII   41 /* "US-ASCII", "ASCII" */
#define QK_CEI_UTF16LE 70 /* "UTF-16LE" */
#define QK_CEI_UTF16BE 71 /* "UTF-16BE" */
#define QK_CEI_UTF32LE 72 /* "UTF-32LE" */
#define QK_CEI_UTF32BE 73 /* "UTF-32BE" */
#define QK_CEI_QKCHAR  99 /* "QKChar": wide text (UTF-32, machine order) */

/*
 * Character classes.  Each general category of the Unicode character
 * database has one bit; a class mask is the union of the categories that
 * make up the class.  Bits: 0 Lu, 1 Ll, 2 Lt, 3 Mn, 4 Mc, 5 Me, 6 Nd, 7 Nl,
 * 8 No, 9 Zs, 10 Zl, 11 Zp, 12 Cc, 13 Cf, 14 Cs, 15 Co, 16 Cn, 17 Lm, 18 Lo,
 * 19 Pc, 20 Pd, 21 Ps, 22 Pe, 23 Pi, 24 Pf, 25 Po, 26 Sm, 27 Sc, 28 Sk, 29 So.
 */
#define QK_CLASS_UPPER     0x00000001u
#define QK_CLASS_LOWER     0x00000002u
#define QK_CLASS_COMBINING 0x00000038u /* Mn, Mc, Me */
#define QK_CLASS_DIGIT     0x00000040u
#define QK_CLASS_ALPHA     0x00060007u
#define QK_CLASS_ALNUM     0x00060047u
#define QK_CLASS_PRINT     0x3ffe03ffu
#define QK_CLASS_GRAPH     0xfffe81ffu
#define QK_CLASS_PUNCT     0x03f80000u
#define QK_CLASS_CNTRL     0x00003c00u

typedef struct QKTranscoder QKTranscoder;
typedef struct QKStrHandle QKStrHandle;
typedef struct QKNumber QKNumber;
typedef struct QKU8Locale QKU8Locale;
typedef struct QKNormalizer QKNormalizer;

/*
 * A transcoder between two encodings.  convert() turns `inlen` bytes of the
 * source encoding into the target encoding: 0; QK_E_ROOM when the room ran
 * out (what fits is written and counted); QK_E_BADUTF8 when a sequence that is
 * invalid or cannot be represented was replaced (U+FFFD, or the target's
 * substitution character), the output being complete; QK_E_CUTUTF8 when the
 * input ends inside a character (the whole characters before it are written).
 * `written` receives the bytes written in every case.  measure() gives the
 * bytes the whole output would need.
 */
struct QKTranscoder {
    void *kernel_private;
    void *reserved;
    void (*release)(QKTranscoder *t);
    QKStatus (*convert)(QKTranscoder *t, const void *in, size_t inlen, void *out, size_t room,
                        size_t *written, void *zero);
    QKStatus (*measure)(QKTranscoder *t, const void *in, size_t inlen, size_t *needed);
    int32_t fromCei;
    int32_t toCei;
};

/*
 * A string-manipulation handle: the text rules of one encoding.  toWide()
 * converts bytes of the encoding to QKChar text, fromWide() QKChar text to
 * bytes (rooms and counts in bytes on both sides, statuses as convert()).
 * charCount() counts the characters of a byte text; charOffset() gives the
 * byte offset after `nchars` characters (the length when the text is
 * shorter); blankFill() fills bytes with the encoding's blank; upcase()
 * upper-cases a byte text into `out` (may equal `in` when the encoding is
 * single-byte), statuses as convert(); compareNoCase() compares two byte texts
 * ignoring case: -1, 0, 1.
 */
struct QKStrHandle {
    void *kernel_private;
    void *reserved;
    void (*release)(QKStrHandle *s);
    QKStatus (*toWide)(QKStrHandle *s, const void *in, size_t inlen, void *out, size_t room,
                       size_t *written, void *zero);
    QKStatus (*fromWide)(QKStrHandle *s, const void *in, size_t inlen, void *out, size_t room,
                         size_t *written, void *zero);
    int32_t cei;       /* the encoding id */
    int32_t encClass;  /* 0 one byte per character, 1 multi-byte */
    int32_t width;     /* the largest number of bytes of one character */
    int32_t unused;
    size_t (*charCount)(QKStrHandle *s, const char *text, size_t len);
    size_t (*charOffset)(QKStrHandle *s, const char *text, size_t len, size_t nchars);
    void (*blankFill)(QKStrHandle *s, char *buf, size_t len);
    QKStatus (*upcase)(QKStrHandle *s, const char *in, size_t inlen, char *out, size_t room,
                       size_t *written);
    int (*compareNoCase)(QKStrHandle *s, const char *a, size_t alen, const char *b, size_t blen);
};

/*
 * Number object of one locale, on wide text.  Readers skip leading and
 * trailing blanks.  When `end` is null the whole text must be the number;
 * otherwise reading stops at the first character that does not belong to it
 * and `end` receives that character's position.  Statuses: 0,
 * QK_E_NOTNUMBER, QK_E_NUMRANGE (result unchanged in both cases).
 *  - toLong/toInt (first reading entries): decimal digits with the locale's
 *    grouping separators allowed between digits, optional sign;
 *  - toLongBase/toIntBase (second reading entries): plain digits, decimal, or
 *    hexadecimal (0-9 A-F a-f, optional 0x) when `hex` is 1.
 * Writers: flags bit 0x80 writes upper-case hexadecimal (two's complement
 * for negative values); 0x40000 marks a 32-bit value and changes nothing in
 * the text; no grouping separators are written.  doubleFormat writes `digits`
 * significant digits (%g style) when digits > 0, else the shortest text that
 * reads back to the same double.  Writers answer QK_E_ROOM, writing nothing,
 * when the text does not fit; `written` may be null.
 */
struct QKNumber {
    void *kernel_private;
    void *reserved;
    void (*release)(QKNumber *n); /* does nothing: the service owns the object */
    QKStatus (*toDouble)(QKNumber *n, double *out, const QKChar *text, size_t len, size_t *end);
    QKStatus (*toLong)(QKNumber *n, const QKChar *text, size_t len, int64_t *out, size_t *end);
    QKStatus (*toLongBase)(QKNumber *n, const QKChar *text, size_t len, int64_t *out, int hex,
                           size_t *end);
    QKStatus (*toInt)(QKNumber *n, const QKChar *text, size_t len, int32_t *out, size_t *end);
    QKStatus (*toIntBase)(QKNumber *n, const QKChar *text, size_t len, int32_t *out, int hex,
                          size_t *end);
    QKStatus (*intFormat)(QKNumber *n, int32_t v, uint32_t flags, QKChar *buf, size_t room,
                          size_t *written);
    QKStatus (*longFormat)(QKNumber *n, int64_t v, uint32_t flags, QKChar *buf, size_t room,
                           size_t *written);
    QKStatus (*doubleFormat)(QKNumber *n, double v, int digits, QKChar *buf, size_t room,
                             size_t *written);
};

/*
 * UTF-8 locale object: number, date and time texts in UTF-8, entries in this
 * order.  Readers: (locale, text, length, out, end) with the rules of
 * QKNumber (end may be null).  Writers: (locale, value, flags, buffer, room,
 * written); doubleFormat takes (locale, value, digits, flags, buffer, room,
 * written, 0).  Dates and times: a datetime is seconds since 1970-01-01T00:00
 * (UTC), a date days since 1970-01-01, a time seconds since midnight; their
 * texts are ISO 8601: "YYYY-MM-DDThh:mm:ss", "YYYY-MM-DD", "hh:mm:ss" (whole
 * seconds written; readers accept a fraction of seconds).
 */
struct QKU8Locale {
    void *kernel_private;
    void *reserved;
    void (*release)(QKU8Locale *l); /* does nothing: the service owns the object */
    QKStatus (*toDouble)(QKU8Locale *l, const char *text, size_t len, double *out, size_t *end);
    QKStatus (*doubleFormat)(QKU8Locale *l, double v, int digits, uint32_t flags, char *buf,
                             size_t room, size_t *written, void *zero);
    QKStatus (*intfastFormat)(QKU8Locale *l, int_fast64_t v, uint32_t flags, char *buf, size_t room,
                              size_t *written);
    QKStatus (*intmaxFormat)(QKU8Locale *l, intmax_t v, uint32_t flags, char *buf, size_t room,
                             size_t *written);
    QKStatus (*uintfastFormat)(QKU8Locale *l, uint_fast64_t v, uint32_t flags, char *buf,
                               size_t room, size_t *written);
    QKStatus (*uintmaxFormat)(QKU8Locale *l, uintmax_t v, uint32_t flags, char *buf, size_t room,
                              size_t *written);
    QKStatus (*toIntfast)(QKU8Locale *l, const char *text, size_t len, int_fast64_t *out, size_t *end);
    QKStatus (*toIntmax)(QKU8Locale *l, const char *text, size_t len, intmax_t *out, size_t *end);
    QKStatus (*toUintfast)(QKU8Locale *l, const char *text, size_t len, uint_fast64_t *out,
                           size_t *end);
    QKStatus (*toUintmax)(QKU8Locale *l, const char *text, size_t len, uintmax_t *out, size_t *end);
    QKStatus (*intFormat)(QKU8Locale *l, int v, uint32_t flags, char *buf, size_t room,
                          size_t *written);
    QKStatus (*uintFormat)(QKU8Locale *l, unsigned v, uint32_t flags, char *buf, size_t room,
                           size_t *written);
    QKStatus (*toInt)(QKU8Locale *l, const char *text, size_t len, int *out, size_t *end);
    QKStatus (*toUInt)(QKU8Locale *l, const char *text, size_t len, unsigned *out, size_t *end);
    QKStatus (*longFormat)(QKU8Locale *l, long v, uint32_t flags, char *buf, size_t room,
                           size_t *written);
    QKStatus (*ulongFormat)(QKU8Locale *l, unsigned long v, uint32_t flags, char *buf, size_t room,
                            size_t *written);
    QKStatus (*toLong)(QKU8Locale *l, const char *text, size_t len, long *out, size_t *end);
    QKStatus (*toULong)(QKU8Locale *l, const char *text, size_t len, unsigned long *out, size_t *end);
    QKStatus (*datetimeFormat)(QKU8Locale *l, double v, uint32_t flags, char *buf, size_t room,
                               size_t *written);
    QKStatus (*dateFormat)(QKU8Locale *l, double v, uint32_t flags, char *buf, size_t room,
                           size_t *written);
    QKStatus (*timeFormat)(QKU8Locale *l, double v, uint32_t flags, char *buf, size_t room,
                           size_t *written);
    QKStatus (*toDatetime)(QKU8Locale *l, const char *text, size_t len, double *out, size_t *end);
    QKStatus (*toDate)(QKU8Locale *l, const char *text, size_t len, double *out, size_t *end);
    QKStatus (*toTime)(QKU8Locale *l, const char *text, size_t len, double *out, size_t *end);
};

/* Normalisation forms of QKNormalizer.normalize. */
#define QK_NORM_NFC  0
#define QK_NORM_NFD  1
#define QK_NORM_NFKC 2
#define QK_NORM_NFKD 3
/* Option bits of QKNormalizer.compare. */
#define QK_NORMCMP_IGNORECASE 0x1u

/*
 * UTF-8 normaliser.  normalize() writes `in` in the given form into `out`
 * (statuses as QKTranscoder.convert; invalid UTF-8 is replaced by U+FFFD with
 * QK_E_BADUTF8).  compare() compares the canonical-equivalence classes of two
 * UTF-8 texts (code point order; case ignored with QK_NORMCMP_IGNORECASE):
 * -1, 0 or 1; `status` (may be null) receives 0 or a failure status, the
 * answer being 0 then.
 */
struct QKNormalizer {
    void *kernel_private;
    void *reserved;
    void (*release)(QKNormalizer *n);
    QKStatus (*normalize)(QKNormalizer *n, int form, const char *in, size_t inlen, char *out,
                          size_t room, size_t *written, uint32_t flags);
    int (*compare)(QKNormalizer *n, const char *a, size_t alen, const char *b, size_t blen,
                   uint32_t options, QKStatus *status);
};

/*
 * The national-language service.
 *
 * encodingId: id of an encoding named by a wide name of at most 32
 *   characters, zero-padded to 32; 0 when unknown (case is ignored).
 * sessionEncoding: the default (session) encoding, QK_CEI_UTF8 unless the
 *   kernel was told otherwise; QK_E_NOSESSIONCEI when it has none.
 * maxCharBytes: the largest byte count of one character of the encoding.
 * openTranscoder / openTranscoderByName: a transcoder between two encodings
 *   (by id, or by byte names with their lengths); QK_E_BADENCODING when either
 *   is unknown, QK_E_NOMEM.
 * openStrHandle: the string-manipulation handle of an encoding.
 * wideSize: the bytes that `count` characters of wide text take in the
 *   handle's encoding.
 * number / u8Locale: the objects of a locale by name ("en_US", "de_DE",
 *   "C" ...); null when the locale is unknown.  A null or empty name is en_US.
 * toLower / toUpper: the simple one-character case mapping; `flags` is
 *   accepted and changes nothing.
 * isClass: 1 when the character's general category is in the class mask.
 * categoryBit: the class bit of the character's general category.
 * createNormalizer: a new UTF-8 normaliser (QK_E_NOMEM).
 *
 * The last three words are slots the system fills lazily through the entries
 * above (compare-and-swap; the loser releases its object): the transcoder
 * from "QKChar" to "KAV", the handle of the extension "qknlsudb" and the
 * normaliser.  The service releases the transcoder and the normaliser when
 * it is destroyed; the extension is left to the kernel's loader.
 */
struct QKNls {
    void *kernel_private;
    QKHandle *handle; /* the kernel that owns the service */
    int32_t (*encodingId)(QKNls *nls, const QKChar *name32);
    QKStatus (*sessionEncoding)(QKNls *nls, int32_t *cei);
    QKStatus (*maxCharBytes)(QKNls *nls, int32_t cei, int32_t *bytes);
    QKStatus (*openTranscoder)(QKNls *nls, int32_t fromCei, int32_t toCei, QKTranscoder **out);
    QKStatus (*openTranscoderByName)(QKNls *nls, const char *from, size_t fromlen, const char *to,
                                     size_t tolen, QKTranscoder **out);
    QKStatus (*openStrHandle)(QKNls *nls, int32_t cei, QKStrHandle **out);
    QKStatus (*wideSize)(QKNls *nls, QKStrHandle *s, const QKChar *text, size_t count, size_t *bytes);
    QKNumber *(*number)(QKNls *nls, const char *locale, size_t len);
    QKU8Locale *(*u8Locale)(QKNls *nls, const char *locale, size_t len);
    QKChar (*toLower)(QKNls *nls, QKChar c, int flags);
    QKChar (*toUpper)(QKNls *nls, QKChar c, int flags);
    int (*isClass)(QKNls *nls, QKChar c, uint32_t mask);
    uint32_t (*categoryBit)(QKNls *nls, QKChar c);
    QKStatus (*createNormalizer)(QKNls *nls, QKNormalizer **out);
    /* Lazily filled slots (see above). */
    QKTranscoder *qkcharToUtf8;
    void *udb;
    QKNormalizer *normalizer;
};

/*
 * The extension "qknlsudb" (the character database), as the kernel's loader
 * serves it by name: the ten-word extension header, then its entries.
 */
typedef struct QKNlsUdb {
    QKExtHeader header;
    uint32_t (*categoryBit)(QKChar c);      /* as QKNls.categoryBit */
    const char *(*unicodeVersion)(void);    /* e.g. "15.0" */
} QKNlsUdb;

/* Fixed layouts: the system and the kernel are built apart. */
#ifdef __cplusplus
#define QKNLS_ASSERT(c, m) static_assert(c, m)
#else
#define QKNLS_ASSERT(c, m) _Static_assert(c, m)
#endif
QKNLS_ASSERT(sizeof(QKTranscoder) == 48, "QKTranscoder layout");
QKNLS_ASSERT(sizeof(QKStrHandle) == 96, "QKStrHandle layout");
QKNLS_ASSERT(sizeof(QKNumber) == 88, "QKNumber layout");
QKNLS_ASSERT(sizeof(QKU8Locale) == 27 * 8, "QKU8Locale layout");
QKNLS_ASSERT(sizeof(QKNormalizer) == 40, "QKNormalizer layout");
QKNLS_ASSERT(sizeof(QKNls) == 19 * 8, "QKNls layout");
QKNLS_ASSERT(offsetof(QKNls, qkcharToUtf8) == 16 * 8, "QKNls lazy slots");
QKNLS_ASSERT(offsetof(QKNlsUdb, categoryBit) == 80, "QKNlsUdb layout");
#undef QKNLS_ASSERT

#ifdef __cplusplus
}
#endif

#endif /* QKNLS_H */
