/*
 * qkeai.h - the kernel's iterator extension "qkeai": cursors over the
 * ordered associative arrays of "qkeaa" (qkeaa.h) and the indexes of
 * "qkbtree" (qkbtree.h).
 *
 * An iterator walks its array in key order and survives changes to it: an
 * insert leaves its position alone; removing the entry it stands on leaves
 * it in the gap of that key (the next step forwards lands on the first
 * entry after the key, backwards on the last one before it); clearing the array and
 * stepping past either end leave it unpositioned, where NEXT starts at the
 * first entry and PREV at the last.  Releasing the array leaves its
 * iterators answering QKEAA_ABSENT; each is still released by its owner.
 */
#ifndef QKEAI_H
#define QKEAI_H

#include "qkeaa.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Moves of QKEaiIter.step. */
enum { QKEAI_FIRST = 0, QKEAI_LAST = 1, QKEAI_NEXT = 2, QKEAI_PREV = 3, QKEAI_SEEK = 4, QKEAI_CURRENT = 5 };

typedef struct QKEaiIter QKEaiIter;
struct QKEaiIter {
    void *priv;                                     /* the cursor */
    QKEaaArray *array;                              /* the array walked */
    void (*release)(QKEaiIter *it);                 /* word 2: frees the iterator */
    /* Moves as asked (SEEK: onto the entry of the given key, unchanged when
     * absent) and gives the entry reached: 0 with its key and value
     * (addresses and lengths, each output optional), or QKEAA_ABSENT. */
    QKStatus (*step)(QKEaiIter *it, int32_t move, const void *key, int64_t klen, const void **keyout,
                     int64_t *klenout, void **val, int64_t *vlen);
};

/* Interface record of "qkeai". */
typedef struct QKEaiInterface {
    QKExtHeader hdr;
    /* A new unpositioned iterator over an array of "qkeaa" or an index of
     * "qkbtree"; QK_E_INVALIDARG for a null array, QK_E_NOMEM. */
    QKStatus (*create)(void *self, QKEaaArray *array, QKEaiIter **out);
} QKEaiInterface;

void *qkeaiCreateExtension(QKHandle *h, QKJournal *jnl);

#ifdef __cplusplus
}
static_assert(offsetof(QKEaiIter, release) == 2 * sizeof(void *), "the third word releases an iterator");
#endif

#endif /* QKEAI_H */
