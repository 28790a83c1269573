// Maplists, their entries and growable lists.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "base/maplist.h"
#include "fixtures.h"

namespace {

// The tests build maplists and bare lists in a counting pool and check contents, positions and
// block counts after each step. A maplist finds entries by key or by position, while its list
// holds them in order and keeps every entry's stored index equal to its place. Lookups that miss
// give an entry of type ML_NONE, so callers can read from the answer without a null check. Entries
// belong to the pool rather than to the maplist, which is why removing an entry or freeing the
// maplist leaves them alive.
struct MaplistTest : ::testing::Test {
    sa::CountingPool pool;
    maplist *ml = nullptr;
    void SetUp() override {
        ml = ml_create(pool.get());
        ASSERT_NE(ml, nullptr);
    }
    // Keys are counted strings, so the length decides where one ends; a key without text is shown
    // as an empty string.
    std::vector<std::string> keys() {
        std::vector<std::string> out;
        for (int32_t i = 0; i < ml_get_size(ml); i++) {
            varstring *k = e_get_key(ml_get_entry_by_index(ml, i));
            out.emplace_back(k->text ? std::string(k->text, k->length) : std::string());
        }
        return out;
    }
};

// Missing values are NaNs, which compare unequal even to themselves, so the bits are compared.
// This also tells the plain missing value from other NaNs.
bool isMissingNumber(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    return bits == ML_MISSING_BITS;
}

TEST_F(MaplistTest, MissesAllocateNothing) {
    ml_add_number(ml, "x", 1.5);
    size_t before = pool.liveBlocks();
    // The allocation count is kept as well as the live blocks, because a block allocated and freed
    // again within a lookup would leave the live count unchanged.
    long allocs = pool.allocs;
    for (int i = 0; i < 100; i++) {
        mlentry *e = ml_get_entry_by_key(ml, "absent");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e_get_datatype(e), ML_NONE);
        EXPECT_EQ(e_is_missing(e), 1);
        EXPECT_EQ(e_get_index(e), -1);
        EXPECT_TRUE(isMissingNumber(e_get_dvalue(e)));
        // The maplist has one entry, so positions from 1 up are past its end and give the ML_NONE
        // entry; a negative position gives null, as NullArguments shows.
        EXPECT_EQ(e_get_datatype(ml_get_entry_by_index(ml, 1 + i)), ML_NONE);
    }
    EXPECT_EQ(pool.allocs, allocs);
    EXPECT_EQ(pool.liveBlocks(), before);
    // The absent entry cannot be changed or added.
    mlentry *absent = ml_get_entry_by_key(ml, "absent");
    // Both setters return without a sign of failure, so the reads further down are what proves
    // that nothing was stored.
    e_set_index(absent, 7);
    e_set_value(absent, "text");
    EXPECT_EQ(e_get_index_addr(absent), nullptr);
    EXPECT_EQ(ml_add_entry(ml, absent), nullptr);
    EXPECT_EQ(e_get_index(absent), -1);
    EXPECT_EQ(e_get_value(absent), nullptr);
    EXPECT_EQ(ml_get_size(ml), 1);
}

// The answers to null differ by function and callers rely on them: the size of a null maplist is
// -1, which sets it apart from an empty one, while the size of a null list is 0.
TEST_F(MaplistTest, NullArguments) {
    EXPECT_EQ(ml_get_entry_by_key(nullptr, "x"), nullptr);
    EXPECT_EQ(ml_get_entry_by_key(ml, nullptr), nullptr);
    EXPECT_EQ(ml_get_entry_by_index(ml, -1), nullptr);
    EXPECT_EQ(ml_get_size(nullptr), -1);
    EXPECT_EQ(ml_get_poolh(nullptr), nullptr);
    EXPECT_EQ(e_get_datatype(nullptr), 0);
    EXPECT_EQ(e_get_index(nullptr), -1);
    EXPECT_EQ(e_get_key(nullptr), nullptr);
    EXPECT_EQ(e_get_value(nullptr), nullptr);
    EXPECT_TRUE(isMissingNumber(e_get_dvalue(nullptr)));
    EXPECT_EQ(e_create(nullptr, "k", -1, nullptr, ML_STRING), nullptr);
    EXPECT_EQ(l_create(nullptr, 3), nullptr);
    EXPECT_EQ(l_get_size(nullptr), 0);
    EXPECT_EQ(l_index_of(nullptr, nullptr), -1);
}

TEST_F(MaplistTest, EntryTypesAndValues) {
    double d = 2.5;
    mlentry *n = e_create(pool.get(), "n", -1, &d, ML_NUMBER);
    EXPECT_EQ(e_get_dvalue(n), 2.5);
    EXPECT_EQ(*(double *)e_get_value(n), 2.5);
    e_set_dvalue(n, 4.0);
    EXPECT_EQ(e_get_dvalue(n), 4.0);
    mlentry *s = e_create(pool.get(), "s", -1, "text", ML_STRING);
    EXPECT_STREQ((const char *)e_get_value(s), "text");
    e_set_dvalue(s, 1.0);  // not a number entry: nothing
    EXPECT_STREQ((const char *)e_get_value(s), "text");
    EXPECT_TRUE(isMissingNumber(e_get_dvalue(s)));
    // The fields are size, length and text. Size counts the closing NUL, so "hello" has length 5
    // and size 6, and "ab" below has 2 and 3.
    varstring v{6, 5, (char *)"hello"};
    mlentry *vs = e_create(pool.get(), "v", -1, &v, ML_VARSTRING);
    EXPECT_EQ(e_get_vvalue(vs)->length, 5u);
    e_set_vvalue2(vs, "ab");
    EXPECT_EQ(e_get_vvalue(vs)->size, 3u);
    EXPECT_EQ(e_get_vvalue(vs)->length, 2u);
    EXPECT_EQ(e_get_vvalue(s), nullptr);
    mlentry *copy = e_default(pool.get(), ML_NONE);
    // The copy takes the type and shares the key's text with its source, so that text has to
    // outlive both entries.
    e_copy(copy, vs);
    EXPECT_EQ(e_get_datatype(copy), ML_VARSTRING);
    EXPECT_EQ(e_get_key(copy)->text, e_get_key(vs)->text);
    struct Case {
        mlentry *e;
        int miss, num, str, vstr;
    } cases[] = {{n, 0, 1, 0, 0}, {s, 0, 0, 1, 0}, {vs, 0, 0, 0, 1}, {nullptr, 1, 0, 0, 0}};
    // A real entry answers yes to one type question here, and null counts as missing and as no
    // other type.
    for (auto c : cases) {
        EXPECT_EQ(e_is_missing(c.e), c.miss);
        EXPECT_EQ(e_is_number(c.e), c.num);
        EXPECT_EQ(e_is_string(c.e), c.str);
        EXPECT_EQ(e_is_varstring(c.e), c.vstr);
        EXPECT_EQ(e_is_maplist(c.e), 0);
        EXPECT_EQ(e_is_qkpool(c.e), 0);
    }
}

TEST_F(MaplistTest, InsertAtPositionShiftsTheRest) {
    ml_add_string(ml, "a", "1");
    ml_add_string(ml, "b", "2");
    ml_add_string(ml, "c", "3");
    mlentry *d = e_create(pool.get(), "d", -1, "4", ML_STRING);
    // Inserting at 1 moves b from 1 to 2 and c from 2 to 3. The stored indexes must move with
    // them, because removal goes by the index an entry carries.
    ASSERT_EQ(l_add_entry_by_index(ml->list, d, 1), d);
    EXPECT_EQ(keys(), (std::vector<std::string>{"a", "d", "b", "c"}));
    for (int32_t i = 0; i < 4; i++) EXPECT_EQ(e_get_index(ml_get_entry_by_index(ml, i)), i);
}

// Taking out position 0 moves b to 0 and c to 1, and key lookups have to return entries with the
// new numbers. The removed entry is handed back to the caller.
TEST_F(MaplistTest, RemoveFirstRenumbers) {
    mlentry *a = ml_add_number(ml, "a", 1);
    ml_add_number(ml, "b", 2);
    ml_add_number(ml, "c", 3);
    EXPECT_EQ(ml_remove_entry(ml, a), a);
    EXPECT_EQ(ml_get_size(ml), 2);
    EXPECT_EQ(keys(), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(e_get_index(ml_get_entry_by_key(ml, "b")), 0);
    EXPECT_EQ(e_get_index(ml_get_entry_by_key(ml, "c")), 1);
    EXPECT_TRUE(e_is_missing(ml_get_entry_by_key(ml, "a")));
}

TEST(GrowableList, PlacesAndGrowth) {
    sa::CountingPool pool;
    mllist *l = l_create(pool.get(), 0);
    ASSERT_NE(l, nullptr);
    // A requested capacity of 0 is raised to 1, since growth by doubling could not start from
    // nothing. Three adds then show 1, 2 and 4.
    EXPECT_EQ(l->capacity, 1);
    mlentry *e[3];
    int caps[3] = {1, 2, 4};
    for (int i = 0; i < 3; i++) {
        e[i] = e_default(pool.get(), ML_NUMBER);
        ASSERT_EQ(l_add_entry(l, e[i]), e[i]);
        EXPECT_EQ(l->capacity, caps[i]);
    }
    mllist *sparse = l_create(pool.get(), 1);
    mlentry *far = e_default(pool.get(), ML_NUMBER);
    // Adding at 5 to an empty list makes its size 6 and leaves places 0 to 4 null, so code walking
    // a list must expect null entries.
    ASSERT_EQ(l_add_entry_by_index(sparse, far, 5), far);
    EXPECT_EQ(l_get_size(sparse), 6);
    for (int i = 0; i < 5; i++) EXPECT_EQ(l_get_entry_by_index(sparse, i), nullptr);
    EXPECT_EQ(l_get_entry_by_index(sparse, 5), far);
    // Past its end a bare list gives null, not the ML_NONE entry that a maplist gives.
    EXPECT_EQ(l_get_entry_by_index(sparse, 6), nullptr);
    // A failed growth adds nothing and leaves the list as it was.
    pool.failAfter = pool.allocs;
    // The limit now equals the count so far, so the next allocation is refused; place 100 cannot
    // be reached without one.
    mlentry *more = e[0];
    EXPECT_EQ(l_add_entry_by_index(sparse, more, 100), nullptr);
    EXPECT_EQ(l_get_size(sparse), 6);
    // The pool works again from here, so the refusal that follows comes from the range check: a
    // list with an entry at INT32_MAX would have a size that int32_t cannot hold.
    pool.failAfter = -1;
    // Positions beyond what a list can hold are refused, not wrapped.
    EXPECT_EQ(l_add_entry_by_index(sparse, more, INT32_MAX), nullptr);
    l_free(l);
    l_free(sparse);
}

TEST(GrowableList, IndexOfComparesStringTexts) {
    sa::CountingPool pool;
    mllist *l = l_create(pool.get(), 4);
    mlentry *a = e_create(pool.get(), "a", -1, "abc", ML_STRING);
    double one = 1;
    mlentry *n = e_create(pool.get(), "n", -1, &one, ML_NUMBER);
    l_add_entry(l, n);
    l_add_entry(l, a);
    mlentry *probe = e_create(pool.get(), "p", -1, "abc  ", ML_STRING);  // blank-padded equal
    EXPECT_EQ(l_index_of(l, probe), 1);
    EXPECT_EQ(l_get_entry(l, probe), a);
    // This entry has the same key and value as n but is another object, which is not enough for a
    // number to match.
    mlentry *n2 = e_create(pool.get(), "n", -1, &one, ML_NUMBER);
    EXPECT_EQ(l_index_of(l, n2), -1);  // numbers are found only as themselves
    EXPECT_EQ(l_index_of(l, n), 0);
    // A stale position does not remove whatever entry sits there now.
    mlentry *stranger = e_create(pool.get(), "s", 0, "zzz", ML_STRING);
    // The stranger claims index 0, where n sits. Removal checks that the entry found there is the
    // one passed in, so n stays.
    EXPECT_EQ(l_remove_entry(l, stranger), nullptr);
    EXPECT_EQ(l_get_size(l), 2);
}

// The newest entry hides older ones with the same key but does not replace them. Removing it
// uncovers the older one, and removing the older one first leaves the newer in place.
TEST_F(MaplistTest, DuplicateKeys) {
    mlentry *first = ml_add_string(ml, "Name", "first");
    mlentry *second = ml_add_string(ml, "Name", "second");
    EXPECT_EQ(ml_get_entry_by_key(ml, "Name"), second);
    EXPECT_EQ(ml_get_entry_by_index(ml, 0), first);
    EXPECT_EQ(ml_get_size(ml), 2);
    // Removing one of the two leaves the other findable by key.
    ml_remove_entry(ml, second);
    EXPECT_EQ(ml_get_entry_by_key(ml, "Name"), first);
    ml_add_string(ml, "Name", "third");
    ml_remove_entry(ml, first);
    EXPECT_STREQ((const char *)e_get_value(ml_get_entry_by_key(ml, "Name")), "third");
    EXPECT_TRUE(e_is_missing(ml_get_entry_by_key(ml, "name")));  // keys are case-sensitive
}

// The key's length of 3 stops it after "abc", and a lookup with the C string "abc" still finds it,
// so both kinds of key must be compared by length and bytes.
TEST_F(MaplistTest, VaryingStringKeysAndNesting) {
    varstring k{3, 3, (char *)"abcdef"};  // "abc", not NUL-terminated
    maplist *inner = ml_create(pool.get());
    ml_add_maplist_v(ml, &k, inner);
    ml_add_number(inner, "y", 2.5);
    mlentry *e = ml_get_entry_by_key(ml, "abc");
    ASSERT_TRUE(e_is_maplist(e));
    EXPECT_EQ(e_get_value(e), inner);
    EXPECT_EQ(e_get_dvalue(ml_get_entry_by_key(inner, "y")), 2.5);
    ml_add_string(ml, "", "empty key");
    EXPECT_STREQ((const char *)e_get_value(ml_get_entry_by_key(ml, "")), "empty key");
    ml_add_maplist(inner, "self", ml);  // a cycle: printing still ends
    ml_print(ml);
}

TEST(MaplistCreate, FailuresFreeTheirParts) {
    // Refusing the allocation after n successful ones makes creation fail at a different step for
    // each small n. Once n covers what creation needs, the maplist is freed instead, and both ways
    // must end with no live block.
    for (long n = 0; n < 6; n++) {
        sa::CountingPool pool;
        pool.failAfter = n;
        maplist *ml = ml_create(pool.get());
        if (ml) {
            ml_free(ml);
        }
        EXPECT_EQ(pool.liveBlocks(), 0u) << n;
    }
    sa::CountingPool pool;
    maplist *ml = ml_create(pool.get());
    // The same key fifty times also checks that freeing copes with a long run of duplicates; one
    // block per entry remains.
    for (int i = 0; i < 50; i++) ml_add_number(ml, "k", i);
    size_t entries = 50;
    ml_free(ml);
    EXPECT_EQ(pool.liveBlocks(), entries);  // entries stay in the pool
}

}  // namespace
