// String hash tables, iterators and memory blocks.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/strhash.h"
#include "fixtures.h"

namespace {

// get_larger_prime looks for a prime strictly above n, so 28 gives 29 but 29 gives 37. From the
// largest one, 2097221723, upward it returns 1 and still stores that prime, so p is checked on
// failure too.
TEST(LargerPrime, Table) {
    struct Case {
        uint64_t n, prime;
        int rc;
    } cases[] = {
        {0, 29, 0},          {28, 29, 0},          {29, 37, 0},
        {50, 59, 0},         {1023999, 1024021, 0}, {1024021, 2048063, 0},
        {2097221722, 2097221723, 0}, {2097221723, 2097221723, 1}, {3000000000ull, 2097221723, 1},
    };
    for (auto c : cases) {
        uint64_t p = 0;
        EXPECT_EQ(get_larger_prime(c.n, &p), c.rc) << c.n;
        EXPECT_EQ(p, c.prime) << c.n;
    }
}

TEST(HashRoutines, CaseInsensitiveChunks) {
    EXPECT_EQ(charHashU("Name", 1013, 0), charHashU("NAME", 1013, 0));
    EXPECT_EQ(charHashU("Name", 1013, 0), charHash("NAME", 1013, 0));  // upper-case text hashes alike
    // Nine bytes: the XOR of an 8-byte and a 1-byte big-endian chunk.
    uint64_t first = 0;
    // Packs the upper-case letters with the first byte highest, the value of an 8-byte chunk once
    // charHashU has folded the case; the modulus UINT64_MAX below leaves the XOR unreduced.
    for (char c : std::string("ABCDEFGH")) first = (first << 8) | (unsigned char)c;
    EXPECT_EQ(charHashU("abcdefghi", UINT64_MAX, 0), first ^ 'I');
    EXPECT_EQ(charHashU("abcdefghi", 7, 9), (first ^ 'I') % 7);
    EXPECT_EQ(charCompU("abc", "ABC", 0), 0);
    EXPECT_NE(charCompU("abc", "ABCD", 0), 0);
    EXPECT_EQ(charComp("abc", "abc", 0), 0);
    EXPECT_NE(charComp("abc", "ABC", 0), 0);
    varstring a{3, 3, (char *)"key"}, b{3, 3, (char *)"KEY"}, c{2, 2, (char *)"ke"};
    EXPECT_NE(varstringComp(&a, &b, 0), 0);
    EXPECT_EQ(varstringCompU(&a, &b, 0), 0);
    EXPECT_LT(varstringComp(&c, &a, 0), 0);  // the shorter first
    EXPECT_EQ(varstringHashU(&a, 29, 0), varstringHashU(&b, 29, 0));
    int32_t i5 = 5, j5 = 5, i6 = 6;
    EXPECT_EQ(intHash(&i5, 29, 0), 5u);
    EXPECT_EQ(intComp(&i5, &j5, 0), 0);
    // 5 against 6 gives 1, not a negative number: read the result as equal or different, not as an
    // order.
    EXPECT_EQ(intComp(&i5, &i6, 0), 1);
}

TEST(HashTable, InitSizing) {
    sa::CountingPool pool;
    // The 1000 serves twice: it makes the node block 1000 nodes large and leads to 59 buckets, the
    // prime that get_larger_prime gives for 50.
    shash_table *t = shash_init_table(pool.get(), 1000, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(shash_get_num_buckets(t), 59u);
    EXPECT_EQ(t->nodes->blocksize, 1000u * sizeof(shash_node));
    EXPECT_EQ(t->hash, charHashU);
    shash_delete_table(t);
    EXPECT_EQ(pool.liveBlocks(), 0u);

    hash_config cfg{};
    cfg.pool = pool.get();
    shash_table *m = shash_create_table(&cfg);  // the maplist key table's shape
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(shash_get_num_buckets(m), 29u);
    EXPECT_EQ(cfg.nodeblock, 10);  // raised and written back
    EXPECT_EQ(m->hash, charHash);
    shash_delete_table(m);
    EXPECT_EQ(pool.liveBlocks(), 0u);
}

TEST(HashTable, CreationFailuresLeaveNothing) {
    // Failing at n from 0 to 3 stops creation at successive allocations, so whatever the earlier
    // ones got has to go back. The pool is made anew each round so that no count carries over.
    for (long n = 0; n < 4; n++) {
        sa::CountingPool pool;
        pool.failAfter = n;
        hash_config cfg{};
        cfg.pool = pool.get();
        EXPECT_EQ(shash_create_table(&cfg), nullptr) << n;
        EXPECT_EQ(pool.liveBlocks(), 0u) << n;
    }
}

TEST(HashTable, InsertReplaceQueryRemove) {
    sa::CountingPool pool;
    shash_table *t = shash_init_table(pool.get(), 100, 0);
    int v1 = 1, v2 = 2;
    EXPECT_EQ(shash_insert_item(t, "Key", &v1), 0);
    EXPECT_EQ(shash_insert_item(t, "KEY", &v2), 0);  // case-insensitive: replaces
    EXPECT_EQ(shash_get_num_items(t), 1u);
    EXPECT_EQ(shash_query_item(t, "key"), &v2);
    // A null key, item or table is refused with 1. A null item could not be told from the nullptr
    // that shash_query_item returns for a missing key.
    EXPECT_EQ(shash_insert_item(t, nullptr, &v1), 1);
    EXPECT_EQ(shash_insert_item(t, "x", nullptr), 1);
    EXPECT_EQ(shash_insert_item(nullptr, "x", &v1), 1);
    EXPECT_EQ(shash_remove_item(t, "kEy"), &v2);
    EXPECT_EQ(shash_get_num_items(t), 0u);
    EXPECT_EQ(shash_query_item(t, "Key"), nullptr);
    EXPECT_EQ(shash_remove_item(t, "Key"), nullptr);
    shash_delete_table(t);
}

TEST(HashTable, IterationOrderIsBucketThenChain) {
    sa::CountingPool pool;
    hash_config cfg{};
    cfg.pool = pool.get();
    cfg.hash = intHash;
    cfg.comp = intComp;
    shash_table *t = shash_create_table(&cfg);  // 29 buckets
    int32_t k5 = 5, k2 = 2, k31 = 31;           // 31 shares bucket 2, after 2
    int a = 0, b = 0, c = 0;
    // Inserted as 5, 2, 31 but walked as 2, 31, 5: 31 % 29 is 2, so it follows 2 in its bucket,
    // ahead of bucket 5.
    shash_insert_item(t, &k5, &a);
    shash_insert_item(t, &k2, &b);
    shash_insert_item(t, &k31, &c);
    shash_iterator *it = shash_create_iterator(t);
    EXPECT_EQ(shashi_first_item(it), &b);
    // The iterator yields the very address passed at insertion: the table keeps the key pointer,
    // so a key must outlive its entry.
    EXPECT_EQ(shashi_current_key(it), &k2);
    EXPECT_EQ(shashi_next_item(it), &c);
    EXPECT_EQ(shashi_next_key(it), &k5);
    EXPECT_EQ(shashi_next_item(it), nullptr);
    EXPECT_EQ(shashi_next_item(it), nullptr);  // stays at the end
    EXPECT_EQ(shashi_first_key(it), &k2);      // and starts again
    shash_delete_iterator(it);
    shash_delete_table(t);
    EXPECT_EQ(pool.liveBlocks(), 0u);
}

// Enough items to fill more than 100 node blocks, so the block array of the
// node block doubles; then half are removed and the rest iterated.
TEST(HashTable, GrowIterateDelete) {
    sa::CountingPool pool;
    shash_table *t = shash_init_table(pool.get(), 10, 0);  // 10-node blocks of 1000 bytes
    const int n = 6000;
    std::vector<std::string> keys;
    // All keys are built before the first insert: the table holds addresses of the strings and of
    // their characters, and a push_back that reallocates the vector would leave them dangling.
    for (int i = 0; i < n; i++) keys.push_back("k" + std::to_string(i));
    for (int i = 0; i < n; i++) ASSERT_EQ(shash_insert_item(t, keys[i].c_str(), &keys[i]), 0) << i;
    EXPECT_EQ(shash_get_num_items(t), (uint64_t)n);
    EXPECT_GT(t->nodes->capacity, 100);
    for (int i = 0; i < n; i += 2) EXPECT_EQ(shash_remove_item(t, keys[i].c_str()), &keys[i]);
    EXPECT_EQ(shash_get_num_items(t), (uint64_t)n / 2);
    std::set<const void *> seen;
    shash_iterator *it = shash_create_iterator(t);
    // insert().second is false for an address seen before, so an item visited twice fails here;
    // the size check and the lookup of the odd keys then show that none is missing.
    for (void *v = shashi_first_item(it); v; v = shashi_next_item(it)) EXPECT_TRUE(seen.insert(v).second);
    EXPECT_EQ(seen.size(), (size_t)n / 2);
    for (int i = 1; i < n; i += 2) EXPECT_TRUE(seen.count(&keys[i])) << i;
    for (int i = 0; i < n; i += 2) EXPECT_EQ(shash_query_item(t, keys[i].c_str()), nullptr);
    shash_delete_iterator(it);
    shash_delete_table(t);
    EXPECT_EQ(pool.liveBlocks(), 0u);
}

TEST(MemoryBlock, SizesAndRounding) {
    sa::CountingPool pool;
    // Sizes below 1000 are raised to 1000, those above go up to the next multiple of 8 (1001 gives
    // 1008, 1009 gives 1016), and 200000 is cut to 100000.
    struct Case {
        uint64_t want, size;
    } cases[] = {{0, 1000}, {1000, 1000}, {1001, 1008}, {1007, 1008}, {1000, 1000}, {999, 1000}, {1008, 1008}, {1009, 1016}, {200000, 100000}};
    for (auto c : cases) {
        mblock_params mp{pool.get(), c.want, 0};
        mblock *mb = mblock_init(&mp);
        ASSERT_NE(mb, nullptr);
        EXPECT_EQ(mb->blocksize, c.size) << c.want;
        mblock_destroy(mb);
    }
    EXPECT_EQ(pool.liveBlocks(), 0u);
}

TEST(MemoryBlock, GetResetDestroy) {
    sa::CountingPool pool;
    mblock_params mp{pool.get(), 1000, 1};
    mblock *mb = mblock_init(&mp);
    ASSERT_NE(mb, nullptr);
    EXPECT_EQ(mblock_get(mb, 1001), nullptr);
    char *a = (char *)mblock_get(mb, 1);
    char *b = (char *)mblock_get(mb, 1);
    EXPECT_EQ(b - a, 8);  // one byte takes eight
    // Dirties all eight bytes so that the zero found after mblock_reset can only come from the
    // reset.
    std::memset(a, 0x5A, 8);
    // Fill past one block: the next request starts a new block.
    char *c = (char *)mblock_get(mb, 1000);
    EXPECT_EQ(mb->current, 1);
    EXPECT_EQ(mb->left, 0u);
    ASSERT_NE(c, nullptr);
    // Past 100 blocks the block array doubles.
    for (int i = 0; i < 150; i++) ASSERT_NE(mblock_get(mb, 1000), nullptr);
    // Block 0, the block of c and 150 more make 152 in use, so the array has grown from 100 to
    // 200.
    EXPECT_EQ(mb->capacity, 200);
    mblock_reset(mb);
    EXPECT_EQ(mb->current, 0);
    char *again = (char *)mblock_get(mb, 8);
    EXPECT_EQ(again, a);
    EXPECT_EQ(again[0], 0);  // zero-filled on reset
    size_t blocks = pool.liveBlocks();
    // After the 8 bytes in block 0 these need blocks 1 to 150, which the 152 made before already
    // cover.
    for (int i = 0; i < 150; i++) mblock_get(mb, 1000);
    EXPECT_EQ(pool.liveBlocks(), blocks);  // blocks are reused, not allocated again
    mblock_destroy(mb);
    EXPECT_EQ(pool.liveBlocks(), 0u);
}

TEST(MemoryBlock, OwnPoolFromTheKernel) {
    // Declared first because a null pool makes mblock_init create its own, and so still there when
    // the block is destroyed.
    sa::Kernel k;
    mblock_params mp{nullptr, 2000, 0};
    mblock *mb = mblock_init(&mp);
    ASSERT_NE(mb, nullptr);
    EXPECT_EQ(mb->ownpool, 1);
    EXPECT_NE(mblock_get(mb, 2000), nullptr);
    mblock_destroy(mb);
}

}  // namespace
