// The appendage vector of the compiler module: 297 slots in contract order,
// null words where the contract has none, the entries client modules call,
// and routines not built yet that say so and fail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/common/mcn.h"
#include "modules/morvane/vector/cmpvector.h"
#include "modules/morvane/mcnhost.h"

extern "C" intptr_t mcn_handler(void *, void *, void *, void *value);
// The module entry is linked into the test as into the module.
MCN_MODULE("morvane ", mcn_handler, QK_MODULE_KIND_SERVICE, 0x0103);

extern "C" {
void *cmpalloc(void);
void *cmpctx_new(void);
void *cmppars(void);
int cmppars_args(void *, void *, void *, void *, void *, void *, void *, int32_t, void *);
void *cmpproc_options(void);
intptr_t mcn_unregister(void *, void *, void *, void *);
int cmpoutsave(const char *, const char *, const char *, const char *, void *, int, int);
}

namespace {

void *slot(int s) { return mcn_vector[MCN_VECTOR_WORD(s)]; }

TEST(Vector, SlotsSitAtTheirWordsAndTheContractsNullWordsAreNull) {
    for (int w : {0, 1, 2, 3, 301, 302, 303}) EXPECT_EQ(mcn_vector[w], nullptr) << "word " << w;
    for (int s = 1; s <= MCN_VECTOR_SLOTS; s++) EXPECT_NE(slot(s), nullptr) << "slot " << s;
    EXPECT_EQ(slot(1), reinterpret_cast<void *>(&mcn_unregister));
    EXPECT_EQ(slot(227), reinterpret_cast<void *>(&cmpalloc));
    EXPECT_EQ(slot(110), reinterpret_cast<void *>(&cmpctx_new));
    EXPECT_EQ(slot(166), reinterpret_cast<void *>(&cmppars));
    EXPECT_EQ(slot(39), reinterpret_cast<void *>(&cmppars_args));
    // The argument form of the parse driver fails without a request.
    EXPECT_NE(cmppars_args(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr), 0);
    EXPECT_EQ(slot(107), reinterpret_cast<void *>(&cmpproc_options));
}

TEST(Vector, NamesFollowTheContractOrder) {
    const std::vector<std::pair<int, std::string>> expected = {
        {1, "mcn_unregister"}, {12, "cmprun_once"}, {50, "mcnv_cmppdv"}, {57, "mcnv_cmpgen2"},
        {59, "cmpctx_term"}, {110, "cmpctx_new"}, {112, "cmprun_savefuncs"}, {140, "mcn_emptyslot"},
        {166, "cmppars"}, {222, "cmpmacro_gcmp"}, {269, "cmpexi3"}, {297, "cmpinit_steppool"},
    };
    for (const auto &[s, name] : expected) EXPECT_EQ(std::string(mcn_slotname(s)), name) << "slot " << s;
    EXPECT_EQ(mcn_slotname(0), nullptr);
    EXPECT_EQ(mcn_slotname(298), nullptr);
}

struct Line {
    int severity;
    std::string text;
};
void collect(void *out, int kind, int, int number, const char *text, int64_t len) {
    if (kind == 'l') static_cast<std::vector<Line> *>(out)->push_back({number, std::string(text, static_cast<size_t>(len))});
}

TEST(Vector, ARoutineNotBuiltYetSaysSoAndFails) {
    std::vector<Line> lines;
    mcn_setsink(collect, &lines);
    // Slot 148 answers a record: null.
    auto record = reinterpret_cast<intptr_t (*)()>(slot(148));
    EXPECT_EQ(record(), 0);
    mcn_setsink(nullptr, nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].severity, MCN_ERROR);
    EXPECT_EQ(lines[0].text, "cmpmodel_listmethods is not available in this build.");
}

TEST(Vector, TheProgramStoreBySlotIsBound) {
    // Slot 209 stores a compiled program by name (its behaviour:
    // tests/unit/morvane/steprun_test.cpp).
    EXPECT_EQ(std::string(mcn_slotname(209)), "cmpoutsave");
    EXPECT_EQ(slot(209), reinterpret_cast<void *>(&cmpoutsave));
}

}  // namespace
