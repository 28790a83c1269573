// Initial-value lists and their ranges, the built-in function directory and
// the keyed container of IN tables.
#include <cmath>
#include <string>
#include <vector>

#include "front/cmplit.h"
#include "qkeaa.h"
#include "tests/unit/front_b/fb_fixture.h"

namespace {

// Drives the initial-value list directly: the tests call the semantic action cmpcusl with a
// hand-made array of shorts instead of compiling source, then look at the list it leaves in the
// compiler state.
class InitLists : public fb::Compiler {
protected:
    CMPINITLIST *list() { return cmpinitlist(cs()); }
    void put(std::initializer_list<double> values, bool by) {
        cmpinitlist_clear(cs());
        CMPINITLIST *l = list();
        for (double v : values) {
            int16_t sh[3] = {61, 1, 10};  // no token: appends a missing value
            cmpcusl(sh, sh + 2, ctx());
            std::memcpy(&l->words[l->count - 1], &v, 8);
        }
        l->type = 'n';
        l->byflag = by;
    }
    // Runs action 12, which expands the range in place, then reads the list back. The count must
    // be read after the action, because expansion changes it: 1 and 5 go in as two entries and
    // come out as five.
    std::vector<double> expand() {
        int16_t sh[3] = {61, 1, 12};
        // The second argument points at the last short, the action number, not past the end.
        cmpcusl(sh, sh + 2, ctx());
        std::vector<double> v;
        for (int64_t i = 0; i < list()->count; ++i) {
            double d;
            std::memcpy(&d, &list()->words[i], 8);
            v.push_back(d);
        }
        return v;
    }
};

// The field in holds the from and to values, plus the step when by is true; log is the complete
// log text expected, so an empty string means nothing may be logged.
struct RangeCase {
    const char *name;
    std::vector<double> in;
    bool by;
    std::vector<double> out;
    const char *log;
};

// The expected tenths are the products i * 0.1, hence 0.30000000000000004 for i = 3, and the end
// value 1 must not be lost to rounding. A range that cannot be expanded shrinks to its first
// value; a zero step does so without a log line.
const RangeCase kRanges[] = {
    {"OneToFive", {1, 5}, false, {1, 2, 3, 4, 5}, ""},
    {"HalfSteps", {1, 2, 0.5}, true, {1, 1.5, 2}, ""},
    {"TenthsReachTheEnd", {0, 1, 0.1}, true, {0, 0.1, 0.2, 0.30000000000000004, 0.4, 0.5, 0.6000000000000001,
                                             0.7000000000000001, 0.8, 0.9, 1}, ""},
    {"Downwards", {5, 1, -2}, true, {5, 3, 1}, ""},
    {"EmptyRange", {1, 1}, false, {1}, "ERROR: Statement contains invalid range ( from 1 to 1 by 1 ).\n"},
    {"WrongDirection", {1, 5, -1}, true, {1}, "ERROR: Statement contains invalid range ( from 1 to 5 by -1 ).\n"},
    {"ZeroStep", {1, 5, 0}, true, {1}, ""},
};

class Ranges : public InitLists, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(Ranges, Expand) {
    const RangeCase &c = GetParam();
    cmpinitlist_clear(cs());
    CMPINITLIST *l = list();
    ASSERT_NE(l, nullptr);
    for (double v : c.in) {
        int16_t sh[3] = {61, 1, 10};
        cmpcusl(sh, sh + 2, ctx());
        // Overwrites the entry just appended with the bits of v. Both words and count are fetched
        // again on each pass, since an append raises the count and may replace the block.
        std::memcpy(&l->words[l->count - 1], &v, 8);
    }
    l->type = 'n';
    l->byflag = c.by;
    std::vector<double> got = expand();
    // The sizes must agree before the loop, which indexes c.out by the size of got.
    ASSERT_EQ(got.size(), c.out.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_DOUBLE_EQ(got[i], c.out[i]) << i;
    EXPECT_EQ(alllog(), c.log);
}

INSTANTIATE_TEST_SUITE_P(Cases, Ranges, ::testing::ValuesIn(kRanges),
                         [](const ::testing::TestParamInfo<RangeCase> &i) { return std::string(i.param.name); });

TEST_F(InitLists, MixedTypesAreRefused) {
    cmpinitlist_clear(cs());
    // Presetting the type makes this a character list without adding a value, so action 4 meets
    // the conflict on its first call.
    list()->type = 'c';
    int16_t sh[3] = {61, 1, 4};
    cmpcusl(sh, sh + 2, ctx());
    EXPECT_EQ(alllog(),
              "ERROR: Statement contains initial values of mixed types. Initial values must be all NUMERIC or all "
              "CHARACTER.\n");
    EXPECT_EQ(cmpparserec(cs())->actstatus, 2000);
}

TEST_F(InitLists, GrowsPastItsFirstBlock) {
    cmpinitlist_clear(cs());
    for (int i = 0; i < 100; ++i) {
        int16_t sh[3] = {61, 1, 10};
        cmpcusl(sh, sh + 2, ctx());
    }
    EXPECT_EQ(list()->count, 100);
    EXPECT_GE(list()->capacity, 100);
}

// Every function of the vocabulary's function table is in the directory
// under its own name, and nothing else is.
TEST(BuiltinDirectory, NamesMatchTheFunctionTable) {
    int found = 0;
    for (int row = 0; row < CMP_NFUNCS; ++row) {
        int code = cmpftbl[row].code;
        // Rows with code 0 name no function and are not counted.
        if (code == 0) continue;
        const char *name = cmpntbl[code].name;
        EXPECT_EQ(cmpbuiltin_index(name, (int)std::strlen(name)), row) << name;
        ++found;
    }
    // The lookups alone would not notice an extra directory entry; equal totals rule that out.
    EXPECT_EQ(found, cmpbuiltin_count());
}

TEST(BuiltinDirectory, Misses) {
    // Lookup is exact in case and length. LAG misses too, although the compiler accepts LAG(x) in
    // a statement.
    for (const char *n : {"sqrt", "SQRTX", "TRANSLATEX", "_SQRT", "", "LAG", "Q"})
        EXPECT_EQ(cmpbuiltin_index(n, (int)std::strlen(n)), -1) << n;
}

TEST(KeyedContainer, NumericAndTextKeys) {
    QKEaaInterface *ext = static_cast<QKEaaInterface *>(qkeaaCreateExtension(nullptr, nullptr));
    ASSERT_NE(ext, nullptr);
    QKEaaTable *t = nullptr;
    EXPECT_EQ(ext->create(ext, 4, 1, &t), QK_E_INVALIDARG);  // numeric keys are 8 bytes
    EXPECT_EQ(ext->create(ext, 0, 0, &t), QK_E_INVALIDARG);
    ASSERT_EQ(ext->create(ext, 8, 1, &t), QK_OK);
    double negzero = -0.0, zero = 0.0, one = 1;
    // Both patterns are NaNs, which never compare equal as doubles, so the container has to match
    // them by their bits. Negative and positive zero differ in bits yet must match.
    uint64_t missA = 0xFFFFFD0000000000ull, miss = 0xFFFFFE0000000000ull;
    ASSERT_EQ(t->insert(t, &negzero), QK_OK);
    ASSERT_EQ(t->insert(t, &missA), QK_OK);
    EXPECT_EQ(t->find(t, &zero), 1);
    EXPECT_EQ(t->find(t, &one), 0);
    EXPECT_EQ(t->find(t, &missA), 1);
    EXPECT_EQ(t->find(t, &miss), 0);  // .A is not .
    EXPECT_EQ(t->count, 2);
    t->release(t);
    ASSERT_EQ(ext->create(ext, 8, 0, &t), QK_OK);
    ASSERT_EQ(t->insert(t, "abc     "), QK_OK);
    // A duplicate insert succeeds but adds nothing, so the count stays at 1.
    ASSERT_EQ(t->insert(t, "abc     "), QK_OK);
    EXPECT_EQ(t->count, 1);
    EXPECT_EQ(t->find(t, "abc     "), 1);
    EXPECT_EQ(t->find(t, "abd     "), 0);
    // The third word releases the container.
    reinterpret_cast<void (**)(void *)>(t)[2](t);
    ext->hdr.destroy(ext);
}

}  // namespace
