/*
 * qkeaa.h - the kernel's keyed-container extension "qkeaa": sets of
 * fixed-length keys with insert and find, used for the membership tables of
 * IN lists of constants.
 *
 * A client loads "qkeaa" by name and creates a container for a key length
 * (8 for numbers, a multiple of 8 for texts).  A key is always exactly that
 * many bytes: texts are blank-filled to the key length by the caller, both
 * when inserting and when looking up.  In a numeric container (numeric flag
 * at creation) a key is one double: -0 and +0 are the same key, and missing
 * values are told apart by their payloads (. and .A are different keys).
 *
 * A container is used by one thread at a time for inserts; once filled, any
 * number of threads may call find at once (it writes nothing).  The third
 * word of the container record releases it, so that its owner can free it
 * without knowing the extension.
 *
 * Beside the sets, "qkeaa" makes ordered associative arrays (QKEaaArray):
 * keys and values of any length, kept in key order.  A key is a sequence of
 * elements given at creation, each a double compared numerically (missing
 * values first: ._, ., .A to .Z; -0 equals 0) or a text of a fixed length
 * compared bytewise.  A value keeps its address from insertion to removal,
 * so the caller may update it in place.  The iterators of "qkeai" (qkeai.h)
 * walk an array in key order and survive inserts and removals.  An array
 * and its iterators are used by one thread at a time.
 */
#ifndef QKEAA_H
#define QKEAA_H

#include "qkkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QKEaaTable QKEaaTable;

/* The release word (word 2) of a container and of an array: one function
 * type for both, so that an owner that knows only that the third word
 * releases its object calls it through the function's own type. */
typedef void QKEaaRelease(void *object);

/* Container record. */
struct QKEaaTable {
    void *priv;                                     /* the key set */
    int64_t keylen;                                 /* bytes of every key */
    QKEaaRelease *release;                          /* word 2: frees the container */
    /* 0, or QK_E_NOMEM when memory runs out; inserting a key twice keeps one. */
    QKStatus (*insert)(QKEaaTable *t, const void *key);
    /* 1 when the key is in the container, else 0. */
    int (*find)(const QKEaaTable *t, const void *key);
    int64_t count;                                  /* distinct keys held */
    int32_t numeric;                                /* keys are doubles */
    int32_t pad_;
};

/* Statuses of the associative arrays and iterators. */
#define QKEAA_ABSENT  0x823FE099u /* no such key, or no further entry */
#define QKEAA_PRESENT 0x823FE09Bu /* the key is there already */

/* One key element: numeric (a double, length 8) or a text of length bytes. */
typedef struct QKEaaElement {
    int32_t numeric;
    int32_t pad_;
    int64_t length;
} QKEaaElement;

/* Ordered associative array record. */
typedef struct QKEaaArray QKEaaArray;
struct QKEaaArray {
    void *priv;                                     /* the map */
    int64_t count;                                  /* entries held */
    QKEaaRelease *release;                          /* word 2: frees the array (its iterators answer nothing after) */
    /* Stores a new entry: 0; QKEAA_PRESENT when the key is there (nothing
     * changed); QK_E_NOMEM.  *stored (when given) receives the address of
     * the entry's value, new or present. */
    QKStatus (*add)(QKEaaArray *a, const void *key, int64_t klen, const void *val, int64_t vlen, void **stored);
    /* 0 with the value's address and length, or QKEAA_ABSENT. */
    QKStatus (*find)(QKEaaArray *a, const void *key, int64_t klen, void **val, int64_t *vlen);
    /* 0 removed, or QKEAA_ABSENT. */
    QKStatus (*remove)(QKEaaArray *a, const void *key, int64_t klen);
    void (*clear)(QKEaaArray *a);
};

/* Interface record of "qkeaa". */
typedef struct QKEaaInterface {
    QKExtHeader hdr;
    /* A new empty container for keys of keylen bytes (1..32768; 8 when
     * numeric); QK_E_INVALIDARG for a bad length, QK_E_NOMEM without memory. */
    QKStatus (*create)(void *self, int64_t keylen, int numeric, QKEaaTable **out);
    /* A new empty associative array whose keys are the n elements given
     * (1..1024; a numeric element is 8 bytes, a text 1..32768). */
    QKStatus (*createArray)(void *self, const QKEaaElement *elements, int32_t n, QKEaaArray **out);
} QKEaaInterface;

void *qkeaaCreateExtension(QKHandle *h, QKJournal *jnl);

#ifdef __cplusplus
}
static_assert(offsetof(QKEaaTable, release) == 2 * sizeof(void *), "the third word releases a container");
static_assert(sizeof(QKEaaTable) == 56);
static_assert(offsetof(QKEaaArray, release) == 2 * sizeof(void *), "the third word releases an array");
#endif

#endif /* QKEAA_H */
