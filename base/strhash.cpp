// String hash tables, their iterators, and the memory block that feeds them nodes.
#include "base/strhash.h"

#include <string.h>

#include <algorithm>
#include <iterator>

#include "base/client/qkclient.h"
#include "base/cmphash.h"
#include "base/cmpstr.h"

namespace {

// Bucket counts, ascending.  The first 72 are the compiler's own table sizes;
// the rest carry tables beyond a million items.
constexpr uint64_t kPrimes[] = {
    29,        37,        47,        59,        67,        79,        89,        97,        103,
    127,       137,       149,       157,       167,       179,       197,       211,       223,
    251,       277,       307,       331,       353,       373,       401,       449,       503,
    557,       601,       653,       701,       751,       809,       853,       907,       953,
    1009,      1109,      1201,      1301,      1409,      1511,      1753,      2003,      2251,
    2505,      2753,      3001,      3511,      4001,      4507,      5003,      5501,      6007,
    6521,      7001,      7507,      8009,      12007,     16001,     24001,     32003,     48017,
    64007,     96001,     128021,    192007,    256019,    364001,    512009,    768013,    1024021,
    2048063,   4096129,   8192267,   16384541,  32769083,  65538167,  131076349, 262152701, 524305421,
    1048610851, 2097221723};
// Catches an entry lost or added by accident, which the search in get_larger_prime would not
// notice.
static_assert(std::size(kPrimes) == 83);

constexpr uint64_t kMinNodeBlock = 10;
constexpr uint64_t kMinBlock = 1000;    // block sizes below 1008 become this
constexpr uint64_t kMaxBlock = 100000;
constexpr int32_t kBlockSlots = 100;    // initial capacity of the block array

// Rounds up to a multiple of 8, so 1 becomes 8 and 24 stays. Keeping each request a multiple of 8
// keeps the next pointer from a block 8-byte aligned.
uint64_t round8(uint64_t n) { return (n + 7) & ~uint64_t{7}; }

// Length of a byte key: the routine argument, or the NUL-terminated length.
size_t byteKeyLen(const void *key, int32_t len) {
    // A length of 0 or less means the key must be NUL-terminated.
    return len > 0 ? (size_t)len : strlen((const char *)key);
}

bool isLower(unsigned char c) { return c >= 'a' && c <= 'z'; }

// Packs each run of up to 8 upper-cased bytes into a word, first byte highest, and combines the
// words with exclusive or. Upper-casing puts keys that differ only in ASCII letter case into one
// bucket. "ab" becomes 0x4142 = 16706, which is bucket 2 of 29.
uint64_t upperChunkHash(const unsigned char *p, size_t n, uint64_t nbuckets) {
    uint64_t acc = 0;
    for (size_t off = 0; off < n; off += 8) {
        // The last run may be shorter; it is not padded, so its bytes sit at the low end of the
        // word.
        size_t k = std::min<size_t>(8, n - off);
        uint64_t w = 0;
        for (size_t i = 0; i < k; i++) {
            unsigned char c = p[off + i];
            if (isLower(c)) c = (unsigned char)(c - 'a' + 'A');
            w = (w << 8) | c;
        }
        acc ^= w;
    }
    return nbuckets ? acc % nbuckets : 0;
}

// For unequal lengths only: equal ones would come out as 1. The callers test for that first.
int lengthOrder(uint64_t a, uint64_t b) { return a < b ? -1 : 1; }

shash_node *takeNode(shash_table *t) {
    return (shash_node *)mblock_get(t->nodes, sizeof(shash_node));
}

// Advances the iterator to the next node; null at the end.
shash_node *iterNext(shash_iterator *it) {
    if (!it || !it->table) return nullptr;
    shash_table *t = it->table;
    // The iterator keeps its bucket, its current node and a count of the nodes returned. Removing
    // an item lowers the table's count and clears the node's link, so a walk is complete only if
    // the table does not change meanwhile.
    if (!t->buckets) return nullptr;
    // No current node after a step has counted one: the walk has ended.
    if (!it->node && it->visited > 0) return nullptr;
    shash_node *n = it->node ? it->node->next : nullptr;
    // Only the first step takes the head of the bucket it stands on; later steps follow the chain
    // or move on, otherwise a finished chain would start over.
    if (!n && !it->node) n = it->bucket < t->nbuckets ? t->buckets[it->bucket] : nullptr;
    while (!n) {
        // Stops as soon as as many nodes were returned as the table holds, so the empty buckets
        // after the last node are not searched.
        if (it->visited >= t->count || it->bucket + 1 >= t->nbuckets) {
            it->node = nullptr;
            return nullptr;
        }
        it->bucket++;
        n = t->buckets[it->bucket];
    }
    it->node = n;
    it->visited++;
    return n;
}

shash_node *iterFirst(shash_iterator *it) {
    if (!it) return nullptr;
    // Clearing the visited count is what lets a walk that has ended start again, since iterNext
    // takes a null node with a nonzero count as the end.
    it->visited = 0;
    it->bucket = 0;
    it->node = nullptr;
    return iterNext(it);
}

}  // namespace

extern "C" {

int get_larger_prime(uint64_t n, uint64_t *prime) {
    // upper_bound finds the first entry strictly greater than n: 0 gives 29 and 29 gives 37. When
    // n is the last entry or beyond it, the largest entry is stored and 1 returned.
    const uint64_t *p = std::upper_bound(std::begin(kPrimes), std::end(kPrimes), n);
    if (p == std::end(kPrimes)) {
        if (prime) *prime = kPrimes[std::size(kPrimes) - 1];
        return 1;
    }
    if (prime) *prime = *p;
    return 0;
}

// ---- hash and compare routines -------------------------------------------

uint64_t charHash(const void *key, uint64_t nbuckets, int32_t len) {
    if (!key || !nbuckets) return 0;
    size_t n = byteKeyLen(key, len);
    // The bucket count is narrowed to 32 bits; the largest entry of kPrimes fits.
    return qkcmp_zhash((const char *)key, (uint32_t)nbuckets, (int)n);
}

int charComp(const void *a, const void *b, int32_t len) {
    if (a == b) return 0;
    // A null key sorts before any other.
    if (!a || !b) return a ? 1 : -1;
    int n = len > 0 ? len : -1;
    return qkcmp_zcompar((const char *)a, n, (const char *)b, n);
}

uint64_t charHashU(const void *key, uint64_t nbuckets, int32_t len) {
    if (!key) return 0;
    return upperChunkHash((const unsigned char *)key, byteKeyLen(key, len), nbuckets);
}

int charCompU(const void *a, const void *b, int32_t len) {
    if (a == b) return 0;
    if (!a || !b) return a ? 1 : -1;
    size_t la = byteKeyLen(a, len), lb = byteKeyLen(b, len);
    // Lengths decide first, so "b" comes before "aa": this is not alphabetical order. The tables
    // use only the equal or unequal answer.
    if (la != lb) return lengthOrder(la, lb);
    return qkcmp_zcompup((const char *)a, (const char *)b, (int)la);
}

uint64_t varstringHash(const void *key, uint64_t nbuckets, int32_t) {
    const varstring *v = (const varstring *)key;
    // The routine argument is ignored, since the record holds its own length. A null or empty text
    // goes to bucket 0.
    if (!v || !v->text || !v->length || !nbuckets) return 0;
    return qkcmp_zhash(v->text, (uint32_t)nbuckets, (int)v->length);
}

int varstringComp(const void *a, const void *b, int32_t) {
    const varstring *x = (const varstring *)a, *y = (const varstring *)b;
    if (x == y) return 0;
    if (!x || !y) return x ? 1 : -1;
    if (x->length != y->length) return lengthOrder(x->length, y->length);
    // Two empty strings are equal whatever their text pointers are. This also keeps a length of 0
    // from charComp, which would pass it on as -1.
    if (x->length == 0) return 0;
    return charComp(x->text, y->text, (int32_t)x->length);
}

uint64_t varstringHashU(const void *key, uint64_t nbuckets, int32_t) {
    const varstring *v = (const varstring *)key;
    if (!v || !v->text || !v->length) return 0;
    // Hashes the upper-cased text, to go with varstringCompU: keys that compare equal must reach
    // the same bucket.
    return upperChunkHash((const unsigned char *)v->text, v->length, nbuckets);
}

int varstringCompU(const void *a, const void *b, int32_t) {
    const varstring *x = (const varstring *)a, *y = (const varstring *)b;
    if (x == y) return 0;
    if (!x || !y) return x ? 1 : -1;
    if (x->length != y->length) return lengthOrder(x->length, y->length);
    if (x->length == 0) return 0;
    return qkcmp_zcompup(x->text, y->text, (int)x->length);
}

uint64_t intHash(const void *key, uint64_t nbuckets, int32_t) {
    if (!key || !nbuckets) return 0;
    // The key is taken as unsigned, so a negative one still gives a valid bucket: -1 is
    // 4294967295, bucket 15 of 29.
    return (uint64_t)(uint32_t) * (const int32_t *)key % nbuckets;
}

// Answers only equal (0) or different (1), which is enough for a table but not for sorting.
int intComp(const void *a, const void *b, int32_t) {
    if (!a || !b) return a == b ? 0 : 1;
    return *(const int32_t *)a == *(const int32_t *)b ? 0 : 1;
}

// ---- memory blocks --------------------------------------------------------

mblock *mblock_init(const mblock_params *params) {
    if (!params) return nullptr;
    QKPool *pool = params->pool;
    bool own = false;
    // Without a pool from the caller the block creates its own, and from then on answers for
    // destroying it.
    if (!pool) {
        QKHandle *h = Exported_QKHandle;
        if (!h || !h->createPool) return nullptr;
        QKPoolParams pp{};
        pp.size = sizeof pp;
        pool = h->createPool(h, &pp, nullptr, U"CMPMBLOCK");
        if (!pool) return nullptr;
        own = true;
    }
    // Undoes a partial creation. Destroying an own pool releases everything taken from it; in the
    // caller's pool each piece must be freed by itself.
    auto fail = [&](mblock *mb, char **blocks) -> mblock * {
        if (own) {
            pool->destroy(pool);
        } else {
            if (blocks) pool->free(pool, blocks);
            if (mb) pool->free(pool, mb);
        }
        return nullptr;
    };
    mblock *mb = (mblock *)pool->alloc(pool, sizeof(mblock), 0);
    if (!mb) return fail(nullptr, nullptr);
    // The zero fill matters: a null slot marks a block not yet allocated, and both mblock_get and
    // mblock_destroy rely on it.
    char **blocks = (char **)pool->alloc(pool, sizeof(char *) * kBlockSlots, QK_ZEROFILL);
    if (!blocks) return fail(mb, nullptr);
    uint64_t size = round8(params->blocksize);
    // A request of 1000 rounds to 1000 and stays there, 1001 rounds to 1008 and is kept, and
    // 100001 is cut to 100000. Each outcome is a multiple of 8.
    if (size < 1008) size = kMinBlock;
    if (size > kMaxBlock) size = kMaxBlock;
    // A zero-filling memory block zeroes what it hands out (mblock_get), not
    // its blocks: a table of a few nodes touches a few of a block's bytes.
    char *first = (char *)pool->alloc(pool, size, 0);
    if (!first) return fail(mb, blocks);
    blocks[0] = first;
    *mb = mblock{};
    mb->pool = pool;
    mb->blocksize = size;
    mb->capacity = kBlockSlots;
    mb->zerofill = params->zerofill ? 1 : 0;
    mb->blocks = blocks;
    mb->current = 0;
    mb->next = first;
    mb->left = size;
    mb->ownpool = own ? 1 : 0;
    return mb;
}

void *mblock_get(mblock *mb, uint64_t size) {
    // A request larger than one block is refused, as it could never fit. The block size is a
    // multiple of 8, so the rounding after this test cannot go beyond it.
    if (!mb || size > mb->blocksize) return nullptr;
    size = round8(size);
    // The rest of the current block is left unused when the request does not fit; it is not kept
    // for smaller ones.
    if (size > mb->left) {
        QKPool *pool = mb->pool;
        int32_t nextIdx = mb->current + 1;
        if (nextIdx >= mb->capacity) {
            // Doubling a larger capacity would overflow the 32-bit count.
            if (mb->capacity > INT32_MAX / 2) return nullptr;
            int32_t cap = mb->capacity * 2;
            char **grown = (char **)pool->alloc(pool, sizeof(char *) * (size_t)cap, QK_ZEROFILL);
            if (!grown) return nullptr;
            // Copies the old slots before their array is freed. The zero-filled upper half marks
            // the new slots as unallocated.
            memcpy(grown, mb->blocks, sizeof(char *) * (size_t)mb->capacity);
            pool->free(pool, mb->blocks);
            mb->blocks = grown;
            mb->capacity = cap;
        }
        // After mblock_reset the later blocks are still there, so a slot may already be filled and
        // is reused.
        if (!mb->blocks[nextIdx]) {
            char *b = (char *)pool->alloc(pool, mb->blocksize, 0);
            if (!b) return nullptr;
            mb->blocks[nextIdx] = b;
        }
        // The position moves only after the allocation succeeded, so a failure leaves the current
        // block usable for smaller requests.
        mb->current = nextIdx;
        mb->next = mb->blocks[nextIdx];
        mb->left = mb->blocksize;
    }
    void *p = mb->next;
    mb->next += size;
    mb->left -= size;
    if (mb->zerofill) memset(p, 0, size);
    return p;
}

void mblock_reset(mblock *mb) {
    if (!mb) return;
    // The blocks are kept as they are: mblock_get zeroes what it hands out.
    mb->current = 0;
    mb->next = mb->blocks[0];
    mb->left = mb->blocksize;
}

void mblock_destroy(mblock *mb) {
    if (!mb) return;
    QKPool *pool = mb->pool;
    if (mb->ownpool) {
        // The record itself lies in this pool, so nothing of it may be touched after this call;
        // that is why the pool pointer was copied first.
        pool->destroy(pool);
        return;
    }
    // Blocks are allocated in slot order without gaps, so the first null slot ends the list. The
    // array is freed after the blocks it names, and the record last.
    for (int32_t i = 0; i < mb->capacity && mb->blocks[i]; i++) pool->free(pool, mb->blocks[i]);
    pool->free(pool, mb->blocks);
    pool->free(pool, mb);
}

// ---- tables -----------------------------------------------------------------

shash_table *shash_create_table(hash_config *cfg) {
    if (!cfg || !cfg->pool) return nullptr;
    QKPool *pool = cfg->pool;
    shash_table *t = (shash_table *)pool->alloc(pool, sizeof(shash_table), QK_ZEROFILL);
    if (!t) return nullptr;
    uint64_t n = 0;
    // A negative expectation counts as 0 and gives 29 buckets. The return code can be ignored,
    // because a size is stored in either case.
    get_larger_prime(cfg->expected > 0 ? (uint64_t)cfg->expected : 0, &n);
    t->nbuckets = n;
    t->neverfilled = n;
    t->caseflag = cfg->caseflag;
    t->pool = pool;
    t->arg = cfg->arg;
    // The caller's routines are used only as a pair. With just one given, both are replaced, since
    // hash and comparison must agree on which keys are equal.
    if (cfg->hash && cfg->comp) {
        t->hash = cfg->hash;
        t->comp = cfg->comp;
    } else if (cfg->caseflag) {
        t->hash = charHashU;
        t->comp = charCompU;
    } else {
        t->hash = charHash;
        t->comp = charComp;
    }
    // The raised value is written back into the caller's configuration.
    if (cfg->nodeblock < (int32_t)kMinNodeBlock) cfg->nodeblock = (int32_t)kMinNodeBlock;
    // The node block can hold no more than its largest block; cap the request.
    uint64_t want = (uint64_t)cfg->nodeblock * sizeof(shash_node);
    if (want > kMaxBlock) want = kMaxBlock;
    // A failed creation gives back everything it took, the record included.
    t->buckets = (shash_node **)pool->alloc(pool, sizeof(shash_node *) * n, QK_ZEROFILL);
    if (!t->buckets) {
        pool->free(pool, t);
        return nullptr;
    }
    mblock_params mp{pool, want, 1};
    t->nodes = mblock_init(&mp);
    if (!t->nodes) {
        pool->free(pool, t->buckets);
        pool->free(pool, t);
        return nullptr;
    }
    return t;
}

shash_table *shash_init_table(QKPool *pool, int64_t expected, int32_t arg) {
    hash_config cfg{};
    cfg.pool = pool;
    cfg.arg = arg > 0 ? arg : 0;
    // Plans for about 20 items per bucket: 1000 expected items ask for 50 and get 59 buckets.
    cfg.expected = expected / 20;
    // Held between 0 and the 32-bit maximum, because the field is narrower than the expected
    // count.
    cfg.nodeblock = expected > INT32_MAX ? INT32_MAX : (int32_t)(expected > 0 ? expected : 0);
    cfg.caseflag = 1;
    return shash_create_table(&cfg);
}

shash_table *shash_init_varU_table(QKPool *pool, int64_t expected) {
    hash_config cfg{};
    cfg.pool = pool;
    cfg.expected = expected / 20;
    cfg.nodeblock = expected > INT32_MAX ? INT32_MAX : (int32_t)(expected > 0 ? expected : 0);
    // Keys of this table must point to varstring records. As both routines are given, the case
    // flag set below does not choose them.
    cfg.hash = varstringHashU;
    cfg.comp = varstringCompU;
    cfg.caseflag = 1;
    return shash_create_table(&cfg);
}

void shash_delete_table(shash_table *t) {
    if (!t) return;
    QKPool *pool = t->pool;
    if (t->buckets) pool->free(pool, t->buckets);
    // The nodes go with their memory block. Keys and values are only pointers here and stay with
    // the caller.
    mblock_destroy(t->nodes);
    pool->free(pool, t);
}

int shash_insert_item(shash_table *t, const void *key, void *value) {
    // Returns 1 for a bad argument and 2 when no node can be had. A null value is refused because
    // shash_query_item uses null for "not found". The key is stored as a pointer, so its memory
    // must outlive the entry.
    if (!t || !t->buckets || !key || !value) return 1;
    uint64_t b = t->hash(key, t->nbuckets, t->arg);
    // Folds the result of a hash routine that ignores the bucket count. Query and removal fold the
    // same way, or they would search another bucket.
    if (b >= t->nbuckets) b %= t->nbuckets;
    shash_node *head = t->buckets[b];
    if (!head) {
        shash_node *n = takeNode(t);
        if (!n) return 2;
        *n = shash_node{value, key, nullptr};
        t->buckets[b] = n;
        t->count++;
        if (t->neverfilled) t->neverfilled--;
        if (t->longest < 1) t->longest = 1;
        return 0;
    }
    // Replacing an existing key takes no node, so a full node block cannot
    // refuse a replacement.
    uint64_t len = 1;
    shash_node *last = head;
    for (shash_node *n = head; n; n = n->next) {
        if (t->comp(n->key, key, t->arg) == 0) {
            n->value = value;
            // The key pointer is replaced along with the value, so the table no longer refers to
            // the old key's memory. The item count does not change.
            n->key = key;
            return 0;
        }
        last = n;
        // Starts at 1 for the head and adds one for each successor: a chain of three ends with len
        // 3, and the new node makes it 4.
        if (n->next) len++;
    }
    shash_node *n = takeNode(t);
    if (!n) return 2;
    *n = shash_node{value, key, nullptr};
    // New nodes go to the end of the chain, so a walk meets the keys of one bucket in the order
    // they were added.
    last->next = n;
    t->count++;
    if (len + 1 > t->longest) t->longest = len + 1;
    return 0;
}

void *shash_query_item(shash_table *t, const void *key) {
    if (!t || !t->buckets || !key) return nullptr;
    uint64_t b = t->hash(key, t->nbuckets, t->arg);
    if (b >= t->nbuckets) b %= t->nbuckets;
    for (shash_node *n = t->buckets[b]; n; n = n->next)
        if (t->comp(n->key, key, t->arg) == 0) return n->value;
    return nullptr;
}

void *shash_remove_item(shash_table *t, const void *key) {
    if (!t || !t->buckets || !key) return nullptr;
    uint64_t b = t->hash(key, t->nbuckets, t->arg);
    if (b >= t->nbuckets) b %= t->nbuckets;
    // Points at whatever leads to the current node, the bucket head or the previous node's link,
    // so removing the first node needs no separate case.
    shash_node **link = &t->buckets[b];
    for (shash_node *n = *link; n; link = &n->next, n = n->next) {
        if (t->comp(n->key, key, t->arg) == 0) {
            // The value is taken before the node is cleared. The node does not go back to the
            // memory block; its space returns when the table is deleted.
            void *v = n->value;
            *link = n->next;
            *n = shash_node{};
            t->count--;
            return v;
        }
    }
    return nullptr;
}

uint64_t shash_get_num_items(shash_table *t) { return t ? t->count : 0; }
uint64_t shash_get_num_buckets(shash_table *t) { return t ? t->nbuckets : 0; }

shash_iterator *shash_create_iterator(shash_table *t) {
    if (!t || !t->pool) return nullptr;
    // Taken zero-filled from the table's pool, so an iterator that was never started begins at
    // bucket 0 even when a "next" call comes first.
    shash_iterator *it = (shash_iterator *)t->pool->alloc(t->pool, sizeof(shash_iterator), QK_ZEROFILL);
    if (it) it->table = t;
    return it;
}

void shash_delete_iterator(shash_iterator *it) {
    // Finds the pool through the table, so iterators must be deleted before their table is.
    if (it && it->table) it->table->pool->free(it->table->pool, it);
}

void *shashi_first_item(shash_iterator *it) {
    // Rewinds the iterator, so it also restarts a walk that is under way.
    shash_node *n = iterFirst(it);
    return n ? n->value : nullptr;
}
void *shashi_next_item(shash_iterator *it) {
    shash_node *n = iterNext(it);
    return n ? n->value : nullptr;
}
// Does not move the iterator; gives null before the first step and after the end.
void *shashi_current_item(shash_iterator *it) { return it && it->node ? it->node->value : nullptr; }
const void *shashi_first_key(shash_iterator *it) {
    shash_node *n = iterFirst(it);
    return n ? n->key : nullptr;
}
const void *shashi_next_key(shash_iterator *it) {
    // The key and value calls move the same position, so to get both for one item, step with one
    // and read the other through its "current" call.
    shash_node *n = iterNext(it);
    return n ? n->key : nullptr;
}
const void *shashi_current_key(shash_iterator *it) { return it && it->node ? it->node->key : nullptr; }

}  // extern "C"
