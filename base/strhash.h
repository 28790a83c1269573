/*
 * strhash.h - chained string hash tables with pluggable hash and compare
 * routines, their iterators, and the memory block (a bump allocator) that
 * serves their chain nodes.  The maplists use one per maplist as key index.
 *
 * Allocation contract: every record lives in the pool given at creation;
 * nothing here writes messages.  A table, its iterators and its node block
 * belong to one thread at a time.
 */
#ifndef BASE_STRHASH_H
#define BASE_STRHASH_H

#include <stddef.h>
#include <stdint.h>

#include "qkkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Hash routine: bucket index in 0 .. nbuckets-1 of key; arg is the table's
 * routine argument.  Compare routine: 0 when the two keys are equal. */
typedef uint64_t (*shash_hash_fn)(const void *key, uint64_t nbuckets, int32_t arg);
typedef int (*shash_comp_fn)(const void *a, const void *b, int32_t arg);

/* Table configuration: filled by the caller, read once by shash_create_table. */
typedef struct hash_config {
    QKPool *pool;
    int32_t arg;        /* handed to hash and compare as their last argument */
    int64_t expected;   /* expected items: the bucket count is the first prime above */
    int32_t nodeblock;  /* nodes per node block; raised to 10 and written back */
    shash_hash_fn hash;
    shash_comp_fn comp;
    int32_t caseflag;   /* used when hash or comp is missing: 1 case-insensitive */
} hash_config;

typedef struct mblock mblock;

/* Varying string: bytes reserved (with a terminator where there is one),
 * bytes of text, the text.  Keys have size == length. */
typedef struct varstring {
    uint64_t size;
    uint64_t length;
    char *text;
} varstring;

/* A chain node: value, key, next node of the same bucket. */
typedef struct shash_node {
    void *value;
    const void *key;
    struct shash_node *next;
} shash_node;

typedef struct shash_table {
    shash_node **buckets;
    uint64_t nbuckets;
    uint64_t longest;      /* longest chain seen (never lowered) */
    int32_t caseflag;
    int32_t pad0;
    uint64_t neverfilled;  /* buckets that never held a node; removal does not raise it */
    QKPool *pool;
    int32_t arg;
    int32_t pad1;
    uint64_t count;
    shash_hash_fn hash;
    shash_comp_fn comp;
    mblock *nodes;
} shash_table;

typedef struct shash_iterator {
    shash_table *table;
    uint64_t visited;
    uint64_t bucket;
    shash_node *node;
} shash_iterator;

/* Parameters of mblock_init. */
typedef struct mblock_params {
    QKPool *pool;      /* null: the memory block creates its own pool "CMPMBLOCK" */
    uint64_t blocksize;
    int32_t zerofill;
} mblock_params;

struct mblock {
    QKPool *pool;
    uint64_t blocksize;   /* bytes per block: a multiple of 8, 1000 .. 100000 */
    int32_t capacity;     /* slots of the block array */
    int32_t zerofill;
    char **blocks;
    int32_t current;      /* index of the block being served */
    int32_t pad0;
    char *next;           /* next free byte of the current block */
    uint64_t left;        /* bytes left in the current block */
    int32_t ownpool;      /* 1 when pool was created by mblock_init */
    int32_t pad1;
};

/* Stores the first listed prime greater than n and returns 0; n of
 * 2097221723 or more stores 2097221723 and returns 1. */
int get_larger_prime(uint64_t n, uint64_t *prime);

shash_table *shash_create_table(hash_config *cfg);
/* Case-insensitive table of NUL-terminated byte keys. */
shash_table *shash_init_table(QKPool *pool, int64_t expected, int32_t arg);
/* Case-insensitive table of varying-string keys. */
shash_table *shash_init_varU_table(QKPool *pool, int64_t expected);
void shash_delete_table(shash_table *t);

/* 0 inserted or replaced; 1 null table, buckets, key or value; 2 no node. */
int shash_insert_item(shash_table *t, const void *key, void *value);
void *shash_query_item(shash_table *t, const void *key);
void *shash_remove_item(shash_table *t, const void *key);
uint64_t shash_get_num_items(shash_table *t);
uint64_t shash_get_num_buckets(shash_table *t);

shash_iterator *shash_create_iterator(shash_table *t);
void shash_delete_iterator(shash_iterator *it);
void *shashi_first_item(shash_iterator *it);
void *shashi_next_item(shash_iterator *it);
void *shashi_current_item(shash_iterator *it);
const void *shashi_first_key(shash_iterator *it);
const void *shashi_next_key(shash_iterator *it);
const void *shashi_current_key(shash_iterator *it);

mblock *mblock_init(const mblock_params *params);
void *mblock_get(mblock *mb, uint64_t size);
void mblock_reset(mblock *mb);
void mblock_destroy(mblock *mb);

/* Hash and compare routines.  Byte keys: arg is the length, 0 for
 * NUL-terminated.  Varying-string keys point at a varstring. */
uint64_t charHash(const void *key, uint64_t nbuckets, int32_t len);
int charComp(const void *a, const void *b, int32_t len);
uint64_t charHashU(const void *key, uint64_t nbuckets, int32_t len);
int charCompU(const void *a, const void *b, int32_t len);
uint64_t varstringHash(const void *key, uint64_t nbuckets, int32_t arg);
int varstringComp(const void *a, const void *b, int32_t arg);
uint64_t varstringHashU(const void *key, uint64_t nbuckets, int32_t arg);
int varstringCompU(const void *a, const void *b, int32_t arg);
uint64_t intHash(const void *key, uint64_t nbuckets, int32_t arg);
int intComp(const void *a, const void *b, int32_t arg);

#ifdef __cplusplus
}
#endif

#endif
