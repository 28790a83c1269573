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
 */
#ifndef QKEAA_H
#define QKEAA_H

#include "qkkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QKEaaTable QKEaaTable;

/* Container record. */
struct QKEaaTable {
    void *priv;                                     /* the key set */
    int64_t keylen;                                 /* bytes of every key */
    void (*release)(QKEaaTable *t);                 /* word 2: frees the container */
    /* 0, or QK_E_NOMEM when memory runs out; inserting a key twice keeps one. */
    QKStatus (*insert)(QKEaaTable *t, const void *key);
    /* 1 when the key is in the container, else 0. */
    int (*find)(const QKEaaTable *t, const void *key);
    int64_t count;                                  /* distinct keys held */
    int32_t numeric;                                /* keys are doubles */
    int32_t pad_;
};

/* Interface record of "qkeaa". */
typedef struct QKEaaInterface {
    QKExtHeader hdr;
    /* A new empty container for keys of keylen bytes (1..32768; 8 when
     * numeric); QK_E_INVALIDARG for a bad length, QK_E_NOMEM without memory. */
    QKStatus (*create)(void *self, int64_t keylen, int numeric, QKEaaTable **out);
} QKEaaInterface;

void *qkeaaCreateExtension(QKHandle *h, QKJournal *jnl);

#ifdef __cplusplus
}
static_assert(offsetof(QKEaaTable, release) == 2 * sizeof(void *), "the third word releases a container");
static_assert(sizeof(QKEaaTable) == 56);
#endif

#endif /* QKEAA_H */
