// The row buffers of score models: variable lists laid out on multiples of
// 8 bytes, schemas, common variables, the conversion of a model's variable
// list and the score PDVs (initial values, kinds of their copies).
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../cg_pdv/pdv_fixture.h"
#include "base/client/qkclient.h"
#include "objects/cmpscore.h"

namespace {

// Checks the layout rules that the score buffers share, from single variables up to whole rows.
// Each test builds descriptors with var, adds them to lists or schemas made from one pool, and
// reads back offsets, counts and sizes; the last test builds PDVs over a schema and inspects their
// bytes. SetUp must start the kernel before it can create the pool from h, and TearDown destroys
// the pool before the base fixture shuts down.
class ScoreBuffers : public cgp::Compiler {
protected:
    QKPool *pool = nullptr;
    void SetUp() override {
        cgp::Compiler::SetUp();
        start(1);
        ASSERT_NE(h, nullptr);
        pool = h->createPool(h, nullptr, nullptr, U"score buffers test");
        ASSERT_NE(pool, nullptr);
    }
    void TearDown() override {
        // TearDown runs even when an assertion in SetUp has failed, so the pool may still be null
        // here.
        if (pool) pool->destroy(pool);
        cgp::Compiler::TearDown();
    }
    // The descriptor borrows name, so the string must outlive it. The offset stays 0 until a list
    // assigns one.
    static DMVAR var(const char *name, int32_t type, int64_t length) {
        DMVAR v{};
        v.name = const_cast<char *>(name);
        v.namelen = static_cast<int32_t>(std::strlen(name));
        v.type = type;
        v.length = length;
        return v;
    }
};

TEST_F(ScoreBuffers, ListsLayVariablesOutOnMultiplesOfEight) {
    struct Case {
        std::vector<std::pair<int32_t, int64_t>> vars;  // type, length
        std::vector<int64_t> offsets;
        int64_t size;
    };
    // In the last case the number fills bytes 0 to 7, the 9 characters start at 8 and take 16
    // bytes, and the single character starts at 24 and takes 8, which gives a size of 32.
    const Case cases[] = {
        {{}, {}, 0},
        {{{DM_CHARACTER, 5}, {DM_NUMERIC, 8}}, {0, 8}, 16},
        {{{DM_NUMERIC, 8}, {DM_CHARACTER, 9}, {DM_CHARACTER, 1}}, {0, 8, 24}, 32},
    };
    for (const Case &c : cases) {
        DMVARLIST *l = nullptr;
        ASSERT_EQ(dmVarListNew(pool, &l, 0), 0u);
        // A requested capacity of 0 falls back to 10.
        EXPECT_EQ(l->capacity, 10);
        for (auto [type, len] : c.vars) {
            DMVAR v = var("v", type, len);
            ASSERT_EQ(dmVarListAdd(l, &v), 0u);
        }
        ASSERT_EQ(l->count, static_cast<int32_t>(c.offsets.size()));
        for (size_t i = 0; i < c.offsets.size(); i++) EXPECT_EQ(l->ptrs[i]->offset, c.offsets[i]);
        EXPECT_EQ(l->size, c.size);
        dmVarListFree(l);
    }
}

TEST_F(ScoreBuffers, ListsGrowAndKeepTheirPointers) {
    DMVARLIST *l = nullptr;
    ASSERT_EQ(dmVarListNew(pool, &l, -3), 0u);
    std::vector<std::string> names;
    // All names are built before any c_str() is taken, because a growing vector may move its
    // strings and leave earlier pointers dangling.
    for (int i = 0; i < 11; i++) names.push_back("x" + std::to_string(i));
    for (auto &n : names) {
        DMVAR v = var(n.c_str(), DM_NUMERIC, 8);
        ASSERT_EQ(dmVarListAdd(l, &v), 0u);
    }
    // The negative request also began at 10, so the eleventh variable forced one growth to 20.
    EXPECT_EQ(l->capacity, 20);
    for (int i = 0; i < 11; i++) {
        // Growth may move the entries, so each pointer must refer to the current array.
        EXPECT_EQ(l->ptrs[i], &l->entries[i]);
        EXPECT_EQ(std::string(l->ptrs[i]->name), names[static_cast<size_t>(i)]);
    }
    // An offset below the size does not lower it.
    DMVAR v = var("low", DM_NUMERIC, 8);
    ASSERT_EQ(dmVarListAddWithOffset(l, &v, 0), 0u);
    // Eleven numbers of 8 bytes make 88, while the variable placed at 0 ends at byte 8.
    EXPECT_EQ(l->size, 88);
    dmVarListFree(l);
}

TEST_F(ScoreBuffers, SchemasFindNamesExactly) {
    DMSCHEMA *a = SchemaNew(pool, nullptr, nullptr);
    DMSCHEMA *b = SchemaNew(pool, nullptr, nullptr);
    ASSERT_TRUE(a && b);
    for (const char *n : {"Age", "income"}) {
        DMVAR v = var(n, DM_NUMERIC, 8);
        SchemaAddVar(a, &v);
    }
    for (const char *n : {"PREDICTION", "income"}) {
        DMVAR v = var(n, DM_NUMERIC, 8);
        SchemaAddVar(b, &v);
    }
    EXPECT_NE(SchemaFindVar(a, "Age", 3), nullptr);
    EXPECT_EQ(SchemaFindVar(a, "AGE", 3), nullptr);
    EXPECT_EQ(SchemaFindVar(a, "Ag", 2), nullptr);
    EXPECT_EQ(SchemaFindVar(nullptr, "Age", 3), nullptr);
    DMVARLIST *ca = nullptr, *cb = nullptr;
    ASSERT_EQ(SchemaFindCommonVars(pool, a, b, &ca, &cb), 0u);
    ASSERT_EQ(ca->count, 1);
    ASSERT_EQ(cb->count, 1);
    EXPECT_EQ(ca->ptrs[0]->offset, 8);  // each at its own schema's offset
    EXPECT_EQ(cb->ptrs[0]->offset, 8);
    DMSCHEMA *c = SchemaNew(pool, nullptr, nullptr);
    DMVAR z = var("other", DM_NUMERIC, 8);
    SchemaAddVar(c, &z);
    // With no name in common the call still succeeds and hands back empty lists, not null ones.
    ASSERT_EQ(SchemaFindCommonVars(pool, a, c, &ca, &cb), 0u);
    EXPECT_EQ(ca->count, 0);
    EXPECT_EQ(cb->count, 0);
    SchemaFree(a);
    SchemaFree(b);
    SchemaFree(c);
}

TEST_F(ScoreBuffers, ModelListsBecomeSchemas) {
    const std::u32string n1 = U"id", n2 = U"amount", n3 = U"label", n4 = U"blob";
    QKAsVarNode nodes[4] = {};
    const std::u32string *names[4] = {&n1, &n2, &n3, &n4};
    const int32_t types[4] = {1, 1, 2, 1};
    const int32_t roles[4] = {26, 0, 0, 1};
    for (int i = 0; i < 4; i++) {
        nodes[i].type = types[i];
        nodes[i].role = roles[i];
        nodes[i].name = reinterpret_cast<const QKChar *>(names[i]->c_str());
        nodes[i].namelen = static_cast<int32_t>(names[i]->size());
        nodes[i].length = types[i] == 1 ? 8 : 12;
        nodes[i].next = i < 3 ? &nodes[i + 1] : nullptr;
    }
    DMSCHEMA *s = SchemaNew(pool, nullptr, nullptr);
    ASSERT_EQ(varListToSchema(nullptr, nodes, s, nullptr), 0u);
    ASSERT_EQ(s->vars->count, 2);  // roles 1 and 26 are not columns
    EXPECT_EQ(std::string(s->vars->ptrs[0]->name), "amount");
    EXPECT_EQ(s->vars->ptrs[1]->type, DM_CHARACTER);
    // The skipped id takes no room: amount sits at 0 and label follows at 8.
    EXPECT_EQ(s->vars->ptrs[1]->offset, 8);
    // Node 1 has role 0, so it is converted and its type counts; a type other than 1 or 2 stops
    // the conversion with an error.
    nodes[1].type = 3;
    DMSCHEMA *bad = SchemaNew(pool, nullptr, nullptr);
    EXPECT_EQ(varListToSchema(nullptr, nodes, bad, nullptr), QKDM_DATA_TYPE);
    SchemaFree(s);
    SchemaFree(bad);
}

TEST_F(ScoreBuffers, PdvsStartMissingAndCopiesKeepTheirKind) {
    DMSCORE owner{};
    owner.pool = pool;
    DMSCHEMA *s = SchemaNew(pool, nullptr, nullptr);
    DMVAR n = var("n", DM_NUMERIC, 8), c = var("c", DM_CHARACTER, 5);
    SchemaAddVar(s, &n);
    SchemaAddVar(s, &c);
    // Starts nonzero so that the check for 0 proves PDVNew wrote the status.
    QKStatus st = 1;
    DMPDV *in = PDVNew(&owner, s, 0, &st);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(st, 0u);
    EXPECT_EQ(PDVIsOutput(in), 0);
    // Overwrites the whole row first, so the missing value and blanks found below can only come
    // from PDVInit.
    std::memset(in->buf, 'x', static_cast<size_t>(in->bufsize));
    PDVInit(in);
    // Compared as bits, since the exact pattern matters and a NaN never equals itself as a double.
    uint64_t bits;
    std::memcpy(&bits, in->buf, 8);
    EXPECT_EQ(bits, CMP_MISSING_BITS);
    EXPECT_EQ(std::string(in->buf + 8, 5), "     ");
    DMPDV *out = PDVNew(&owner, s, 2, &st);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(PDVIsOutput(out), 2);
    // The copy goes to a different owner: it keeps kind 2 and points at the same schema, but has a
    // buffer of its own.
    DMSCORE other{};
    other.pool = pool;
    DMPDV *copy = PDVClone(&other, out);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(PDVIsOutput(copy), 2);
    EXPECT_EQ(PDVGetSchema(copy), s);
    EXPECT_NE(copy->buf, out->buf);
    // The PDVs go before the schema, because the copy still points at it.
    PDVFree(in);
    PDVFree(out);
    PDVFree(copy);
    SchemaFree(s);
}

}  // namespace
