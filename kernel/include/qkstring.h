/*
 * qkstring.h - the kernel's string extension "qkstring": growable wide strings.
 *
 * A client loads "qkstring" by name and makes string objects with `create`.
 * A string holds wide text (QKChar) as a data pointer and a length in
 * characters; both members are public and may be read at any time.  The
 * entries that change a string keep `data[length]` a 0 terminator, except on
 * a borrowed string (below) that has not been changed yet.
 *
 * Storage: the string record and its text come from the pool given to
 * `create` (alloc, realloc and free of that pool), or from the process heap
 * when the pool is null.  Destroying the pool frees the string with it;
 * destroying the string gives its blocks back to the pool.
 *
 * Borrowed text: with QKSTR_BORROW the string points at the caller's text
 * without copying it (the caller keeps it alive and unchanged while the string
 * lives).  The first change copies the text into the string's own storage.
 * The token engine reads the source lines it is handed this way.
 *
 * Failures: QK_E_NOMEM when storage cannot grow (the string is then
 * unchanged), QK_E_INVALIDARG for a null string or a position past the end.
 */
#ifndef QKSTRING_H
#define QKSTRING_H

#include "qkkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Flags of create. */
#define QKSTR_GROWABLE 0x1u /* accepted for callers that ask for it; every string grows */
#define QKSTR_BORROW   0x2u /* refer to the given text instead of copying it */

typedef struct QKString QKString;

/* A string object.  Kernel object layout: two private words, then destroy. */
struct QKString {
    void *kernel_private;
    void *reserved;
    void (*destroy)(QKString *s);
    /* Inserts len characters before position pos (0..length). */
    QKStatus (*insert)(QKString *s, size_t pos, const QKChar *text, size_t len);
    /* Appends len characters at the end. */
    QKStatus (*append)(QKString *s, const QKChar *text, size_t len);
    /* Removes up to count characters from position pos (0..length). */
    QKStatus (*erase)(QKString *s, size_t pos, size_t count);
    /* Shortens the string to len characters, or lengthens it with blanks. */
    QKStatus (*setLength)(QKString *s, size_t len);
    /* Makes room for at least capacity characters without changing the text. */
    QKStatus (*reserve)(QKString *s, size_t capacity);
    QKChar *data;    /* the text; never null (an empty string points at a 0) */
    size_t length;   /* characters of text */
    size_t capacity; /* characters the own storage holds (0 while borrowed) */
};

/* The interface record of "qkstring". */
typedef struct QKStringInterface {
    QKExtHeader hdr; /* words 0-9 */
    /* A new string in pool (or the heap) holding len characters of text
     * (text may be null when len is 0); flags QKSTR_*.  Null when no memory. */
    QKString *(*create)(void *self, QKPool *pool, const QKChar *text, size_t len, uint32_t flags);
} QKStringInterface;

/* Factory of the built-in extension (kernel/ext/builtins.cpp). */
void *qkstringCreateExtension(QKHandle *h, QKJournal *jnl);

#ifdef __cplusplus
}
#endif

#endif /* QKSTRING_H */
