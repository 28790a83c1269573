// The dataflow index of the compiler module's analysis (slot 10) and of its
// dependency data set (slot 220): one index type, the 64-bit `dep` of a
// symbol, and one "no index" value, CMP_NODEP, on both sides.  An index is
// never narrowed to 32 bits, so a value past 2^31 - 1 (the largest 32-bit
// index) is an index beyond the table and refused, never read as a small
// one or as "none".
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <type_traits>
#include <utility>

#include "base/cmpsym.h"
#include "dataflow/cmpdfla.h"
#include "dataset/cmpdsx.h"
#include "services_fixture.h"

namespace {

namespace fs = std::filesystem;

static_assert(std::is_same_v<decltype(CMPSYM::dep), int64_t>, "one index type: the symbol's 64-bit dep");

class DflaIndex : public ServicesTest {
protected:
    void SetUp() override {
        ServicesTest::SetUp();
        dir_ = fs::temp_directory_path() / ("dflaindex_" + std::to_string(getpid()));
        fs::create_directories(dir_);
        ASSERT_EQ(qkHostAssignLibref(h_, "DEPS", dir_.c_str()), 0);
    }
    void TearDown() override {
        ServicesTest::TearDown();
        fs::remove_all(dir_);
    }
    CMPSYM *sym(GCMP *ctx, const char *name) {
        return cmpsyms(name, static_cast<int64_t>(std::strlen(name)), ctx);
    }
    // The (LHS, RHS) records of a dependency data set, names without blanks.
    std::set<std::pair<std::string, std::string>> records(const char *name) {
        std::set<std::pair<std::string, std::string>> out;
        CMPDSX d{};
        d.keycol = -1;
        d.fromdata = 1;
        if (cmpdsx_setDSName(&d, name, static_cast<int64_t>(std::strlen(name))) != 0) return out;
        int st = 1;
        CMPDSX *in = cmpdsx_openReadOnly(&d, &st, nullptr);
        if (!in) return out;
        auto text = [&](int col) {
            std::string s(static_cast<char *>(cmpdsx_getAddr(in, col)), 32);
            return s.substr(0, s.find_last_not_of(' ') + 1);
        };
        while (cmpdsx_readRecord(in) == 0) out.emplace(text(0), text(1));
        cmpdsx_close(in);
        return out;
    }
    fs::path dir_;
};

TEST_F(DflaIndex, OneIndexTypeAndOneSentinelThroughTheAnalysisAndTheDataSet) {
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    ASSERT_TRUE(compile(ctx, {"a = b + 1;", "c = a;", "put z;"}));
    void *pool = nullptr;
    serviceSlot<void(void **, int, int, int, int, GCMP *)>(10)(&pool, 0, 0, 0, 0, ctx);
    ASSERT_NE(pool, nullptr);
    CMPSTATE *cs = ctx->cs;
    ASSERT_EQ(*cs->status, 0);
    CMPDFLARES *r = cmpdfla_res(cs);
    ASSERT_NE(r, nullptr);

    // Every symbol's index is one of the table's or the one "none".
    for (CMPSYM *s = cs->var_head; s; s = s->chain)
        EXPECT_TRUE(s->dep == CMP_NODEP || (s->dep >= 0 && s->dep < r->nindex)) << s->name << " " << s->dep;
    // The last dependency's successor, and a query on no index, answer the
    // same "none".
    CMPSYM *c = sym(ctx, "c"), *a = sym(ctx, "a"), *b = sym(ctx, "b");
    int64_t last = CMP_NODEP, k;
    int walked = 0;
    while ((k = dflamtrx_ndep(cs, c->dep, last, 0, 1)) != CMP_NODEP) {
        last = k;
        ++walked;
    }
    EXPECT_EQ(walked, 2);  // c on a and b
    EXPECT_EQ(dflamtrx_ndep(cs, CMP_NODEP, CMP_NODEP, 0, 1), CMP_NODEP);
    EXPECT_EQ(cmpcdep(cs, CMP_NODEP, a->dep, 0, 1), 0);

    // Indices past the largest 32-bit one: the table has no such index, and
    // none of them is cut to a small index (2^32 + a's index would be a's in
    // 32 bits) or taken for "none".
    const int64_t big[] = {int64_t{2147483647}, int64_t{1} << 31, (int64_t{1} << 32) + a->dep, CMP_NODEP - 1};
    for (int64_t idx : big) {
        SCOPED_TRACE(idx);
        EXPECT_EQ(dflamtrx_ndep(cs, idx, CMP_NODEP, 0, 1), CMP_NODEP);
        EXPECT_EQ(dflamtrx_ndep(cs, idx, CMP_NODEP, 0, 0), CMP_NODEP);
        EXPECT_EQ(cmpcdep(cs, c->dep, idx, 0, 1), 0);
        EXPECT_EQ(cmpcdep(cs, idx, b->dep, 0, 1), 0);
        *cs->status = 0;
        EXPECT_EQ(cmpsdep(cs, a->dep, idx, 0, 1), 1);  // refused, not written
        EXPECT_NE(*cs->status, 0);
        *cs->status = 0;
    }

    // The data set carries the pairs of the real indices: c's pairs are
    // there with its own index and gone with an index past the table (cut
    // to 32 bits it would be c's own again).
    ASSERT_EQ(serviceSlot<int(GCMP *, const char *, int64_t)>(220)(ctx, "deps.all", 8), 0);
    const std::set<std::pair<std::string, std::string>> all{{"a", "b"}, {"c", "a"}, {"c", "b"}};
    EXPECT_EQ(records("deps.all"), all);
    const int64_t cdep = c->dep;
    c->dep = (int64_t{1} << 32) + cdep;
    ASSERT_EQ(serviceSlot<int(GCMP *, const char *, int64_t)>(220)(ctx, "deps.cut", 8), 0);
    c->dep = cdep;
    const std::set<std::pair<std::string, std::string>> cut{{"a", "b"}};
    EXPECT_EQ(records("deps.cut"), cut);

    endStep(ctx);
    static_cast<QKPool *>(pool)->destroy(static_cast<QKPool *>(pool));
}

}  // namespace
