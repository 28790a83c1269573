/*
 * qkejson.h - the kernel's JSON writer extension "qkejson".
 *
 * A writer produces one JSON text as it is written: members in the order
 * written, no blanks between tokens.  Texts are UTF-8 bytes of any value
 * (NUL included): they are escaped as RFC 8259 asks and an invalid UTF-8
 * sequence becomes U+FFFD.  A number is written as the shortest text that
 * reads back as the same double, with at most `precision` significant
 * digits (1 to 17; other values mean 17); a NaN or an infinity is written
 * as null.  Inside an object every value takes a key; inside an array, or
 * for the outermost value, the key is null.  No operation throws; a
 * writer that ran out of memory answers QK_E_NOMEM from then on.
 */
#ifndef QKEJSON_H
#define QKEJSON_H

#include "qkkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QKJsonWriter QKJsonWriter;

#define QKEJSON_E_STATE 0x803FC4A8u /* a key where none belongs, none where one does, or an end without a container */

typedef struct QKEjsonInterface {
    QKExtHeader hdr;
    /* A new empty writer, or null when memory runs out. */
    QKJsonWriter *(*create)(void *self);
    QKStatus (*beginObject)(QKJsonWriter *w, const char *key, size_t keylen);
    QKStatus (*beginArray)(QKJsonWriter *w, const char *key, size_t keylen);
    /* Ends the innermost object or array. */
    QKStatus (*end)(QKJsonWriter *w);
    QKStatus (*text)(QKJsonWriter *w, const char *key, size_t keylen, const char *value, size_t len);
    QKStatus (*integer)(QKJsonWriter *w, const char *key, size_t keylen, int64_t value);
    QKStatus (*number)(QKJsonWriter *w, const char *key, size_t keylen, double value, int32_t precision);
    QKStatus (*null)(QKJsonWriter *w, const char *key, size_t keylen);
    /* The text written so far (valid until the next operation). */
    QKStatus (*result)(QKJsonWriter *w, const char **text, size_t *len);
    /* Frees the writer (null is ignored). */
    void (*destroy)(QKJsonWriter *w);
} QKEjsonInterface;

void *qkejsonCreateExtension(QKHandle *h, QKJournal *jnl);

#ifdef __cplusplus
}
#endif

#endif /* QKEJSON_H */
