/*
 * qkbtree.h - the kernel's ordered-tree extension "qkbtree": ordered maps
 * under a comparison the caller gives, with cursors.
 *
 * An index is an associative array record of "qkeaa" (qkeaa.h: add, find,
 * remove, clear, release) whose keys are ordered by the caller's
 * comparison, called with the caller's context; its cursors are iterators
 * of "qkeai" (qkeai.h) and behave as those do.  An index and its cursors
 * are used by one thread at a time.
 */
#ifndef QKBTREE_H
#define QKBTREE_H

#include "qkeai.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Negative, 0 or positive as key a sorts before, with or after key b. */
typedef int (*QKBtreeCompare)(void *context, const void *a, int64_t alen, const void *b, int64_t blen);

typedef struct QKBtreeInterface {
    QKExtHeader hdr;
    /* A new empty index ordered by compare; QK_E_INVALIDARG without a
     * comparison, QK_E_NOMEM. */
    QKStatus (*createIndex)(void *self, QKBtreeCompare compare, void *context, QKEaaArray **out);
    /* A new unpositioned cursor over an index. */
    QKStatus (*openCursor)(void *self, QKEaaArray *index, QKEaiIter **out);
} QKBtreeInterface;

void *qkbtreeCreateExtension(QKHandle *h, QKJournal *jnl);

#ifdef __cplusplus
}
#endif

#endif /* QKBTREE_H */
