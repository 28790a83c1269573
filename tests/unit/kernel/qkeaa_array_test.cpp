// The ordered associative arrays of "qkeaa", their "qkeai" iterators and the
// indexes of "qkbtree", through the extension records.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kernel_fixture.h"
#include "qkbtree.h"
#include "qkeai.h"

namespace {

// Builds ordered arrays and tree indexes through three extension records loaded for each test,
// then checks the order, values and statuses they give back. Keys go in as raw bytes through add;
// the ordering tests then step an iterator through them, and walk copies each key it visits so
// that the result can be compared with an expected list. Each test releases its own arrays and
// iterators, and the fixture releases the three records before the base TearDown runs.
class ArrayTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        aa = static_cast<QKEaaInterface *>(h->loadExtension(h, U"qkeaa", 5, nullptr));
        ai = static_cast<QKEaiInterface *>(h->loadExtension(h, U"qkeai", 5, nullptr));
        bt = static_cast<QKBtreeInterface *>(h->loadExtension(h, U"qkbtree", 7, nullptr));
        ASSERT_TRUE(aa && ai && bt);
    }
    void TearDown() override {
        for (void *r : {static_cast<void *>(aa), static_cast<void *>(ai), static_cast<void *>(bt)})
            static_cast<QKExtHeader *>(r)->release(r);
        KernelTest::TearDown();
    }
    QKEaaInterface *aa = nullptr;
    QKEaiInterface *ai = nullptr;
    QKBtreeInterface *bt = nullptr;
};

// A numeric key is the eight raw bytes of the double, so 0.0 and -0.0 give different strings here
// although the array must treat them as one key.
std::string num(double d) { return std::string(reinterpret_cast<const char *>(&d), sizeof d); }
// Copying the bits keeps the exact pattern: 0xFFFFFE0000000000 has all exponent bits set and a
// nonzero fraction, so it is a NaN.
double missing(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// The keys an iterator visits from its current position, forwards.
std::vector<std::string> walk(QKEaiIter *it, int32_t move = QKEAI_NEXT) {
    std::vector<std::string> out;
    const void *k;
    int64_t kl;
    // Any status but QK_OK ends the loop, so a failure looks like the end of the entries; the
    // tests therefore check the count or the whole list.
    while (it->step(it, move, nullptr, 0, &k, &kl, nullptr, nullptr) == QK_OK)
        out.emplace_back(static_cast<const char *>(k), static_cast<size_t>(kl));
    return out;
}

TEST_F(ArrayTest, KeysOrderElementByElement) {
    // One numeric element then a text of 2 bytes.
    QKEaaElement el[2] = {{1, 0, 8}, {0, 0, 2}};
    QKEaaArray *a = nullptr;
    ASSERT_EQ(aa->createArray(aa, el, 2, &a), QK_OK);
    struct Case { double n; const char *t; };
    // The two keys with number 2 differ only in their text, so the second element has to decide
    // their order.
    const Case in[] = {{10, "ab"}, {-1, "zz"}, {2, "b "}, {2, "a "}, {missing(0xFFFFFE0000000000), "aa"},
                       {missing(0xFFFFFD0000000000), "aa"}, {missing(0xFFFFFF0000000000), "aa"}, {-0.0, "x "}};
    for (const Case &c : in) {
        std::string k = num(c.n) + c.t;
        ASSERT_EQ(a->add(a, k.data(), (int64_t)k.size(), "v", 1, nullptr), QK_OK);
    }
    // 0 and -0 are one key.
    std::string zero = num(0.0) + "x ";
    EXPECT_EQ(a->add(a, zero.data(), (int64_t)zero.size(), "w", 1, nullptr), QKEAA_PRESENT);
    EXPECT_EQ(a->count, 8);
    QKEaiIter *it = nullptr;
    ASSERT_EQ(ai->create(ai, a, &it), QK_OK);
    std::vector<std::string> keys = walk(it);
    ASSERT_EQ(keys.size(), 8u);
    const Case want[] = {{missing(0xFFFFFF0000000000), "aa"}, {missing(0xFFFFFE0000000000), "aa"},
                         {missing(0xFFFFFD0000000000), "aa"}, {-1, "zz"}, {0, "x "}, {2, "a "}, {2, "b "},
                         {10, "ab"}};
    for (size_t i = 0; i < 8; i++) {
        double d;
        std::memcpy(&d, keys[i].data(), 8);
        uint64_t got, exp;
        std::memcpy(&got, &d, 8);
        std::memcpy(&exp, &want[i].n, 8);
        // A NaN never equals itself, so missing values are compared by their bits. Numbers are
        // compared as doubles, which lets the stored -0.0 match the 0 in the expected list.
        if (!std::isnan(d)) EXPECT_EQ(d, want[i].n) << i;
        else EXPECT_EQ(got, exp) << i;
        EXPECT_EQ(keys[i].substr(8), want[i].t) << i;
    }
    it->release(it);
    a->release(a);
}

// A key of one number alone (the common HASH key) keeps the same order:
// missing values first (._, ., .A), then numbers; -0 is 0.
TEST_F(ArrayTest, OneNumberKeysOrderAsNumbers) {
    QKEaaElement el[1] = {{1, 0, 8}};
    QKEaaArray *a = nullptr;
    ASSERT_EQ(aa->createArray(aa, el, 1, &a), QK_OK);
    const double in[] = {10, -1, missing(0xFFFFFD0000000000), 2.5, missing(0xFFFFFF0000000000), -0.0,
                         missing(0xFFFFFE0000000000), -1e300};
    for (double d : in) {
        const std::string k = num(d);
        ASSERT_EQ(a->add(a, k.data(), (int64_t)k.size(), "v", 1, nullptr), QK_OK);
    }
    const std::string zero = num(0.0), again = num(missing(0xFFFFFE0000000000));
    EXPECT_EQ(a->add(a, zero.data(), (int64_t)zero.size(), "w", 1, nullptr), QKEAA_PRESENT);
    // A missing value is a NaN, so a comparison with == would never find this duplicate.
    EXPECT_EQ(a->add(a, again.data(), (int64_t)again.size(), "w", 1, nullptr), QKEAA_PRESENT);
    QKEaiIter *it = nullptr;
    ASSERT_EQ(ai->create(ai, a, &it), QK_OK);
    const std::vector<std::string> keys = walk(it);
    // The strings are compared byte by byte, so num(-0.0) matters: the key keeps the bytes of the
    // first add, and the later add of 0.0 does not replace them.
    const std::vector<std::string> want = {num(missing(0xFFFFFF0000000000)), num(missing(0xFFFFFE0000000000)),
                                           num(missing(0xFFFFFD0000000000)), num(-1e300), num(-1), num(-0.0),
                                           num(2.5), num(10)};
    EXPECT_EQ(keys, want);
    it->release(it);
    a->release(a);
}

TEST_F(ArrayTest, IteratorSurvivesInsertsAndRemovals) {
    QKEaaElement el[1] = {{1, 0, 8}};
    QKEaaArray *a = nullptr;
    ASSERT_EQ(aa->createArray(aa, el, 1, &a), QK_OK);
    // The key string is a temporary that dies at the end of the statement, so the test relies on
    // the array keeping its own copy.
    for (double d : {1.0, 2.0, 3.0, 4.0}) a->add(a, num(d).data(), 8, &d, 8, nullptr);
    QKEaiIter *it = nullptr, *other = nullptr;
    ASSERT_EQ(ai->create(ai, a, &it), QK_OK);
    ASSERT_EQ(ai->create(ai, a, &other), QK_OK);
    void *v;
    ASSERT_EQ(it->step(it, QKEAI_NEXT, nullptr, 0, nullptr, nullptr, &v, nullptr), QK_OK);
    ASSERT_EQ(it->step(it, QKEAI_NEXT, nullptr, 0, nullptr, nullptr, &v, nullptr), QK_OK);  // on 2
    ASSERT_EQ(other->step(other, QKEAI_LAST, nullptr, 0, nullptr, nullptr, nullptr, nullptr), QK_OK);  // on 4
    // Removing the entry it stands on: forwards lands on 3, backwards on 1.
    ASSERT_EQ(a->remove(a, num(2).data(), 8), QK_OK);
    EXPECT_EQ(a->remove(a, num(2).data(), 8), QKEAA_ABSENT);
    double inserted = 2.5;
    a->add(a, num(inserted).data(), 8, &inserted, 8, nullptr);  // into the gap
    // The walk goes on from the gap left by 2, where 2.5 now comes first: it gives 2.5, 3 and 4
    // and leaves out 1.
    std::vector<std::string> rest = walk(it);
    ASSERT_EQ(rest.size(), 3u);
    EXPECT_EQ(rest[0], num(2.5));
    EXPECT_EQ(rest[2], num(4));
    // Past the end the iterator is unpositioned: the next step starts again.
    EXPECT_EQ(walk(it).size(), 4u);
    // Removing the last entry under a cursor: a step forwards finds nothing,
    // a step backwards the new last one.
    ASSERT_EQ(a->remove(a, num(4).data(), 8), QK_OK);
    const void *k;
    EXPECT_EQ(other->step(other, QKEAI_PREV, nullptr, 0, &k, nullptr, nullptr, nullptr), QK_OK);
    EXPECT_EQ(std::string(static_cast<const char *>(k), 8), num(3));
    // Seek, then clear: unpositioned, and an empty walk.
    EXPECT_EQ(it->step(it, QKEAI_SEEK, num(1).data(), 8, nullptr, nullptr, nullptr, nullptr), QK_OK);
    // Seek wants an exact key: 9 lies past the entries left, and the answer is ABSENT, not the
    // nearest neighbour.
    EXPECT_EQ(it->step(it, QKEAI_SEEK, num(9).data(), 8, nullptr, nullptr, nullptr, nullptr), QKEAA_ABSENT);
    a->clear(a);
    EXPECT_EQ(a->count, 0);
    EXPECT_TRUE(walk(it).empty());
    // An iterator outliving its array answers nothing.
    a->release(a);
    // The array was released with both iterators still open; they remain usable objects that need
    // their own release.
    EXPECT_EQ(other->step(other, QKEAI_FIRST, nullptr, 0, nullptr, nullptr, nullptr, nullptr), QKEAA_ABSENT);
    it->release(it);
    other->release(other);
}

// Keys and values short and long, empty included: each found with its own
// bytes, at the address the add gave, however many entries came after.
TEST_F(ArrayTest, KeysAndValuesOfAnyLengthKeepTheirBytesAndAddress) {
    QKEaaElement el[1] = {{0, 0, 400}};
    QKEaaArray *a = nullptr;
    ASSERT_EQ(aa->createArray(aa, el, 1, &a), QK_OK);
    const std::vector<size_t> lengths = {0, 1, 11, 12, 300};
    std::vector<void *> stored(lengths.size());
    for (size_t i = 0; i < lengths.size(); ++i) {
        // Value lengths run opposite to key lengths: the empty key gets 300 bytes of 'a', the
        // 1-byte key 12 of 'b', and the 300-byte key an empty value.
        const std::string key(lengths[i], 'k'), val(lengths[lengths.size() - 1 - i], static_cast<char>('a' + i));
        ASSERT_EQ(a->add(a, key.data(), static_cast<int64_t>(key.size()), val.data(),
                         static_cast<int64_t>(val.size()), &stored[i]),
                  QK_OK);
        // A repeated add must not overwrite; the find loop below would otherwise read "x" in place
        // of the first value.
        EXPECT_EQ(a->add(a, key.data(), static_cast<int64_t>(key.size()), "x", 1, nullptr), QKEAA_PRESENT);
    }
    for (int i = 0; i < 5000; ++i) {
        const std::string key = "z" + std::to_string(i);
        ASSERT_EQ(a->add(a, key.data(), static_cast<int64_t>(key.size()), key.data(),
                         static_cast<int64_t>(key.size()), nullptr),
                  QK_OK);
    }
    for (size_t i = 0; i < lengths.size(); ++i) {
        const std::string key(lengths[i], 'k'), val(lengths[lengths.size() - 1 - i], static_cast<char>('a' + i));
        void *v = nullptr;
        int64_t vl = -1;
        ASSERT_EQ(a->find(a, key.data(), static_cast<int64_t>(key.size()), &v, &vl), QK_OK);
        EXPECT_EQ(v, stored[i]);
        EXPECT_EQ(std::string(static_cast<const char *>(v), static_cast<size_t>(vl)), val);
    }
    QKEaiIter *it = nullptr;
    ASSERT_EQ(ai->create(ai, a, &it), QK_OK);
    const std::vector<std::string> keys = walk(it);
    ASSERT_EQ(keys.size(), 5005u);
    // Where one key is a prefix of another the shorter comes first, so the k keys appear in order
    // of length, the empty one at the front.
    for (size_t i = 0; i < lengths.size(); ++i) EXPECT_EQ(keys[i], std::string(lengths[i], 'k'));
    // Text order compares characters, not numbers: z999 sorts after z4999, the last key added.
    EXPECT_EQ(keys.back(), "z999");
    it->release(it);
    a->release(a);
}

TEST_F(ArrayTest, RefusesBadLayouts) {
    QKEaaArray *a = nullptr;
    // A numeric element must be 8 bytes wide, so 4 is refused, and so is a text of length 0; the
    // third call passes no elements.
    QKEaaElement badnum[1] = {{1, 0, 4}}, badtext[1] = {{0, 0, 0}};
    EXPECT_EQ(aa->createArray(aa, badnum, 1, &a), QK_E_INVALIDARG);
    EXPECT_EQ(aa->createArray(aa, badtext, 1, &a), QK_E_INVALIDARG);
    EXPECT_EQ(aa->createArray(aa, badtext, 0, &a), QK_E_INVALIDARG);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(bt->createIndex(bt, nullptr, nullptr, &a), QK_E_INVALIDARG);
}

// The negated result gives descending order: comparing "a" with "b" yields a positive number, so
// "b" comes first. The counter behind ctx shows that the index really calls this function.
int reversed(void *ctx, const void *a, int64_t al, const void *b, int64_t bl) {
    ++*static_cast<int *>(ctx);
    return -std::string_view(static_cast<const char *>(a), al).compare(
        std::string_view(static_cast<const char *>(b), bl));
}

TEST_F(ArrayTest, TreeIndexUsesTheCallersComparison) {
    int calls = 0;
    QKEaaArray *ix = nullptr;
    ASSERT_EQ(bt->createIndex(bt, reversed, &calls, &ix), QK_OK);
    for (const char *k : {"b", "a", "c"}) ix->add(ix, k, 1, k, 1, nullptr);
    void *stored = nullptr;
    // For a key already there, stored receives the address of the existing value, so the byte read
    // back is 'a' and not 'z'.
    EXPECT_EQ(ix->add(ix, "a", 1, "z", 1, &stored), QKEAA_PRESENT);
    EXPECT_EQ(*static_cast<char *>(stored), 'a');
    QKEaiIter *c = nullptr;
    ASSERT_EQ(bt->openCursor(bt, ix, &c), QK_OK);
    EXPECT_EQ(walk(c), (std::vector<std::string>{"c", "b", "a"}));
    // The forward walk ran off the end and left the cursor unpositioned, so the first backward
    // step starts at the last entry.
    EXPECT_EQ(walk(c, QKEAI_PREV), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_GT(calls, 0);
    c->release(c);
    ix->release(ix);
}

}  // namespace
